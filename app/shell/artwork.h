// The toolbar's own artwork, compiled into the program: the icon 138 (tray,
// window and drag icon), the icon "IDR_CRVTITLE" (window class icon), the
// link cursor 173, the logo bitmap 144 and the generic file icon of the
// system image list. The images are drawn for this project by
// resources/make_artwork.sh (PNG files under app/shell/resources/) and
// embedded by it as raw pixels: nothing is decoded at run time, and each
// image is made once, at its first use.
//
// Threading. The QImage loaders may be called from any thread; the QIcon
// loaders need a QGuiApplication (GUI thread).
#pragma once

#include <QIcon>
#include <QImage>
#include <QPoint>

#include <cstdint>
#include <memory>

#include "app/shell/rasterdc.h"
#include "app/toolbar_ids.h"

namespace corvane::vantrel {

// The resource numbers (kToolbarIconId, kLinkCursorId, kLogoBitmapId) are in
// app/toolbar_ids.h.
inline constexpr char kIconTitleName[] = "IDR_CRVTITLE";

// The icon resource nId (138) or "IDR_CRVTITLE"; a null QIcon for any other
// number or name.
QIcon LoadIconResource(uint32_t nId);
QIcon LoadIconResource(const char* szName);

// The largest image of an icon resource; a null image for an unknown one.
QImage LoadIconImage(uint32_t nId);
QImage LoadIconImage(const char* szName);

// The cursor 173 and its hot spot (*pptHotSpot, optional); a null image for
// another number.
QImage LoadCursorResource(uint32_t nId, QPoint* pptHotSpot);

// The bitmap resource 144 (the logo) as an image, or as a colour raster
// bitmap for DrawBitmapTransparent; null for another number.
QImage LoadBitmapImage(uint32_t nId);
std::shared_ptr<RasterBitmap> LoadBitmapResource(uint32_t nId);

// Our fixed generic file icon: its 32 x 32 image, and the icon (32 and 16).
QImage GenericFileIconImage();
QIcon GenericFileIcon();

// Conversions between images and colour raster bitmaps. A null image gives
// a null bitmap. Alpha is dropped (pixels are composed onto black first).
std::shared_ptr<RasterBitmap> RasterBitmapFromImage(const QImage& image);
QImage ImageFromRasterBitmap(const RasterBitmap& bitmap);

}  // namespace corvane::vantrel
