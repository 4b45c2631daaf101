// A small raster device layer: bitmaps in memory and device contexts over
// them with the block-transfer operations the toolbar's painting needs.
//
// Model. A RasterBitmap is either a colour bitmap (one 32-bit COLORREF,
// 0x00BBGGRR, per pixel) or a monochrome bitmap (1 plane, 1 bit per pixel;
// bit 1 is white, bit 0 black). A RasterDC draws into the bitmap selected
// into it; it carries a background colour, a text colour and a mapping
// mode. Only the text mapping mode (one logical unit = one pixel, y down)
// exists, so DPtoLP leaves coordinates as they are.
//
// Colour conversion in BitBlt follows the usual raster rules:
//  - colour -> monochrome: a source pixel equal to the source context's
//    background colour becomes 1 (white), every other pixel 0 (black);
//  - monochrome -> colour: 0 bits become the destination context's text
//    colour, 1 bits its background colour;
//  - same kinds copy bits as they are.
// The raster operation then combines source and destination bitwise.
//
// Ownership. Bitmaps are shared (std::shared_ptr); a context keeps the
// selected bitmap alive. Selecting returns the previously selected bitmap
// so that the caller can restore it.
//
// Threading. None; a context and its bitmap are used by one thread at a
// time.
//
// Limits. Width and height are 1 .. kMaxRasterSide; creation fails (null)
// outside. BitBlt clips the rectangle to both bitmaps and never reads or
// writes outside them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace corvane::vantrel {

// A colour as 0x00BBGGRR.
using COLORREF = uint32_t;

constexpr COLORREF MakeColorRef(uint8_t nRed, uint8_t nGreen, uint8_t nBlue) {
  return static_cast<COLORREF>(nRed) | (static_cast<COLORREF>(nGreen) << 8) |
         (static_cast<COLORREF>(nBlue) << 16);
}
constexpr uint8_t ColorRefRed(COLORREF cr) {
  return static_cast<uint8_t>(cr & 0xFF);
}
constexpr uint8_t ColorRefGreen(COLORREF cr) {
  return static_cast<uint8_t>((cr >> 8) & 0xFF);
}
constexpr uint8_t ColorRefBlue(COLORREF cr) {
  return static_cast<uint8_t>((cr >> 16) & 0xFF);
}

inline constexpr COLORREF kColorBlack = 0x000000;
inline constexpr COLORREF kColorWhite = 0xFFFFFF;

inline constexpr int32_t kMaxRasterSide = 16384;

// Raster operations of BitBlt (S source, D destination).
enum RasterOp : uint32_t {
  SRCCOPY = 0x00CC0020,     // D = S
  NOTSRCCOPY = 0x00330008,  // D = ~S
  SRCAND = 0x008800C6,      // D = S & D
  SRCPAINT = 0x00EE0086,    // D = S | D
};

// Mapping modes.
inline constexpr int32_t kMmText = 1;

struct RasterPoint {
  int32_t x = 0;
  int32_t y = 0;
};

class RasterBitmap {
 public:
  // A colour bitmap, every pixel black; null when a side is out of range.
  static std::shared_ptr<RasterBitmap> CreateColor(int32_t nWidth, int32_t nHeight);
  // A monochrome bitmap (1 plane, 1 bit per pixel), every bit 0; null when a
  // side is out of range.
  static std::shared_ptr<RasterBitmap> CreateMonochrome(int32_t nWidth, int32_t nHeight);

  int32_t width() const { return nWidth_; }
  int32_t height() const { return nHeight_; }
  int32_t planes() const { return 1; }
  int32_t bitsPerPixel() const { return bMonochrome_ ? 1 : 32; }
  bool isMonochrome() const { return bMonochrome_; }

  // The pixel as a colour (a monochrome bit reads as black or white);
  // kColorBlack outside the bitmap.
  COLORREF GetPixel(int32_t x, int32_t y) const;
  // Sets a pixel (the high byte of cr is ignored); on a monochrome bitmap
  // white sets the bit and any other colour clears it. Ignored outside.
  void SetPixel(int32_t x, int32_t y, COLORREF cr);
  // Fills the whole bitmap with cr (same rules as SetPixel).
  void Fill(COLORREF cr);

  // Raw storage: for a colour bitmap the COLORREF of each pixel, for a
  // monochrome bitmap 0 or 1; row by row, top row first.
  uint32_t RawAt(int32_t x, int32_t y) const { return vPixels_[Index(x, y)]; }
  void SetRawAt(int32_t x, int32_t y, uint32_t ul) { vPixels_[Index(x, y)] = ul; }

 private:
  RasterBitmap(int32_t nWidth, int32_t nHeight, bool bMonochrome);
  size_t Index(int32_t x, int32_t y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(nWidth_) + static_cast<size_t>(x);
  }
  bool Contains(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < nWidth_ && y < nHeight_;
  }

  int32_t nWidth_;
  int32_t nHeight_;
  bool bMonochrome_;
  std::vector<uint32_t> vPixels_;
};

class RasterDC {
 public:
  // A context drawing into `bitmap` (for example a window's surface).
  // Null when bitmap is null.
  static std::unique_ptr<RasterDC> CreateForBitmap(std::shared_ptr<RasterBitmap> bitmap);
  // A memory context compatible with pdc (pdc may be null: compatible with
  // the screen). It starts with a 1 x 1 monochrome bitmap selected, white
  // background colour, black text colour and the text mapping mode.
  static std::unique_ptr<RasterDC> CreateCompatible(const RasterDC* pdc);

  // Selects a bitmap and returns the one selected before; returns null and
  // changes nothing when bitmap is null.
  std::shared_ptr<RasterBitmap> SelectBitmap(std::shared_ptr<RasterBitmap> bitmap);
  const std::shared_ptr<RasterBitmap>& bitmap() const { return pbmpSelected_; }

  // A bitmap compatible with this context: colour unless the selected
  // bitmap is monochrome. Null when a side is out of range.
  std::shared_ptr<RasterBitmap> CreateCompatibleBitmap(int32_t nWidth, int32_t nHeight) const;

  // The setters return the previous value.
  COLORREF SetBkColor(COLORREF cr);
  COLORREF GetBkColor() const { return crBk_; }
  COLORREF SetTextColor(COLORREF cr);
  COLORREF GetTextColor() const { return crText_; }
  // Only kMmText is known; another mode is refused (returns 0, no change).
  int32_t SetMapMode(int32_t nMode);
  int32_t GetMapMode() const { return nMapMode_; }
  // Converts device to logical coordinates in place. Returns false when
  // ppt is null and nCount is not 0.
  bool DPtoLP(RasterPoint* ppt, int32_t nCount) const;

  // Copies the nWidth x nHeight block at (xSrc, ySrc) of src to (x, y) of
  // this context, combined by rop. The block is clipped to both bitmaps.
  // Returns false for an unknown rop or negative sizes.
  bool BitBlt(int32_t x, int32_t y, int32_t nWidth, int32_t nHeight, const RasterDC& src,
              int32_t xSrc, int32_t ySrc, RasterOp rop);

 private:
  RasterDC() = default;

  std::shared_ptr<RasterBitmap> pbmpSelected_;
  COLORREF crBk_ = kColorWhite;
  COLORREF crText_ = kColorBlack;
  int32_t nMapMode_ = kMmText;
};

}  // namespace corvane::vantrel
