/*
 * Reads a user-unit text into process-wide state: a list of CUserUnit pointers plus the user
 * dimension's name and base symbol, both created on first use. ReadUserUnits(FILE*) loads the
 * whole file into memory and hands it to the buffer reader. The buffer reader splits lines, takes
 * the first data line as the name and passes each later one to ReadUnitLine, which builds and
 * registers a unit. Registration takes one reference per unit. ClearUserUnits drops user units
 * from the symbol table before releasing those references, and the list itself is deleted once it
 * is empty.
 */
#include <palladin/omdiunit/cuserunit.h>

#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <string>
#include <vector>

#include "unitpriv.h"

namespace palladin {

namespace {

// The registered user units (one reference each); grows in steps of 32.
std::vector<CUserUnit*>* pvUsers = nullptr;
CPString* pstrUserName = nullptr;    // the user dimension's name
CPString* pstrUserSymbol = nullptr;  // the user base symbol

// Created on first use so callers never get a null string; ClearUserUnits deletes it, and the next
// call starts again from an empty name.
CPString& UserNameText() {
  if (pstrUserName == nullptr) pstrUserName = new CPString("");
  return *pstrUserName;
}

CPString& UserSymbolText() {
  if (pstrUserSymbol == nullptr) pstrUserSymbol = new CPString("");
  return *pstrUserSymbol;
}

[[noreturn]] void ThrowMalformed(int nLine) {
  throw FWError(2, "cuserunit", nLine);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// One data line (without its line end, leading blanks removed) as a unit.
void ReadUnitLine(std::string_view sLine, bool bFirst) {
  double dbFactor = 0;
  const char* pcEnd = sLine.data() + sLine.size();
  // std::from_chars ignores the locale and takes no leading '+'; it may accept "inf" or "nan",
  // which the finiteness test then refuses. For "0.3048 ft foot" it yields 0.3048 and leaves
  // res.ptr on the blank.
  auto res = std::from_chars(sLine.data(), pcEnd, dbFactor);
  if (res.ec != std::errc() || !isfinite(dbFactor) || dbFactor == 0.0) ThrowMalformed(__LINE__);
  const char* pc = res.ptr;
  // The number must end at a blank, so "12ft" or a line holding only a number is refused.
  if (pc == pcEnd || !IsBlank(*pc)) ThrowMalformed(__LINE__);
  while (pc < pcEnd && IsBlank(*pc)) ++pc;
  const char* pcSymbol = pc;
  while (pc < pcEnd && !IsBlank(*pc)) ++pc;
  if (pc == pcSymbol) ThrowMalformed(__LINE__);
  std::string strSymbol(pcSymbol, pc);
  while (pc < pcEnd && IsBlank(*pc)) ++pc;
  const char* pcNameEnd = pcEnd;
  while (pcNameEnd > pc && IsBlank(pcNameEnd[-1])) --pcNameEnd;
  std::string strName(pc, pcNameEnd);
  // Units read from a file always get offset 0, so they only scale the base unit.
  CUserUnit* pUnit = new CUserUnit(strName.c_str(), strSymbol.c_str(), dbFactor, 0.0);
  CUserUnit::Register(pUnit);
  if (bFirst) UserSymbolText() = strSymbol.c_str();
}

}  // namespace

CUserUnit::CUserUnit(const char* szName, const char* szSymbol, double dbFactor, double dbOffset)
    : CUnit(0x10000000ul),
      strName(szName),
      strSymbol(szSymbol),
      dbFactor(dbFactor),
      dbOffset(dbOffset) {}

CUserUnit::~CUserUnit() {
  // The list holds a reference on every registered unit, so the last unit
  // destroyed is the one whose release emptied the list.
  if (pvUsers != nullptr && pvUsers->empty()) {
    delete pvUsers;
    pvUsers = nullptr;
  }
}

CPString* CUserUnit::GetWhat() {
  return &UserNameText();
}

void CUserUnit::Register(CUserUnit* pUnit) {
  if (pUnit == nullptr) throw FWError(3, "cuserunit", __LINE__);
  if (pvUsers == nullptr) pvUsers = new std::vector<CUserUnit*>;
  try {
    // Capacity grows here in steps of 32, so an allocation failure becomes FWError code 1 before
    // any reference is taken; push_back then fits without reallocating.
    if (pvUsers->size() == pvUsers->capacity()) pvUsers->reserve(pvUsers->size() + 32);
  } catch (const std::bad_alloc&) {
    throw FWError(1, "cuserunit", __LINE__);
  }
  pUnit->AddRef();
  pvUsers->push_back(pUnit);
}

uint32_t CUserUnit::_get_nCount() {
  return pvUsers != nullptr ? static_cast<uint32_t>(pvUsers->size()) : 0;
}

CUserUnit* CUserUnit::_get_pAt(uint32_t nIndex) {
  return nIndex < _get_nCount() ? (*pvUsers)[nIndex] : nullptr;
}

uint32_t ReadUserUnits(const char* pcData, size_t nSize) {
  uint32_t nUnits = 0;
  bool bHaveName = false;
  size_t i = 0;
  // Only '\n' ends a line, and a last line without one is still read. Example: "Money\n1 EUR euro"
  // gives the name "Money" and one unit.
  while (i < nSize) {
    // One line: [i, nEnd), the line end excluded.
    size_t nEnd = i;
    while (nEnd < nSize && pcData[nEnd] != '\n') ++nEnd;
    const size_t nNext = nEnd < nSize ? nEnd + 1 : nEnd;
    size_t nStart = i;
    while (nStart < nEnd && IsBlank(pcData[nStart])) ++nStart;
    i = nNext;
    if (nStart == nEnd || pcData[nStart] == '#') continue;
    // The length bound applies after leading blanks are gone; an embedded NUL is refused because
    // the text is passed on as C strings.
    if (nEnd - nStart > kMaxUserLine || memchr(pcData + nStart, '\0', nEnd - nStart) != nullptr)
      ThrowMalformed(__LINE__);
    std::string_view sLine(pcData + nStart, nEnd - nStart);
    if (!bHaveName) {
      while (!sLine.empty() && IsBlank(sLine.back())) sLine.remove_suffix(1);
      UserNameText() = std::string(sLine).c_str();
      bHaveName = true;
      continue;
    }
    ReadUnitLine(sLine, nUnits == 0);
    ++nUnits;
  }
  return nUnits;
}

uint32_t ReadUserUnits(FILE* pfile) {
  constexpr size_t kMaxFile = 16u << 20;
  std::string strData;
  char ach[4096];
  size_t n;
  while ((n = fread(ach, 1, sizeof ach, pfile)) > 0) {
    if (strData.size() + n > kMaxFile) ThrowMalformed(__LINE__);
    strData.append(ach, n);
  }
  return ReadUserUnits(strData.data(), strData.size());
}

void ClearUserUnits() {
  // User units leave the symbol table first, so it never points at a unit released below.
  unitpriv::ForgetUserUnits();
  if (pvUsers != nullptr) {
    std::vector<CUserUnit*> v;
    // Swapping leaves the list empty while the references are dropped, so the destructor of the
    // unit freed last deletes it; the check below covers units kept alive by other references.
    v.swap(*pvUsers);
    for (CUserUnit* p : v) p->Release();  // the last one frees the list
    if (pvUsers != nullptr && pvUsers->empty()) {
      delete pvUsers;
      pvUsers = nullptr;
    }
  }
  delete pstrUserName;
  pstrUserName = nullptr;
  delete pstrUserSymbol;
  pstrUserSymbol = nullptr;
}

CPString DefaultUserUnitPath() {
  const char* szConfig = getenv("XDG_CONFIG_HOME");
  std::string str;
  // Only an absolute XDG_CONFIG_HOME counts; a relative or unset one falls back to HOME.
  if (szConfig != nullptr && szConfig[0] == '/') {
    str = szConfig;
  } else {
    const char* szHome = getenv("HOME");
    if (szHome == nullptr || szHome[0] != '/') return CPString("");
    str = std::string(szHome) + "/.config";
  }
  str += "/palladin/userunits.txt";
  return CPString(str.c_str());
}

CPString UserDimensionName() {
  return UserNameText();
}

CPString UserBaseSymbol() {
  return UserSymbolText();
}

namespace unitpriv {

const CPString& UserName() {
  return UserNameText();
}

const CPString& UserSymbol() {
  return UserSymbolText();
}

}  // namespace unitpriv

}  // namespace palladin
