// Fuzz target for CXMLParser::RemoveSpecialSymbols.
//
// The input (up to its first zero byte) is decoded in place in a heap copy
// exactly as long as the text and its terminator, and compared with a plain
// reference decoder: the five predefined references decoded left to right,
// everything else kept.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <palladin/baseobj/xmlparser.h>

#include "xml_plain_decode.h"

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t n) {
  const std::string s(reinterpret_cast<const char*>(pb),
                      strnlen(reinterpret_cast<const char*>(pb), n));
  char* pc = static_cast<char*>(malloc(s.size() + 1));
  memcpy(pc, s.c_str(), s.size() + 1);
  CXMLParser::RemoveSpecialSymbols(pc);
  Check(PlainDecodeReferences(s) == pc);
  free(pc);
  return 0;
}
