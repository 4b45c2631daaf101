/*
 * Built-in artwork is served as QImages that point straight at pixel arrays compiled into the
 * program, and as QIcons assembled from those images. Each Image_<name> function, generated by
 * CORVANE_ARTWORK, wraps its array once through Wrap and keeps the result in a function-local
 * static. The loaders below match a resource number or name and hand out those shared images.
 * IconOf drops null images and puts the rest behind ImageIconEngine, which picks a size through
 * Best. RasterBitmapFromImage and ImageFromRasterBitmap copy pixels between QImage and
 * RasterBitmap one by one.
 */
#include "app/shell/artwork.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <cstring>
#include <vector>

namespace corvane::vantrel {

namespace {

#include "app/shell/resources/artwork_data.inc"

// An image over pixels compiled into the program: nothing is decoded or
// copied (the image is read-only; a change detaches a copy).
QImage Wrap(const unsigned char* pbRgba, size_t cb, int nWidth, int nHeight) {
  // A table whose byte count does not match width × height × 4 yields a null image; for example 32
  // × 32 needs exactly 4096 bytes. IconOf later drops such null images.
  if (cb != static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight) * 4) return QImage();
  // Rows are packed with no padding, so the stride is nWidth * 4 bytes.
  return QImage(pbRgba, nWidth, nHeight, nWidth * 4, QImage::Format_RGBA8888);
}

// An icon over images decoded at load time; pixmaps are made only when the
// icon is painted, so the icon itself can be created without a
// QGuiApplication.
class ImageIconEngine : public QIconEngine {
 public:
  explicit ImageIconEngine(std::vector<QImage> vImages) : vImages_(std::move(vImages)) {}

  // Mode and state are passed on, but pixmap ignores them, so every mode and state paints the same
  // pixels.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
  }

  // Best picks the source image and it is always scaled to the requested size, so the result can
  // be larger than the source.
  QPixmap pixmap(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
    return QPixmap::fromImage(
        Best(size).scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }

  // Never reports more than the chosen image's own size; for example a 32 × 32 image asked for 24
  // × 24 reports 24 × 24, and asked for 48 × 48 reports 32 × 32.
  QSize actualSize(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
    QSize best = Best(size).size();
    return best.width() > size.width() || best.height() > size.height()
               ? best.scaled(size, Qt::KeepAspectRatio)
               : best;
  }

  QList<QSize> availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
    QList<QSize> sizes;
    for (const QImage& image : vImages_) sizes.append(image.size());
    return sizes;
  }

  // The copy shares pixel data through QImage's implicit sharing.
  QIconEngine* clone() const override { return new ImageIconEngine(vImages_); }
  QString key() const override { return QStringLiteral("corvane-image"); }

 private:
  // The smallest image at least as large as size, else the largest.
  const QImage& Best(const QSize& size) const {
    // front() needs a non-empty list, which IconOf guarantees by returning a null QIcon instead of
    // building an engine over no images.
    const QImage* pBest = &vImages_.front();
    for (const QImage& image : vImages_) {
      bool bFits = image.width() >= size.width() && image.height() >= size.height();
      bool bBestFits = pBest->width() >= size.width() && pBest->height() >= size.height();
      // With images of 32 and 16, a request for 16 picks 16 and a request for 24 picks 32. A
      // request for 48 keeps 32, because no image fits and 32 is the widest.
      if (bFits && (!bBestFits || image.width() < pBest->width()))
        pBest = &image;
      else if (!bFits && !bBestFits && image.width() > pBest->width())
        pBest = &image;
    }
    return *pBest;
  }

  std::vector<QImage> vImages_;
};

// Images are moved out of the argument, so the caller's vector is consumed.
QIcon IconOf(std::vector<QImage> vImages) {
  std::vector<QImage> vOk;
  for (QImage& image : vImages)
    if (!image.isNull()) vOk.push_back(std::move(image));
  if (vOk.empty()) return QIcon();
  return QIcon(new ImageIconEngine(std::move(vOk)));
}

// Each built-in image is made once, at its first use, and shared
// (implicitly) by every caller after that.
#define CORVANE_ARTWORK(name)                                                                \
  const QImage& Image_##name() {                                                             \
    static const QImage image =                                                              \
        Wrap(k_##name##_rgba, sizeof(k_##name##_rgba), k_##name##_width, k_##name##_height); \
    return image;                                                                            \
  }

// Function-local statics are initialised once, even when the first calls come from several threads
// at the same time.
CORVANE_ARTWORK(icon138_32)
CORVANE_ARTWORK(icon138_16)
CORVANE_ARTWORK(crvtitle_32)
CORVANE_ARTWORK(crvtitle_16)
CORVANE_ARTWORK(generic_file_32)
CORVANE_ARTWORK(generic_file_16)
CORVANE_ARTWORK(cursor173)
CORVANE_ARTWORK(logo144)

}  // namespace

QIcon LoadIconResource(uint32_t nId) {
  if (nId != kToolbarIconId) return QIcon();
  // The 32-pixel image comes first, so Best starts from it.
  return IconOf({Image_icon138_32(), Image_icon138_16()});
}

QIcon LoadIconResource(const char* szName) {
  if (szName == nullptr || std::strcmp(szName, kIconTitleName) != 0) return QIcon();
  return IconOf({Image_crvtitle_32(), Image_crvtitle_16()});
}

QImage LoadIconImage(uint32_t nId) {
  if (nId != kToolbarIconId) return QImage();
  return Image_icon138_32();
}

QImage LoadIconImage(const char* szName) {
  if (szName == nullptr || std::strcmp(szName, kIconTitleName) != 0) return QImage();
  return Image_crvtitle_32();
}

QImage LoadCursorResource(uint32_t nId, QPoint* pptHotSpot) {
  if (nId != kLinkCursorId) return QImage();
  // The hot spot is written only for the known cursor and only when the caller passed somewhere to
  // put it.
  if (pptHotSpot) *pptHotSpot = QPoint(1, 1);
  return Image_cursor173();
}

QImage LoadBitmapImage(uint32_t nId) {
  if (nId != kLogoBitmapId) return QImage();
  return Image_logo144();
}

std::shared_ptr<RasterBitmap> LoadBitmapResource(uint32_t nId) {
  return RasterBitmapFromImage(LoadBitmapImage(nId));
}

QImage GenericFileIconImage() {
  return Image_generic_file_32();
}

QIcon GenericFileIcon() {
  return IconOf({Image_generic_file_32(), Image_generic_file_16()});
}

std::shared_ptr<RasterBitmap> RasterBitmapFromImage(const QImage& image) {
  if (image.isNull()) return nullptr;
  // Premultiplied pixels are the image composed onto black: alpha drops out.
  QImage rgb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // CreateColor returns null for sides outside 1 .. kMaxRasterSide, and the conversion then fails
  // with null.
  std::shared_ptr<RasterBitmap> bitmap = RasterBitmap::CreateColor(rgb.width(), rgb.height());
  if (!bitmap) return nullptr;
  for (int y = 0; y < rgb.height(); ++y) {
    // In this format each pixel is one QRgb, so qRed and the other channel functions read the
    // premultiplied channels.
    const QRgb* pLine = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x)
      bitmap->SetPixel(
          x, y,
          MakeColorRef(static_cast<uint8_t>(qRed(pLine[x])), static_cast<uint8_t>(qGreen(pLine[x])),
                       static_cast<uint8_t>(qBlue(pLine[x]))));
  }
  return bitmap;
}

QImage ImageFromRasterBitmap(const RasterBitmap& bitmap) {
  QImage image(bitmap.width(), bitmap.height(), QImage::Format_RGB32);
  for (int y = 0; y < bitmap.height(); ++y) {
    QRgb* pLine = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < bitmap.width(); ++x) {
      COLORREF cr = bitmap.GetPixel(x, y);
      // COLORREF keeps red in the low byte, so the channels are reordered. For example 0x000000FF
      // (red) becomes qRgb(255, 0, 0), which is 0xFFFF0000 with full alpha.
      pLine[x] = qRgb(ColorRefRed(cr), ColorRefGreen(cr), ColorRefBlue(cr));
    }
  }
  return image;
}

}  // namespace corvane::vantrel
