/*
 * Keeps an object's last error text in a reference-counted string that is created on first need.
 * MakeError creates pstrError and holds one reference, which the destructor releases. Every setter
 * and augmenter goes through MakeError, so appending to an absent error starts from empty text.
 * Getters fall back to empty text when no error is stored, and Win32ErrorString turns an errno
 * value into a new string of its own.
 */
#include <palladin/util/errcont.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace palladin {

namespace {

const char kModule[] = "util/errcont";

// Handed out by _get_strError when no error is stored; created once with its own reference and
// never released.
CPString* pstrErrEmpty = nullptr;

}  // namespace

ErrorContainer::ErrorContainer() : pstrError(nullptr) {}

ErrorContainer::~ErrorContainer() {
  if (pstrError != nullptr) pstrError->Release();
}

CPString* ErrorContainer::MakeError() {
  if (pstrError == nullptr) {
    pstrError = new CPString();
    pstrError->AddRef();
  }
  return pstrError;
}

void ErrorContainer::_set_strError(const CPString& str) {
  MakeError()->Copy(str);
}

void ErrorContainer::_set_strError(const char* sz) {
  MakeError()->Copy(sz);
}

void ErrorContainer::FormatErrorMessage(const char* szText, uint32_t ulCode) {
  char rgc[32];
  // Formats " : 0x" then the code in lower-case hex, so 255 gives " : 0xff"; 32 bytes fit any
  // 32-bit code.
  snprintf(rgc, sizeof rgc, " : 0x%lx", static_cast<unsigned long>(ulCode));
  CPString* pstr = MakeError();
  // Copy replaces any earlier text rather than appending to it.
  pstr->Copy(szText ? szText : "");
  *pstr += rgc;
}

CPString* ErrorContainer::_get_strError(CPString* pstrOut) {
  if (pstrError != nullptr) {
    if (pstrOut != nullptr) pstrOut->Copy(*pstrError);
    return pstrError;
  }
  if (pstrOut != nullptr) pstrOut->Copy("");
  if (pstrErrEmpty == nullptr) {
    pstrErrEmpty = new CPString("");
    pstrErrEmpty->AddRef();
  }
  return pstrErrEmpty;
}

const char* ErrorContainer::_get_strError_As_sz() {
  return pstrError != nullptr ? pstrError->_get_szBuffer() : "";
}

const char* ErrorContainer::_get_strError_As_sz(char* szOut, uint32_t nOutSize) {
  if (pstrError == nullptr) {
    if (szOut != nullptr && nOutSize > 0) szOut[0] = '\0';
    return "";
  }
  pstrError->StrCpy(szOut, nOutSize);
  return pstrError->_get_szBuffer();
}

CPString* ErrorContainer::AugmentstrError(const char* sz) {
  CPString* pstr = MakeError();
  *pstr += sz;
  return pstr;
}

CPString* ErrorContainer::AugmentstrError(const CPString& str) {
  CPString* pstr = MakeError();
  *pstr += str;
  return pstr;
}

CPString* Win32ErrorContainer::Win32ErrorString(long nError, CPString&) {
  CPString* pstr = new CPString();
  pstr->AddRef();
  char rgc[256];
  // GNU strerror_r: returns the text (possibly a static one), never fails
  // for an unknown number ("Unknown error N").
  const char* sz = nError >= INT32_MIN && nError <= INT32_MAX
                       ? strerror_r(static_cast<int>(nError), rgc, sizeof rgc)
                       : nullptr;
  // A number outside the int range leaves sz null and takes this fallback text.
  if (sz == nullptr) {
    snprintf(rgc, sizeof rgc, "Failed to get Win32 Error Message for %ld.  Reason: %ld", nError,
             static_cast<long>(EINVAL));
    sz = rgc;
  }
  pstr->Copy(sz);
  return pstr;
}

}  // namespace palladin
