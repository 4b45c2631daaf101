/*
 * Builds dimension identifiers and the units library's error. FWError constructors format one
 * class-wide message and number, which ErrorString and ErrorNumber read back. CUnitId keeps eight
 * signed 8-bit exponents and converts them to and from a packed word through kLayout, a shift and
 * width table indexed in Field order. The arithmetic operators build a fresh CUnitId through
 * Store, which rejects results outside 8 bits, and assign it only once every field fits, so an
 * operation that throws leaves its operand unchanged. Packing runs Validate first, so only
 * exponents that fit their field's width are packed.
 */
#include <palladin/omdiunit/cunitid.h>

#include <stdio.h>
#include <string.h>

namespace palladin {

// Shared by every FWError. Each constructor overwrites it, so after two errors only the second
// message can be read.
char FWError::szMessage[FWError::kMaxMessageSize] = "";
int FWError::nNumber = 0;

// snprintf cuts the text at kMaxMessageSize - 1 characters and always terminates it, and absent
// texts print as empty. For example, FWError(5, "a", "b", 7) gives "a 5 b 7\n" with number 5.
FWError::FWError(int nCode, const char* szA, const char* szB, int nN) {
  snprintf(szMessage, sizeof szMessage, "%s %d %s %d\n", szA != nullptr ? szA : "", nCode,
           szB != nullptr ? szB : "", nN);
  nNumber = nCode;
}

FWError::FWError(int nCode, const char* szFile, int nLine) {
  snprintf(szMessage, sizeof szMessage, "Error %d %s %d\n", nCode, szFile != nullptr ? szFile : "",
           nLine);
  nNumber = nCode;
}

FWError::FWError(const char* szText, const char* szFile, int nLine) {
  snprintf(szMessage, sizeof szMessage, "%s %s %d\n", szText != nullptr ? szText : "",
           szFile != nullptr ? szFile : "", nLine);
  // Text-only errors report number -1, and this includes this file's overflow and not-equal
  // errors.
  nNumber = -1;
}

const char* FWError::ErrorString() {
  return szMessage;
}

int FWError::ErrorNumber() {
  return nNumber;
}

void FWError::Reset() {
  szMessage[0] = '\0';
  nNumber = 0;
}

namespace {

// Packed layout, indexed by CUnitId::Field.
struct FieldLayout {
  int nShift;          // first bit
  int nWidth;          // bits
  const char* szName;  // quantity name in messages
};
// The entries follow Field order, not bit order. Entry 0 (mass, shift 6, width 4) covers bits 6-9,
// and entry 5 (length, shift 0, width 6) covers bits 0-5.
constexpr FieldLayout kLayout[CUnitId::kFieldCount] = {
    {6, 4, "mass"},       {16, 4, "current"}, {20, 3, "temperature"}, {23, 3, "substance"},
    {26, 2, "intensity"}, {0, 6, "length"},   {10, 6, "time"},        {28, 2, "user"},
};

// nLimit is printed as hex with at least two digits. Validate passes the field's largest value (7
// for mass, giving "07"), and Store passes INT8_MAX ("7F").
[[noreturn]] void ThrowOverflow(int nField, long n, int nLimit, int nLine) {
  char sz[128];
  snprintf(sz, sizeof sz, "exponent overflow : %s %ld (%02X)", kLayout[nField].szName, n, nLimit);
  throw FWError(sz, "cunitid", nLine);
}

[[noreturn]] void ThrowNotEqual(const char* szOp, int nLine) {
  char sz[64];
  snprintf(sz, sizeof sz, "units not equal : %s", szOp);
  throw FWError(sz, "cunitid", nLine);
}

}  // namespace

const char* CUnitId::FieldName(int nField) {
  // An out-of-range index gives "" rather than reading past kLayout.
  return (nField >= 0 && nField < kFieldCount) ? kLayout[nField].szName : "";
}

int CUnitId::FieldMin(int nField) {
  // nField is not range-checked here. Width 4 gives -8, and width 2 gives -2.
  return -(1 << (kLayout[nField].nWidth - 1));
}

int CUnitId::FieldMax(int nField) {
  return (1 << (kLayout[nField].nWidth - 1)) - 1;
}

CUnitId::CUnitId() {
  memset(nExp, 0, sizeof nExp);
}

CUnitId::CUnitId(unsigned long ulId) {
  Set(ulId);
}

void CUnitId::Set(unsigned long ulId) {
  for (int i = 0; i < kFieldCount; ++i) {
    const int nWidth = kLayout[i].nWidth;
    const unsigned long ulMask = (1ul << nWidth) - 1;
    long n = static_cast<long>((ulId >> kLayout[i].nShift) & ulMask);
    // A set top bit makes the field negative. For example, length bits holding 63 have bit 0x20
    // set, so the value becomes 63 - 64 = -1.
    if (n & (1l << (nWidth - 1))) n -= (1l << nWidth);  // sign-extend
    nExp[i] = static_cast<int8_t>(n);
  }
}

void CUnitId::Validate() const {
  for (int i = 0; i < kFieldCount; ++i) {
    const int n = nExp[i];
    // The setters accept any int8_t, so a mass of 10 can be stored even though mass packs only
    // -8..7. This check stops it before packing.
    if (n < FieldMin(i) || n > FieldMax(i)) ThrowOverflow(i, n, FieldMax(i), __LINE__);
  }
}

CUnitId::operator unsigned long() const {
  Validate();
  unsigned long ulId = 0;
  for (int i = 0; i < kFieldCount; ++i) {
    const unsigned long ulMask = (1ul << kLayout[i].nWidth) - 1;
    // Casting through long and then masking keeps the two's-complement low bits. For example, mass
    // -1 masks to 0xF and lands in bits 6-9.
    ulId |= (static_cast<unsigned long>(static_cast<long>(nExp[i])) & ulMask) << kLayout[i].nShift;
  }
  return ulId;
}

void CUnitId::Store(int nField, long n) {
  if (n < INT8_MIN || n > INT8_MAX) ThrowOverflow(nField, n, INT8_MAX, __LINE__);
  nExp[nField] = static_cast<int8_t>(n);
}

CUnitId CUnitId::operator*(const CUnitId& id) const {
  CUnitId r(*this);
  r *= id;
  return r;
}

CUnitId CUnitId::operator/(const CUnitId& id) const {
  CUnitId r(*this);
  r /= id;
  return r;
}

CUnitId& CUnitId::operator*=(const CUnitId& id) {
  CUnitId r;
  // The sum is computed in long, so 100 + 100 = 200 is caught by Store instead of wrapping to -56.
  for (int i = 0; i < kFieldCount; ++i) r.Store(i, static_cast<long>(nExp[i]) + id.nExp[i]);
  *this = r;
  return *this;
}

CUnitId& CUnitId::operator/=(const CUnitId& id) {
  CUnitId r;
  for (int i = 0; i < kFieldCount; ++i) r.Store(i, static_cast<long>(nExp[i]) - id.nExp[i]);
  *this = r;
  return *this;
}

CUnitId CUnitId::operator+(const CUnitId& id) const {
  // Adding or subtracting requires the same dimension on both sides, and the dimension of the
  // result is this unchanged identifier.
  if (*this != id) ThrowNotEqual("+", __LINE__);
  return *this;
}

CUnitId CUnitId::operator-(const CUnitId& id) const {
  if (*this != id) ThrowNotEqual("-", __LINE__);
  return *this;
}

CUnitId& CUnitId::operator+=(const CUnitId& id) {
  if (*this != id) ThrowNotEqual("+=", __LINE__);
  return *this;
}

CUnitId& CUnitId::operator-=(const CUnitId& id) {
  if (*this != id) ThrowNotEqual("-=", __LINE__);
  return *this;
}

CUnitId& CUnitId::pow(short n) {
  CUnitId r;
  // The long product cannot wrap. For example, length 3 with n = -2 gives -6, while n = 50 gives
  // 150, which Store rejects.
  for (int i = 0; i < kFieldCount; ++i) r.Store(i, static_cast<long>(nExp[i]) * n);
  *this = r;
  return *this;
}

bool CUnitId::operator==(const CUnitId& id) const {
  // nExp is a plain array of eight bytes, so memcmp compares exactly the exponents.
  return memcmp(nExp, id.nExp, sizeof nExp) == 0;
}

int CUnitId::Count() const {
  int n = 0;
  for (int i = 0; i < kFieldCount; ++i) n += nExp[i] != 0 ? 1 : 0;
  return n;
}

}  // namespace palladin
