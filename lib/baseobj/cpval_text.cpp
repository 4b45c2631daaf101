// CPValue text forms: the value as text.
//
// Map: GetAsString (buffer and CPString forms).
#include <palladin/baseobj/cpval.h>

#include <stdlib.h>
#include <string.h>

#include <new>

#include <palladin/baseobj/cpval_internal.h>

namespace palladin {

size_t CPValue::GetAsString(char* szOut, size_t nOutSize, int8_t nOption) {
  CPString str = GetAsString(nOption);
  const size_t nLength = str.Length();
  if (szOut != nullptr && nOutSize > 0) {
    const size_t n = nLength < nOutSize - 1 ? nLength : nOutSize - 1;
    memcpy(szOut, str._get_szBuffer(), n);
    szOut[n] = '\0';
  }
  return nLength;
}

CPString CPValue::GetAsString(int8_t nOption) {
  CPValue* pvalA = GetApplicableValue();
  if (pvalA->IsCollection()) {
    // The expression form of a whole collection: { name = value, ... }.
    CPString str("{");
    const uint32_t nCount = pvalA->GetSubvalueCount();
    for (uint32_t i = 0; i < nCount; ++i) {
      CPValue* pvalSub = pvalA->SubAt(i);
      if (i > 0) str += ",";
      str += " ";
      if (const char* szName = pvalSub->_get_szName()) {
        str += szName;
        str += " = ";
      }
      CPString strSub = pvalSub->GetAsString(nOption);
      str += strSub._get_szBuffer();
    }
    str += " }";
    return str;
  }
  const size_t nLength = pvalA->TextLength(nOption);
  CPString str;
  char* pc = static_cast<char*>(malloc(nLength + 1));
  if (pc == nullptr) throw std::bad_alloc();
  pvalA->FetchAsString(pc, nLength + 1, nOption);
  str = pc;
  free(pc);
  return str;
}
}  // namespace palladin
