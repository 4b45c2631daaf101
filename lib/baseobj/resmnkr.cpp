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

size_t CopyOut(const std::string& str, char* szOut, size_t nOutSize) {
  MonikerTextArea area{szOut, nOutSize, 0};
  if (szOut != nullptr && nOutSize > 0) szOut[0] = '\0';
  area.Append(str.data(), str.size());
  return area.nLength;
}

}  // namespace

ResourceMoniker::ResourceMoniker() {
  _set_nStringForm(1);
}

ResourceMoniker::~ResourceMoniker() = default;

int16_t ResourceMoniker::Scan(const char* szText) {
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

void FirstPartText(const ResourceMoniker& mnk, std::string& str) {
  const char* szType = StepName(mnk.GetEdgeSpec(0));
  const char* szPath = StepName(mnk.GetEdgeSpec(1));
  if (szType == nullptr) szType = "";
  if (szPath == nullptr) szPath = "";
  if (mnk._get_nStringForm() == 1) {
    str += '[';
    str += szType;
    if (szPath[0] != '\0') {
      str += '@';
      str += szPath;
    }
    str += ']';
  } else {
    if (szType[0] != '\0') {
      str += '<';
      str += szType;
      str += ">->";
    }
    str += szPath;
  }
}

struct LastPart {
  std::string* pstr;
  bool bFirst;
};

void LastPartText(const ResourceMoniker& mnk, std::string& str) {
  LastPart lp{&str, true};
  mnk.ForEachStep(
      [](void* pvStep, void* pvPart) {
        auto* plp = static_cast<LastPart*>(pvPart);
        const char* sz = static_cast<EdgeSpec*>(pvStep)->_get_szName();
        if (plp->bFirst) {
          *plp->pstr += sz;
          *plp->pstr += ':';
          plp->bFirst = false;
        } else {
          *plp->pstr += '\\';
          *plp->pstr += sz;
        }
      },
      &lp, 2);
}

void LastNodeText(const ResourceMoniker& mnk, std::string& str) {
  void* pvLast = nullptr;
  mnk.ForEachStep([](void* pvStep, void* pvOut) { *static_cast<void**>(pvOut) = pvStep; }, &pvLast,
                  0);
  if (pvLast == nullptr) return;
  str += '\\';
  str += static_cast<EdgeSpec*>(pvLast)->_get_szName();
}

}  // namespace

size_t ResourceMoniker::BuildFirstPartOfMonikerString(char* szOut, size_t nOutSize) const {
  std::string str;
  FirstPartText(*this, str);
  return CopyOut(str, szOut, nOutSize);
}

size_t ResourceMoniker::BuildLastPartOfMonikerString(char* szOut, size_t nOutSize) const {
  std::string str;
  LastPartText(*this, str);
  return CopyOut(str, szOut, nOutSize);
}

size_t ResourceMoniker::BuildLastNodeInMonikerString(char* szOut, size_t nOutSize) const {
  std::string str;
  LastNodeText(*this, str);
  return CopyOut(str, szOut, nOutSize);
}

size_t ResourceMoniker::BuildMonikerString(char* szOut, size_t nOutSize) const {
  std::string str;
  if (const CPString* pstr = _get_pstrCachedMoniker()) {
    str.assign(pstr->_get_szBuffer(), pstr->Length());
  } else {
    FirstPartText(*this, str);
    LastPartText(*this, str);
  }
  return CopyOut(str, szOut, nOutSize);
}

CPString ResourceMoniker::BuildFirstPartOfMonikerString() const {
  std::string str;
  FirstPartText(*this, str);
  return CPString(str.c_str());
}

CPString ResourceMoniker::BuildLastPartOfMonikerString() const {
  std::string str;
  LastPartText(*this, str);
  return CPString(str.c_str());
}

CPString ResourceMoniker::BuildLastNodeInMonikerString() const {
  std::string str;
  LastNodeText(*this, str);
  return CPString(str.c_str());
}

CPString ResourceMoniker::BuildMonikerString() const {
  if (const CPString* pstr = _get_pstrCachedMoniker()) return *pstr;
  std::string str;
  FirstPartText(*this, str);
  LastPartText(*this, str);
  return CPString(str.c_str());
}

}  // namespace palladin
