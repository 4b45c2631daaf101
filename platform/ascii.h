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

}  // namespace corvane::platform
