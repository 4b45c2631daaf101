// Properties; see properties.h.
#include "app/properties.h"

namespace corvane::vantrel {

int16_t PositionCodeOfButton(uint32_t nId) {
  // A linear search over the nine buttons; id 1050 gives code 1, an unknown id 0.
  for (const PositionButton& button : kPositionButtons)
    if (button.nId == nId) return button.nCode;
  return 0;
}

void Properties::OnInitDialog() {
  CheckPosition(nPosition);
  bDesktopRecentChecked_ = bShowDesktopRecent != 0;
}

void Properties::CheckPosition(int32_t nCode) {
  // Index 0 is never set, so a code outside 1 to 9 leaves nothing checked.
  for (int32_t i = 1; i <= 9; ++i) abChecked_[static_cast<size_t>(i)] = i == nCode;
}

void Properties::OnCommand(uint32_t nId) {
  if (nId == kIdcShowDesktopRecent) {
    bDesktopRecentChecked_ = !bDesktopRecentChecked_;
    return;
  }
  const int16_t nCode = PositionCodeOfButton(nId);
  if (nCode != 0) CheckPosition(nCode);
}

void Properties::OnOK() {
  bShowDesktopRecent = bDesktopRecentChecked_ ? 1 : 0;
  nPosition = 0;
  // CheckPosition leaves at most one code checked, so the first one found is the only one.
  for (int16_t i = 1; i <= 9; ++i) {
    if (abChecked_[static_cast<size_t>(i)]) {
      nPosition = i;
      break;
    }
  }
}

bool Properties::IsChecked(int32_t nCode) const {
  // The range test comes first, so the array is never indexed outside 1 to 9.
  return nCode >= 1 && nCode <= 9 && abChecked_[static_cast<size_t>(nCode)];
}

}  // namespace corvane::vantrel
