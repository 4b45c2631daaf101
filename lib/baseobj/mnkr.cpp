// PMoniker and PalladinMoniker.
//
// Map: MonikerTextArea; PMoniker (steps, cursor, cached text, ScanPath,
// FollowPath, TraversePath, ReleasePath); PalladinMoniker (Scan/ScanPath
// parser, names, Concat, printing); Navigable::FollowPath.
#include <palladin/baseobj/mnkr.h>

#include <string.h>

#include <memory>
#include <optional>
#include <string>

#include <palladin/baseobj/cpval.h>
#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/lex.h>
#include <palladin/baseobj/scanlease.h>
#include <palladin/baseobj/token.h>
#include <palladin/baseobj/tokstr.h>
#include <palladin/cpcoll/cplist.h>
#include <palladin/util/reporter.h>

namespace palladin {

namespace {

constexpr const char* kModule = "baseobj/mnkr";

EdgeSpec* TakeSpec() {
  EdgeSpec* pes = EdgeSpec::Pool()->Obtain();
  if (pes == nullptr) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "pvspecA");
  return pes;
}

// The text of a token as a step name ("" for a text token without text).
const char* TokenText(const Token& tok) {
  const char* sz = tok.FetchStringPointer();
  return sz != nullptr ? sz : "";
}

bool IsChar(const Token& tok, char c) {
  return tok.Match(c, 0) != 0;
}

// The next token into tok; false at the end of the input.
bool NextToken(Scanner& scan, Token& tok) {
  return scan.GetToken(&tok) != 0;
}

// The next token into tok; Exception 214 at the end of the input.
void RequireToken(Scanner& scan, Token& tok) {
  if (scan.GetToken(&tok) == 0) throw Exception(214, nullptr);
}

// "[n]" for an index into rgc (room for 16 characters); returns its length.
size_t FormatIndex(int32_t n, char* rgc) {
  char rgcDigits[12];
  size_t nDigits = 0;
  // The magnitude as unsigned, so that INT32_MIN has one.
  uint32_t ul = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  do {
    rgcDigits[nDigits++] = static_cast<char>('0' + ul % 10);
    ul /= 10;
  } while (ul != 0);
  size_t nLen = 0;
  rgc[nLen++] = '[';
  if (n < 0) rgc[nLen++] = '-';
  while (nDigits > 0) rgc[nLen++] = rgcDigits[--nDigits];
  rgc[nLen++] = ']';
  return nLen;
}

// The step's text (":name" or "[index]") appended to out.
template <class Out>
void AppendStepText(const EdgeSpec* pes, Out& out) {
  if (pes->_get_nType() == 1) {
    out.Append(":", 1);
    out.Append(pes->_get_szName());
  } else if (pes->_get_nType() == 2) {
    char rgc[16];
    out.Append(rgc, FormatIndex(pes->_get_nDX(), rgc));
  }
}

// A text being built: on the stack while it is short, on the heap beyond.
class StringOut {
 public:
  StringOut() { rgc[0] = '\0'; }
  StringOut(const StringOut&) = delete;
  StringOut& operator=(const StringOut&) = delete;
  void Append(const char* sz, size_t n) {
    if (!bSpilled && nLen + n < sizeof rgc) {
      memcpy(rgc + nLen, sz, n);
      nLen += n;
      rgc[nLen] = '\0';
      return;
    }
    if (!bSpilled) str.assign(rgc, nLen);
    bSpilled = true;
    str.append(sz, n);
    nLen += n;
  }
  void Append(const char* sz) {
    if (sz != nullptr) Append(sz, strlen(sz));
  }
  // NUL-terminated.
  const char* c_str() const { return bSpilled ? str.c_str() : rgc; }
  size_t size() const { return nLen; }

 private:
  char rgc[256];          // the text while it fits, terminated
  size_t nLen = 0;        // length of the text
  bool bSpilled = false;  // the text is in str
  std::string str;        // the text once it outgrew rgc
};

// Copies a whole text into a bounded area; returns its length.
size_t CopyOut(const StringOut& out, char* szOut, size_t nOutSize) {
  MonikerTextArea area{szOut, nOutSize, 0};
  if (szOut != nullptr && nOutSize > 0) szOut[0] = '\0';
  area.Append(out.c_str(), out.size());
  return area.nLength;
}

}  // namespace

// --- MonikerTextArea

void MonikerTextArea::Append(const char* sz, size_t n) {
  if (szOut != nullptr && nSize > 0 && nLength < nSize - 1) {
    const size_t nRoom = nSize - 1 - nLength;
    const size_t nCopy = n < nRoom ? n : nRoom;
    memcpy(szOut + nLength, sz, nCopy);
    szOut[nLength + nCopy] = '\0';
  }
  nLength += n;
}

void MonikerTextArea::Append(const char* sz) {
  if (sz != nullptr) Append(sz, strlen(sz));
}

// --- PMoniker: steps

PMoniker::PMoniker()
    : plstSteps(new CPList()), nStringForm(2), nRow(0), nCol(0), pstrCached(nullptr) {}

PMoniker::PMoniker(const PMoniker& mnk)
    : Createable(mnk),
      plstSteps(new CPList()),
      nStringForm(mnk.nStringForm),
      nRow(mnk.nRow),
      nCol(mnk.nCol),
      pstrCached(nullptr) {
  CopyFrom(mnk);
}

PMoniker& PMoniker::operator=(const PMoniker& mnk) {
  if (this == &mnk) return *this;
  nStringForm = mnk.nStringForm;
  nRow = mnk.nRow;
  nCol = mnk.nCol;
  CopyFrom(mnk);
  return *this;
}

PMoniker::~PMoniker() {
  Clear();
  delete plstSteps;
}

void PMoniker::CopyFrom(const PMoniker& mnk) {
  Clear();
  for (CPBucket* pbkt = mnk.plstSteps->_get_pbktHead(); pbkt != nullptr; pbkt = pbkt->pbktNext) {
    const auto* pesFrom = static_cast<const EdgeSpec*>(pbkt->_get_pvData());
    EdgeSpec* pes = TakeSpec();
    // Field by field into the pooled step's own text buffers.
    if (pesFrom->_get_nType() != 0) pes->SetName(pesFrom->_get_szName());
    if (pesFrom->_get_nType() == 2) pes->SetIndex(pesFrom->_get_nDX());
    pes->_set_nRelationType(pesFrom->_get_nRelationType());
    pes->_set_szSupplemental(pesFrom->_get_szSupplemental());
    pes->_set_bDirectSpec(pesFrom->_get_bDirectSpec());
    pes->_set_pvAttachedObject(pesFrom->_get_pvAttachedObject());
    plstSteps->Add(pes);
  }
  if (mnk.pstrCached != nullptr) CacheMoniker(mnk.pstrCached);
}

int16_t PMoniker::Scan(const char* szText) {
  (void)szText;
  return 1;
}

void PMoniker::itDeleteEdgeSpec(void* pvStep, void* pvUnused) {
  (void)pvUnused;
  EdgeSpec::Pool()->Recycle(static_cast<EdgeSpec*>(pvStep));
}

void PMoniker::Clear() {
  plstSteps->DestroyAll(itDeleteEdgeSpec);
  ClearCachedMoniker();
}

EdgeSpec* PMoniker::AddNode(EdgeSpec* pes, int16_t bDirect) {
  if (pes == nullptr || pes->_get_nRefCount() == 0)
    _get_gexeptnsThe()->Assert(kModule, __LINE__, "pvspecA->_get_nRefCount()");
  plstSteps->Add(pes);
  pes->_set_bDirectSpec(bDirect);
  return pes;
}

EdgeSpec* PMoniker::AddNode(long lIndex, int16_t bDirect) {
  EdgeSpec* pes = TakeSpec();
  pes->SetIndex(lIndex);
  plstSteps->Add(pes);
  pes->_set_bDirectSpec(bDirect);
  return pes;
}

EdgeSpec* PMoniker::AddNode(const char* szName, int16_t bDirect) {
  EdgeSpec* pes = TakeSpec();
  pes->SetName(szName);
  plstSteps->Add(pes);
  pes->_set_bDirectSpec(bDirect);
  return pes;
}

EdgeSpec* PMoniker::AddNode(const char* szName, int16_t nRelationType, const char* szSupplemental) {
  EdgeSpec* pes = TakeSpec();
  pes->SetName(szName);
  pes->_set_nRelationType(nRelationType);
  pes->_set_szSupplemental(szSupplemental);
  plstSteps->Add(pes);
  return pes;
}

EdgeSpec* PMoniker::GetEdgeSpec(int16_t n) const {
  if (n < 0) return nullptr;
  CPBucket* pbkt = plstSteps->_get_pbktHead();
  for (int16_t i = 0; i < n && pbkt != nullptr; ++i) pbkt = pbkt->pbktNext;
  return pbkt != nullptr ? static_cast<EdgeSpec*>(pbkt->_get_pvData()) : nullptr;
}

void PMoniker::ForEachStep(void (*pfn)(void*, void*), void* pvUser, long lFrom) const {
  CPBucket* pbkt = plstSteps->_get_pbktHead();
  for (long l = 0; l < lFrom && pbkt != nullptr; ++l) pbkt = pbkt->pbktNext;
  for (; pbkt != nullptr; pbkt = pbkt->pbktNext) pfn(pbkt->_get_pvData(), pvUser);
}

long PMoniker::StepCount() const {
  return static_cast<long>(plstSteps->Length());
}

int16_t PMoniker::HasSubvalues() const {
  return plstSteps->Length() > 2 ? 1 : 0;
}

EdgeSpec* PMoniker::GetFirstStep() {
  plstSteps->GotoTop();
  return static_cast<EdgeSpec*>(plstSteps->Retrieve());
}

EdgeSpec* PMoniker::GetNextStep() {
  plstSteps->Next();
  return static_cast<EdgeSpec*>(plstSteps->Retrieve());
}

EdgeSpec* PMoniker::GetFirstSubval() {
  plstSteps->GotoTop();
  plstSteps->Next();
  plstSteps->Next();
  return static_cast<EdgeSpec*>(plstSteps->Retrieve());
}

EdgeSpec* PMoniker::GetLastSubval() {
  plstSteps->GotoBottom();
  return static_cast<EdgeSpec*>(plstSteps->Retrieve());
}

// --- PMoniker: cached text

int16_t PMoniker::ScanBuffer(const char* szText, int16_t bCache) {
  Clear();
  const int16_t nResult = Scan(szText);
  // Cached once the scan is through, so a scan that throws leaves no text
  // that its steps do not back.
  if (bCache != 0) {
    auto* pstr = new CPString(szText != nullptr ? szText : "");
    if (pstr == nullptr) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "pstrA");
    CacheMoniker(pstr);
  }
  return nResult;
}

void PMoniker::CacheString(CPString* pstr) {
  if (pstr == nullptr) {
    ClearCachedMoniker();
    return;
  }
  if (pstr->_get_nRefCount() == 0) {
    auto* pstrCopy = new CPString(*pstr);
    if (pstrCopy == nullptr) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "pstrA");
    pstr = pstrCopy;
  }
  CacheMoniker(pstr);
}

void PMoniker::CacheMoniker(CPString* pstr) {
  // The reference first: pstr may be the text cached now.
  if (pstr != nullptr) pstr->AddRef();
  ClearCachedMoniker();
  pstrCached = pstr;
}

void PMoniker::ClearCachedMoniker() {
  if (pstrCached != nullptr) {
    CPString* pstr = pstrCached;
    pstrCached = nullptr;
    pstr->Release();
  }
}

// --- PMoniker: path text

int16_t PMoniker::ScanPath(const char* szPath, Navigable* pnvgContext) {
  return ScanPathAt(szPath, pnvgContext, 0);
}

int16_t PMoniker::ScanPathAt(const char* szPath, Navigable* pnvgContext, int nDepth) {
  if (nDepth > kMaxPathDepth) throw Exception(214, "path nested too deeply");
  ScannerLease lease(kScanPath, szPath);
  Scanner& scan = *lease;
  Clear();
  Token tok;
  Token tokNext;
  bool bFirst = true;
  while (NextToken(scan, tok)) {
    if (bFirst) {
      bFirst = false;
      if (tok._get_nDataType() == TY_STRING) AddNode(TokenText(tok), 0);
      continue;
    }
    if (IsChar(tok, ':')) {
      RequireToken(scan, tokNext);
      AddNode(TokenText(tokNext), 0);
    } else if (IsChar(tok, '[')) {
      RequireToken(scan, tokNext);
      if (tokNext._get_nDataType() != TY_STRING) {
        AddNode(static_cast<long>(tokNext.FetchLong(0)), 0);
        continue;
      }
      // A nested path up to the matching ']' in a token stream, printed
      // raw: the token texts separated by single spaces.
      TokenStream tsNested;
      tsNested.AddToken(new Token(tokNext));
      int nLevel = 1;
      for (;;) {
        std::unique_ptr<Token> ptok(scan.GetTokenPtr());
        if (!ptok) throw Exception(214, nullptr);
        if (IsChar(*ptok, '['))
          ++nLevel;
        else if (IsChar(*ptok, ']') && --nLevel == 0)
          break;
        tsNested.AddToken(ptok.release());
      }
      CPString strNested;
      tsNested.DumpText(&strNested, 1, 0);
      long lIndex = 0;
      if (strNested.Length() != 0 && pnvgContext != nullptr) {
        PMoniker mnkNested;
        mnkNested.ScanPathAt(strNested._get_szBuffer(), pnvgContext, nDepth + 1);
        Navigable* pnvg = mnkNested.FollowPath(pnvgContext, 0, 0);
        if (auto* pval = dynamic_cast<CPValue*>(pnvg)) lIndex = pval->GetAsLong();
      }
      AddNode(lIndex, 0);
    }
  }
  return 1;
}

// --- PMoniker: walks

Navigable* PMoniker::FollowPath(Navigable* pnvgStart, int16_t nMode, int16_t nSkip) {
  if (pnvgStart == nullptr) return nullptr;
  EdgeSpec* pes = GetFirstStep();
  for (int16_t i = 0; i < nSkip && pes != nullptr; ++i) pes = GetNextStep();
  Navigable* pnvgCurrent = pnvgStart;
  Navigable* pnvgParent = nullptr;
  Navigable* pnvgResult = nullptr;
  EdgeSpec* pesLast = nullptr;
  while (pes != nullptr) {
    pnvgResult = pnvgCurrent->TraverseRelation(pes);
    if (pnvgResult == nullptr) {
      if (nMode == 0 || nMode == -1) break;
      pnvgResult = pnvgCurrent->CreateRelatedNode(pes);
      if (pnvgResult == nullptr) break;
    }
    pnvgParent = pnvgCurrent;
    pnvgCurrent = pnvgResult;
    pesLast = pes;
    pes = GetNextStep();
  }
  if (nMode == -1 && pnvgResult != nullptr) {
    // The caller's reference first: the relation may hold the only one.
    pnvgResult->AddRef();
    pnvgParent->RemoveRelation(pnvgResult, pesLast);
  }
  return pnvgResult;
}

void* PMoniker::TraversePath(Navigable* pnvgStart, int16_t nMode) {
  if (pnvgStart == nullptr) return nullptr;
  void* pvCurrent = pnvgStart->GetRoot();
  void* pvParent = nullptr;
  EdgeSpec* pesLast = nullptr;
  EdgeSpec* pes = GetFirstSubval();
  while (pes != nullptr && pvCurrent != nullptr) {
    void* pvNext = pnvgStart->TraverseStep(pvCurrent, pes);
    if (pvNext == nullptr && nMode != 0 && nMode != -1) {
      pvNext = pnvgStart->CreateNode(pvCurrent, pes);
      if (pvNext == nullptr) throw Exception(1, "Palladin Moniker: Failure Createing Node");
    }
    pvParent = pvCurrent;
    pvCurrent = pvNext;
    pesLast = pes;
    pes = GetNextSubval();
  }
  if (nMode == -1 && pvCurrent != nullptr) {
    Navigable* pnvgNode = pnvgStart->NavigableOf(pvCurrent);
    // A handle that is no Navigable cannot be counted for the caller.
    if (pnvgNode == nullptr) return nullptr;
    pnvgNode->AddRef();
    if (pvParent != nullptr) {
      if (Navigable* pnvgParent = pnvgStart->NavigableOf(pvParent))
        pnvgParent->RemoveRelation(pesLast);
    }
  }
  return pvCurrent;
}

void PMoniker::ReleasePath(Navigable* pnvgStart) {
  if (pnvgStart == nullptr) return;
  ForEachStep(
      [](void* pvStep, void* pvStart) {
        void* pv = static_cast<EdgeSpec*>(pvStep)->_get_pvAttachedObject();
        if (pv != nullptr) static_cast<Navigable*>(pvStart)->ReleaseNode(pv);
      },
      pnvgStart, 2);
}

// --- PalladinMoniker

PalladinMoniker::PalladinMoniker() : bItemIndirection(0), bItemSpecified(0), bFetchItemHandle(0) {}

PalladinMoniker::PalladinMoniker(const PalladinMoniker& mnk)
    : Createable(mnk),
      PMoniker(mnk),
      bItemIndirection(mnk.bItemIndirection),
      bItemSpecified(mnk.bItemSpecified),
      bFetchItemHandle(mnk.bFetchItemHandle) {}

PalladinMoniker& PalladinMoniker::operator=(const PalladinMoniker& mnk) {
  if (this == &mnk) return *this;
  PMoniker::operator=(mnk);
  bItemIndirection = mnk.bItemIndirection;
  bItemSpecified = mnk.bItemSpecified;
  bFetchItemHandle = mnk.bFetchItemHandle;
  return *this;
}

PalladinMoniker::~PalladinMoniker() = default;

void PalladinMoniker::Clear() {
  bItemSpecified = 0;
  bItemIndirection = 0;
  PMoniker::Clear();
}

int16_t PalladinMoniker::Scan(const char* szText) {
  return Parse(szText, false);
}

int16_t PalladinMoniker::ScanPath(const char* szText) {
  return Parse(szText, true);
}

namespace {

// A moniker text in its most common form, read without the scanner: the
// words, the index steps and the attribute steps of a text that the
// scanner would read as exactly these tokens. Anything else (white space,
// quotes, backslashes, bytes outside ASCII, reserved words, numbers in
// other forms, too many steps, anything the scanner would ignore or throw
// for) makes Read answer false, and the scanner reads the text.
class DirectText {
 public:
  // Steps at most (item, parent and sub-value steps).
  static constexpr int kMaxSteps = 32;

  struct Part {
    char cKind;      // 'n' name, 'i' index, 'a' attribute
    const char* pc;  // the word (not terminated)
    size_t n;        // its length
    int32_t lIndex;  // the index
  };

  DirectText(const Scanner& scan, const char* szText) : scanThe(scan), pc(szText) {}

  bool Read() {
    if (*pc == '<' || *pc == '[') {
      const char cClose = *pc == '<' ? '>' : ']';
      bSquare = *pc == '[';
      ++pc;
      if (!Word('n', bSquare) || *pc != cClose) return false;
      ++pc;
      bItem = true;
      if (*pc == '\0') {
        bFetchHandle = true;
        return true;
      }
      if (pc[0] != '-' || pc[1] != '>') return false;
      pc += 2;
    }
    if (!Word('n', false)) return false;
    while (*pc != '\0') {
      const char c = *pc++;
      if (c == ':') {
        if (!Word('n', false)) return false;
      } else if (c == '[') {
        if (!Index() || *pc != ']') return false;
        ++pc;
        // An attribute follows an index step (elsewhere '.' continues the
        // word before it).
        if (*pc == '.') {
          ++pc;
          if (!Word('a', false)) return false;
        }
      } else {
        return false;
      }
    }
    return true;
  }

  bool bItem = false;         // the text names an item
  bool bSquare = false;       // in square brackets
  bool bFetchHandle = false;  // the text is the item alone
  Part rgpart[kMaxSteps];     // the parts in order (item first when named)
  int nParts = 0;

 private:
  static bool IsStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  // Letters, digits, '_' and the word characters of the scan except the
  // space and the backslash.
  static bool Continues(char c, bool bColon) {
    return IsStart(c) || (c >= '0' && c <= '9') || c == '_' || (bColon && c == ':') ||
           (c != '\0' && strchr("/!@#$%^&*()-={}`~+|?;.,", c) != nullptr);
  }

  bool Add(const Part& part) {
    if (nParts == kMaxSteps) return false;
    rgpart[nParts++] = part;
    return true;
  }

  bool Word(char cKind, bool bColon) {
    if (!IsStart(*pc)) return false;
    const char* pcStart = pc;
    while (Continues(*pc, bColon)) ++pc;
    const size_t n = static_cast<size_t>(pc - pcStart);
    if (n > static_cast<size_t>(Scanner::kMaxWordLength)) return false;
    char rgc[Scanner::kMaxWordLength + 1];
    memcpy(rgc, pcStart, n);
    rgc[n] = '\0';
    if (scanThe.IsReservedSymbol(rgc) != 0) return false;
    return Add({cKind, pcStart, n, 0});
  }

  // A decimal integer of at most nine digits, no leading zero.
  bool Index() {
    const bool bNegative = *pc == '-';
    if (bNegative) ++pc;
    if (*pc < '0' || *pc > '9' || (pc[0] == '0' && pc[1] >= '0' && pc[1] <= '9')) return false;
    int32_t l = 0;
    int nDigits = 0;
    for (; *pc >= '0' && *pc <= '9'; ++pc) {
      if (++nDigits > 9) return false;
      l = l * 10 + (*pc - '0');
    }
    return Add({'i', nullptr, 0, bNegative ? -l : l});
  }

  const Scanner& scanThe;  // answers which words are reserved
  const char* pc;          // read position
};

}  // namespace

bool PalladinMoniker::bDirectScan = true;

int16_t PalladinMoniker::Parse(const char* szText, bool bPathForm) {
  ScannerLease lease(bPathForm ? kScanPath : kScanMoniker, szText);
  Scanner& scan = *lease;
  // The steps of an earlier text go (the flags stay as they were).
  PMoniker::Clear();

  if (!bPathForm && bDirectScan && szText != nullptr) {
    DirectText dt(scan, szText);
    if (dt.Read()) {
      if (dt.bItem) {
        bItemSpecified = 1;
        bItemIndirection = dt.bSquare ? 1 : 0;
      }
      if (dt.bFetchHandle) {
        bFetchItemHandle = 1;
        return 1;
      }
      char rgc[Scanner::kMaxWordLength + 1];
      const auto Text = [&rgc](const DirectText::Part& part) {
        memcpy(rgc, part.pc, part.n);
        rgc[part.n] = '\0';
        return rgc;
      };
      if (!dt.bItem) AddNode("", 0);
      for (int i = 0; i < dt.nParts; ++i) {
        const DirectText::Part& part = dt.rgpart[i];
        if (part.cKind == 'i') {
          AddNode(static_cast<long>(part.lIndex), 0);
        } else if (part.cKind == 'n') {
          AddNode(Text(part), 0);
        } else {
          char rgcSupplemental[Scanner::kMaxWordLength + 6] = "Attr_";
          memcpy(rgcSupplemental + 5, part.pc, part.n);
          rgcSupplemental[5 + part.n] = '\0';
          AddNode(Text(part), RT_NAMED, rgcSupplemental);
        }
      }
      return 1;
    }
  }

  Token tokFirst;
  RequireToken(scan, tokFirst);
  Token tokItem;
  Token tokParent;
  Token tok;
  bool bItem = false;
  // Without an item the first token is the parent.
  const Token* ptokParent = &tokFirst;
  if (IsChar(tokFirst, '<') || IsChar(tokFirst, '[')) {
    const bool bAngle = IsChar(tokFirst, '<');
    // ':' continues the words of a square-bracket item.
    std::optional<WordCharScope> colon;
    if (!bAngle) colon.emplace(scan, ':');
    RequireToken(scan, tokItem);
    bItem = true;
    bItemSpecified = 1;
    bItemIndirection = bAngle ? 0 : 1;
    if (bPathForm) AddNode(TokenText(tokItem), 0);
    RequireToken(scan, tok);
    if (bAngle && !IsChar(tok, '>')) {
      _get_gexeptnsThe()->Comment(kModule, __LINE__,
                                  "Expected angular closing bracket after immed. deref spec");
      throw Exception(271, &tok, nullptr);
    }
    if (!bAngle && !IsChar(tok, ']')) throw Exception(270, &tok, nullptr);
    colon.reset();
    // Anything but "->" after the item ends the text (the scan reads no
    // further, so the token may as well be taken).
    if (!NextToken(scan, tok) || !IsChar(tok, '-')) {
      bFetchItemHandle = 1;
      return 1;
    }
    RequireToken(scan, tok);
    if (!IsChar(tok, '>')) {
      _get_gexeptnsThe()->Comment(kModule, __LINE__, "dereference operator not found");
      throw Exception(214, &tok, nullptr);
    }
    RequireToken(scan, tokParent);
    ptokParent = &tokParent;
  }
  if (!bPathForm) AddNode(bItem ? TokenText(tokItem) : "", 0);
  AddNode(TokenText(*ptokParent), 0);

  Token tokNext;
  while (NextToken(scan, tok)) {
    if (IsChar(tok, ':')) {
      RequireToken(scan, tokNext);
      AddNode(TokenText(tokNext), 0);
    } else if (IsChar(tok, '[')) {
      RequireToken(scan, tokNext);
      AddNode(static_cast<long>(tokNext.FetchLong(0)), 0);
    } else if (!bPathForm && IsChar(tok, '.')) {
      RequireToken(scan, tokNext);
      const char* szName = TokenText(tokNext);
      std::string strSupplemental = "Attr_";
      strSupplemental += szName;
      AddNode(szName, RT_NAMED, strSupplemental.c_str());
    }
  }
  return 1;
}

const char* PalladinMoniker::_get_szItemName() const {
  const EdgeSpec* pes = GetEdgeSpec(0);
  return pes != nullptr && pes->_get_nType() == 1 ? pes->_get_szName() : nullptr;
}

const char* PalladinMoniker::_get_szParentName() const {
  const EdgeSpec* pes = GetEdgeSpec(1);
  return pes != nullptr && pes->_get_nType() == 1 ? pes->_get_szName() : nullptr;
}

namespace {
const char* CopyName(const char* szName, char* szOut, size_t nOutSize) {
  if (szOut != nullptr && nOutSize > 0) {
    MonikerTextArea area{szOut, nOutSize, 0};
    szOut[0] = '\0';
    area.Append(szName);
  }
  return szName;
}
}  // namespace

const char* PalladinMoniker::_get_szItemName(char* szOut, size_t nOutSize) const {
  return CopyName(_get_szItemName(), szOut, nOutSize);
}

const char* PalladinMoniker::_get_szParentName(char* szOut, size_t nOutSize) const {
  return CopyName(_get_szParentName(), szOut, nOutSize);
}

void PalladinMoniker::_set_szItemName(const char* szName) {
  // A copy first: the name may be one of this moniker's steps.
  const std::string strName = szName != nullptr ? szName : "";
  Clear();
  bItemSpecified = 1;
  AddNode(strName.c_str(), 0);
}

void PalladinMoniker::_set_szParentName(const char* szName) {
  const char* szItem = _get_szItemName();
  const std::string strItem = szItem != nullptr ? szItem : "";
  const std::string strName = szName != nullptr ? szName : "";
  Clear();
  AddNode(strItem.c_str(), 0);
  AddNode(strName.c_str(), 0);
}

void PalladinMoniker::Concat(PalladinMoniker* pmnkOther) {
  if (pmnkOther == nullptr) return;
  if (pmnkOther == this) {
    // Walk a copy: appending to the list being walked would not end.
    PalladinMoniker mnkCopy(*this);
    Concat(&mnkCopy);
    return;
  }
  ClearCachedMoniker();
  EdgeSpec* pes = pmnkOther->GetFirstStep();
  if (pmnkOther->bItemSpecified == 0) {
    pes = pmnkOther->GetNextStep();
  } else if (bItemSpecified != 0) {
    const char* szItem = _get_szItemName();
    if (szItem == nullptr || szItem[0] == '\0') {
      const char* szOther = pmnkOther->_get_szItemName();
      if (EdgeSpec* pesItem = GetEdgeSpec(0))
        pesItem->SetName(szOther);
      else
        AddNode(szOther, 0);
      bItemIndirection = pmnkOther->bItemIndirection;
    }
    // This moniker keeps its own item; the other's item step is not a
    // sub-value step here.
    pes = pmnkOther->GetNextStep();
  } else {
    bItemSpecified = 1;
    bItemIndirection = pmnkOther->bItemIndirection;
  }
  for (; pes != nullptr; pes = pmnkOther->GetNextStep()) itAddEdgeSpec(pes, this);
}

void PalladinMoniker::itAddEdgeSpec(void* pvStep, void* pvMoniker) {
  auto* pes = static_cast<EdgeSpec*>(pvStep);
  auto* pmnk = static_cast<PalladinMoniker*>(pvMoniker);
  if (pes->_get_nType() == 1)
    pmnk->AddNode(pes->_get_szName(), 0);
  else if (pes->_get_nType() == 2)
    pmnk->AddNode(static_cast<long>(pes->_get_nDX()), 0);
}

void PalladinMoniker::itAddValszspecToString(void* pvStep, void* pvArea) {
  AppendStepText(static_cast<EdgeSpec*>(pvStep), *static_cast<MonikerTextArea*>(pvArea));
}

void PalladinMoniker::itAddEdgeSpecToString(void* pvStep, void* pvText) {
  StringOut out;
  AppendStepText(static_cast<EdgeSpec*>(pvStep), out);
  *static_cast<CPString*>(pvText) += out.c_str();
}

// --- PalladinMoniker: printing

namespace {

void FirstPartText(const PalladinMoniker& mnk, StringOut& out) {
  const char* szItem = mnk._get_szItemName();
  const char* szParent = mnk._get_szParentName();
  if (szItem == nullptr) szItem = "";
  if (szParent == nullptr) szParent = "";
  if (mnk._get_nStringForm() == 2) {
    if (szItem[0] != '\0') {
      const bool bSquare = mnk._get_bItemIndirection() == 1;
      out.Append(bSquare ? "[" : "<", 1);
      out.Append(szItem);
      out.Append(bSquare ? "]->" : ">->", 3);
    }
    out.Append(szParent);
  } else {
    out.Append("[", 1);
    out.Append(szItem);
    if (szParent[0] != '\0') {
      out.Append("@", 1);
      out.Append(szParent);
    }
    out.Append("]", 1);
  }
}

void LastPartText(const PMoniker& mnk, StringOut& out) {
  mnk.ForEachStep(
      [](void* pvStep, void* pvOut) {
        AppendStepText(static_cast<EdgeSpec*>(pvStep), *static_cast<StringOut*>(pvOut));
      },
      &out, 2);
}

}  // namespace

void PalladinMoniker::PrintFirstPart(CPString* pstrOut) const {
  StringOut out;
  FirstPartText(*this, out);
  *pstrOut = out.c_str();
}

void PalladinMoniker::PrintLastPart(CPString* pstrOut) const {
  StringOut out;
  LastPartText(*this, out);
  *pstrOut = out.c_str();
}

size_t PalladinMoniker::BuildFirstPartOfMonikerString(char* szOut, size_t nOutSize) const {
  StringOut out;
  FirstPartText(*this, out);
  return CopyOut(out, szOut, nOutSize);
}

size_t PalladinMoniker::BuildLastPartOfMonikerString(char* szOut, size_t nOutSize) const {
  StringOut out;
  LastPartText(*this, out);
  return CopyOut(out, szOut, nOutSize);
}

size_t PalladinMoniker::BuildMonikerString(char* szOut, size_t nOutSize) const {
  if (const CPString* pstr = _get_pstrCachedMoniker()) {
    MonikerTextArea area{szOut, nOutSize, 0};
    if (szOut != nullptr && nOutSize > 0) szOut[0] = '\0';
    area.Append(pstr->_get_szBuffer(), pstr->Length());
    return area.nLength;
  }
  StringOut out;
  FirstPartText(*this, out);
  LastPartText(*this, out);
  return CopyOut(out, szOut, nOutSize);
}

CPString PalladinMoniker::BuildFirstPartOfMonikerString() const {
  CPString str;
  PrintFirstPart(&str);
  return str;
}

CPString PalladinMoniker::BuildLastPartOfMonikerString() const {
  CPString str;
  PrintLastPart(&str);
  return str;
}

CPString PalladinMoniker::BuildMonikerString() const {
  if (const CPString* pstr = _get_pstrCachedMoniker()) return *pstr;
  StringOut out;
  FirstPartText(*this, out);
  LastPartText(*this, out);
  return CPString(out.c_str());
}

// --- Navigable: paths given as text or as a moniker

Navigable* Navigable::FollowPath(const char* szPath, int16_t nMode, int16_t nSkip) {
  PMoniker mnk;
  mnk.ScanPath(szPath, this);
  return mnk.FollowPath(this, nMode, nSkip);
}

Navigable* Navigable::FollowPath(PMoniker* pmnk, int16_t nMode, int16_t nSkip) {
  return pmnk != nullptr ? pmnk->FollowPath(this, nMode, nSkip) : nullptr;
}

}  // namespace palladin
