// Data resources: attributes and their stream form, the resource base, and
// the value and byte resources.
#include <palladin/baseobj/datares.h>

#include <string.h>

#include <istream>
#include <new>
#include <ostream>
#include <sstream>

#include <palladin/baseobj/cpval.h>
#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/resmgr.h>
#include <palladin/util/reporter.h>

#include "resfile.h"

namespace palladin {

namespace {

constexpr const char* kModule = "baseobj/datares";

// Writes n low byte first: 0x1234 goes out as 0x34 then 0x12, the layout GetLE and ParseRecord
// read back.
void PutU16(std::ostream& os, uint16_t n) {
  const char rg[2] = {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)};
  os.write(rg, 2);
}

// Same little-endian order over four bytes: 0x11223344 goes out as 44 33 22 11.
void PutU32(std::ostream& os, uint32_t n) {
  const char rg[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                      static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
  os.write(rg, 4);
}

// Reads nBytes (callers pass 2 or 4) little-endian and throws ulPalladinAbort when the stream runs
// short. The loop starts at the last byte, so the bytes 34 12 build 0x12, then 0x1234.
uint32_t GetLE(std::istream& is, int nBytes) {
  unsigned char rg[4];
  if (!is.read(reinterpret_cast<char*>(rg), nBytes)) throw ulPalladinAbort;
  uint32_t n = 0;
  for (int i = nBytes - 1; i >= 0; --i) n = (n << 8) | rg[i];
  return n;
}

}  // namespace

// --- DataResourceAttributes

DataResourceAttributes::DataResourceAttributes() : usVersion(1), nStorageVersion(0), ulTag(0) {}

DataResourceAttributes::DataResourceAttributes(const DataResourceAttributes& dra)
    : Createable(dra),
      usVersion(dra.usVersion),
      nStorageVersion(dra.nStorageVersion),
      ulTag(dra.ulTag),
      strName(dra.strName),
      strDescription(dra.strDescription),
      strType(dra.strType) {}

// Copies only the attribute fields; the Createable part of *this is left as it is.
DataResourceAttributes& DataResourceAttributes::operator=(const DataResourceAttributes& dra) {
  usVersion = dra.usVersion;
  nStorageVersion = dra.nStorageVersion;
  ulTag = dra.ulTag;
  strName = dra.strName;
  strDescription = dra.strDescription;
  strType = dra.strType;
  return *this;
}

DataResourceAttributes::~DataResourceAttributes() = default;

// An 8-byte little-endian header (version, storage version, tag), then the three texts in
// CPString's own stream form, in the order operator>> reads them.
std::ostream& operator<<(std::ostream& os, DataResourceAttributes& dra) {
  PutU16(os, dra.usVersion);
  PutU16(os, dra.nStorageVersion);
  PutU32(os, dra.ulTag);
  os << dra.strName << dra.strDescription << dra.strType;
  return os;
}

// A short header read throws out of this operator after the fields read so far were already
// assigned, so callers that must not be left half-changed read into a temporary, as
// StreamInAttribs does.
std::istream& operator>>(std::istream& is, DataResourceAttributes& dra) {
  dra.usVersion = static_cast<uint16_t>(GetLE(is, 2));
  dra.nStorageVersion = static_cast<uint16_t>(GetLE(is, 2));
  dra.ulTag = GetLE(is, 4);
  is >> dra.strName >> dra.strDescription >> dra.strType;
  dra.RepairType();
  return is;
}

// Only two cases are changed: a five-character type starting "Scri" becomes "Script" and is
// reported with the resource's name, and an eight-character type starting "Work" becomes
// "Worksheet". Every other type stays as read.
void DataResourceAttributes::RepairType() {
  const char* szType = strType._get_szBuffer();
  uint32_t nType = strType.Length();
  if (nType == 5 && strncmp(szType, "Scri", 4) == 0) {
    strType = "Script";
    Exceptions* pex = _get_gexeptnsThe();
    pex->Comment(kModule, __LINE__, "DataResource Problem in Insteam Operator");
    CPString strComment(strName);
    strComment += " :Bad Class Type in Attributes detected";
    pex->Comment(kModule, __LINE__, strComment._get_szBuffer());
  } else if (nType == 8 && strncmp(szType, "Work", 4) == 0) {
    strType = "Worksheet";
  }
}

namespace {

// One text in the CPString stream form from the bytes at *pnPos; false when
// it is malformed or runs past nSize.
bool ParseText(const unsigned char* p, size_t nSize, size_t* pnPos, CPString* pstr) {
  // Tagged form: FF 00, a 4-byte little-endian length, the text, then a 2-byte trailer that is
  // skipped unchecked. Untagged form: just the length and the text. *pnPos moves only on success.
  // Example: FF 00 03 00 00 00 'a' 'b' 'c' plus two trailer bytes advances 11 bytes.
  size_t nPos = *pnPos;
  if (nPos >= nSize) return false;
  const bool bTagged = p[nPos] == 0xFF;
  if (bTagged) {
    if (nSize - nPos < 2 || p[nPos + 1] != 0) return false;
    nPos += 2;
  }
  // Every bound is tested as nSize - nPos against a need, with nPos never past nSize, so the
  // subtraction cannot wrap.
  if (nSize - nPos < 4) return false;
  const uint32_t n = static_cast<uint32_t>(p[nPos]) | (static_cast<uint32_t>(p[nPos + 1]) << 8) |
                     (static_cast<uint32_t>(p[nPos + 2]) << 16) |
                     (static_cast<uint32_t>(p[nPos + 3]) << 24);
  nPos += 4;
  pstr->Clear();
  // The text is copied through _get_pdybuf(), so a buffer is allocated first.
  pstr->AllocBuffer();
  if (n > 0) {
    if (n > DynaBuffer::kulMaxStreamLength || nSize - nPos < n) return false;
    // The trailer follows only a non-empty tagged text, matching AppendText, which writes none for
    // an empty one.
    if (bTagged && nSize - nPos - n < 2) return false;
    pstr->_get_pdybuf()->Copy(reinterpret_cast<const char*>(p + nPos), n);
    nPos += n + (bTagged ? 2 : 0);
  }
  *pnPos = nPos;
  return true;
}

// Always writes the tagged form. A string with no buffer counts as length 0 and gives just the 6
// head bytes. Otherwise the text follows, then a crc16 trailer, low byte first.
void AppendText(DynaBuffer* pdybuf, const CPString& str) {
  const DynaBuffer* pdybufText = str._get_pdybuf();
  const uint32_t n = pdybufText != nullptr ? pdybufText->_get_nLength() : 0;
  const unsigned char rgbHead[6] = {0xFF,
                                    0x00,
                                    static_cast<unsigned char>(n),
                                    static_cast<unsigned char>(n >> 8),
                                    static_cast<unsigned char>(n >> 16),
                                    static_cast<unsigned char>(n >> 24)};
  pdybuf->AddBuffer(reinterpret_cast<const char*>(rgbHead), 6, DynaBuffer::kulAll);
  if (n > 0) {
    pdybuf->AddBuffer(pdybufText->GetBuffer(), n, DynaBuffer::kulAll);
    const uint16_t nCRC = crc16::Update(0, pdybufText->GetBuffer(), n - 1);
    const char rgbCRC[2] = {static_cast<char>(nCRC & 0xFF), static_cast<char>(nCRC >> 8)};
    pdybuf->AddBuffer(rgbCRC, 2, DynaBuffer::kulAll);
  }
}

}  // namespace

// Appends to the buffer without clearing it: the same 8-byte header as operator<<, then three
// tagged texts. With all three texts empty the record is 8 + 3 * 6 = 26 bytes.
void DataResourceAttributes::AppendRecord(DynaBuffer* pdybufOut) const {
  const char rgbHead[8] = {
      static_cast<char>(usVersion & 0xFF),       static_cast<char>(usVersion >> 8),
      static_cast<char>(nStorageVersion & 0xFF), static_cast<char>(nStorageVersion >> 8),
      static_cast<char>(ulTag & 0xFF),           static_cast<char>((ulTag >> 8) & 0xFF),
      static_cast<char>((ulTag >> 16) & 0xFF),   static_cast<char>(ulTag >> 24)};
  pdybufOut->AddBuffer(rgbHead, 8, DynaBuffer::kulAll);
  AppendText(pdybufOut, strName);
  AppendText(pdybufOut, strDescription);
  AppendText(pdybufOut, strType);
}

// Parses into a local copy, so *pdra is written only when the whole record is well formed. Returns
// 0 for null arguments, fewer than 8 bytes or a bad text. *pnUsed receives the bytes consumed,
// which is where a following record would begin.
int16_t DataResourceAttributes::ParseRecord(const char* pc, size_t nSize,
                                            DataResourceAttributes* pdra, size_t* pnUsed) {
  if (pc == nullptr || pdra == nullptr || nSize < 8) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(pc);
  DataResourceAttributes dra;
  dra.usVersion = static_cast<uint16_t>(p[0] | (p[1] << 8));
  dra.nStorageVersion = static_cast<uint16_t>(p[2] | (p[3] << 8));
  dra.ulTag = static_cast<uint32_t>(p[4]) | (static_cast<uint32_t>(p[5]) << 8) |
              (static_cast<uint32_t>(p[6]) << 16) | (static_cast<uint32_t>(p[7]) << 24);
  size_t nPos = 8;
  if (!ParseText(p, nSize, &nPos, &dra.strName) ||
      !ParseText(p, nSize, &nPos, &dra.strDescription) || !ParseText(p, nSize, &nPos, &dra.strType))
    return 0;
  dra.RepairType();
  *pdra = dra;
  if (pnUsed != nullptr) *pnUsed = nPos;
  return 1;
}

// --- DataResource

uint32_t DataResource::nInstanceCount = 0;

// nInstanceCount counts live resources: each constructor adds one and each destructor takes one
// away.
DataResource::DataResource() : cAccessMode(0), ulCheckedAt(0), pvSpecEntry(nullptr) {
  ++nInstanceCount;
}

DataResource::~DataResource() {
  --nInstanceCount;
}

// The base class has no stored form: StoreData and LoadData return 0, and ContentsBuffer returns
// null. LoadData also sets an error text.
int16_t DataResource::StoreData(DynaBuffer*) {
  return 0;
}

char* DataResource::ContentsBuffer(size_t) {
  return nullptr;
}

int16_t DataResource::LoadData(const char*, size_t, CPString* pstrError) {
  if (pstrError != nullptr) *pstrError = "Resource class has no stored form";
  return 0;
}

// Fills pstrOut when one is given and returns the field itself. That reference changes with the
// attributes, for example through SetAttributes or StreamInAttribs.
const CPString& DataResource::GetResourceName(CPString* pstrOut) const {
  if (pstrOut != nullptr) *pstrOut = draThe.strName;
  return draThe.strName;
}

const CPString& DataResource::GetResourceDescription(CPString* pstrOut) const {
  if (pstrOut != nullptr) *pstrOut = draThe.strDescription;
  return draThe.strDescription;
}

const CPString& DataResource::GetResourceType(CPString* pstrOut) const {
  if (pstrOut != nullptr) *pstrOut = draThe.strType;
  return draThe.strType;
}

const CPString& DataResource::_get_strResourceSpecification(CPString* pstrOut) const {
  if (pstrOut != nullptr) *pstrOut = strResourceSpecification;
  return strResourceSpecification;
}

void DataResource::SetResourceName(const char* szFrom) {
  PALLADIN_ASSERT_TEXT(kModule, szFrom != nullptr, "szFrom != 0");
  draThe.strName = szFrom;
}

void DataResource::SetResourceDescription(const char* szFrom) {
  PALLADIN_ASSERT_TEXT(kModule, szFrom != nullptr, "szFrom != 0");
  draThe.strDescription = szFrom;
}

void DataResource::SetResourceType(const char* szFrom) {
  PALLADIN_ASSERT_TEXT(kModule, szFrom != nullptr, "szFrom != 0");
  draThe.strType = szFrom;
}

// Returns 1 whatever the stream's state afterwards.
int16_t DataResource::StreamOutAttribs(std::ostream& os) {
  os << draThe;
  return 1;
}

// Reads into a temporary so that a failed read leaves draThe unchanged. uint32_t and bad_alloc
// throws end in 0; any other exception passes through.
int16_t DataResource::StreamInAttribs(std::istream& is) {
  DataResourceAttributes dra;
  try {
    is >> dra;
  } catch (uint32_t) {
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  draThe = dra;
  return 1;
}

// The attributes must name a type and carry a version above 0. Always returns 1.
int16_t DataResource::SetAttributes(const DataResourceAttributes& rdraFrom) {
  PALLADIN_ASSERT_TEXT(kModule, rdraFrom.strType.Length() != 0, "rdraFrom.strType.Length() != 0");
  PALLADIN_ASSERT_TEXT(kModule, rdraFrom.usVersion > 0, "rdraFrom.usVersion >0");
  draThe = rdraFrom;
  return 1;
}

// The data goes first: CopyDataTo rejects a target of another resource kind and returns 0. In that
// case the target's attributes and specification are not touched and null is returned. No
// reference is taken on ptarget.
DataResource* DataResource::CloneResource(DataResource* ptarget) {
  if (ptarget == nullptr || CopyDataTo(ptarget) == 0) return nullptr;
  ptarget->SetAttributes(draThe);
  ptarget->_set_strResourceSpecification(strResourceSpecification);
  return ptarget;
}

// --- ValueResource

ValueResource::ValueResource() : pvalThe(new CPValue()) {
  // The resource holds the reference taken here, and the destructor gives it back.
  pvalThe->AddRef();
  draThe.strType = kTypeName;
}

ValueResource::~ValueResource() {
  pvalThe->Release();
}

// The new reference is taken before the old one is released, so passing the current value again
// cannot free it.
void ValueResource::SetValue(CPValue* pval) {
  PALLADIN_ASSERT(kModule, pval != nullptr);
  pval->AddRef();
  pvalThe->Release();
  pvalThe = pval;
}

// Round-trips through the stored form, so the target gets its own freshly read CPValue instead of
// sharing pvalThe.
int16_t ValueResource::CopyDataTo(DataResource* ptarget) {
  auto* pvr = dynamic_cast<ValueResource*>(ptarget);
  if (pvr == nullptr) return 0;
  DynaBuffer dybuf;
  if (StoreData(&dybuf) == 0) return 0;
  return pvr->LoadData(dybuf.GetBuffer(), dybuf._get_nLength(), nullptr);
}

// Appends the value's record. Returns 0 when WriteRecord throws Exception, when the stream fails,
// or when the record exceeds kulMaxStreamLength, which also keeps the uint32_t cast exact.
int16_t ValueResource::StoreData(DynaBuffer* pdybufOut) {
  if (pdybufOut == nullptr) return 0;
  std::ostringstream os;
  try {
    pvalThe->WriteRecord(os);
  } catch (const Exception&) {
    return 0;
  }
  if (!os) return 0;
  const std::string& str = os.str();
  if (str.size() > DynaBuffer::kulMaxStreamLength) return 0;
  pdybufOut->AddBuffer(str.data(), static_cast<uint32_t>(str.size()), DynaBuffer::kulAll);
  return 1;
}

// A null pointer is accepted only with size 0. The record is read into a new value, and the record
// must use exactly nSize bytes: a 10-byte record in a 12-byte buffer fails as stray bytes. On any
// failure the new value is released, pvalThe is kept and pstrError gets the reason.
int16_t ValueResource::LoadData(const char* pc, size_t nSize, CPString* pstrError) {
  if (pc == nullptr && nSize != 0) return 0;
  resfile::MemoryInBuf mib(pc, nSize);
  std::istream is(&mib);
  CPValue* pval = new CPValue();
  pval->AddRef();
  const char* szError = nullptr;
  try {
    pval->ReadRecord(is, nSize);
    if (mib.Consumed() != nSize) szError = "Value record followed by stray bytes";
  } catch (const Exception& ex) {
    if (pstrError != nullptr) {
      *pstrError = "Bad value record: ";
      *pstrError += ex._get_szError();
    }
    pval->Release();
    return 0;
  } catch (uint32_t) {
    szError = "Bad value record";
  } catch (const std::bad_alloc&) {
    szError = "Value record too large";
  }
  if (szError != nullptr) {
    if (pstrError != nullptr) *pstrError = szError;
    pval->Release();
    return 0;
  }
  // Success only: the reference taken on pval passes to the resource and the old value is
  // released.
  pvalThe->Release();
  pvalThe = pval;
  return 1;
}

// Returns a new resource holding one reference for the caller; Register files it with the
// ResourceManager under kTypeName.
DataResource* ValueResource::Make() {
  DataResource* p = new ValueResource();
  p->AddRef();
  return p;
}

void ValueResource::Register() {
  ResourceManager::_get_grmThe()->RegisterResourceType(kTypeName, &ValueResource::Make);
}

// --- ByteResource

ByteResource::ByteResource() {
  draThe.strType = kTypeName;
}

ByteResource::~ByteResource() = default;

void ByteResource::SetData(const char* pc, uint32_t nLength) {
  // A null pointer or zero length empties the resource, so LoadData with a null pointer and a
  // non-zero size also yields an empty resource.
  if (pc == nullptr || nLength == 0) {
    dybufThe.Clear();
    return;
  }
  dybufThe.Copy(pc, nLength);
}

int16_t ByteResource::CopyDataTo(DataResource* ptarget) {
  auto* pbr = dynamic_cast<ByteResource*>(ptarget);
  if (pbr == nullptr) return 0;
  pbr->SetData(GetData(), GetLength());
  return 1;
}

// An empty resource appends nothing and still returns 1.
int16_t ByteResource::StoreData(DynaBuffer* pdybufOut) {
  if (pdybufOut == nullptr) return 0;
  if (GetLength() > 0) pdybufOut->AddBuffer(GetData(), GetLength(), DynaBuffer::kulAll);
  return 1;
}

int16_t ByteResource::LoadData(const char* pc, size_t nSize, CPString* pstrError) {
  if (nSize > kMaxBytes) {
    if (pstrError != nullptr) *pstrError = "Byte resource too large";
    return 0;
  }
  SetData(pc, static_cast<uint32_t>(nSize));
  return 1;
}

// Sizes the buffer to nSize bytes plus a terminating zero and sets the length to nSize. It returns
// the buffer for the caller to fill with the bytes, or null above kMaxBytes. The bytes before the
// terminator are whatever GrowTo leaves there.
char* ByteResource::ContentsBuffer(size_t nSize) {
  PALLADIN_ASSERT(kModule, nSize > 0);
  if (nSize > kMaxBytes) return nullptr;
  const auto n = static_cast<uint32_t>(nSize);
  dybufThe.GrowTo(n + 1);
  char* pc = dybufThe.GetBuffer();
  pc[n] = '\0';
  dybufThe._set_nLength(n);
  return pc;
}

DataResource* ByteResource::Make() {
  DataResource* p = new ByteResource();
  p->AddRef();
  return p;
}

void ByteResource::Register() {
  ResourceManager::_get_grmThe()->RegisterResourceType(kTypeName, &ByteResource::Make);
}

}  // namespace palladin
