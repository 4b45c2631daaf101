// Properties: the "Corvane Toolbar Properties" dialog's data and rules,
// without widgets. Nine position buttons laid out like a numeric keypad
// inside the group "Toolbar Position"; the dialog checks exactly the button
// of the current code (none for a code outside 1 to 9), a click moves the
// check, and OK returns the checked code (0 when none is checked). Below
// the OK and Cancel buttons, a check box shows the desktop's recent
// documents on the "Recent Documents" tab (the setting "ShowDesktopRecent");
// a click turns it over, OK returns it. The Qt
// dialog (app/view/vantrel_dialogs.h) shows it; the tool window's side of
// the dialog is CVantrelDlg::RunPropertiesDialog.
//
// Threading. None; one dialog on the user-interface thread.
#pragma once

#include <array>
#include <cstdint>

#include "app/view_interface.h"

namespace corvane::vantrel {

// Template 107, in dialog units.
inline constexpr char kPropertiesCaption[] = "Corvane Toolbar Properties";
inline constexpr int32_t kPropertiesWidthDlu = 195;
inline constexpr int32_t kPropertiesHeightDlu = 138;
inline constexpr char kPositionGroupText[] = "Toolbar Position";
inline constexpr VantrelRect kPositionGroupDlu = {20, 7, 151, 93};
inline constexpr VantrelRect kPropertiesOkDlu = {41, 104, 50, 16};
inline constexpr VantrelRect kPropertiesCancelDlu = {101, 104, 50, 16};
inline constexpr uint32_t kIdcShowDesktopRecent = 1053;
inline constexpr char kShowDesktopRecentText[] = "Show the desktop's recent documents";
inline constexpr VantrelRect kShowDesktopRecentDlu = {20, 124, 160, 10};

// One position button of the template.
struct PositionButton {
  uint32_t nId;         // control id, 1044 to 1052
  const char* szText;   // its label
  VantrelRect rectDlu;  // its place in dialog units
  int16_t nCode;        // the position code it stands for
};

// The nine buttons in the template's order (top row first).
inline constexpr std::array<PositionButton, 9> kPositionButtons = {{
    {1044, "Up-Left", {34, 21, 39, 10}, 7},
    {1045, "Top", {76, 21, 29, 10}, 8},
    {1046, "Up-Right", {118, 21, 44, 10}, 9},
    {1047, "Left", {34, 50, 28, 10}, 4},
    {1048, "Center", {76, 50, 37, 10}, 5},
    {1049, "Right", {118, 50, 33, 10}, 6},
    {1050, "Dn-Left", {34, 79, 39, 10}, 1},
    {1051, "Bottom", {73, 80, 38, 10}, 2},
    {1052, "Dn-Right", {118, 79, 44, 10}, 3},
}};

// The position code of the button nId; 0 when nId is no position button.
int16_t PositionCodeOfButton(uint32_t nId);

class Properties {
 public:
  // In: the window's position code; out (after OnOK): the chosen code, 0
  // when no button is checked.
  int16_t nPosition = 0;
  // Carried in and out unchanged.
  int16_t bAnimate = 0;
  int16_t nAutoHide = 0;
  int16_t bListView = 0;
  // In: the desktop's recent documents are shown (1) or not (0); out
  // (after OnOK): the check box's state.
  int16_t bShowDesktopRecent = 1;

  // Checks the button of nPosition (and no other).
  void OnInitDialog();
  // Checks button nCode and unchecks the eight others; a code outside 1 to
  // 9 unchecks all nine.
  void CheckPosition(int32_t nCode);
  // A click on the control nId: a position button moves the check there;
  // kIdcShowDesktopRecent turns its check box over; other ids are ignored.
  void OnCommand(uint32_t nId);
  // nPosition = the first checked code from 1 to 9, or 0;
  // bShowDesktopRecent = the check box's state.
  void OnOK();
  // Whether the desktop's recent documents check box is checked.
  bool IsDesktopRecentChecked() const { return bDesktopRecentChecked_; }

  // Whether the button of code nCode (1 to 9) is checked; false outside.
  bool IsChecked(int32_t nCode) const;

 private:
  std::array<bool, 10> abChecked_ = {};  // by code; [0] unused
  bool bDesktopRecentChecked_ = true;    // the check box
};

}  // namespace corvane::vantrel
