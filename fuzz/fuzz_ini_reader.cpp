// Fuzz target for the INI reader (IniText) and its edits.
//
// Any text must be looked up and edited without a crash. A value set with
// SetValue must be found again by Find, and every other key's value must
// stay as it was.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

#include <palladin/baseobj/confdat.h>

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

const char* const kSections[] = {"General", "S", "general", "", " Units "};
const char* const kKeys[] = {"Name", "K", "name", "UseRegistry", "="};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t nSize) {
  if (nSize < 1) return 0;
  const uint8_t bChoice = pbData[0];
  std::string_view svText(reinterpret_cast<const char*>(pbData + 1), nSize - 1);

  for (const char* szSection : kSections) {
    for (const char* szKey : kKeys) {
      std::string strValue;
      if (IniText::Find(svText, szSection, szKey, &strValue)) {
        IniText::ParseInt(strValue, 0);
        Check(strValue.find('\n') == std::string::npos);
      }
    }
  }

  const char* szSection = kSections[bChoice % 5];
  const char* szKey = kKeys[(bChoice >> 3) % 5];
  const char* szValue = (bChoice & 0x80) ? "v 1" : "0";
  if (IniText::IsWritable(szSection, szKey, szValue)) {
    std::string strNew = IniText::SetValue(svText, szSection, szKey, szValue);
    std::string strFound;
    Check(IniText::Find(strNew, szSection, szKey, &strFound));
    Check(strFound == szValue);
    // The other look-ups are unchanged.
    for (const char* szOtherSection : kSections) {
      for (const char* szOtherKey : kKeys) {
        std::string_view svS(szOtherSection), svK(szOtherKey);
        std::string strBefore, strAfter;
        bool bBefore = IniText::Find(svText, svS, svK, &strBefore);
        bool bAfter = IniText::Find(strNew, svS, svK, &strAfter);
        std::string strSectionA(szSection), strSectionB(szOtherSection);
        auto fold = [](std::string str) {
          size_t a = str.find_first_not_of(" \t\v\f");
          size_t b = str.find_last_not_of(" \t\v\f");
          str = a == std::string::npos ? std::string() : str.substr(a, b - a + 1);
          for (char& c : str)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
          return str;
        };
        if (fold(strSectionA) == fold(strSectionB) && fold(szKey) == fold(szOtherKey)) continue;
        Check(bBefore == bAfter);
        Check(strBefore == strAfter);
      }
    }
    IniText::RemoveKey(strNew, szSection, szKey);
  }
  IniText::RemoveSection(svText, szSection);
  return 0;
}
