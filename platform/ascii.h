// ASCII-only text helpers shared by the registry store, the start-up code
// and the tool window. Only the letters A to Z change; every other byte
// (UTF-8 sequences included) stays as it is, whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace corvane::platform {

// The text with A-Z turned into a-z.
inline std::string AsciiLower(std::string_view sv) {
  std::string str(sv);
  for (char& ch : str)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return str;
}

// True when the texts are equal but for the letter case of A-Z.
inline bool AsciiEqualNoCase(std::string_view svA, std::string_view svB) {
  if (svA.size() != svB.size()) return false;
  for (size_t i = 0; i < svA.size(); ++i) {
    char a = svA[i];
    char b = svB[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace corvane::platform
