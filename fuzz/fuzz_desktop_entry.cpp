// Desktop entry texts read key by key and for their Name, and entry left
// parts checked for programs: any bytes must give an answer, never a crash
// or a read past the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/local_program.h"
#include "platform/desktop_entry.h"

using namespace corvane::vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
  const std::string_view sv(reinterpret_cast<const char*>(pData), cb);
  // Every key and value is a trimmed piece of one line of the input; a key
  // holds no '='.
  auto Inside = [&sv](std::string_view svPart) {
    return svPart.empty() ||
           (svPart.data() >= sv.data() && svPart.data() + svPart.size() <= sv.data() + sv.size());
  };
  auto Trimmed = [](std::string_view svPart) {
    auto Edge = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    return svPart.empty() || (!Edge(svPart.front()) && !Edge(svPart.back()));
  };
  corvane::platform::ForEachDesktopEntryKey(
      sv, [&](std::string_view svKey, std::string_view svValue) {
        if (!Inside(svKey) || !Inside(svValue) || !Trimmed(svKey) || !Trimmed(svValue) ||
            svKey.find_first_of("=\n") != std::string_view::npos ||
            svValue.find('\n') != std::string_view::npos)
          __builtin_trap();
        return true;
      });
  const std::string strName = DesktopEntryName(sv);
  // The name is one trimmed line taken from the input.
  if (strName.find('\n') != std::string::npos || strName.size() > cb) __builtin_trap();
  // As a list entry's left part (entries hold at most 255 bytes). Only
  // looks at the file system; starts nothing.
  if (cb <= 255) {
    LocalProgram program;
    if (FindLocalProgram(sv, &program) && program.strFile.empty()) __builtin_trap();
  }
  return 0;
}
