#include "app/shell/useshgetfileinfo.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "app/shell/artwork.h"
#include "platform/desktop_entry.h"
#include "platform/fs.h"

namespace corvane::vantrel {

namespace {

// One index of the system image list.
struct IconSlot {
  QString strMime;         // empty for the generic icon
  QString strIconName;     // the type's icon name
  QString strGenericName;  // the type's generic icon name
  bool bResolved = false;  // strResolved is known
  QString strResolved;     // the theme icon used; empty: the generic icon
};

// The process-wide table behind both image lists. Never destroyed, so that
// lookups from threads that outlive static destruction stay safe.
struct IconTable {
  std::mutex mutex;
  std::vector<IconSlot> vSlots{IconSlot{}};  // index 0: the generic icon
  std::unordered_map<std::string, int32_t> byMime;
};

IconTable& Table() {
  static IconTable* pTable = new IconTable();
  return *pTable;
}

// The file name of a path: the text after its last '\' or '/'.
std::string_view FileNameOf(std::string_view path) {
  size_t nSep = path.find_last_of("\\/");
  return nSep == std::string_view::npos ? path : path.substr(nSep + 1);
}

// Whether a file name has an extension: a '.' with text on both sides
// (".profile" and "name." have none).
bool HasExtension(std::string_view svName) {
  const size_t nDot = svName.rfind('.');
  return nDot != std::string_view::npos && nDot > 0 && nDot + 1 < svName.size();
}

// Resolves the theme icon of a slot once. REQUIRES: table mutex held, GUI
// thread.
const QString& Resolve(IconSlot& slot) {
  if (!slot.bResolved) {
    slot.bResolved = true;
    for (const QString* pName : {&slot.strIconName, &slot.strGenericName}) {
      // A desktop entry may name its icon by an absolute file path.
      if (pName->startsWith(u'/') ? QFile::exists(*pName)
                                  : (!pName->isEmpty() && QIcon::hasThemeIcon(*pName))) {
        slot.strResolved = *pName;
        break;
      }
    }
  }
  return slot.strResolved;
}

std::atomic<TrayHost*> g_pTrayHost{nullptr};

// The index of the slot keyed strKey, added with the two icon names when it
// is new. REQUIRES: table mutex held.
int32_t SlotIndex(IconTable& table, std::string strKey, const QString& strMime,
                  const QString& strIconName, const QString& strGenericName) {
  auto it = table.byMime.find(strKey);
  if (it != table.byMime.end()) return it->second;
  IconSlot slot;
  slot.strMime = strMime;
  slot.strIconName = strIconName;
  slot.strGenericName = strGenericName;
  int32_t nIndex = static_cast<int32_t>(table.vSlots.size());
  table.vSlots.push_back(std::move(slot));
  table.byMime.emplace(std::move(strKey), nIndex);
  return nIndex;
}

std::string_view Trim(std::string_view sv) {
  while (!sv.empty() && (sv.front() == ' ' || sv.front() == '\t')) sv.remove_prefix(1);
  while (!sv.empty() && (sv.back() == ' ' || sv.back() == '\t' || sv.back() == '\r'))
    sv.remove_suffix(1);
  return sv;
}

// The first argument of a desktop entry's Exec value (quotes removed).
std::string ExecProgram(std::string_view svExec) {
  svExec = Trim(svExec);
  if (!svExec.empty() && svExec.front() == '"') {
    size_t nEnd = svExec.find('"', 1);
    return std::string(
        svExec.substr(1, nEnd == std::string_view::npos ? std::string_view::npos : nEnd - 1));
  }
  return std::string(svExec.substr(0, svExec.find_first_of(" \t")));
}

// Whether a desktop entry's program text names svProgram.
bool SameProgram(std::string_view svEntry, std::string_view svProgram) {
  if (svEntry.empty() || svProgram.empty()) return false;
  if (svEntry == svProgram) return true;
  bool bEntryPath = svEntry.find('/') != std::string_view::npos;
  bool bProgramPath = svProgram.find('/') != std::string_view::npos;
  if (bEntryPath && bProgramPath) return false;
  return FileNameOf(svEntry) == FileNameOf(svProgram);
}

// The Icon of one desktop entry file when it is for svProgram, else "".
// A file past the size limit counts with its first part.
std::string EntryIconFor(const std::filesystem::path& file, std::string_view svProgram) {
  std::string strText;
  const corvane::platform::FileReadResult result = corvane::platform::ReadFileBounded(
      file.native(), corvane::platform::kDesktopEntryMaxBytes, &strText);
  if (result != corvane::platform::FileReadResult::kOk &&
      result != corvane::platform::FileReadResult::kTooLarge)
    return std::string();

  std::string strIcon, strExec, strTryExec;
  bool bHidden = false;
  corvane::platform::ForEachDesktopEntryKey(strText,
                                            [&](std::string_view svKey, std::string_view svValue) {
                                              if (svKey == "Icon")
                                                strIcon.assign(svValue);
                                              else if (svKey == "Exec")
                                                strExec = ExecProgram(svValue);
                                              else if (svKey == "TryExec")
                                                strTryExec.assign(svValue);
                                              else if (svKey == "Hidden")
                                                bHidden = svValue == "true";
                                              return true;
                                            });
  if (bHidden || strIcon.empty()) return std::string();
  if (SameProgram(strTryExec, svProgram) || SameProgram(strExec, svProgram)) return strIcon;
  return std::string();
}

// The applications folders in search order.
std::vector<std::filesystem::path> ApplicationDirs() {
  std::vector<std::filesystem::path> vDirs;
  const char* szHome = getenv("XDG_DATA_HOME");
  if (szHome != nullptr && szHome[0] == '/') {
    vDirs.emplace_back(std::filesystem::path(szHome) / "applications");
  } else if (const char* szUserHome = getenv("HOME"); szUserHome != nullptr && szUserHome[0]) {
    vDirs.emplace_back(std::filesystem::path(szUserHome) / ".local/share/applications");
  }
  const char* szDirs = getenv("XDG_DATA_DIRS");
  std::string_view svDirs = (szDirs != nullptr && szDirs[0] != '\0')
                                ? std::string_view(szDirs)
                                : std::string_view("/usr/local/share:/usr/share");
  while (!svDirs.empty()) {
    size_t nColon = svDirs.find(':');
    std::string_view svDir = svDirs.substr(0, nColon);
    svDirs.remove_prefix(nColon == std::string_view::npos ? svDirs.size() : nColon + 1);
    if (!svDir.empty() && svDir.front() == '/')
      vDirs.emplace_back(std::filesystem::path(svDir) / "applications");
  }
  return vDirs;
}

}  // namespace

// ---------------------------------------------------------------------------
// SystemImageList

int32_t SystemImageList::Count() const {
  IconTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  return static_cast<int32_t>(table.vSlots.size());
}

QString SystemImageList::MimeTypeName(int32_t nIndex) const {
  IconTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (nIndex < 0 || static_cast<size_t>(nIndex) >= table.vSlots.size()) return QString();
  return table.vSlots[static_cast<size_t>(nIndex)].strMime;
}

QString SystemImageList::IconName(int32_t nIndex) const {
  IconTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (nIndex <= kGenericFileIconIndex || static_cast<size_t>(nIndex) >= table.vSlots.size())
    return QString();
  return Resolve(table.vSlots[static_cast<size_t>(nIndex)]);
}

bool SystemImageList::IsResolved(int32_t nIndex) const {
  IconTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (nIndex <= kGenericFileIconIndex || static_cast<size_t>(nIndex) >= table.vSlots.size())
    return true;
  return table.vSlots[static_cast<size_t>(nIndex)].bResolved;
}

QIcon SystemImageList::Icon(int32_t nIndex) const {
  QString strName = IconName(nIndex);
  if (strName.isEmpty()) return GenericFileIcon();
  if (strName.startsWith(u'/')) return QIcon(strName);
  return QIcon::fromTheme(strName, GenericFileIcon());
}

// ---------------------------------------------------------------------------
// CUseShGetFileInfo

CUseShGetFileInfo::~CUseShGetFileInfo() = default;

SystemImageList* CUseShGetFileInfo::GetSystemImageList(bool bSmall) {
  static SystemImageList* pLarge = new SystemImageList(false);
  static SystemImageList* pSmall = new SystemImageList(true);
  return bSmall ? pSmall : pLarge;
}

int32_t CUseShGetFileInfo::GetFileIconIndex(const char* szPath, bool /*bSmall*/) {
  if (szPath == nullptr) return kGenericFileIconIndex;
  std::string_view name = FileNameOf(szPath);
  if (name.empty()) return kGenericFileIconIndex;

  // A name without an extension names no type: the generic icon, without
  // asking the MIME database (whose patterns for such names, README* and
  // the like, are matched by compiling each one as a regular expression).
  if (!HasExtension(name)) return kGenericFileIconIndex;

  IconTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  // By name only: globs of the shared MIME database, never the file.
  QMimeDatabase db;
  const QList<QMimeType> types =
      db.mimeTypesForFileName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  if (types.isEmpty()) return kGenericFileIconIndex;
  const QMimeType& type = types.front();
  if (!type.isValid() || type.isDefault()) return kGenericFileIconIndex;

  return SlotIndex(table, type.name().toStdString(), type.name(), type.iconName(),
                   type.genericIconName());
}

int32_t CUseShGetFileInfo::GetProgramIconIndex(const char* szCommandLine, bool bSmall) {
  if (szCommandLine == nullptr) return kGenericFileIconIndex;
  std::string strProgram = ProgramOfCommandLine(szCommandLine);
  std::string strIcon = FindDesktopEntryIcon(strProgram);
  if (strIcon.empty()) {
    // The program may be named by a link or bare name its entry spells
    // differently: try its full path too.
    std::string strFull = FindProgram(strProgram);
    if (!strFull.empty() && strFull != strProgram) strIcon = FindDesktopEntryIcon(strFull);
    if (strIcon.empty()) {
      if (strFull.empty() || !corvane::platform::IsExecutableFile(strFull))
        return GetFileIconIndex(szCommandLine, bSmall);
      IconTable& table = Table();
      std::lock_guard<std::mutex> lock(table.mutex);
      return SlotIndex(
          table, "application/x-executable", QStringLiteral("application/x-executable"),
          QStringLiteral("application-x-executable"), QStringLiteral("application-x-executable"));
    }
  }
  IconTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  QString strName = QString::fromStdString(strIcon);
  return SlotIndex(table, "icon:" + strIcon, QString(), strName, QString());
}

// ---------------------------------------------------------------------------
// Programs, desktop entries and existence

std::string ProgramOfCommandLine(std::string_view svCommandLine) {
  std::string_view sv = Trim(svCommandLine);
  if (sv.empty()) return std::string();
  {
    std::error_code ec;
    std::string strWhole(sv);
    if (strWhole.find('/') != std::string::npos && std::filesystem::exists(strWhole, ec))
      return strWhole;
  }
  std::string strProgram;
  bool bQuoted = false;
  for (char c : sv) {
    if (c == '"') {
      bQuoted = !bQuoted;
    } else if (!bQuoted && (c == ' ' || c == '\t')) {
      break;
    } else {
      strProgram.push_back(c);
    }
  }
  return strProgram;
}

std::string FindProgram(std::string_view svProgram) {
  if (svProgram.empty()) return std::string();
  std::error_code ec;
  if (svProgram.find('/') != std::string_view::npos) {
    std::string strPath(svProgram);
    return std::filesystem::is_regular_file(strPath, ec) ? strPath : std::string();
  }
  return corvane::platform::FindOnPath(svProgram);
}

std::string FindDesktopEntryIcon(std::string_view svProgram) {
  if (svProgram.empty()) return std::string();
  for (const std::filesystem::path& dir : ApplicationDirs()) {
    std::error_code ec;
    std::vector<std::filesystem::path> vFiles;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".desktop" && it->is_regular_file(ec))
        vFiles.push_back(it->path());
    }
    std::sort(vFiles.begin(), vFiles.end());
    for (const std::filesystem::path& file : vFiles) {
      std::string strIcon = EntryIconFor(file, svProgram);
      if (!strIcon.empty()) return strIcon;
    }
  }
  return std::string();
}

bool ItemExists(std::string_view svItem, bool bCommandLine) {
  if (Trim(svItem).empty()) return false;
  // An address (scheme://...) other than a local file cannot be looked at.
  size_t nScheme = svItem.find("://");
  if (nScheme != std::string_view::npos && nScheme > 0 &&
      svItem.find_first_of(" \t/\\\"") > nScheme && svItem.substr(0, nScheme) != "file")
    return true;
  if (bCommandLine) return !FindProgram(ProgramOfCommandLine(svItem)).empty();
  std::string strPath(svItem);
  if (strPath.size() >= 2 && strPath.front() == '"' && strPath.back() == '"')
    strPath = strPath.substr(1, strPath.size() - 2);
  std::error_code ec;
  return std::filesystem::exists(strPath, ec);
}

// ---------------------------------------------------------------------------
// Tray icon

TrayHost::~TrayHost() = default;

TrayHost* SetTrayHost(TrayHost* pHost) {
  return g_pTrayHost.exchange(pHost);
}

TrayHost* GetTrayHost() {
  return g_pTrayHost.load();
}

int32_t NotifyTrayIcon(uint32_t nMessage, uint32_t nIconId, WindowHandle hWnd) {
  NotifyIconData nid;
  nid.cbSize = kNotifyIconDataSize;
  nid.hWnd = hWnd;
  nid.uID = nIconId;
  nid.uFlags = kNifMessage | kNifIcon | kNifTip;
  nid.uCallbackMessage = kTrayCallbackMessage;
  nid.hIcon = LoadIconResource(nIconId);
  std::string_view tip(kTrayTip);
  size_t cb = std::min<size_t>(tip.size(), kTrayTipSize - 1);
  std::copy_n(tip.data(), cb, nid.szTip);
  nid.szTip[cb] = '\0';

  TrayHost* pHost = GetTrayHost();
  if (pHost == nullptr) return 0;
  return pHost->vNotify(nMessage, nid) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Transparent bitmap painter

void DrawBitmapTransparent(RasterDC* pdc, const std::shared_ptr<RasterBitmap>& bitmap,
                           int32_t nLeft, int32_t nTop, COLORREF crTransparent) {
  if (pdc == nullptr || !bitmap) return;

  // 1. The work context holds the bitmap; its size in logical units.
  std::unique_ptr<RasterDC> pdcTemp = RasterDC::CreateCompatible(pdc);
  std::shared_ptr<RasterBitmap> bmpTempOld = pdcTemp->SelectBitmap(bitmap);
  RasterPoint ptSize{bitmap->width(), bitmap->height()};
  pdcTemp->DPtoLP(&ptSize, 1);
  const int32_t w = ptSize.x;
  const int32_t h = ptSize.y;

  // 2. Background, mask, composite and save contexts.
  std::unique_ptr<RasterDC> pdcBack = RasterDC::CreateCompatible(pdc);
  std::unique_ptr<RasterDC> pdcObject = RasterDC::CreateCompatible(pdc);
  std::unique_ptr<RasterDC> pdcMem = RasterDC::CreateCompatible(pdc);
  std::unique_ptr<RasterDC> pdcSave = RasterDC::CreateCompatible(pdc);

  // 3. Two monochrome bitmaps and two compatible with the target.
  std::shared_ptr<RasterBitmap> bmpAndBack = RasterBitmap::CreateMonochrome(w, h);
  std::shared_ptr<RasterBitmap> bmpAndObject = RasterBitmap::CreateMonochrome(w, h);
  std::shared_ptr<RasterBitmap> bmpAndMem = pdc->CreateCompatibleBitmap(w, h);
  std::shared_ptr<RasterBitmap> bmpSave = pdc->CreateCompatibleBitmap(w, h);
  if (!bmpAndBack || !bmpAndObject || !bmpAndMem || !bmpSave) {
    pdcTemp->SelectBitmap(bmpTempOld);
    return;
  }
  std::shared_ptr<RasterBitmap> bmpBackOld = pdcBack->SelectBitmap(bmpAndBack);
  std::shared_ptr<RasterBitmap> bmpObjectOld = pdcObject->SelectBitmap(bmpAndObject);
  std::shared_ptr<RasterBitmap> bmpMemOld = pdcMem->SelectBitmap(bmpAndMem);
  std::shared_ptr<RasterBitmap> bmpSaveOld = pdcSave->SelectBitmap(bmpSave);

  // 4. The target's mapping mode.
  pdcTemp->SetMapMode(pdc->GetMapMode());

  // 5. Keep the bitmap as it was.
  pdcSave->BitBlt(0, 0, w, h, *pdcTemp, 0, 0, SRCCOPY);

  // 6. The mask: 1 where the bitmap has the transparent colour.
  COLORREF crOldBk = pdcTemp->SetBkColor(crTransparent);
  pdcObject->BitBlt(0, 0, w, h, *pdcTemp, 0, 0, SRCCOPY);
  pdcTemp->SetBkColor(crOldBk);

  // 7. The inverted mask.
  pdcBack->BitBlt(0, 0, w, h, *pdcObject, 0, 0, NOTSRCCOPY);

  // 8. The target's pixels under the bitmap.
  pdcMem->BitBlt(0, 0, w, h, *pdc, nLeft, nTop, SRCCOPY);

  // 9. Clear the target's pixels where the bitmap is opaque.
  pdcMem->BitBlt(0, 0, w, h, *pdcObject, 0, 0, SRCAND);

  // 10. Clear the bitmap's transparent pixels.
  pdcTemp->BitBlt(0, 0, w, h, *pdcBack, 0, 0, SRCAND);

  // 11. Merge the bitmap into the composite.
  pdcMem->BitBlt(0, 0, w, h, *pdcTemp, 0, 0, SRCPAINT);

  // 12. The composite to the target.
  pdc->BitBlt(nLeft, nTop, w, h, *pdcMem, 0, 0, SRCCOPY);

  // 13. Restore the bitmap.
  pdcTemp->BitBlt(0, 0, w, h, *pdcSave, 0, 0, SRCCOPY);

  // 14. Reselect the previous objects; the bitmaps and contexts go with
  // their last owners.
  pdcBack->SelectBitmap(bmpBackOld);
  pdcObject->SelectBitmap(bmpObjectOld);
  pdcMem->SelectBitmap(bmpMemOld);
  pdcSave->SelectBitmap(bmpSaveOld);
  pdcTemp->SelectBitmap(bmpTempOld);
}

}  // namespace corvane::vantrel
