#include "app/shell/useshgetfileinfo.h"

#include <QMimeDatabase>
#include <QMimeType>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <unordered_map>

#include "app/shell/artwork.h"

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

// Resolves the theme icon of a slot once. REQUIRES: table mutex held, GUI
// thread.
const QString& Resolve(IconSlot& slot) {
  if (!slot.bResolved) {
    slot.bResolved = true;
    for (const QString* pName : {&slot.strIconName, &slot.strGenericName}) {
      if (!pName->isEmpty() && QIcon::hasThemeIcon(*pName)) {
        slot.strResolved = *pName;
        break;
      }
    }
  }
  return slot.strResolved;
}

std::atomic<TrayHost*> g_pTrayHost{nullptr};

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

QIcon SystemImageList::Icon(int32_t nIndex) const {
  QString strName = IconName(nIndex);
  if (strName.isEmpty()) return GenericFileIcon();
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

  IconTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  // By name only: globs of the shared MIME database, never the file.
  QMimeDatabase db;
  const QList<QMimeType> types =
      db.mimeTypesForFileName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  if (types.isEmpty()) return kGenericFileIconIndex;
  const QMimeType& type = types.front();
  if (!type.isValid() || type.isDefault()) return kGenericFileIconIndex;

  std::string strKey = type.name().toStdString();
  auto it = table.byMime.find(strKey);
  if (it != table.byMime.end()) return it->second;
  IconSlot slot;
  slot.strMime = type.name();
  slot.strIconName = type.iconName();
  slot.strGenericName = type.genericIconName();
  int32_t nIndex = static_cast<int32_t>(table.vSlots.size());
  table.vSlots.push_back(std::move(slot));
  table.byMime.emplace(std::move(strKey), nIndex);
  return nIndex;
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
