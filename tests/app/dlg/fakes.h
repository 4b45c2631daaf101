// Fakes for driving CVantrelDlg without a screen or a registry: a view that
// records what it is told, a launcher that records what it would start, and
// in-memory stores with the list store's move-to-front rule.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/vantrel_services.h"
#include "app/view_interface.h"

namespace corvane::vantrel {

class FakeView : public IVantrelView {
 public:
  std::vector<VantrelRow> vRows;
  std::vector<std::string> vTabs;
  std::vector<std::pair<std::string, int32_t>> vColumns;
  uint32_t nListStyle = LVS_ICON;
  int32_t nSelected = -1;
  int32_t nHitRow = -1;
  int32_t nCurTab = 0;
  VantrelRect rectWindow{0, 0, 400, 100};
  int32_t nScreenW = 1024, nScreenH = 768;
  bool bShown = false;
  bool bLinkCursor = false;
  int nLinkCursorCalls = 0;
  std::vector<std::vector<VantrelMenuItem>> vMenus;
  uint32_t nMenuChoice = 0;
  std::vector<std::string> vMessageBoxes;
  int32_t nMessageBoxAnswer = IDYES;
  std::vector<VantrelItemFields> vItemDialogs;  // the fields each dialog opened with
  VantrelItemFields itemResult;                 // what the user leaves in the dialog
  bool bItemFieldsUnchanged = true;             // leave the fields as they were opened
  int32_t nItemDialogAnswer = IDOK;
  std::vector<int32_t> vEndResults;
  int nDeleteAll = 0;
  // Monitors; empty: one of nScreenW x nScreenH at the origin, no panel.
  std::vector<VantrelMonitor> vMonitors;
  std::map<uint32_t, uint32_t> mapTimers;                   // running timers: id -> period
  std::vector<VantrelRect> vMoves;                          // every vMoveWindow and vSetWindowPos
  std::vector<VantrelPropertiesFields> vPropertiesDialogs;  // fields each opened with
  VantrelPropertiesFields propertiesResult;                 // what OK hands back
  int32_t nPropertiesAnswer = IDCANCEL;

  void vDeleteAllRows() override {
    vRows.clear();
    ++nDeleteAll;
  }
  void vInsertRow(int32_t nIndex, const VantrelRow& row) override {
    vRows.insert(vRows.begin() + nIndex, row);
  }
  void vSetRowIcon(int32_t nIndex, int32_t nIcon) override {
    if (nIndex >= 0 && static_cast<size_t>(nIndex) < vRows.size())
      vRows[static_cast<size_t>(nIndex)].nIcon = nIcon;
  }
  int32_t vGetNextSelectedRow() override { return nSelected; }
  int32_t vHitTestCursor() override { return nHitRow; }
  uint32_t vGetListStyle() override { return nListStyle; }
  void vSetListStyle(uint32_t nStyle) override { nListStyle = nStyle; }
  void vInsertColumn(int32_t, const std::string& strCaption, int32_t nWidth) override {
    vColumns.emplace_back(strCaption, nWidth);
  }
  void vInsertTab(int32_t, const std::string& strCaption) override { vTabs.push_back(strCaption); }
  int32_t vGetCurTab() override { return nCurTab; }
  void vShowTitleLabel(bool) override {}
  VantrelRect vGetWindowRect() override { return rectWindow; }
  void vSetWindowPos(const VantrelRect& r) override {
    rectWindow = r;
    vMoves.push_back(r);
    bShown = true;
  }
  void vMoveWindow(const VantrelRect& r) override {
    rectWindow = r;
    vMoves.push_back(r);
  }
  void vShowWindow(bool bShow) override { bShown = bShow; }
  void vGetScreenSize(int32_t* pw, int32_t* ph) override {
    *pw = nScreenW;
    *ph = nScreenH;
  }
  std::vector<VantrelMonitor> vGetMonitors() override {
    if (!vMonitors.empty()) return vMonitors;
    return {{{0, 0, nScreenW, nScreenH}, {0, 0, nScreenW, nScreenH}}};
  }
  void vSetLinkCursor(bool b) override {
    bLinkCursor = b;
    ++nLinkCursorCalls;
  }
  void vSetTimer(uint32_t nId, uint32_t nMs) override { mapTimers[nId] = nMs; }
  void vKillTimer(uint32_t nId) override { mapTimers.erase(nId); }
  uint32_t vTrackPopupMenu(const std::vector<VantrelMenuItem>& v) override {
    vMenus.push_back(v);
    return nMenuChoice;
  }
  int32_t vMessageBox(const std::string& strText, const std::string& strCaption,
                      uint32_t nStyle) override {
    WhileModal();
    vMessageBoxes.push_back(strText + "|" + strCaption + "|" + std::to_string(nStyle));
    return nMessageBoxAnswer;
  }
  // Runs while a modal dialog or message box is open, as the dialog's own
  // loop would run the messages that come in meanwhile.
  std::function<void()> fnWhileModal;
  int nActivateDialog = 0;  // vActivateDialog calls
  void vActivateDialog() override { ++nActivateDialog; }
  void WhileModal() {
    if (!fnWhileModal) return;
    std::function<void()> fn = std::move(fnWhileModal);
    fnWhileModal = nullptr;  // once: the messages it sends find the dialog open
    fn();
  }
  int32_t vRunItemDialog(VantrelItemFields* p) override {
    WhileModal();
    vItemDialogs.push_back(*p);
    if (!bItemFieldsUnchanged) *p = itemResult;
    return nItemDialogAnswer;
  }
  int32_t vRunPropertiesDialog(VantrelPropertiesFields* p) override {
    WhileModal();
    vPropertiesDialogs.push_back(*p);
    if (nPropertiesAnswer == IDOK) *p = propertiesResult;
    return nPropertiesAnswer;
  }
  void vReportFailure(int32_t nRow, const std::string& strTitle,
                      const std::string& strText) override {
    vReports.push_back(std::to_string(nRow) + "|" + strTitle + "|" + strText);
  }
  std::vector<std::string> vReports;  // "row|title|text" of every report
  void vEndDialog(int32_t n) override { vEndResults.push_back(n); }
  std::vector<std::pair<uint32_t, uintptr_t>> vPosts;  // message and first parameter
  void vPostMessage(uint32_t nMsg, uintptr_t wParam, intptr_t) override {
    vPosts.emplace_back(nMsg, wParam);
  }
  uintptr_t vGetWindowHandle() override { return 0x4242; }
  // The first paint: with bDeferPaint the work given to vAfterFirstPaint
  // waits for Paint(); otherwise it runs at once.
  bool bDeferPaint = false;
  bool bPainted = false;
  std::vector<std::function<void()>> vAfterPaint;
  void vAfterFirstPaint(std::function<void()> fn) override {
    if (bDeferPaint && !bPainted)
      vAfterPaint.push_back(std::move(fn));
    else
      fn();
  }
  void Paint() {
    bPainted = true;
    std::vector<std::function<void()>> v;
    v.swap(vAfterPaint);
    for (std::function<void()>& fn : v) fn();
  }
};

class FakeLauncher : public IVantrelLauncher {
 public:
  std::vector<std::string> vRuns;
  std::vector<std::string> vOpens;
  int32_t nShellOpenResult = 0;
  int32_t nRunResult = -1;  // the answer of vRunProcess; -1: still running (259) or 0
  int32_t vRunProcess(const std::string& s, int32_t nWait) override {
    vRuns.push_back(s);
    if (nRunResult != -1) return nRunResult;
    return nWait == 0 ? 259 : 0;
  }
  int32_t vShellOpen(const std::string& s) override {
    vOpens.push_back(s);
    return nShellOpenResult;
  }
  std::string vGetModuleFileName() override { return "/opt/corvane/bin/vantrel"; }
};

// The stores and the desktop shell in one fake (tests hand it as both).
class FakeStores : public IVantrelStores, public IVantrelShell {
 public:
  std::vector<std::string> vLists[3];  // most recent first, at most five
  std::map<std::string, int16_t> mapSettings;
  std::map<std::string, std::string> mapStartup;
  std::vector<std::string> vIconPaths;     // index = icon index
  std::vector<std::string> vCalls;         // store writes, in order
  std::vector<std::string> vSettingReads;  // setting names, in order
  std::vector<std::string> vGroupedReads;  // the names read within vReadTogether
  bool bInReadGroup = false;
  void vReadTogether(const std::function<void()>& fn) override {
    bInReadGroup = true;
    fn();
    bInReadGroup = false;
  }
  std::vector<std::string> vSettingWrites;  // setting names, in order
  int nTrayIcons = 0;
  int nReads = 0;

  void vReadList(int32_t n, RecentSlots* p) override {
    ++nReads;
    for (auto& s : *p) s.clear();
    if (n < 0 || n > 2) return;
    for (size_t i = 0; i < vLists[n].size() && i < p->size(); ++i) (*p)[i] = vLists[n][i];
  }
  static std::string Join(const std::string& p, const std::string& t) {
    return t.empty() ? p : p + "|" + t;
  }
  void Add(int n, const std::string& e) {
    if (e.size() > 255) return;
    Remove(n, e);
    vLists[n].insert(vLists[n].begin(), e);
    if (vLists[n].size() > 5) vLists[n].resize(5);
  }
  void Remove(int n, const std::string& e) { std::erase(vLists[n], e); }
  void vAddRecentApp(const std::string& p, const std::string& t) override {
    vCalls.push_back("AddRecentApp " + Join(p, t));
    Add(0, Join(p, t));
  }
  void vAddRecentDoc(const std::string& e) override {
    vCalls.push_back("AddRecentDoc " + e);
    Add(1, e);
  }
  void vAddFavorite(const std::string& p, const std::string& t) override {
    vCalls.push_back("AddFavorite " + Join(p, t));
    Add(2, Join(p, t));
  }
  void vRemoveRecentApp(const std::string& p, const std::string& t) override {
    vCalls.push_back("RemoveRecentApp " + Join(p, t));
    Remove(0, Join(p, t));
  }
  void vRemoveRecentDoc(const std::string& e) override {
    vCalls.push_back("RemoveRecentDoc " + e);
    Remove(1, e);
  }
  void vRemoveFavorite(const std::string& e) override {
    vCalls.push_back("RemoveFavorite " + e);
    Remove(2, e);
  }
  int16_t vReadTaskbarValue(const char* sz) override {
    vSettingReads.push_back(sz);
    if (bInReadGroup) vGroupedReads.push_back(sz);
    auto it = mapSettings.find(sz);
    return it == mapSettings.end() ? 0 : it->second;
  }
  int16_t vReadTaskbarValueOr(const char* sz, int16_t nDefault) override {
    vSettingReads.push_back(sz);
    if (bInReadGroup) vGroupedReads.push_back(sz);
    auto it = mapSettings.find(sz);
    return it == mapSettings.end() ? nDefault : it->second;
  }
  void vWriteTaskbarValue(const char* sz, int16_t n) override {
    vSettingWrites.push_back(sz);
    mapSettings[sz] = n;
  }
  std::vector<std::string> vStartupCalls;  // "set NAME TEXT", "remove NAME", in order
  bool vSetStartupEntry(const char* sz, const std::string& s) override {
    vStartupCalls.push_back(std::string("set ") + sz + " " + s);
    mapStartup[sz] = s;
    return true;
  }
  bool vRemoveStartupEntry(const char* sz) override {
    vStartupCalls.push_back(std::string("remove ") + sz);
    return mapStartup.erase(sz) == 1;
  }
  std::string vReadSolutionUrl() override { return "https://solutions.example/"; }
  int32_t vGetFileIconIndex(const std::string& s) override {
    vIconPaths.push_back(s);
    return static_cast<int32_t>(vIconPaths.size() - 1);
  }
  void vNotifyTrayIcon(bool bAdd, uintptr_t) override { nTrayIcons += bAdd ? 1 : -1; }
  std::vector<std::string> vProgramIconPaths;  // every vGetProgramIconIndex text
  int32_t vGetProgramIconIndex(const std::string& s) override {
    vProgramIconPaths.push_back(s);
    return vGetFileIconIndex(s);
  }
  std::set<std::string> setMissing;  // items vItemExists denies
  bool vItemExists(const std::string& s, bool) override { return setMissing.count(s) == 0; }
};

}  // namespace corvane::vantrel
