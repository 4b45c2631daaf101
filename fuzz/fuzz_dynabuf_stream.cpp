// Fuzz target for the DynaBuffer / CPString stream reader.
//
// Any input must either read cleanly or abort with ulPalladinAbort; a clean
// read must write back and read again to the same bytes.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <sstream>
#include <string>

#include <palladin/baseobj/exception.h>
#include <palladin/util/dynabuf.h>
#include <palladin/util/pstring.h>

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

void RoundTrip(DynaBuffer& dybuf) {
  std::stringstream ss;
  ss << dybuf;
  DynaBuffer dybufAgain;
  ss >> dybufAgain;
  Check(dybufAgain.EqualityOperator(&dybuf) == 1);
  Check(dybufAgain._get_nCRC() == dybuf._get_nCRC() || dybuf._get_nLength() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t nSize) {
  std::string strInput(reinterpret_cast<const char*>(pbData), nSize);

  // Several buffers in a row, as a record of fields would hold them.
  {
    std::istringstream is(strInput);
    for (int i = 0; i < 4; ++i) {
      DynaBuffer dybuf;
      try {
        is >> dybuf;
      } catch (uint32_t ul) {
        Check(ul == ulPalladinAbort);
        Check(dybuf._get_nLength() == 0);
        break;
      }
      Check(dybuf._get_nLength() <= dybuf._get_nBufferSize());
      if (dybuf._get_nLength() > 0) Check(dybuf.GetBuffer()[dybuf._get_nLength()] == '\0');
      RoundTrip(dybuf);
    }
  }

  // The string reader on the same bytes, then the usual text operations on
  // whatever came out.
  {
    std::istringstream is(strInput);
    CPString str("previous");
    try {
      is >> str;
    } catch (uint32_t ul) {
      Check(ul == ulPalladinAbort);
      return 0;
    }
    CPString strCopy(str);
    strCopy.Filter(0x27);
    strCopy.MassagePathSeparators(1);
    long lPos = 0;
    str.ContainsSubString("a", &lPos, 1);
    int16_t rgn[8];
    str.Split(',', rgn, 8, 0);
    (void)str.AsInt();
    (void)str.IsNumeric();
  }
  return 0;
}
