// Error-text holders: objects that keep a readable text of their last error
// derive from ErrorContainer; Win32ErrorContainer adds the system's text for
// operating-system error numbers (errno values here).
//
// Ownership: the container holds one reference on its error string and
// releases it when destroyed. Strings returned by the getters belong to the
// container (no reference is added) and live until the next change.
// Threading: none; the shared empty string is created on first need.
#pragma once

#include <palladin/util/export.h>
#include <stdint.h>

#include <palladin/util/createable.h>
#include <palladin/util/pstring.h>

namespace palladin {

class PALLADIN_API ErrorContainer : public virtual Createable {
 public:
  ErrorContainer();
  ~ErrorContainer() override;
  ErrorContainer(const ErrorContainer&) = delete;
  ErrorContainer& operator=(const ErrorContainer&) = delete;

  // Stores a copy of the text (creating the error string when absent).
  void _set_strError(const CPString& str);
  void _set_strError(const char* sz);
  // Stores "<text> : 0x<code in lower-case hexadecimal>".
  void FormatErrorMessage(const char* szText, uint32_t ulCode);
  // The stored error string, copied into *pstrOut when given; without an
  // error, empties *pstrOut and returns a shared empty string.
  CPString* _get_strError(CPString* pstrOut = nullptr);
  // The stored text ("" without one). When szOut is given, copies at most
  // nOutSize - 1 characters and a terminator into it (nothing when nOutSize
  // is 0).
  const char* _get_strError_As_sz();
  const char* _get_strError_As_sz(char* szOut, uint32_t nOutSize);

 protected:
  // Appends the text to the error string (created when absent); returns it.
  CPString* AugmentstrError(const char* sz);
  CPString* AugmentstrError(const CPString& str);

 private:
  CPString* MakeError();
  CPString* pstrError;
};

class PALLADIN_API Win32ErrorContainer : public ErrorContainer {
 public:
  // A new string (one reference for the caller) holding the system's text
  // for the errno value nError. The second argument is not used.
  static CPString* Win32ErrorString(long nError, CPString& strUnused);
};

}  // namespace palladin
