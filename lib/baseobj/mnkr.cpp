// PMoniker and PalladinMoniker.
//
// Map: MonikerTextArea; PMoniker (steps, cursor, cached text, ScanPath,
// FollowPath, TraversePath, ReleasePath); PalladinMoniker (Scan/ScanPath
// parser, names, Concat, printing); Navigable::FollowPath.
#include <palladin/baseobj/mnkr.h>

#include <stdio.h>
#include <string.h>

#include <optional>
#include <string>

#include <palladin/baseobj/cpval.h>
#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/lex.h>
#include <palladin/baseobj/scanlease.h>
#include <palladin/baseobj/token.h>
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

// The step's text (":name" or "[index]") appended to out.
template <class Out>
void AppendStepText(const EdgeSpec* pes, Out& out) {
  if (pes->_get_nType() == 1) {
    out.Append(":", 1);
    out.Append(pes->_get_szName());
  } else if (pes->_get_nType() == 2) {
    char rgc[24];
    const int n = snprintf(rgc, sizeof rgc, "[%d]", static_cast<int>(pes->_get_nDX()));
    out.Append(rgc, static_cast<size_t>(n));
  }
}

// std::string with the MonikerTextArea append shape.
struct StringOut {
  std::string str;
  void Append(const char* sz, size_t n) { str.append(sz, n); }
  void Append(const char* sz) { str.append(sz != nullptr ? sz : ""); }
};

// Copies a whole text into a bounded area; returns its length.
size_t CopyOut(const std::string& str, char* szOut, size_t nOutSize) {
  MonikerTextArea area{szOut, nOutSize, 0};
  if (szOut != nullptr && nOutSize > 0) szOut[0] = '\0';
  area.Append(str.data(), str.size());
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
    // Field by field into the pooled spec's own text buffers.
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
      // A nested path up to the matching ']', printed raw: the token texts
      // separated by single spaces.
      std::string strNested = TokenText(tokNext);
      int nLevel = 1;
      for (;;) {
        RequireToken(scan, tokNext);
        if (IsChar(tokNext, '['))
          ++nLevel;
        else if (IsChar(tokNext, ']') && --nLevel == 0)
          break;
        strNested += ' ';
        strNested += TokenText(tokNext);
      }
      long lIndex = 0;
      if (!strNested.empty() && pnvgContext != nullptr) {
        PMoniker mnkNested;
        mnkNested.ScanPathAt(strNested.c_str(), pnvgContext, nDepth + 1);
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

int16_t PalladinMoniker::Parse(const char* szText, bool bPathForm) {
  ScannerLease lease(bPathForm ? kScanPath : kScanMoniker, szText);
  Scanner& scan = *lease;
  // The steps of an earlier text go (the flags stay as they were).
  PMoniker::Clear();

  Token tokFirst;
  RequireToken(scan, tokFirst);
  Token tokItem;
  Token tokParent;
  Token tok;
  bool bItem = false;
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
    Token* ptokPeek = scan.PeekTokenPtr();
    if (ptokPeek == nullptr || !IsChar(*ptokPeek, '-')) {
      bFetchItemHandle = 1;
      return 1;
    }
    scan.ConsumePeekedToken();
    RequireToken(scan, tok);
    if (!IsChar(tok, '>')) {
      _get_gexeptnsThe()->Comment(kModule, __LINE__, "dereference operator not found");
      throw Exception(214, &tok, nullptr);
    }
    RequireToken(scan, tokParent);
  } else {
    tokParent = tokFirst;
  }
  if (!bPathForm) AddNode(bItem ? TokenText(tokItem) : "", 0);
  AddNode(TokenText(tokParent), 0);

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
  *static_cast<CPString*>(pvText) += out.str.c_str();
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
  *pstrOut = out.str.c_str();
}

void PalladinMoniker::PrintLastPart(CPString* pstrOut) const {
  StringOut out;
  LastPartText(*this, out);
  *pstrOut = out.str.c_str();
}

size_t PalladinMoniker::BuildFirstPartOfMonikerString(char* szOut, size_t nOutSize) const {
  StringOut out;
  FirstPartText(*this, out);
  return CopyOut(out.str, szOut, nOutSize);
}

size_t PalladinMoniker::BuildLastPartOfMonikerString(char* szOut, size_t nOutSize) const {
  StringOut out;
  LastPartText(*this, out);
  return CopyOut(out.str, szOut, nOutSize);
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
  return CopyOut(out.str, szOut, nOutSize);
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
  return CPString(out.str.c_str());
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
