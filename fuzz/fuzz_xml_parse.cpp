// Fuzz target for CXMLParser::ParseBuffer.
//
// The bytes are parsed twice from writable heap copies: once exactly as long
// as the input (no terminator: ASan sees any byte read past the end) and
// once with a terminator after it. Every event must hand out terminated
// texts, lengths not below the text's, an attribute list of pairs ended by a
// null pointer; both runs must give the same events and the same count of
// given-back bytes. Every text must be its run of the input (the length
// given, counted back from the text's place) with line ends as blanks and
// the five predefined references decoded by a plain reference decoder, up
// to the first zero byte. The given-back bytes must be the input's last
// bytes (line ends and zero bytes may come back as blanks); feeding them
// again must not crash.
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

// What the handlers see: the events so far, and the buffer being parsed
// with the input it was copied from.
struct Seen {
  std::string str;       // the events as text
  const char* pcBuffer;  // the buffer handed to ParseBuffer
  const uint8_t* pbIn;   // the input copied into it
  size_t n;              // its length
};

void OnStart(void* pv, const char* szName, const char** ppsz) {
  std::string& s = static_cast<Seen*>(pv)->str;
  s += "S";
  s += szName;
  int k = 0;
  for (; ppsz[k] != nullptr; k += 2) {
    Check(ppsz[k + 1] != nullptr);
    s += '|';
    s += ppsz[k];
    s += '=';
    s += ppsz[k + 1];
  }
  Check(k % 2 == 0);
  s += '\n';
}
void OnEnd(void* pv, const char* szName) {
  std::string& s = static_cast<Seen*>(pv)->str;
  s += "E";
  s += szName;
  s += '\n';
}
void OnText(void* pv, const char* szText, int32_t nLength) {
  Check(nLength >= 0 && static_cast<size_t>(nLength) >= strlen(szText));
  Check(szText[0] != '\0');
  const Seen& seen = *static_cast<const Seen*>(pv);
  // The run starts where the text is, or, for a run copied out because it
  // fills the buffer to its end, nLength bytes before the end.
  const size_t nAt = szText >= seen.pcBuffer && szText < seen.pcBuffer + seen.n
                         ? static_cast<size_t>(szText - seen.pcBuffer)
                         : seen.n - static_cast<size_t>(nLength);
  Check(nAt + static_cast<size_t>(nLength) <= seen.n);
  std::string strRun(reinterpret_cast<const char*>(seen.pbIn) + nAt, static_cast<size_t>(nLength));
  for (char& c : strRun)
    if (c == '\r' || c == '\n') c = ' ';
  std::string strModel = PlainDecodeReferences(strRun);
  strModel.resize(strnlen(strModel.c_str(), strModel.size()));
  Check(strModel == szText);
  std::string& s = static_cast<Seen*>(pv)->str;
  s += "T";
  s += szText;
  s += '/';
  s += std::to_string(nLength);
  s += '\n';
}

uint32_t Run(const uint8_t* pb, size_t n, bool bTerminated, std::string* pstr,
             std::string* pstrRest) {
  // Exactly the bytes (and the terminator when asked): no slack after them.
  const size_t nAlloc = n + (bTerminated ? 1 : 0);
  char* pc = static_cast<char*>(malloc(nAlloc > 0 ? nAlloc : 1));
  if (n > 0) memcpy(pc, pb, n);
  if (bTerminated) pc[n] = '\0';
  Seen seen{std::string(), pc, pb, n};
  CXMLParser xmlp;
  xmlp.SetUserData(&seen);
  xmlp.SetElementHandler(OnStart, OnEnd);
  xmlp.SetDefaultHandler(OnText);
  const uint32_t nRest = xmlp.ParseBuffer(pc, static_cast<uint32_t>(n));
  *pstr = seen.str;
  Check(nRest <= n);
  if (bTerminated) Check(pc[n] == '\0');
  pstrRest->assign(pc + n - nRest, nRest);
  free(pc);
  return nRest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t n) {
  if (n > (1u << 20)) return 0;
  std::string strA, strB, strRestA, strRestB;
  const uint32_t nA = Run(pb, n, false, &strA, &strRestA);
  const uint32_t nB = Run(pb, n, true, &strB, &strRestB);
  Check(nA == nB);
  Check(strA == strB);
  Check(strRestA == strRestB);
  // The given-back bytes hold no zero byte and parse again.
  Check(strRestA.find('\0') == std::string::npos);
  // They are the input's last bytes, line ends and zero bytes possibly as
  // blanks.
  for (size_t k = 0; k < nA; ++k) {
    const char c = static_cast<char>(pb[n - nA + k]);
    const char cBack = strRestA[k];
    Check(cBack == c || (cBack == ' ' && (c == '\0' || c == '\r' || c == '\n')));
  }
  std::string strC, strRestC;
  Run(reinterpret_cast<const uint8_t*>(strRestA.data()), strRestA.size(), false, &strC, &strRestC);
  return 0;
}
