// Fuzz target for XMLEmitter followed by XMLReader.
//
// The input drives the writer: each step's first byte picks an operation
// (start an element, add an attribute, write text and close, end an
// element); names come from a small set of valid names, attribute values
// and texts (up to 255 bytes) are taken from the input (any bytes but zero). The file written
// is read back and must give exactly the events that were written, apart
// from the reader's documented rules: leading blanks of a text skipped, line
// ends as blanks, whitespace-only texts not delivered, "<name/>" delivered
// as a start for "name/" and an end "/>" for elements with attributes only.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <palladin/baseobj/xmlparser.h>

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

const char* const kszNames[] = {"a", "item", "x-y", "n.s", "ns:tag", "caf\xC3\xA9", "_u9", "Z"};

struct Input {
  const uint8_t* pb;
  size_t n;
  size_t k = 0;
  bool Empty() const { return k >= n; }
  uint8_t Byte() { return k < n ? pb[k++] : 0; }
  // A text of up to 255 bytes, zero bytes left out.
  std::string Text() {
    const size_t nLen = Byte();
    std::string s;
    for (size_t i = 0; i < nLen && k < n; ++i) {
      const char c = static_cast<char>(pb[k++]);
      if (c != '\0') s += c;
    }
    return s;
  }
};

std::string AsRead(std::string s, bool bText) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  if (bText) {
    size_t k = 0;
    while (k < s.size() && static_cast<unsigned char>(s[k]) <= 32) ++k;
    s.erase(0, k);
  }
  return s;
}

struct Read {
  std::vector<std::string> v;
  std::vector<std::string> vOpen;
};

void OnStart(void* pv, const char* szName, const char** ppsz) {
  if (szName[0] == '?') return;
  Read* p = static_cast<Read*>(pv);
  std::string strName = szName;
  const bool bShort = !strName.empty() && strName.back() == '/';
  if (bShort) strName.pop_back();
  std::string s = "S:" + strName;
  for (int k = 0; ppsz[k] != nullptr; k += 2) s += std::string("|") + ppsz[k] + "=" + ppsz[k + 1];
  p->v.push_back(s);
  if (bShort)
    p->v.push_back("E:" + strName);
  else
    p->vOpen.push_back(strName);
}
void OnEnd(void* pv, const char* szName) {
  Read* p = static_cast<Read*>(pv);
  std::string strName = szName;
  if (strName[0] == '/') {
    Check(strName == "/>");
    strName = p->vOpen.empty() ? "?" : p->vOpen.back();
  }
  if (!p->vOpen.empty()) p->vOpen.pop_back();
  p->v.push_back("E:" + strName);
}
void OnText(void* pv, const char* szText, int32_t) {
  static_cast<Read*>(pv)->v.push_back(std::string("T:") + szText);
}

std::string strPath;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t n) {
  if (n > 16384) return 0;
  if (strPath.empty()) {
    strPath = "/tmp/fuzz_xml_roundtrip_" + std::to_string(getpid()) + ".xml";
    atexit([] { unlink(strPath.c_str()); });
  }
  Input in{pb, n};
  std::vector<std::string> vExpected;
  std::vector<std::string> vOpen;
  XMLEmitter xmle;
  Check(xmle.OpenFile(strPath.c_str()) == 1);
  xmle.StartTag("root");
  vOpen.push_back("root");
  vExpected.push_back("S:root");
  bool bInStart = false;  // the innermost start tag takes attributes
  while (!in.Empty()) {
    const uint8_t nOp = in.Byte() % 4;
    if (nOp == 0) {
      const std::string strName = kszNames[in.Byte() % 8];
      xmle.StartTag(strName.c_str());
      vExpected.push_back("S:" + strName);
      vOpen.push_back(strName);
      bInStart = true;
    } else if (nOp == 1 && bInStart) {
      const std::string strName = kszNames[in.Byte() % 8];
      const std::string strValue = in.Text();
      xmle.Attribute(strName.c_str(), strValue.c_str());
      vExpected.back() += "|" + strName + "=" + AsRead(strValue, false);
    } else if (nOp == 2 && bInStart && vOpen.size() > 1) {
      // Text-only element: one or two pieces, then its end.
      std::string strText = in.Text();
      xmle.Text(strText.c_str(), 0);
      if (in.Byte() & 1) {
        const std::string strMore = in.Text();
        xmle.Text(strMore.c_str(), 1);
        strText += strMore;
      }
      xmle.EndTag();
      const std::string strRead = AsRead(strText, true);
      if (!strRead.empty()) vExpected.push_back("T:" + strRead);
      vExpected.push_back("E:" + vOpen.back());
      vOpen.pop_back();
      bInStart = false;
    } else if (nOp == 3 && vOpen.size() > 1) {
      xmle.EndTag();
      vExpected.push_back("E:" + vOpen.back());
      vOpen.pop_back();
      bInStart = false;
    }
  }
  while (!vOpen.empty()) {
    xmle.EndTag();
    vExpected.push_back("E:" + vOpen.back());
    vOpen.pop_back();
  }
  Check(xmle.CloseFile() == 1);

  Read rd;
  XMLReader xmlr;
  Check(xmlr.ReadXMLFile(strPath.c_str(), 0, OnStart, OnEnd, OnText, &rd) == 1);
  if (rd.v != vExpected) {
    for (size_t k = 0; k < rd.v.size() || k < vExpected.size(); ++k)
      fprintf(stderr, "%zu: read [%s] written [%s]\n", k, k < rd.v.size() ? rd.v[k].c_str() : "",
              k < vExpected.size() ? vExpected[k].c_str() : "");
    Check(false);
  }
  return 0;
}
