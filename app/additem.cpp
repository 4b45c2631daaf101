// CAddItem; see additem.h.
#include "app/additem.h"

#include <cstring>

namespace corvane::vantrel {

namespace {

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence a lead byte opens; 1 for ASCII and for
// bytes that open none.
size_t SequenceLength(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0xC2 && u <= 0xDF) return 2;
  if (u >= 0xE0 && u <= 0xEF) return 3;
  if (u >= 0xF0 && u <= 0xF4) return 4;
  return 1;
}

}  // namespace

std::string_view CutUtf8(std::string_view sv, size_t nMaxBytes) {
  if (sv.size() <= nMaxBytes) return sv;
  // The byte after the cut starts a character: the cut is clean.
  if (!IsContinuation(sv[nMaxBytes])) return sv.substr(0, nMaxBytes);
  // Otherwise find the lead byte of the character it continues (at most
  // three bytes back); when that sequence reaches past the cut, it goes.
  size_t nLead = nMaxBytes;
  while (nLead > 0 && nMaxBytes - nLead < 3 && IsContinuation(sv[nLead - 1])) --nLead;
  if (nLead == 0) return sv.substr(0, nMaxBytes);
  --nLead;
  if (IsContinuation(sv[nLead])) return sv.substr(0, nMaxBytes);  // stray bytes
  if (nLead + SequenceLength(sv[nLead]) > nMaxBytes) return sv.substr(0, nLead);
  return sv.substr(0, nMaxBytes);
}

ItemProblem CheckItem(std::string_view svPath, std::string_view svTitle, size_t* pcbEntry) {
  const size_t cbPath = CutUtf8(svPath, kItemFieldMax).size();
  const size_t cbTitle = CutUtf8(svTitle, kItemFieldMax).size();
  const size_t cbEntry = cbPath + (cbTitle > 0 ? 1 + cbTitle : 0);
  if (pcbEntry != nullptr) *pcbEntry = cbEntry;
  if (cbPath == 0) return kItemNoPath;
  if (cbEntry > kItemEntryMax) return kItemTooLong;
  return kItemFine;
}

void CAddItem::SetField(char (&szField)[kItemFieldSize], std::string_view sv) {
  const std::string_view svCut = CutUtf8(sv, kItemFieldMax);
  memcpy(szField, svCut.data(), svCut.size());
  szField[svCut.size()] = '\0';
}

void CAddItem::OnOK(std::string_view svPath, std::string_view svTitle) {
  SetField(szItemPath, svPath);
  SetField(szItemTitle, svTitle);
}

}  // namespace corvane::vantrel
