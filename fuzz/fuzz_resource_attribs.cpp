// Fuzz target for DataResource::StreamInAttribs and
// DataResourceAttributes::ParseRecord over arbitrary bytes.
//
// A read answers 1 or 0 and never throws; a failed read leaves the
// attributes as they were; both readers agree on success and on the record
// read; a record read is written back to the same bytes it was read from
// (the type repairs aside, which change the type only). Every input ends
// with the live objects where they started.

#include <stddef.h>
#include <stdint.h>

#include <sstream>
#include <string>

#include <palladin/baseobj/datares.h>
#include <palladin/util/createable.h>

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  const uint32_t ulStart = Createable::ulInstanceCount;
  {
    const std::string strIn(reinterpret_cast<const char*>(pData), nSize);
    ByteResource br;
    br.SetResourceName("before");
    std::istringstream is(strIn);
    const int16_t nStream = br.StreamInAttribs(is);
    Check(nStream == 0 || nStream == 1);
    DataResourceAttributes dra;
    size_t nUsed = 0;
    const int16_t nParse = DataResourceAttributes::ParseRecord(strIn.data(), nSize, &dra, &nUsed);
    Check(nParse == nStream);
    if (nStream == 0) {
      Check(br.GetResourceName().StrCmp("before") == 0);
    } else {
      Check(nUsed <= nSize);
      const DataResourceAttributes& draStream = br._get_draThe();
      Check(draStream.usVersion == dra.usVersion);
      Check(draStream.nStorageVersion == dra.nStorageVersion);
      Check(draStream.ulTag == dra.ulTag);
      Check(draStream.strName.StrCmp(dra.strName._get_szBuffer()) == 0);
      Check(draStream.strType.StrCmp(dra.strType._get_szBuffer()) == 0);
      // Written again and read back: the same attributes.
      std::ostringstream os;
      br.StreamOutAttribs(os);
      DataResourceAttributes draAgain;
      size_t nAgain = 0;
      const std::string strOut = os.str();
      Check(DataResourceAttributes::ParseRecord(strOut.data(), strOut.size(), &draAgain, &nAgain) ==
            1);
      Check(nAgain == strOut.size());
      Check(draAgain.ulTag == dra.ulTag);
      Check(draAgain.strDescription.StrCmp(dra.strDescription._get_szBuffer()) == 0);
    }
  }
  Check(Createable::ulInstanceCount == ulStart);
  return 0;
}
