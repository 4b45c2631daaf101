// Fuzz target for XMLReader::ReadXML.
//
// The bytes are read from a stream whose buffer hands them out a few at a
// time and reports nothing as available; the events must equal those of
// ParseBuffer over a copy of the same bytes.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <istream>
#include <string>
#include <vector>

#include <palladin/baseobj/xmlparser.h>

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

void OnStart(void* pv, const char* szName, const char** ppsz) {
  std::string& s = *static_cast<std::string*>(pv);
  s += "S";
  s += szName;
  for (int k = 0; ppsz[k] != nullptr; k += 2) {
    s += '|';
    s += ppsz[k];
    s += '=';
    s += ppsz[k + 1];
  }
  s += '\n';
}
void OnEnd(void* pv, const char* szName) {
  std::string& s = *static_cast<std::string*>(pv);
  s += "E";
  s += szName;
  s += '\n';
}
void OnText(void* pv, const char* szText, int32_t nLength) {
  std::string& s = *static_cast<std::string*>(pv);
  s += "T";
  s += szText;
  s += '/';
  s += std::to_string(nLength);
  s += '\n';
}

// Hands out the bytes in pieces of 1 to 7 and never tells how many are left.
class PieceBuf : public std::streambuf {
 public:
  PieceBuf(const uint8_t* pb, size_t n) : v(pb, pb + n) {}

 protected:
  std::streamsize showmanyc() override { return 0; }
  int_type underflow() override {
    if (nPos >= v.size()) return traits_type::eof();
    size_t nPiece = 1 + (v[nPos] % 7);
    if (nPiece > v.size() - nPos) nPiece = v.size() - nPos;
    char* pc = reinterpret_cast<char*>(v.data()) + nPos;
    setg(pc, pc, pc + nPiece);
    nPos += nPiece;
    return traits_type::to_int_type(*pc);
  }

 private:
  std::vector<uint8_t> v;
  size_t nPos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t n) {
  if (n > (1u << 20)) return 0;
  std::string strStream;
  PieceBuf buf(pb, n);
  std::istream is(&buf);
  XMLReader xmlr;
  Check(xmlr.ReadXML(is, OnStart, OnEnd, OnText, &strStream) == 1);

  std::string strBuffer;
  std::vector<char> v(pb, pb + n);
  CXMLParser xmlp;
  xmlp.SetUserData(&strBuffer);
  xmlp.SetElementHandler(OnStart, OnEnd);
  xmlp.SetDefaultHandler(OnText);
  xmlp.ParseBuffer(v.data(), static_cast<uint32_t>(v.size()));
  Check(strStream == strBuffer);
  return 0;
}
