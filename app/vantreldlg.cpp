// CVantrelDlg: initialisation, list filling, message dispatch and the
// item commands. Placement lives in vantreldlg_place.cpp and the desktop
// organiser in vantreldlg_desktop.cpp.
#include "app/vantreldlg.h"

#include <stdio.h>

#include <cassert>
#include <cmath>
#include <optional>
#include <set>

#include <palladin/util/w32string.h>

#include "app/additem.h"
#include "app/local_program.h"
#include "app/stores/recentlist.h"
#include "platform/ascii.h"

namespace corvane::vantrel {

using namespace palladin;

namespace {

// The characters of a path after its last separator up to its last "."
// (empty when no "." follows the last separator).
std::string BareName(std::string_view svPath, size_t nLastSep) {
  // For "C:\Tools\edit.exe" (last separator at 8, dot at 13) the result is "edit"; for
  // "C:\my.dir\readme" the only dot (5) lies before the separator (9), so the result is empty.
  // Callers pass a separator they found, never npos.
  size_t nDot = svPath.rfind('.');
  if (nDot == std::string_view::npos || nDot < nLastSep) return std::string();
  return std::string(svPath.substr(nLastSep + 1, nDot - nLastSep - 1));
}

// The last "\" of a path; a path without any "\" is taken as a POSIX
// one and its last "/" counts instead (entries come from Windows-style and
// POSIX programs alike; a "/" among the options of a Windows-style command
// line is no separator).
size_t LastSeparator(std::string_view sv) {
  // For "/usr/bin/gimp" there is no "\", so the "/" at 8 counts; for "C:\App\x.exe /opt" the "\"
  // at 6 wins over the later "/".
  size_t nPos = sv.rfind('\\');
  return nPos != std::string_view::npos ? nPos : sv.rfind('/');
}

bool IsCommandId(uintptr_t nId) {
  // The same range and exception that IsRemoteMessage accepts for WM_COMMAND from other processes.
  return nId >= kCmdHideShow && nId <= kCmdOpen && nId != kCmdUnused;
}

// The commands that open a modal dialog or message box.
bool OpensDialog(uint32_t nId) {
  // OnCommand uses this list to bring an open dialog to the front instead of opening a second one.
  return nId == kCmdAddEntry || nId == kCmdExit || nId == kCmdItemProperties ||
         nId == kCmdProperties;
}

}  // namespace

const char* TabCaption(int32_t nTab) {
  // Any number other than the three lists gives an empty caption.
  switch (nTab) {
    case kListRecentApps:
      return "Recent Applications";
    case kListRecentDocs:
      return "Recent Documents";
    case kListFavorites:
      return "Favorites";
    default:
      return "";
  }
}

int32_t DialogUnitsToPixelsX(int32_t nDlu, int32_t nBaseX) {
  // A horizontal dialog unit is a quarter of the base width, rounded half away from zero: 10 units
  // with base 7 give 70 / 4 = 17.5, so 18 pixels.
  return static_cast<int32_t>(std::lround(static_cast<double>(nDlu) * nBaseX / 4.0));
}

int32_t DialogUnitsToPixelsY(int32_t nDlu, int32_t nBaseY) {
  // A vertical dialog unit is an eighth of the base height: 10 units with base 16 give 20 pixels.
  return static_cast<int32_t>(std::lround(static_cast<double>(nDlu) * nBaseY / 8.0));
}

VantrelRect DialogRectToPixels(const VantrelRect& r, int32_t nBaseX, int32_t nBaseY) {
  // The x position and width scale with the horizontal base, the y position and height with the
  // vertical one.
  return {DialogUnitsToPixelsX(r.x, nBaseX), DialogUnitsToPixelsY(r.y, nBaseY),
          DialogUnitsToPixelsX(r.width, nBaseX), DialogUnitsToPixelsY(r.height, nBaseY)};
}

// Every launch goes through launchWatch_, which is built over the given launcher;
// ReportLaunchFailure reads from it whether the latest launch failed. A null shell falls back to
// plainShell_, where every item exists and icons are 0. The assert only checks the other three
// pointers in debug builds.
CVantrelDlg::CVantrelDlg(IVantrelView* pView, IVantrelLauncher* pLauncher, IVantrelStores* pStores,
                         IVantrelShell* pShell)
    : launchWatch_(pLauncher),
      pView_(pView),
      pLauncher_(&launchWatch_),
      pStores_(pStores),
      pShell_(pShell != nullptr ? pShell : &plainShell_) {
  assert(pView != nullptr && pLauncher != nullptr && pStores != nullptr);
}

void CVantrelDlg::WritePendingStartupEntry() {
  // The flag is cleared before writing, so the bare entry is written at most once per
  // OnInitDialog, whichever of the first paint, the destructor, ExitToolbar or StopAutostart comes
  // first. The commands call it before changing the entry, so a later first paint cannot overwrite
  // their entry with the bare one.
  if (!bStartupEntryPending_) return;
  bStartupEntryPending_ = false;
  pStores_->vSetStartupEntry(kStartupValueName, pLauncher_->vGetModuleFileName());
}

CVantrelDlg::~CVantrelDlg() {
  // A window that ended before it was ever drawn still leaves its entry.
  WritePendingStartupEntry();
  // The refresher is stopped only if this window started it, and the tray icon is removed only if
  // it was added, with the same handle that was used to add it.
  if (bRefresherStarted_ && pfnStopRefresher_) pfnStopRefresher_();
  if (bTrayAdded_) pShell_->vNotifyTrayIcon(false, hWndTray);
  // The organiser's lists hold handles only; the placements are released.
  windowList.DetachAll();
  arrangedList.DetachAll();
  savedPlacements.DestroyAll(ReleasePlacement);
}

bool CVantrelDlg::OnInitDialog() {
  // Both flags start at 0 on every initialisation, so an exit requested before does not carry
  // over.
  bAnimating = 0;
  bExitRequested = 0;
  // The refresh worker, once.
  if (!bRefresherStarted_ && pfnStartRefresher_) {
    pfnStartRefresher_(this);
    bRefresherStarted_ = true;
  }
  // Every start of the window writes the bare autostart entry, once the
  // window has been drawn (or before a command that changes the entry).
  bStartupEntryPending_ = true;
  // The view may outlive this window object: the work checks that it lives.
  pView_->vAfterFirstPaint([this, wpAlive = std::weak_ptr<int>(pAlive_)] {
    if (!wpAlive.expired()) WritePendingStartupEntry();
  });
  // The first fill draws titles only; the icons follow the first picture.
  bIconsAfterPaint_ = true;
  // RefreshList sets bRowsWithoutIcons_ when it filled rows with placeholder icons; only then are
  // the icons recomputed. bIconsAfterPaint_ must be cleared before FillRowLook, or FillRowLook
  // would hand out the placeholder icon again.
  pView_->vAfterFirstPaint([this, wpAlive = std::weak_ptr<int>(pAlive_)] {
    if (wpAlive.expired()) return;
    bIconsAfterPaint_ = false;
    if (!bRowsWithoutIcons_) return;
    bRowsWithoutIcons_ = false;
    // The rows stay (selection and focus with them); only their icons change.
    for (size_t i = 0; i < rowData.size(); ++i) {
      VantrelRow row;
      FillRowLook(nCurTab, rowData[i], &row);
      pView_->vSetRowIcon(static_cast<int32_t>(i), row.nIcon);
    }
  });
  // The desktop's recent documents are read on their own thread, after the
  // first picture.
  pView_->vAfterFirstPaint([this, wpAlive = std::weak_ptr<int>(pAlive_)] {
    if (wpAlive.expired()) return;
    // Until this gate is set, StartDesktopRecent and AppendDesktopRows return at once, so no
    // desktop rows appear before the first picture.
    bDesktopRecentMayRun_ = true;
    StartDesktopRecent();
  });
  // nAutoHide starts at -1 and bVisible at 1 before the settings are loaded; if LoadSettings
  // leaves bVisible at 0, the toolbar is hidden after the first fill.
  nAutoHide = -1;
  bVisible = 1;
  // The handle is kept so the destructor removes the very icon added here.
  hWndTray = pView_->vGetWindowHandle();
  pShell_->vNotifyTrayIcon(true, hWndTray);
  bTrayAdded_ = true;
  pView_->vShowTitleLabel(false);
  LoadSettings();
  CaptureShownRect();
  pView_->vInsertTab(0, TabCaption(kListRecentApps));
  pView_->vInsertTab(1, TabCaption(kListRecentDocs));
  // The Favorites tab exists only in expert mode, so the tab indexes 0 to 2 match the list
  // numbers.
  if (bExpertMode == 1) pView_->vInsertTab(2, TabCaption(kListFavorites));
  nCurTab = 0;
  RefreshList();
  if (bVisible == 0) HideToolbar();
  return true;
}

// ---------------------------------------------------------------------------
// Entries and rows.

bool CVantrelDlg::SplitEntry(std::string_view svEntry, std::string* pstrLeft,
                             std::string* pstrRight) {
  // The first "|" splits: "notepad.exe|My notes" gives "notepad.exe" and "My notes" and true;
  // "a|b|c" gives "a" and "b|c"; without a "|" the whole entry is the left part, the right is
  // empty, and the result is false.
  pstrRight->clear();
  size_t nBar = svEntry.find('|');
  if (nBar == std::string_view::npos) {
    pstrLeft->assign(svEntry);
    return false;
  }
  pstrLeft->assign(svEntry.substr(0, nBar));
  pstrRight->assign(svEntry.substr(nBar + 1));
  return true;
}

bool CVantrelDlg::IsDocumentEntry(std::string_view svEntry) {
  // A ".exe" anywhere in the entry, in any case, makes it a program; otherwise it is a document
  // unless its left part names a local program, so "gimp" found locally is a program and
  // "notes.txt" is a document.
  if (corvane::platform::AsciiLower(svEntry).find(".exe") != std::string::npos) return false;
  LocalProgram program;
  return !FindLocalProgram(svEntry.substr(0, svEntry.find('|')), &program);
}

// The name comes from a local program's name, from the whole entry for a document, or from the
// bare name of a program path; a non-empty right part replaces it as the title. On the documents
// tab the title is cut to its bare name, so "/home/u/report.pdf" shows as "report", and
// "C:\Tools\edit.exe" on the applications tab shows as "edit". A result can be empty when the name
// has no extension.
std::string CVantrelDlg::RowTitle(std::string_view svEntry, int32_t nTab) {
  std::string strLeft, strRight;
  SplitEntry(svEntry, &strLeft, &strRight);
  std::string strName;
  LocalProgram program;
  if (corvane::platform::AsciiLower(svEntry).find(".exe") == std::string::npos &&
      FindLocalProgram(strLeft, &program)) {
    strName = program.strName;
  } else if (IsDocumentEntry(svEntry)) {
    strName.assign(svEntry);
  } else {
    size_t nSep = LastSeparator(strLeft);
    strName = nSep == std::string::npos ? std::string(svEntry) : BareName(strLeft, nSep);
  }
  std::string strTitle = strRight.empty() ? strName : strRight;
  if (nTab == kListRecentDocs) {
    size_t nSep = LastSeparator(strTitle);
    if (nSep != std::string::npos) strTitle = BareName(strTitle, nSep);
  }
  return strTitle;
}

// A local program gives its file; otherwise the text is cut just after the last ".exe", or failing
// that the last ".cmd", so "C:\Tools\edit.exe -n file" gives "C:\Tools\edit.exe". These two
// extension searches match only the lower-case spelling, and a text with neither is returned
// whole.
std::string CVantrelDlg::IconPath(std::string_view svLeft) {
  LocalProgram program;
  if (corvane::platform::AsciiLower(svLeft).find(".exe") == std::string::npos &&
      FindLocalProgram(svLeft, &program))
    return program.strFile;
  size_t nPos = svLeft.rfind(".exe");
  if (nPos == std::string_view::npos) nPos = svLeft.rfind(".cmd");
  if (nPos == std::string_view::npos) return std::string(svLeft);
  return std::string(svLeft.substr(0, nPos + 4));
}

std::string CVantrelDlg::FormatDocumentCommand(std::string_view svTemplate,
                                               std::string_view svDoc) {
  // Only the first "%s" is replaced: "viewer %s --ro" with "a.pdf" gives "viewer a.pdf --ro"; a
  // template without "%s" is returned unchanged and the document is dropped.
  size_t nPos = svTemplate.find("%s");
  if (nPos == std::string_view::npos) return std::string(svTemplate);
  std::string s(svTemplate.substr(0, nPos));
  s.append(svDoc);
  s.append(svTemplate.substr(nPos + 2));
  return s;
}

void CVantrelDlg::RefreshList() {
  RecentSlots slots;
  // A tab outside the three lists reads nothing and so shows no rows.
  if (nCurTab >= kListRecentApps && nCurTab <= kListFavorites) pStores_->vReadList(nCurTab, &slots);
  pView_->vDeleteAllRows();
  rowData.clear();
  // The view's rows and rowData are cleared together, and every row is added to both, so view row
  // i always stands for rowData[i].
  bRowsWithoutIcons_ = bIconsAfterPaint_;
  for (const std::string& strEntry : slots) {
    if (strEntry.empty()) continue;
    std::string strLeft, strRight;
    SplitEntry(strEntry, &strLeft, &strRight);
    VantrelRow row;
    row.strTitle = RowTitle(strEntry, nCurTab);
    row.strApplication = strLeft;
    FillRowLook(nCurTab, strEntry, &row);
    // Every row goes to the top, so the oldest entry shows first.
    pView_->vInsertRow(0, row);
    // Inserting each entry at index 0 of both keeps them in step while reversing the store's slot
    // order.
    rowData.insert(rowData.begin(), strEntry);
  }
  // Rows before nSuiteRows_ come from the suite's store; desktop rows, only on the documents tab,
  // follow them in the same order as vDesktopRows_.
  nSuiteRows_ = rowData.size();
  vDesktopRows_.clear();
  if (nCurTab == kListRecentDocs) AppendDesktopRows();
  assert(nSuiteRows_ + vDesktopRows_.size() == rowData.size());
}

void CVantrelDlg::PostRefresh() {
  // The flag lets only the first call post; further calls post nothing until PreDispatch handles
  // the message and clears the flag, so a burst of changes causes one refresh.
  if (!bRefreshPosted_.exchange(true)) pView_->vPostMessage(WM_VANTREL_REFRESH, 0, 0);
}

void CVantrelDlg::PostDesktopRecentRefresh() {
  // Its own flag and the kRefreshDesktopRecent parameter keep desktop refreshes apart from full
  // ones, each posted at most once while pending.
  if (!bDesktopPosted_.exchange(true))
    pView_->vPostMessage(WM_VANTREL_REFRESH, kRefreshDesktopRecent, 0);
}

std::string CVantrelDlg::DesktopEntryText(const std::string& strPath) {
  // A path holding "|" gets a leading "|", so SplitEntry gives an empty left and the whole path as
  // the right part: "/tmp/a|b.txt" becomes "|/tmp/a|b.txt". LaunchSelected then opens the right
  // part through the shell.
  return strPath.find('|') == std::string::npos ? strPath : "|" + strPath;
}

bool CVantrelDlg::IsDesktopRow(int32_t nRow) const {
  // True only for the rows after the suite's rows, up to the end of rowData.
  return nRow >= 0 && static_cast<size_t>(nRow) >= nSuiteRows_ &&
         static_cast<size_t>(nRow) < rowData.size();
}

void CVantrelDlg::StartDesktopRecent() {
  // The source is started at most once, and only when there is one, the first picture has been
  // drawn and the setting is not 0 (an absent setting counts as 1). A refused start leaves the
  // started flag clear, so a later call can still start it.
  if (pDesktopRecent_ == nullptr || !bDesktopRecentMayRun_ || bDesktopRecentStarted_) return;
  if (pStores_->vReadTaskbarValueOr(kShowDesktopRecentValue, 1) == 0) return;
  bDesktopRecentStarted_ = true;
  // The source may call back until it is stopped, which the owner of both
  // does after this window ends: the callback checks that it lives.
  pDesktopRecent_->vStart([this, wpAlive = std::weak_ptr<int>(pAlive_)] {
    if (!wpAlive.expired()) PostDesktopRecentRefresh();
  });
}

void CVantrelDlg::AppendDesktopRows() {
  if (pDesktopRecent_ == nullptr || !bDesktopRecentMayRun_) return;
  if (pStores_->vReadTaskbarValueOr(kShowDesktopRecentValue, 1) == 0) return;
  StartDesktopRecent();
  // The documents the suite's entries name already.
  std::set<std::string> setShown;
  for (const std::string& strEntry : rowData) {
    std::string strLeft, strRight;
    SplitEntry(strEntry, &strLeft, &strRight);
    setShown.insert(strRight.empty() ? strLeft : strRight);
  }
  for (corvane::platform::DesktopRecentFile& file : pDesktopRecent_->vSnapshot()) {
    // The insert also skips a path that appears twice in the snapshot.
    if (!setShown.insert(file.strPath).second) continue;
    auto itHidden = mapHiddenDesktop_.find(file.strPath);
    if (itHidden != mapHiddenDesktop_.end()) {
      // A file hidden at time T stays hidden while its time is T or less; hidden at 100, a
      // snapshot time of 100 is skipped, but 150 shows it again and forgets the hiding.
      if (file.nTimeUs <= itHidden->second) continue;
      mapHiddenDesktop_.erase(itHidden);  // used again since it was hidden
    }
    const std::string strEntry = DesktopEntryText(file.strPath);
    VantrelRow row;
    row.strTitle = RowTitle(strEntry, kListRecentDocs);
    // A name without an extension has no bare name: the file name then.
    if (row.strTitle.empty()) row.strTitle = file.strPath.substr(file.strPath.rfind('/') + 1);
    FillRowLook(kListRecentDocs, strEntry, &row);
    // Appended at the end so the row index, the rowData index and nSuiteRows_ plus the
    // vDesktopRows_ index stay the same.
    pView_->vInsertRow(static_cast<int32_t>(rowData.size()), row);
    rowData.push_back(strEntry);
    vDesktopRows_.push_back(std::move(file));
  }
}

void CVantrelDlg::HideDesktopRow(int32_t nRow) {
  // Only the time is recorded; the row itself disappears on the next RefreshList.
  if (!IsDesktopRow(nRow)) return;
  const corvane::platform::DesktopRecentFile& file =
      vDesktopRows_[static_cast<size_t>(nRow) - nSuiteRows_];
  mapHiddenDesktop_[file.strPath] = file.nTimeUs;
}

const std::string* CVantrelDlg::SelectedEntry() {
  // The pointer goes into rowData and is invalid after any RefreshList, so callers copy the entry
  // before refilling.
  int32_t nRow = pView_->vGetNextSelectedRow();
  if (nRow < 0 || static_cast<size_t>(nRow) >= rowData.size()) return nullptr;
  return &rowData[static_cast<size_t>(nRow)];
}

// ---------------------------------------------------------------------------
// Commands.

void CVantrelDlg::LaunchSelected() {
  const std::string* pstrSelected = SelectedEntry();
  if (pstrSelected == nullptr || pstrSelected->empty()) return;
  const std::string strEntry = *pstrSelected;  // RefreshList replaces the rows
  std::string strLeft, strRight;
  SplitEntry(strEntry, &strLeft, &strRight);
  // Cleared before launching, so ReportLaunchFailure sees only this launch's failure.
  launchWatch_.Reset();
  switch (nCurTab) {
    case kListRecentApps:
      // The store is updated and the list refilled before the launch, which is why the entry was
      // copied out of rowData.
      pStores_->vAddRecentApp(strLeft, strRight);
      RefreshList();
      if (IsDocumentEntry(strLeft))
        pLauncher_->vShellOpen(strLeft);
      else
        StartProgram(strLeft);
      break;
    case kListRecentDocs:
      pStores_->vAddRecentDoc(strEntry);
      RefreshList();
      // Documents tab: a bare document is opened quoted; an empty left part (a desktop path with
      // "|") opens the right part; a left part with "%s" is a template; otherwise the program runs
      // with the document appended, quoted when it has a space and no quote, so "notepad|C:\My
      // Docs\a.txt" runs notepad "C:\My Docs\a.txt".
      if (strRight.empty()) {
        pLauncher_->vShellOpen("\"" + strLeft + "\"");
      } else if (strLeft.empty()) {
        pLauncher_->vShellOpen(strRight);
      } else if (strLeft.find("%s") != std::string::npos) {
        pLauncher_->vRunProcess(FormatDocumentCommand(strLeft, strRight), 0);
      } else {
        bool bQuote =
            strRight.find(' ') != std::string::npos && strRight.find('"') == std::string::npos;
        pLauncher_->vRunProcess(strLeft + " " + (bQuote ? "\"" + strRight + "\"" : strRight), 0);
      }
      break;
    case kListFavorites: {
      std::string strLower = corvane::platform::AsciiLower(strEntry);
      // Favorites: a program by its extension runs directly, a local program starts its own way, a
      // left part with arguments runs as a command line without quoting, and anything else is
      // opened through the shell.
      if (strLower.find(".exe") != std::string::npos ||
          strLower.find(".bat") != std::string::npos ||
          strLower.find(".cmd") != std::string::npos) {
        pLauncher_->vRunProcess(ProgramCommandLine(strLeft), 0);
      } else if (LocalProgram program; FindLocalProgram(strLeft, &program)) {
        StartProgram(strLeft);
      } else if (!strRight.empty()) {
        pLauncher_->vRunProcess(strLeft + " " + strRight, 0);
      } else {
        pLauncher_->vShellOpen(strLeft);
      }
      break;
    }
    default:
      break;
  }
  // Called for every tab, even when nothing was launched for an unknown tab.
  ReportLaunchFailure(strEntry);
}

std::string CVantrelDlg::ProgramCommandLine(const std::string& strLeft) {
  LocalProgram program;
  // Only a local program with bWholePath supplies its own command; otherwise the text is run as it
  // stands.
  if (FindLocalProgram(strLeft, &program) && program.bWholePath) return program.strCommand;
  return strLeft;
}

void CVantrelDlg::StartProgram(const std::string& strLeft) {
  LocalProgram program;
  // A ".exe" path or an unknown name runs as a command line; a local desktop entry is opened by
  // its file, and any other local program runs its command.
  if (corvane::platform::AsciiLower(strLeft).find(".exe") != std::string::npos ||
      !FindLocalProgram(strLeft, &program)) {
    pLauncher_->vRunProcess(ProgramCommandLine(strLeft), 0);
  } else if (program.bDesktopEntry) {
    pLauncher_->vShellOpen(program.strFile);
  } else {
    pLauncher_->vRunProcess(program.strCommand, 0);
  }
}

void CVantrelDlg::RemoveSelected() {
  int32_t nRow = pView_->vGetNextSelectedRow();
  if (nRow < 0) return;
  // Desktop rows are hidden rather than removed; any other row in range is removed from the
  // current tab's store, and the list is refilled in every case.
  if (IsDesktopRow(nRow)) {
    // The desktop's own list is never written: the row is only hidden.
    HideDesktopRow(nRow);
  } else if (static_cast<size_t>(nRow) < rowData.size()) {
    const std::string strEntry = rowData[static_cast<size_t>(nRow)];
    RemoveByType(nCurTab, strEntry);
  }
  // The rows' texts are released by the list filling only.
  RefreshList();
}

void CVantrelDlg::RemoveByType(int32_t nType, const std::string& strEntry) {
  std::string strLeft, strRight;
  // The applications store removes by path and title, while documents and favorites are removed by
  // the whole entry text.
  switch (nType) {
    case kListRecentApps:
      SplitEntry(strEntry, &strLeft, &strRight);
      pStores_->vRemoveRecentApp(strLeft, strRight);
      break;
    case kListRecentDocs:
      pStores_->vRemoveRecentDoc(strEntry);
      break;
    case kListFavorites:
      pStores_->vRemoveFavorite(strEntry);
      break;
    default:
      break;
  }
}

void CVantrelDlg::AddByType(int32_t nType, const std::string& strPath,
                            const std::string& strTitle) {
  // A document's title is joined with "|" only when it is not empty; any type other than documents
  // and favorites goes to the applications list.
  if (nType == kListRecentDocs)
    pStores_->vAddRecentDoc(strTitle.empty() ? strPath : strPath + "|" + strTitle);
  else if (nType == kListFavorites)
    pStores_->vAddFavorite(strPath, strTitle);
  else
    pStores_->vAddRecentApp(strPath, strTitle);
}

int32_t CVantrelDlg::RunModal(const std::function<int32_t()>& fnRun) {
  // The previous flag is restored instead of cleared, so a nested modal leaves the outer one still
  // marked open for OnCommand.
  const bool bWasOpen = bDialogOpen_;
  bDialogOpen_ = true;
  const int32_t nResult = fnRun();
  bDialogOpen_ = bWasOpen;
  return nResult;
}

void CVantrelDlg::AddEntry() {
  VantrelItemFields fields;
  fields.nType = kListFavorites;
  // The dialog starts on Favorites, and nothing is added unless it ends with IDOK.
  if (RunModal([&] { return pView_->vRunItemDialog(&fields); }) != IDOK) return;
  AddByType(fields.nType, fields.strPath, fields.strTitle);
  RefreshList();
}

void CVantrelDlg::EditSelected() {
  const std::string* pstrSelected = SelectedEntry();
  if (pstrSelected == nullptr) return;
  const std::string strEntry = *pstrSelected;
  const int16_t nTab = nCurTab;
  // A desktop document leaves the toolbar by being hidden.
  const int32_t nSelectedRow = pView_->vGetNextSelectedRow();
  // The desktop row's path and time are captured before the dialog, because the rows may be
  // refilled while it is open.
  std::optional<std::pair<std::string, int64_t>> hideDesktop;
  if (IsDesktopRow(nSelectedRow)) {
    const auto& file = vDesktopRows_[static_cast<size_t>(nSelectedRow) - nSuiteRows_];
    hideDesktop.emplace(file.strPath, file.nTimeUs);
  }
  std::string strLeft, strRight;
  SplitEntry(strEntry, &strLeft, &strRight);

  VantrelItemFields fields;
  // The fields are cut to the dialog's maximum for display; a cut field that comes back unchanged
  // keeps its original full text, so a path longer than nMaxLength survives an edit of the title
  // only.
  fields.strPath = CutUtf8(strLeft, fields.nMaxLength);
  fields.strTitle = CutUtf8(strRight, fields.nMaxLength);
  fields.nType = nTab;
  const std::string strShownPath = fields.strPath;
  const std::string strShownTitle = fields.strTitle;
  if (RunModal([&] { return pView_->vRunItemDialog(&fields); }) != IDOK) return;

  // A field that was cut to fit the dialog and came back unchanged keeps
  // its whole text.
  std::string strPath = fields.strPath == strShownPath ? strLeft : fields.strPath;
  std::string strTitle = fields.strTitle == strShownTitle ? strRight : fields.strTitle;
  std::string strJoined = strTitle.empty() ? strPath : strPath + "|" + strTitle;
  // The check is on the joined text, the form the store keeps, so nothing is changed when path
  // plus "|" plus title exceeds kMaxEntryLength.
  if (strJoined.size() > kMaxEntryLength) {
    // The store cannot keep it: leave the old entry where it is.
    fprintf(stderr, "vantrel: an entry of %zu characters is too long to keep; not changed\n",
            strJoined.size());
    return;
  }
  // Take the entry the dialog was opened for out of its list (the rows may
  // have been refilled while the dialog was open).
  if (hideDesktop)
    mapHiddenDesktop_[hideDesktop->first] = hideDesktop->second;
  else
    RemoveByType(nTab, strEntry);
  // The old entry leaves the tab the dialog was opened on, and the new one goes to the type chosen
  // in the dialog, so an edit can move an entry between lists.
  RefreshList();
  AddByType(fields.nType, strPath, strTitle);
  RefreshList();
}

void CVantrelDlg::ExitToolbar() {
  // The pending bare entry is written first so the first paint cannot replace the " -auto" entry
  // written next, before the question.
  WritePendingStartupEntry();
  pStores_->vSetStartupEntry(kStartupValueName, pLauncher_->vGetModuleFileName() + " -auto");
  int32_t nAnswer = RunModal([this] {
    return pView_->vMessageBox(kAutorunQuestion, kAutorunCaption, MB_YESNOCANCEL | MB_ICONQUESTION);
  });
  // Ended meanwhile (a logout while the question was open): the settings
  // are saved already, and no answer was given.
  if (bEnding_) return;
  // DisableToolbar becomes 0 only on Yes and 1 on No or Cancel; settings are saved either way, but
  // Cancel keeps the window open.
  pStores_->vWriteTaskbarValue("DisableToolbar", nAnswer == IDYES ? 0 : 1);
  SaveSettings();
  if (nAnswer != IDCANCEL) {
    bExitRequested = 1;
    bEnding_ = true;
    pView_->vEndDialog(0);
  }
}

void CVantrelDlg::StopAutostart() {
  // The pending bare entry is written first, so it cannot come back after the removal.
  WritePendingStartupEntry();
  pStores_->vRemoveStartupEntry(kStartupValueName);
  EndSavingSettings(0);
}

void CVantrelDlg::EndSavingSettings(int32_t nResult) {
  // A running animation is finished first: the place saved is where the
  // toolbar was going, never a step on the way.
  if (bAnimating == 1) FinishAnimation();
  SaveSettings();
  // bEnding_ is set before the dialog ends, which is what ExitToolbar checks after its question
  // returns.
  bEnding_ = true;
  pView_->vEndDialog(nResult);
}

void CVantrelDlg::SwitchView() {
  // The view toggles between 0 and 1; on the first switch the current list style is remembered and
  // the report columns are inserted once, since bColumnsPending is then cleared.
  bIconView = static_cast<int16_t>(1 - bIconView);
  if (bColumnsPending == 1) savedListStyle = pView_->vGetListStyle();
  if (bIconView == 1) {
    pView_->vSetListStyle(savedListStyle);
  } else {
    // The list view is the remembered style with LVS_REPORT added; the icon view goes back to the
    // remembered style.
    pView_->vSetListStyle(savedListStyle | LVS_REPORT);
    if (bColumnsPending == 1) {
      pView_->vInsertColumn(0, kColumnTitle, kColumnTitleWidth);
      pView_->vInsertColumn(1, kColumnApplication, kColumnApplicationWidth);
    }
  }
  bColumnsPending = 0;
  RefreshList();
}

void CVantrelDlg::TabChanged() {
  int32_t nSel = pView_->vGetCurTab();
  // A selection outside 0 to 2 keeps the current tab, but the list is refilled anyway.
  if (nSel >= 0 && nSel <= 2) nCurTab = static_cast<int16_t>(nSel);
  RefreshList();
}

void CVantrelDlg::ShowContextMenu(const std::string* pstrEntry, bool bDesktopRow) {
  std::vector<VantrelMenuItem> vItems;
  // The entry's items appear only for a selected row; an id of 0 with empty text is a separator.
  // In expert mode "Open" names the left part on the applications tab and the right part
  // elsewhere.
  if (pstrEntry != nullptr) {
    std::string strLeft, strRight;
    SplitEntry(*pstrEntry, &strLeft, &strRight);
    std::string strOpen = "Open ";
    if (bExpertMode == 1) strOpen += nCurTab == kListRecentApps ? strLeft : strRight;
    vItems.push_back({kCmdOpen, strOpen});
    vItems.push_back({kCmdRemoveLink, bDesktopRow ? kHideDesktopRecentItem : "Remove link"});
    vItems.push_back({kCmdItemProperties, "Item Properties..."});
    vItems.push_back({0, ""});
  }
  if (bExpertMode == 1) {
    vItems.push_back({kCmdSwitchView, bIconView == 1 ? "List View" : "Icon View"});
    vItems.push_back({0, ""});
    vItems.push_back({kCmdAddEntry, "Add New Toolbar Entry..."});
    vItems.push_back({0, ""});
    vItems.push_back({kCmdProperties, "Properties..."});
    vItems.push_back({0, ""});
  }
  vItems.push_back({kCmdHideShow, bVisible == 1 ? "Hide Toolbar" : "Show Toolbar"});
  vItems.push_back({kCmdExit, "Exit Toolbar"});
  uint32_t nChosen = pView_->vTrackPopupMenu(vItems);
  // The choice goes through SendMessage as WM_COMMAND, so it meets the same command filter and
  // one-dialog rule as a command from outside.
  if (nChosen != 0) SendMessage(WM_COMMAND, nChosen, 0);
}

void CVantrelDlg::OpenSolutionLink() {
  const std::string strUrl = pStores_->vReadSolutionUrl();
  // A non-zero result means the shell did not take the address, and a warning box is shown through
  // RunModal.
  if (pLauncher_->vShellOpen(strUrl) != 0) {
    RunModal([&] {
      return pView_->vMessageBox("The solution page could not be opened:\n" + strUrl,
                                 kToolbarCaption, MB_OK | MB_ICONWARNING);
    });
  }
}

// ---------------------------------------------------------------------------
// Dispatch.

intptr_t CVantrelDlg::SendMessage(uint32_t nMsg, uintptr_t wParam, intptr_t lParam) {
  // Every message passes both stages in this order, so one message can act twice: a left click
  // over the link opens it in PreDispatch, and MapDispatch then hides the toolbar if the click
  // lies in the hide strip.
  PreDispatch(nMsg, wParam, lParam);
  return MapDispatch(nMsg, wParam, lParam);
}

void CVantrelDlg::PreDispatch(uint32_t nMsg, uintptr_t wParam, intptr_t lParam) {
  switch (nMsg) {
    case WM_VANTREL_AUTOHIDE:
      if (nAutoHide == 1) HideToolbar();
      return;
    case WM_VANTREL_AUTOSHOW:
      if (nAutoHide == 1) ShowToolbar();
      return;
    case WM_VANTREL_REFRESH:
      // Each flag is cleared before the refresh, so a post made during the refresh is not lost; a
      // desktop refresh is dropped when another tab is shown, since only the documents tab has
      // desktop rows.
      if (wParam == kRefreshDesktopRecent) {
        bDesktopPosted_.store(false);
        if (nCurTab != kListRecentDocs) return;
      } else {
        bRefreshPosted_.store(false);
      }
      RefreshList();
      return;
    case WM_VANTREL_ROTATE_BACK:
      RotateWindows(-1);
      return;
    case WM_VANTREL_ROTATE_FORWARD:
      RotateWindows(1);
      return;
    case WM_VANTREL_UNCLUTTER_NARROW:
      UnclutterDesktop(false);
      return;
    case WM_VANTREL_UNCLUTTER_WIDE:
      UnclutterDesktop(true);
      return;
    case WM_TIMER:
      if (wParam == kAnimationTimerId) OnAnimationTimer(kAnimationTimerId);
      return;
    case WM_MOUSEMOVE:
      OnMouseMove(lParam);
      return;
    case WM_LBUTTONDOWN:
      if (bOverLink == 1) OpenSolutionLink();
      return;
    case WM_RBUTTONDOWN:
      mouseX = LoWordSigned(lParam);
      mouseY = HiWordSigned(lParam);
      return;
    case WM_VANTREL_TRAY:
      OnTrayNotify(wParam, lParam);
      return;
    case WM_COMMAND:
      // Only ids in the command range reach OnCommand here; other ids such as IDOK, IDCANCEL and
      // the title are left to MapDispatch.
      if (IsCommandId(wParam)) OnCommand(static_cast<uint32_t>(wParam));
      return;
    default:
      return;
  }
}

intptr_t CVantrelDlg::MapDispatch(uint32_t nMsg, uintptr_t wParam, intptr_t lParam) {
  switch (nMsg) {
    case WM_QUERYDRAGICON:
      return kToolbarIconId;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<const VantrelDropFiles*>(wParam));
      return 0;
    case WM_LBUTTONDOWN:
      // A click left of kHideStripMaxX hides a visible toolbar.
      if (LoWordSigned(lParam) < kHideStripMaxX && bVisible == 1) HideToolbar();
      return 0;
    case WM_COMMAND:
      if (wParam == IDOK || wParam == IDCANCEL)
        EndSavingSettings(static_cast<int32_t>(wParam));
      else if (wParam == kIdcTitle)
        OpenSolutionLink();
      return 0;
    case WM_NOTIFY:
      return OnNotify(reinterpret_cast<const VantrelNotifyHeader*>(lParam));
    case WM_CLOSE:
      // Closing ends the dialog only after an exit was requested; otherwise it just hides the
      // toolbar.
      if (bExitRequested == 1)
        pView_->vEndDialog(IDCANCEL);
      else
        HideToolbar();
      return 0;
    default:
      return 0;
  }
}

void CVantrelDlg::OnCommand(uint32_t nId) {
  // One dialog at a time: a command that would open another one while a
  // dialog of the window is open (it came in through that dialog's loop,
  // from another program or the tray) brings the open one to the front.
  if (bDialogOpen_ && OpensDialog(nId)) {
    pView_->vActivateDialog();
    return;
  }
  switch (nId) {
    case kCmdHideShow:
      if (bVisible == 1)
        HideToolbar();
      else
        ShowToolbar();
      break;
    case kCmdSwitchView:
      SwitchView();
      SaveSettings();
      break;
    case kCmdRemoveLink:
      RemoveSelected();
      break;
    case kCmdAddEntry:
      AddEntry();
      break;
    case kCmdExit:
      ExitToolbar();
      break;
    case kCmdItemProperties:
      EditSelected();
      break;
    case kCmdAutoHide:
      // Auto-hide toggles between 0 and 1; the starting -1 is left as it is, but settings are
      // still saved and the toolbar shown.
      if (nAutoHide == 1)
        nAutoHide = 0;
      else if (nAutoHide == 0)
        nAutoHide = 1;
      SaveSettings();
      ShowToolbar();
      break;
    case kCmdStopAutostart:
      StopAutostart();
      break;
    case kCmdProperties:
      RunPropertiesDialog();
      break;
    case kCmdUnclutterWide:
      UnclutterDesktop(true);
      break;
    case kCmdRestoreWindows:
      RestoreWindows();
      break;
    case kCmdRotateBack:
      RotateWindows(-1);
      break;
    case kCmdRotateForward:
      RotateWindows(1);
      break;
    case kCmdOpen:
      LaunchSelected();
      break;
    default:
      break;
  }
}

intptr_t CVantrelDlg::OnNotify(const VantrelNotifyHeader* pHdr) {
  if (pHdr == nullptr) return 0;
  if (pHdr->code == TTN_GETDISPINFOA || pHdr->code == TTN_GETDISPINFOW) {
    std::string strTip;
    // Only tooltips of the list are answered, and then only when a row is under the cursor.
    bool bHandled = pHdr->idFrom == kIdcList && OnToolTipText(&strTip);
    if (pHdr->code == TTN_GETDISPINFOA) {
      auto* pInfo =
          const_cast<VantrelToolTipTextA*>(reinterpret_cast<const VantrelToolTipTextA*>(pHdr));
      // The text is kept in a member because the pointer handed back must stay valid after this
      // returns; when not handled a null text is handed back and the result is 0.
      if (bHandled) tipText = strTip;
      pInfo->lpszText = bHandled ? tipText.c_str() : nullptr;
    } else {
      auto* pInfo =
          const_cast<VantrelToolTipTextW*>(reinterpret_cast<const VantrelToolTipTextW*>(pHdr));
      if (bHandled) tipTextW = palladin::Utf8ToUtf16(strTip.data(), strTip.size());
      pInfo->lpszText = bHandled ? tipTextW.c_str() : nullptr;
    }
    return bHandled ? 1 : 0;
  }
  if (pHdr->idFrom == kIdcList && pHdr->code == NM_DBLCLK) {
    LaunchSelected();
    return 0;
  }
  if (pHdr->idFrom == kIdcList && pHdr->code == NM_RCLICK) {
    const std::string* pstrSelected = SelectedEntry();
    if (pstrSelected != nullptr) {
      // Copied because the chosen command can refill the rows and invalidate the pointer.
      const std::string strEntry = *pstrSelected;  // the command may refill the rows
      ShowContextMenu(&strEntry, IsDesktopRow(pView_->vGetNextSelectedRow()));
    } else {
      ShowContextMenu(nullptr);
    }
    return 0;
  }
  if (pHdr->idFrom == kIdcTabs && pHdr->code == TCN_SELCHANGE) {
    TabChanged();
    return 0;
  }
  return 0;
}

bool CVantrelDlg::OnToolTipText(std::string* pstrTip) {
  // No row under the cursor gives no tooltip at all.
  int32_t nRow = pView_->vHitTestCursor();
  if (nRow < 0) return false;
  pstrTip->clear();
  if (static_cast<size_t>(nRow) < rowData.size()) *pstrTip = rowData[static_cast<size_t>(nRow)];
  if (IsDesktopRow(nRow)) {
    // The path, and where the row comes from.
    const corvane::platform::DesktopRecentFile& file =
        vDesktopRows_[static_cast<size_t>(nRow) - nSuiteRows_];
    *pstrTip = file.strPath + kTipSeparator +
               (file.source == corvane::platform::RecentSource::kKde ? kDesktopRecentTipKde
                                                                     : kDesktopRecentTipXbel);
    for (size_t i = 0; i < file.vApps.size(); ++i)
      *pstrTip += (i == 0 ? kDesktopRecentTipApps : ", ") + file.vApps[i];
    if (EntryMissing(nCurTab, rowData[static_cast<size_t>(nRow)])) pstrTip->append(kNotFoundSuffix);
    return true;
  }
  size_t nBar = pstrTip->find('|');
  // For suite rows only the first "|" is shown as the separator; later "|" characters stay in the
  // text.
  if (nBar != std::string::npos) pstrTip->replace(nBar, 1, kTipSeparator);
  if (static_cast<size_t>(nRow) < rowData.size() &&
      EntryMissing(nCurTab, rowData[static_cast<size_t>(nRow)]))
    pstrTip->append(kNotFoundSuffix);
  return true;
}

void CVantrelDlg::FillRowLook(int32_t nTab, const std::string& strEntry, VantrelRow* pRow) {
  std::string strLeft, strRight;
  SplitEntry(strEntry, &strLeft, &strRight);
  // The documents tab asks for a file icon and the other tabs for a program icon, both by the path
  // IconPath derives from the left part.
  if (bIconsAfterPaint_)
    pRow->nIcon = 0;  // the generic icon, until the first picture is drawn
  else if (nTab == kListRecentDocs)
    pRow->nIcon = pShell_->vGetFileIconIndex(IconPath(strLeft));
  else
    pRow->nIcon = pShell_->vGetProgramIconIndex(IconPath(strLeft));
  pRow->bMissing = EntryMissing(nTab, strEntry);
}

bool CVantrelDlg::EntryMissing(int32_t nTab, const std::string& strEntry) {
  std::string strLeft, strRight;
  SplitEntry(strEntry, &strLeft, &strRight);
  if (nTab == kListRecentDocs) {
    // The document: the whole entry without a separator, else its right
    // part (its left part, when that is all there is).
    const std::string& strDoc = strRight.empty() ? strLeft : strRight;
    // An empty document is never reported missing.
    return !strDoc.empty() && !pShell_->vItemExists(strDoc, false);
  }
  if (strLeft.empty()) return false;
  // A program entry is missing only when it exists neither as a command line's program nor as a
  // plain item; an empty left part never counts as missing, and with the plain shell nothing ever
  // does.
  return !pShell_->vItemExists(strLeft, true) && !pShell_->vItemExists(strLeft, false);
}

void CVantrelDlg::ReportLaunchFailure(const std::string& strEntry) {
  bool bMissing = EntryMissing(nCurTab, strEntry);
  // Nothing is told when the launch went through and the item is there.
  if (!launchWatch_.Failed() && !bMissing) return;
  std::string strText;
  if (launchWatch_.Failed()) {
    strText = (launchWatch_.FailedOpen() ? kCannotOpen : kCannotStart) + launchWatch_.FailedText();
  } else {
    std::string strLeft, strRight;
    SplitEntry(strEntry, &strLeft, &strRight);
    strText = kCannotOpen + (nCurTab == kListRecentDocs && !strRight.empty() ? strRight : strLeft);
  }
  if (bMissing) strText += kNotFoundSuffix;
  // A start that failed was told on standard error by the launcher, with
  // its reason; a program or document that is gone is told here.
  if (!launchWatch_.Failed()) fprintf(stderr, "vantrel: %s\n", strText.c_str());
  int32_t nRow = -1;
  for (size_t i = 0; i < rowData.size(); ++i)
    if (rowData[i] == strEntry) nRow = static_cast<int32_t>(i);
  pView_->vReportFailure(nRow, kToolbarCaption, strText);
}

void CVantrelDlg::OnDropFiles(const VantrelDropFiles* pDrop) {
  if (pDrop == nullptr) return;
  for (const std::string& strPath : pDrop->vPaths) {
    // A path the list cannot keep whole is skipped, never cut.
    if (strPath.empty() || strPath.size() > kMaxEntryLength) {
      fprintf(stderr, "vantrel: dropped path of %zu characters not added\n", strPath.size());
      continue;
    }
    // Dropped paths always become favorites with an empty title, whatever tab is shown, and the
    // list is refilled once after all of them, even when every path was skipped.
    pStores_->vAddFavorite(strPath, "");
  }
  RefreshList();
}

void CVantrelDlg::OnMouseMove(intptr_t lParam) {
  mouseX = LoWordSigned(lParam);
  mouseY = HiWordSigned(lParam);
  // The link area is right of kLinkAreaMinX and above kLinkAreaMaxY; the cursor is changed only
  // when the pointer enters or leaves it, not on every move.
  if (mouseX > kLinkAreaMinX && mouseY < kLinkAreaMaxY) {
    if (bOverLink == 0) pView_->vSetLinkCursor(true);
    bOverLink = 1;
  } else {
    if (bOverLink == 1) pView_->vSetLinkCursor(false);
    bOverLink = 0;
  }
}

void CVantrelDlg::OnTrayNotify(uintptr_t wParam, intptr_t lParam) {
  // The mouse message arrives in lParam and the icon id in wParam: a left click toggles the
  // toolbar only for the toolbar's icon, while a right button press shows the general menu for any
  // icon.
  if ((lParam == WM_LBUTTONDOWN || lParam == WM_LBUTTONDBLCLK) && wParam == kToolbarIconId) {
    if (bVisible == 1)
      HideToolbar();
    else
      ShowToolbar();
  } else if (lParam == WM_RBUTTONDOWN) {
    ShowContextMenu(nullptr);
  }
}

}  // namespace corvane::vantrel
