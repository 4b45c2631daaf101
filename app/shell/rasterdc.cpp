/*
 * Bitmaps and device contexts in memory are modelled on one 32-bit value per pixel. A colour
 * bitmap stores each COLORREF masked to 24 bits, and a monochrome bitmap stores 0 or 1. A RasterDC
 * holds a shared_ptr to the bitmap selected into it, plus a background colour, a text colour and a
 * mapping mode. BitBlt checks the raster operation, clips the block to both bitmaps, converts each
 * source pixel between colour and monochrome using the two contexts' colours, and lets Combine
 * merge it with the destination pixel.
 */
#include "app/shell/rasterdc.h"

#include <algorithm>

namespace corvane::vantrel {

namespace {

// Keeps the low 24 bits and drops the high byte of a COLORREF.
constexpr uint32_t kColorMask = 0x00FFFFFF;

// Both factories check sides with this, so a pixel vector never holds more than 16384 × 16384
// entries.
bool SideOk(int32_t n) {
  return n >= 1 && n <= kMaxRasterSide;
}

// Combines source and destination bits; false for an unknown operation.
bool Combine(RasterOp rop, uint32_t ulSrc, uint32_t ulDst, uint32_t ulMask, uint32_t* pulOut) {
  // The mask keeps each result in range. For monochrome (mask 1), NOTSRCCOPY turns 1 into 0 and 0
  // into 1. For colour, ~0x00FF0000 becomes 0x0000FFFF.
  switch (rop) {
    case SRCCOPY:
      *pulOut = ulSrc & ulMask;
      return true;
    case NOTSRCCOPY:
      *pulOut = ~ulSrc & ulMask;
      return true;
    case SRCAND:
      *pulOut = ulSrc & ulDst & ulMask;
      return true;
    case SRCPAINT:
      *pulOut = (ulSrc | ulDst) & ulMask;
      return true;
  }
  return false;
}

}  // namespace

// Every pixel starts at 0: black in colour, bit 0 in monochrome.
RasterBitmap::RasterBitmap(int32_t nWidth, int32_t nHeight, bool bMonochrome)
    : nWidth_(nWidth),
      nHeight_(nHeight),
      bMonochrome_(bMonochrome),
      vPixels_(static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight), 0) {}

std::shared_ptr<RasterBitmap> RasterBitmap::CreateColor(int32_t nWidth, int32_t nHeight) {
  if (!SideOk(nWidth) || !SideOk(nHeight)) return nullptr;
  return std::shared_ptr<RasterBitmap>(new RasterBitmap(nWidth, nHeight, false));
}

std::shared_ptr<RasterBitmap> RasterBitmap::CreateMonochrome(int32_t nWidth, int32_t nHeight) {
  if (!SideOk(nWidth) || !SideOk(nHeight)) return nullptr;
  return std::shared_ptr<RasterBitmap>(new RasterBitmap(nWidth, nHeight, true));
}

COLORREF RasterBitmap::GetPixel(int32_t x, int32_t y) const {
  if (!Contains(x, y)) return kColorBlack;
  uint32_t ul = vPixels_[Index(x, y)];
  if (bMonochrome_) return ul ? kColorWhite : kColorBlack;
  return ul & kColorMask;
}

// On a monochrome bitmap only exact white sets the bit: 0x00FEFFFF clears it, while 0xFFFFFFFF
// sets it because the high byte is masked off first.
void RasterBitmap::SetPixel(int32_t x, int32_t y, COLORREF cr) {
  if (!Contains(x, y)) return;
  if (bMonochrome_)
    vPixels_[Index(x, y)] = (cr & kColorMask) == kColorWhite ? 1 : 0;
  else
    vPixels_[Index(x, y)] = cr & kColorMask;
}

void RasterBitmap::Fill(COLORREF cr) {
  uint32_t ul = bMonochrome_ ? ((cr & kColorMask) == kColorWhite ? 1 : 0) : (cr & kColorMask);
  std::fill(vPixels_.begin(), vPixels_.end(), ul);
}

std::unique_ptr<RasterDC> RasterDC::CreateForBitmap(std::shared_ptr<RasterBitmap> bitmap) {
  if (!bitmap) return nullptr;
  std::unique_ptr<RasterDC> pdc(new RasterDC());
  pdc->pbmpSelected_ = std::move(bitmap);
  return pdc;
}

std::unique_ptr<RasterDC> RasterDC::CreateCompatible(const RasterDC* /*pdc*/) {
  // Every context here is a memory context of the same pixel format, so
  // compatibility needs nothing from pdc.
  std::unique_ptr<RasterDC> pdc(new RasterDC());
  // A fresh compatible context therefore reports monochrome from CreateCompatibleBitmap until a
  // colour bitmap is selected into it.
  pdc->pbmpSelected_ = RasterBitmap::CreateMonochrome(1, 1);
  return pdc;
}

std::shared_ptr<RasterBitmap> RasterDC::SelectBitmap(std::shared_ptr<RasterBitmap> bitmap) {
  if (!bitmap) return nullptr;
  std::shared_ptr<RasterBitmap> prev = std::move(pbmpSelected_);
  pbmpSelected_ = std::move(bitmap);
  return prev;
}

std::shared_ptr<RasterBitmap> RasterDC::CreateCompatibleBitmap(int32_t nWidth,
                                                               int32_t nHeight) const {
  // With no bitmap selected the result is colour.
  if (pbmpSelected_ && pbmpSelected_->isMonochrome())
    return RasterBitmap::CreateMonochrome(nWidth, nHeight);
  return RasterBitmap::CreateColor(nWidth, nHeight);
}

COLORREF RasterDC::SetBkColor(COLORREF cr) {
  COLORREF prev = crBk_;
  crBk_ = cr & kColorMask;
  return prev;
}

COLORREF RasterDC::SetTextColor(COLORREF cr) {
  COLORREF prev = crText_;
  crText_ = cr & kColorMask;
  return prev;
}

int32_t RasterDC::SetMapMode(int32_t nMode) {
  // Refusing returns 0 and leaves the mode as it was. Accepting kMmText returns the previous mode.
  if (nMode != kMmText) return 0;
  int32_t prev = nMapMode_;
  nMapMode_ = nMode;
  return prev;
}

// Nothing is converted; the result is false only for a negative count, or for a positive count
// with a null array.
bool RasterDC::DPtoLP(RasterPoint* ppt, int32_t nCount) const {
  if (nCount < 0) return false;
  if (nCount > 0 && ppt == nullptr) return false;
  // The text mapping mode: logical units are device pixels.
  return true;
}

bool RasterDC::BitBlt(int32_t x, int32_t y, int32_t nWidth, int32_t nHeight, const RasterDC& src,
                      int32_t xSrc, int32_t ySrc, RasterOp rop) {
  if (nWidth < 0 || nHeight < 0) return false;
  uint32_t ulProbe = 0;
  // Probing with zeros rejects an unknown rop before any pixel is touched.
  if (!Combine(rop, 0, 0, 0, &ulProbe)) return false;
  RasterBitmap* pDst = pbmpSelected_.get();
  const RasterBitmap* pSrc = src.pbmpSelected_.get();
  if (pDst == nullptr || pSrc == nullptr) return false;

  // Clip in 64-bit arithmetic so that no sum can overflow.
  int64_t x0 = std::max<int64_t>({0, -static_cast<int64_t>(x), -static_cast<int64_t>(xSrc)});
  int64_t y0 = std::max<int64_t>({0, -static_cast<int64_t>(y), -static_cast<int64_t>(ySrc)});
  int64_t x1 =
      std::min<int64_t>({static_cast<int64_t>(nWidth), static_cast<int64_t>(pDst->width()) - x,
                         static_cast<int64_t>(pSrc->width()) - xSrc});
  int64_t y1 =
      std::min<int64_t>({static_cast<int64_t>(nHeight), static_cast<int64_t>(pDst->height()) - y,
                         static_cast<int64_t>(pSrc->height()) - ySrc});

  const bool bSrcMono = pSrc->isMonochrome();
  const bool bDstMono = pDst->isMonochrome();
  const uint32_t ulMask = bDstMono ? 1u : kColorMask;
  // Colour to monochrome compares pixels with the source context's background. Monochrome to
  // colour uses this context's colours instead.
  const COLORREF crSrcBk = src.crBk_;
  // A copy of the source is taken when both contexts share one bitmap, so
  // overlapping blocks read the original pixels.
  std::shared_ptr<RasterBitmap> keep;
  // This also covers blitting a context onto itself.
  if (pSrc == pDst) {
    keep = std::make_shared<RasterBitmap>(*pSrc);
    pSrc = keep.get();
  }

  for (int64_t j = y0; j < y1; ++j) {
    for (int64_t i = x0; i < x1; ++i) {
      // Clipping keeps every coordinate inside both bitmaps, so these narrowing casts keep their
      // values.
      int32_t sx = static_cast<int32_t>(xSrc + i);
      int32_t sy = static_cast<int32_t>(ySrc + j);
      int32_t dx = static_cast<int32_t>(x + i);
      int32_t dy = static_cast<int32_t>(y + j);
      uint32_t ulRaw = pSrc->RawAt(sx, sy);
      uint32_t ulSrc;
      if (bSrcMono == bDstMono)
        ulSrc = ulRaw;
      else if (bDstMono)  // colour -> monochrome
        ulSrc = (ulRaw & kColorMask) == crSrcBk ? 1u : 0u;
      else  // monochrome -> colour
        ulSrc = ulRaw ? crBk_ : crText_;
      uint32_t ulOut = 0;
      // The result is not checked here because the probe above has already accepted rop.
      Combine(rop, ulSrc, pDst->RawAt(dx, dy), ulMask, &ulOut);
      pDst->SetRawAt(dx, dy, ulOut);
    }
  }
  // True even when clipping leaves no pixels to copy.
  return true;
}

}  // namespace corvane::vantrel
