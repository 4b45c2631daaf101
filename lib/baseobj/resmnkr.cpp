// ResourceMoniker: scanning and printing of resource names.
#include <palladin/baseobj/resmnkr.h>

#include <string.h>

#include <string>

#include <palladin/baseobj/lex.h>
#include <palladin/baseobj/scanlease.h>
#include <palladin/baseobj/token.h>

namespace palladin {

namespace {

const char* TokenText(const Token& tok) {
  const char* sz = tok.FetchStringPointer();
  return sz != nullptr ? sz : "";
}

bool IsChar(const Token& tok, char c) {
  return tok.Match(c, 0) != 0;
}

// The name of a name step, or null.
const char* StepName(const EdgeSpec* pes) {
  return pes != nullptr && pes->_get_nType() == 1 ? pes->_get_szName() : nullptr;
}

}  // namespace

ResourceMoniker::ResourceMoniker() {
  _set_nStringForm(1);
}

ResourceMoniker::~ResourceMoniker() = default;

namespace {

// A resource text in its common form, read without the scanner:
//     [type@path]drive:\node\node    [type]drive:\node    drive:\node
// and the like: an optional head of a type word and a path word, then
// words, each drive word followed by ':', and backslashes between them.
// Words start with an ASCII letter and go on with letters, digits, '_', '.'
// and '-' (the path also with ':'); each is at most kMaxWordLength long
// and ends at a character that the scanner never takes into a word. The
// scanner reads every such text as exactly these tokens. Anything else
// (white space, quotes, other punctuation, numbers, bytes outside ASCII,
// a backslash in the path, too many steps) makes Read answer false, and
// the scanner reads the text.
class DirectResourceText {
 public:
  // Steps after the head at most.
  static constexpr int kMaxSteps = 32;

  struct Word {
    const char* pc;  // the word (not terminated)
    size_t n;        // its length
  };

  explicit DirectResourceText(const char* szText) : pc(szText) {}

  bool Read() {
    // An empty text leaves the moniker as it is: the scanner's answer.
    if (*pc == '\0') return false;
    if (*pc == '[') {
      ++pc;
      if (!TakeWord(&wType, false)) return false;
      if (*pc == '@') {
        ++pc;
        if (!TakeWord(&wPath, true)) return false;
        bPath = true;
      }
      if (*pc != ']') return false;
      ++pc;
      bHead = true;
    }
    while (*pc != '\0') {
      if (*pc == '\\') {
        ++pc;
        continue;
      }
      if (nSteps == kMaxSteps) return false;
      Step& st = rgstep[nSteps++];
      if (!TakeWord(&st.w, false)) return false;
      st.bDrive = *pc == ':';
      if (st.bDrive) ++pc;
      // What follows a step is a backslash or the end: another word or
      // ':' right after it reads differently.
      if (*pc != '\\' && *pc != '\0') return false;
    }
    return true;
  }

  struct Step {
    Word w;       // the name
    bool bDrive;  // followed by ':'
  };

  bool bHead = false;  // the text opens with a bracketed head
  bool bPath = false;  // the head names a path after '@'
  Word wType{};        // the head's type word
  Word wPath{};        // the head's path word
  Step rgstep[kMaxSteps];
  int nSteps = 0;

 private:
  static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool Continues(char c, bool bColon) {
    return IsLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-' ||
           (bColon && c == ':');
  }

  bool TakeWord(Word* pw, bool bColon) {
    if (!IsLetter(*pc)) return false;
    const char* pcStart = pc;
    while (Continues(*pc, bColon)) ++pc;
    const size_t n = static_cast<size_t>(pc - pcStart);
    if (n > static_cast<size_t>(Scanner::kMaxWordLength)) return false;
    *pw = {pcStart, n};
    return true;
  }

  const char* pc;  // read position
};

// ASCII letters compared without case.
bool EqualsNoCase(const DirectResourceText::Word& w, const char* sz) {
  size_t i = 0;
  for (; i < w.n && sz[i] != '\0'; ++i) {
    char c = w.pc[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != sz[i]) return false;
  }
  return i == w.n && sz[i] == '\0';
}

}  // namespace

bool ResourceMoniker::bDirectScan = true;

bool ResourceMoniker::ScanDirect(const char* szText) {
  DirectResourceText dt(szText);
  if (!dt.Read()) return false;
  Clear();
  char rgc[Scanner::kMaxWordLength + 1];
  const auto Text = [&rgc](const DirectResourceText::Word& w) {
    memcpy(rgc, w.pc, w.n);
    rgc[w.n] = '\0';
    return rgc;
  };
  if (dt.bHead && EqualsNoCase(dt.wType, "flattext")) {
    AddNode("flattext", 0);
    AddNode("dos flattext", 0);
  } else if (dt.bPath) {
    AddNode(Text(dt.wType), 0);
    AddNode(Text(dt.wPath), 0);
  } else {
    AddNode("volume", 0);
    AddNode("dos", 0);
  }
  for (int i = 0; i < dt.nSteps; ++i) AddNode(Text(dt.rgstep[i].w), 0);
  return true;
}

int16_t ResourceMoniker::Scan(const char* szText) {
  if (bDirectScan && szText != nullptr && ScanDirect(szText)) return 1;
  ScannerLease lease(kScanResource, szText);
  Scanner& scan = *lease;

  Token tok;
  if (scan.GetToken(&tok) == 0) return 0;
  Clear();
  bool bCurrent = true;
  if (IsChar(tok, '[')) {
    Token tokType;
    Token tokPath;
    bool bPath = false;
    if (scan.GetToken(&tokType) == 0 || scan.GetToken(&tok) == 0) return 0;
    if (IsChar(tok, '@')) {
      bool bGot = false;
      {
        // The container path may hold a drive and backslashes.
        WordCharScope colon(scan, ':');
        WordCharScope backslash(scan, '\\');
        bGot = scan.GetToken(&tokPath) != 0;
      }
      if (!bGot || scan.GetToken(&tok) == 0) return 0;
      bPath = true;
    }
    if (!IsChar(tok, ']')) return 0;
    CPString strType(TokenText(tokType));
    strType.LowerCase();
    if (strType.StrCmp("flattext") == 0) {
      AddNode("flattext", 0);
      AddNode("dos flattext", 0);
    } else if (bPath) {
      AddNode(TokenText(tokType), 0);
      AddNode(TokenText(tokPath), 0);
    } else {
      AddNode("volume", 0);
      AddNode("dos", 0);
    }
    bCurrent = scan.GetToken(&tok) != 0;
  } else {
    AddNode("volume", 0);
    AddNode("dos", 0);
  }

  while (bCurrent) {
    if (!IsChar(tok, '\\')) {
      Token* ptokNext = scan.PeekTokenPtr();
      if (ptokNext != nullptr && IsChar(*ptokNext, ':')) {
        AddDrive(TokenText(tok));
        scan.ConsumePeekedToken();
      } else if (ptokNext != nullptr) {
        AddPathNode(TokenText(tok));
      } else {
        AddPathNode(tok._get_nDataType() == TY_STRING ? TokenText(tok) : "err");
      }
    }
    bCurrent = scan.GetToken(&tok) != 0;
  }
  return 1;
}

void ResourceMoniker::_get_strContainerType(CPString* pstrOut) const {
  const char* sz = StepName(GetEdgeSpec(0));
  if (sz != nullptr && pstrOut != nullptr) *pstrOut = sz;
}

void ResourceMoniker::_get_strContainerFilePath(CPString* pstrOut) const {
  const char* sz = StepName(GetEdgeSpec(1));
  if (sz != nullptr && pstrOut != nullptr) *pstrOut = sz;
}

namespace {

// Where the printers write: a std::string, or a caller's bounded area.
struct StringSink {
  std::string* pstr;
  void Put(const char* sz) { *pstr += sz; }
  void Put(char c) { *pstr += c; }
};

struct AreaSink {
  MonikerTextArea area;
  AreaSink(char* szOut, size_t nOutSize) : area{szOut, nOutSize, 0} {
    if (szOut != nullptr && nOutSize > 0) szOut[0] = '\0';
  }
  void Put(const char* sz) { area.Append(sz); }
  void Put(char c) { area.Append(&c, 1); }
};

template <class Sink>
void FirstPartText(const ResourceMoniker& mnk, Sink& out) {
  const char* szType = StepName(mnk.GetEdgeSpec(0));
  const char* szPath = StepName(mnk.GetEdgeSpec(1));
  if (szType == nullptr) szType = "";
  if (szPath == nullptr) szPath = "";
  if (mnk._get_nStringForm() == 1) {
    out.Put('[');
    out.Put(szType);
    if (szPath[0] != '\0') {
      out.Put('@');
      out.Put(szPath);
    }
    out.Put(']');
  } else {
    if (szType[0] != '\0') {
      out.Put('<');
      out.Put(szType);
      out.Put(">->");
    }
    out.Put(szPath);
  }
}

template <class Sink>
struct LastPart {
  Sink* pout;
  bool bFirst;
};

template <class Sink>
void LastPartText(const ResourceMoniker& mnk, Sink& out) {
  LastPart<Sink> lp{&out, true};
  mnk.ForEachStep(
      [](void* pvStep, void* pvPart) {
        auto* plp = static_cast<LastPart<Sink>*>(pvPart);
        const char* sz = static_cast<EdgeSpec*>(pvStep)->_get_szName();
        if (plp->bFirst) {
          plp->pout->Put(sz);
          plp->pout->Put(':');
          plp->bFirst = false;
        } else {
          plp->pout->Put('\\');
          plp->pout->Put(sz);
        }
      },
      &lp, 2);
}

template <class Sink>
void LastNodeText(const ResourceMoniker& mnk, Sink& out) {
  void* pvLast = nullptr;
  mnk.ForEachStep([](void* pvStep, void* pvOut) { *static_cast<void**>(pvOut) = pvStep; }, &pvLast,
                  0);
  if (pvLast == nullptr) return;
  out.Put('\\');
  out.Put(static_cast<EdgeSpec*>(pvLast)->_get_szName());
}

}  // namespace

size_t ResourceMoniker::BuildFirstPartOfMonikerString(char* szOut, size_t nOutSize) const {
  AreaSink out(szOut, nOutSize);
  FirstPartText(*this, out);
  return out.area.nLength;
}

size_t ResourceMoniker::BuildLastPartOfMonikerString(char* szOut, size_t nOutSize) const {
  AreaSink out(szOut, nOutSize);
  LastPartText(*this, out);
  return out.area.nLength;
}

size_t ResourceMoniker::BuildLastNodeInMonikerString(char* szOut, size_t nOutSize) const {
  AreaSink out(szOut, nOutSize);
  LastNodeText(*this, out);
  return out.area.nLength;
}

size_t ResourceMoniker::BuildMonikerString(char* szOut, size_t nOutSize) const {
  AreaSink out(szOut, nOutSize);
  if (const CPString* pstr = _get_pstrCachedMoniker()) {
    out.area.Append(pstr->_get_szBuffer(), pstr->Length());
  } else {
    FirstPartText(*this, out);
    LastPartText(*this, out);
  }
  return out.area.nLength;
}

CPString ResourceMoniker::BuildFirstPartOfMonikerString() const {
  std::string str;
  StringSink out{&str};
  FirstPartText(*this, out);
  return CPString(str.c_str());
}

CPString ResourceMoniker::BuildLastPartOfMonikerString() const {
  std::string str;
  StringSink out{&str};
  LastPartText(*this, out);
  return CPString(str.c_str());
}

CPString ResourceMoniker::BuildLastNodeInMonikerString() const {
  std::string str;
  StringSink out{&str};
  LastNodeText(*this, out);
  return CPString(str.c_str());
}

CPString ResourceMoniker::BuildMonikerString() const {
  if (const CPString* pstr = _get_pstrCachedMoniker()) return *pstr;
  std::string str;
  StringSink out{&str};
  FirstPartText(*this, out);
  LastPartText(*this, out);
  return CPString(str.c_str());
}

}  // namespace palladin
