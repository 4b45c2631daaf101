#include "app/shell/artwork.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <cstring>
#include <vector>

namespace {

#include "app/shell/resources/artwork_data.inc"

QImage Decode(const unsigned char* pb, size_t cb) {
  QImage image;
  image.loadFromData(pb, static_cast<int>(cb), "PNG");
  return image;
}

// An icon over images decoded at load time; pixmaps are made only when the
// icon is painted, so the icon itself can be created without a
// QGuiApplication.
class ImageIconEngine : public QIconEngine {
 public:
  explicit ImageIconEngine(std::vector<QImage> vImages) : vImages_(std::move(vImages)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
    return QPixmap::fromImage(
        Best(size).scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }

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

  QIconEngine* clone() const override { return new ImageIconEngine(vImages_); }
  QString key() const override { return QStringLiteral("corvane-image"); }

 private:
  // The smallest image at least as large as size, else the largest.
  const QImage& Best(const QSize& size) const {
    const QImage* pBest = &vImages_.front();
    for (const QImage& image : vImages_) {
      bool bFits = image.width() >= size.width() && image.height() >= size.height();
      bool bBestFits = pBest->width() >= size.width() && pBest->height() >= size.height();
      if (bFits && (!bBestFits || image.width() < pBest->width()))
        pBest = &image;
      else if (!bFits && !bBestFits && image.width() > pBest->width())
        pBest = &image;
    }
    return *pBest;
  }

  std::vector<QImage> vImages_;
};

QIcon IconOf(std::vector<QImage> vImages) {
  std::vector<QImage> vOk;
  for (QImage& image : vImages)
    if (!image.isNull()) vOk.push_back(std::move(image));
  if (vOk.empty()) return QIcon();
  return QIcon(new ImageIconEngine(std::move(vOk)));
}

#define CORVANE_PNG(name) Decode(name, sizeof(name))

}  // namespace

QIcon LoadIconResource(uint32_t nId) {
  if (nId != kToolbarIconId) return QIcon();
  return IconOf({CORVANE_PNG(k_icon138_32_png), CORVANE_PNG(k_icon138_16_png)});
}

QIcon LoadIconResource(const char* szName) {
  if (szName == nullptr || std::strcmp(szName, kIconTitleName) != 0) return QIcon();
  return IconOf({CORVANE_PNG(k_crvtitle_32_png), CORVANE_PNG(k_crvtitle_16_png)});
}

QImage LoadIconImage(uint32_t nId) {
  if (nId != kToolbarIconId) return QImage();
  return CORVANE_PNG(k_icon138_32_png);
}

QImage LoadIconImage(const char* szName) {
  if (szName == nullptr || std::strcmp(szName, kIconTitleName) != 0) return QImage();
  return CORVANE_PNG(k_crvtitle_32_png);
}

QImage LoadCursorResource(uint32_t nId, QPoint* pptHotSpot) {
  if (nId != kLinkCursorId) return QImage();
  if (pptHotSpot) *pptHotSpot = QPoint(1, 1);
  return CORVANE_PNG(k_cursor173_png);
}

QImage LoadBitmapImage(uint32_t nId) {
  if (nId != kLogoBitmapId) return QImage();
  return CORVANE_PNG(k_logo144_png);
}

std::shared_ptr<RasterBitmap> LoadBitmapResource(uint32_t nId) {
  return RasterBitmapFromImage(LoadBitmapImage(nId));
}

QImage GenericFileIconImage() {
  return CORVANE_PNG(k_generic_file_32_png);
}

QIcon GenericFileIcon() {
  return IconOf({CORVANE_PNG(k_generic_file_32_png), CORVANE_PNG(k_generic_file_16_png)});
}

std::shared_ptr<RasterBitmap> RasterBitmapFromImage(const QImage& image) {
  if (image.isNull()) return nullptr;
  // Premultiplied pixels are the image composed onto black: alpha drops out.
  QImage rgb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  std::shared_ptr<RasterBitmap> bitmap = RasterBitmap::CreateColor(rgb.width(), rgb.height());
  if (!bitmap) return nullptr;
  for (int y = 0; y < rgb.height(); ++y) {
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
      pLine[x] = qRgb(ColorRefRed(cr), ColorRefGreen(cr), ColorRefBlue(cr));
    }
  }
  return image;
}
