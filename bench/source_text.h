// Generated C-like source text shared by the scanning benchmarks.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

namespace palladin_bench {

// About nBytes of source: indented lines of words, reserved words, numbers
// (decimal, negative, hexadecimal, reals), quoted strings with escapes,
// punctuation, "%s", line comments and block comments.
inline std::string MakeSource(size_t nBytes) {
  // A fixed seed makes the text the same on every run, so both scanners and every repetition see
  // identical input.
  std::mt19937 rng(12345);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  std::vector<std::string> vIdents;
  const char* kStart = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const char* kRest = "abcdefghijklmnopqrstuvwxyz_0123456789";
  // 500 identifiers: a letter, then 2 to 13 characters that may include digits and underscores.
  for (int i = 0; i < 500; ++i) {
    std::string s(1, kStart[pick(52)]);
    int n = 2 + pick(12);
    for (int k = 0; k < n; ++k) s += kRest[pick(37)];
    vIdents.push_back(s);
  }
  const char* kReserved[] = {"if",        "else",        "for",     "while", "return", "function",
                             "print",     "local",       "foreach", "break", "next",   "class",
                             "GetObject", "SetProperty", "include", "define"};
  const char* kPunct = "(){}[];,=+*<>!&|:";
  std::string str;
  // The loop stops only after the line that reaches nBytes, so the result overshoots by part of a
  // line.
  str.reserve(nBytes + 256);
  int nLine = 0;
  while (str.size() < nBytes) {
    ++nLine;
    if (nLine % 40 == 0) str += "/* block comment\n   over two lines */\n";
    // Every third line is tab-indented and the others take four spaces, so both kinds of
    // whitespace are scanned.
    str += (nLine % 3 == 0) ? "\t" : "    ";
    int nTokens = 5 + pick(8);
    for (int t = 0; t < nTokens; ++t) {
      // w runs 0 to 99, so the branches below are percentages: 35 identifiers, 8 reserved, 9
      // decimals, 2 negatives, 3 hex, 7 reals, 6 strings, 29 punctuation, 1 "%s".
      int w = pick(100);
      if (w < 35) {
        str += vIdents[static_cast<size_t>(pick(500))];
      } else if (w < 43) {
        str += kReserved[pick(16)];
      } else if (w < 52) {
        str += std::to_string(pick(100000));
      } else if (w < 54) {
        str += '-';
        str += std::to_string(1 + pick(1000));
      } else if (w < 57) {
        char rgc[16];
        snprintf(rgc, sizeof rgc, "0x%X", static_cast<unsigned>(pick(65536)));
        str += rgc;
      } else if (w < 64) {
        char rgc[32];
        // One real in three gets an exponent, as "42.7e-3"; the rest have two fraction digits, as
        // "7.05".
        if (pick(3) == 0)
          snprintf(rgc, sizeof rgc, "%d.%de-%d", pick(100), pick(1000), 1 + pick(9));
        else
          snprintf(rgc, sizeof rgc, "%d.%02d", pick(1000), pick(100));
        str += rgc;
      } else if (w < 70) {
        str += "\"some text ";
        str += vIdents[static_cast<size_t>(pick(500))];
        // One string in four ends with escaped tab and quote sequences before its closing quote.
        str += (pick(4) == 0) ? "\\t\\\"q\\\"\"" : " here\"";
      } else if (w < 99) {
        str += kPunct[pick(17)];
      } else {
        str += "%s";
      }
      // The space after each token keeps neighbours, such as a word and a number, from running
      // together.
      str += ' ';
    }
    if (pick(10) == 0) str += "// trailing comment text";
    str += '\n';
  }
  return str;
}

}  // namespace palladin_bench
