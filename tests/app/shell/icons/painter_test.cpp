// The raster device layer and the transparent bitmap painter, pixel by pixel.
#include <gtest/gtest.h>

#include <tuple>

#include "app/shell/artwork.h"
#include "app/shell/rasterdc.h"
#include "app/shell/useshgetfileinfo.h"

using namespace corvane::vantrel;

namespace {

// The number is the one written out in TransparentColourLeavesTargetOtherPixelsAreCopied: 212 +
// 208×256 + 199×65536 = 13095124, red in the low byte and blue in the high one.
static_assert(MakeColorRef(212, 208, 199) == 13095124u);
static_assert(kLogoTransparent == MakeColorRef(212, 208, 199));

// A target whose every pixel differs from every other.
std::shared_ptr<RasterBitmap> PatternTarget(int32_t w, int32_t h) {
  // Red comes from x, green from y, and blue mixes the two, so within 256×256 no two pixels are
  // alike and any misplaced copy shows up.
  std::shared_ptr<RasterBitmap> bmp = RasterBitmap::CreateColor(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      bmp->SetPixel(x, y,
                    MakeColorRef(static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                 static_cast<uint8_t>(x ^ (y * 7))));
  return bmp;
}

// Taken before drawing as the reference that ExpectPainted compares against.
std::shared_ptr<RasterBitmap> Copy(const RasterBitmap& bmp) {
  return std::make_shared<RasterBitmap>(bmp);
}

// The same colour as kLogoTransparent (see the static_assert above).
const COLORREF kTransparent = MakeColorRef(212, 208, 199);
// One row of the test bitmap: the transparent colour, its mirror image and
// colours differing in one component, black and white.
const COLORREF kRow[] = {kTransparent,
                         MakeColorRef(199, 208, 212),
                         MakeColorRef(213, 208, 199),
                         MakeColorRef(212, 207, 199),
                         MakeColorRef(212, 208, 198),
                         kColorBlack,
                         kColorWhite,
                         kTransparent};

// An 8×3 bitmap whose rows are kRow shifted left by the row number: pixel x,y is kRow[(x + y) %
// 8], so row 1 starts with the mirrored colour and transparent pixels sit at different x in each
// row.
std::shared_ptr<RasterBitmap> TestBitmap() {
  const int32_t w = static_cast<int32_t>(std::size(kRow));
  std::shared_ptr<RasterBitmap> bmp = RasterBitmap::CreateColor(w, 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < w; ++x) bmp->SetPixel(x, y, kRow[(x + y) % w]);
  return bmp;
}

// Checks every target pixel: under an opaque bitmap pixel it shows that
// pixel, everywhere else the target is unchanged.
void ExpectPainted(const RasterBitmap& before, const RasterBitmap& after, const RasterBitmap& bmp,
                   int32_t nLeft, int32_t nTop, COLORREF crTransparent) {
  // Works out the expected picture independently: positions outside the bitmap get crTransparent,
  // so the target is expected to be unchanged there.
  for (int32_t y = 0; y < before.height(); ++y) {
    for (int32_t x = 0; x < before.width(); ++x) {
      // Computed in 64 bits because offsets such as INT32_MIN would overflow in 32.
      int64_t bx = int64_t{x} - nLeft, by = int64_t{y} - nTop;
      bool bInside = bx >= 0 && by >= 0 && bx < bmp.width() && by < bmp.height();
      COLORREF crWant = before.GetPixel(x, y);
      COLORREF crBitmap = bInside ? bmp.GetPixel(static_cast<int32_t>(bx), static_cast<int32_t>(by))
                                  : crTransparent;
      // Only an exact match with the transparent colour keeps the target pixel; kRow's near misses
      // must be copied.
      if (crBitmap != crTransparent) crWant = crBitmap;
      ASSERT_EQ(after.GetPixel(x, y), crWant) << "at " << x << "," << y;
    }
  }
}

// The 300×40 target leaves room for the whole 8×3 bitmap at the logo position.
TEST(DrawBitmapTransparent, TransparentColourLeavesTargetOtherPixelsAreCopied) {
  std::shared_ptr<RasterBitmap> target = PatternTarget(300, 40);
  std::shared_ptr<RasterBitmap> before = Copy(*target);
  std::shared_ptr<RasterBitmap> bmp = TestBitmap();
  std::shared_ptr<RasterBitmap> bmpBefore = Copy(*bmp);
  std::unique_ptr<RasterDC> pdc = RasterDC::CreateForBitmap(target);

  DrawBitmapTransparent(pdc.get(), bmp, kLogoLeft, kLogoTop, 13095124);  // the COLORREF as a number

  // ExpectPainted is given 257,5, the values the test takes kLogoLeft and kLogoTop to have.
  ExpectPainted(*before, *target, *bmp, 257, 5, kTransparent);
  // Spot checks of the two colours that matter.
  EXPECT_EQ(target->GetPixel(257, 5), before->GetPixel(257, 5));  // 212/208/199
  // The mirrored colour has the same components in another order, and it is copied, so the
  // comparison is by exact value and not by the set of components.
  EXPECT_EQ(target->GetPixel(258, 5), MakeColorRef(199, 208, 212));
  // The bitmap and the target context are left as they were.
  for (int32_t y = 0; y < bmp->height(); ++y)
    for (int32_t x = 0; x < bmp->width(); ++x)
      ASSERT_EQ(bmp->GetPixel(x, y), bmpBefore->GetPixel(x, y));
  // Drawing leaves the context with its bitmap still selected and its colours at white background
  // and black text.
  EXPECT_EQ(pdc->bitmap(), target);
  EXPECT_EQ(pdc->GetBkColor(), kColorWhite);
  EXPECT_EQ(pdc->GetTextColor(), kColorBlack);
}

// On a 30×10 target: -3,-1 clips the left and top; 27,8 clips the right and bottom (columns 27 to
// 34, rows 8 to 10); -100,0 and 0,100 fall wholly outside; the last pair checks that extreme
// offsets do not overflow.
TEST(DrawBitmapTransparent, ClipsAtEveryEdgeOfTheTarget) {
  std::shared_ptr<RasterBitmap> bmp = TestBitmap();
  for (auto [nLeft, nTop] : {std::tuple{-3, -1}, std::tuple{27, 8}, std::tuple{-100, 0},
                             std::tuple{0, 100}, std::tuple{INT32_MIN, INT32_MAX}}) {
    SCOPED_TRACE(testing::Message() << nLeft << "," << nTop);
    std::shared_ptr<RasterBitmap> target = PatternTarget(30, 10);
    std::shared_ptr<RasterBitmap> before = Copy(*target);
    std::unique_ptr<RasterDC> pdc = RasterDC::CreateForBitmap(target);
    DrawBitmapTransparent(pdc.get(), bmp, nLeft, nTop, kTransparent);
    ExpectPainted(*before, *target, *bmp, nLeft, nTop, kTransparent);
  }
}

// The real logo on a light grey window, at the position and with the transparent colour the code
// uses.
TEST(DrawBitmapTransparent, TheLogoOnAWindowBackground) {
  std::shared_ptr<RasterBitmap> logo = LoadBitmapResource(kLogoBitmapId);
  ASSERT_NE(logo, nullptr);
  std::shared_ptr<RasterBitmap> window = RasterBitmap::CreateColor(400, 40);
  window->Fill(MakeColorRef(240, 240, 240));
  std::shared_ptr<RasterBitmap> before = Copy(*window);
  std::unique_ptr<RasterDC> pdc = RasterDC::CreateForBitmap(window);
  DrawBitmapTransparent(pdc.get(), logo, kLogoLeft, kLogoTop, kLogoTransparent);
  ExpectPainted(*before, *window, *logo, kLogoLeft, kLogoTop, kLogoTransparent);
  // The logo has both kinds of pixels.
  EXPECT_EQ(window->GetPixel(kLogoLeft, kLogoTop), MakeColorRef(240, 240, 240));
  // Counts the logo's opaque pixels; more than 50 makes sure the pixel check above tested real
  // copying and not just an unchanged window.
  int nDrawn = 0;
  for (int32_t y = 0; y < logo->height(); ++y)
    for (int32_t x = 0; x < logo->width(); ++x) nDrawn += logo->GetPixel(x, y) != kLogoTransparent;
  EXPECT_GT(nDrawn, 50);
}

// A null bitmap and a null context are each accepted and draw nothing.
TEST(DrawBitmapTransparent, NullArgumentsDoNothing) {
  std::shared_ptr<RasterBitmap> target = PatternTarget(10, 10);
  std::shared_ptr<RasterBitmap> before = Copy(*target);
  std::unique_ptr<RasterDC> pdc = RasterDC::CreateForBitmap(target);
  DrawBitmapTransparent(pdc.get(), nullptr, 0, 0, kTransparent);
  DrawBitmapTransparent(nullptr, TestBitmap(), 0, 0, kTransparent);
  // Outside its single pixel the check expects the target unchanged; at 0,0 it expects it
  // unchanged too while that pixel equals the black passed as transparent.
  ExpectPainted(*before, *target, *RasterBitmap::CreateColor(1, 1), 0, 0, kColorBlack);
}

// BitBlt with colour conversion, one case per row.
struct BlitCase {
  // Raw values are the pixels as stored, so that monochrome bits and colour values can be set and
  // checked directly.
  const char* szName;
  bool bSrcMono;
  bool bDstMono;
  RasterOp rop;
  uint32_t ulSrcRaw;  // the source pixel as stored
  uint32_t ulDstRaw;  // the destination pixel as stored
  uint32_t ulWant;    // the destination pixel afterwards
};

const COLORREF kSrcBk = MakeColorRef(1, 2, 3);
const COLORREF kDstBk = MakeColorRef(10, 20, 30);
const COLORREF kDstText = MakeColorRef(40, 50, 60);

class BitBltCases : public testing::TestWithParam<BlitCase> {};

// Both bitmaps are 2×1; only pixel 1 is blitted, and pixel 0 of the destination is checked
// afterwards to catch writes outside the block.
TEST_P(BitBltCases, CombinesAsTheOperationSays) {
  const BlitCase& c = GetParam();
  auto make = [](bool bMono) {
    return bMono ? RasterBitmap::CreateMonochrome(2, 1) : RasterBitmap::CreateColor(2, 1);
  };
  std::shared_ptr<RasterBitmap> src = make(c.bSrcMono), dst = make(c.bDstMono);
  src->SetRawAt(1, 0, c.ulSrcRaw);
  dst->SetRawAt(1, 0, c.ulDstRaw);
  dst->SetRawAt(0, 0, c.ulDstRaw);
  std::unique_ptr<RasterDC> pdcSrc = RasterDC::CreateForBitmap(src);
  std::unique_ptr<RasterDC> pdcDst = RasterDC::CreateForBitmap(dst);
  // The three colours differ from each other, so each conversion shows which one it used.
  pdcSrc->SetBkColor(kSrcBk);
  pdcDst->SetBkColor(kDstBk);
  pdcDst->SetTextColor(kDstText);
  ASSERT_TRUE(pdcDst->BitBlt(1, 0, 1, 1, *pdcSrc, 1, 0, c.rop));
  EXPECT_EQ(dst->RawAt(1, 0), c.ulWant);
  EXPECT_EQ(dst->RawAt(0, 0), c.ulDstRaw);  // outside the block
}

// Worked values: NOTSRCCOPY of 0x123456 is 0xEDCBA9, its 24-bit complement; 0x0F0F0F AND 0x3C3C3C
// is 0x0C0C0C; 0x0F0F00 OR 0x3C003C is 0x3F0F3C. Colour to monochrome gives 1 only for the source
// background colour; monochrome to colour turns 1 into the destination background and 0 into its
// text colour, and ANDing that background with 0xFFFFFF leaves it as it is.
INSTANTIATE_TEST_SUITE_P(
    Raster, BitBltCases,
    testing::Values(BlitCase{"ColourCopy", false, false, SRCCOPY, 0x123456, 0xABCDEF, 0x123456},
                    BlitCase{"ColourNotCopy", false, false, NOTSRCCOPY, 0x123456, 0, 0xEDCBA9},
                    BlitCase{"ColourAnd", false, false, SRCAND, 0x0F0F0F, 0x3C3C3C, 0x0C0C0C},
                    BlitCase{"ColourPaint", false, false, SRCPAINT, 0x0F0F00, 0x3C003C, 0x3F0F3C},
                    BlitCase{"ColourToMonoBackgroundIsWhite", false, true, SRCCOPY, kSrcBk, 0, 1},
                    BlitCase{"ColourToMonoOtherIsBlack", false, true, SRCCOPY,
                             MakeColorRef(1, 2, 4), 1, 0},
                    BlitCase{"MonoToColourOneIsBackground", true, false, SRCCOPY, 1, 0, kDstBk},
                    BlitCase{"MonoToColourZeroIsText", true, false, SRCCOPY, 0, 0, kDstText},
                    BlitCase{"MonoAndKeepsUnderWhite", true, false, SRCAND, 1, 0xFFFFFF, kDstBk},
                    BlitCase{"MonoNotCopy", true, true, NOTSRCCOPY, 1, 1, 0},
                    BlitCase{"MonoNotCopyOfZero", true, true, NOTSRCCOPY, 0, 0, 1},
                    BlitCase{"MonoPaint", true, true, SRCPAINT, 0, 1, 1}),
    [](const testing::TestParamInfo<BlitCase>& info) { return info.param.szName; });

// Bitmaps need sides from 1 up to kMaxRasterSide, and a null bitmap gives no context.
TEST(RasterDC, RefusesBadInputAndClips) {
  EXPECT_EQ(RasterBitmap::CreateColor(0, 5), nullptr);
  EXPECT_EQ(RasterBitmap::CreateColor(5, -1), nullptr);
  EXPECT_EQ(RasterBitmap::CreateMonochrome(kMaxRasterSide + 1, 1), nullptr);
  EXPECT_EQ(RasterDC::CreateForBitmap(nullptr), nullptr);

  std::shared_ptr<RasterBitmap> a = PatternTarget(4, 4);
  std::shared_ptr<RasterBitmap> before = Copy(*a);
  std::unique_ptr<RasterDC> pdc = RasterDC::CreateForBitmap(a);
  // A negative width and a raster operation outside those handled both make BitBlt fail.
  EXPECT_FALSE(pdc->BitBlt(0, 0, -1, 1, *pdc, 0, 0, SRCCOPY));
  EXPECT_FALSE(pdc->BitBlt(0, 0, 1, 1, *pdc, 0, 0, static_cast<RasterOp>(0x00550009)));
  // Selecting null is refused, returns null and keeps the current bitmap.
  EXPECT_EQ(pdc->SelectBitmap(nullptr), nullptr);
  EXPECT_EQ(pdc->bitmap(), a);
  // An unsupported mapping mode is refused with 0 and the text mode stays.
  EXPECT_EQ(pdc->SetMapMode(8), 0);
  EXPECT_EQ(pdc->GetMapMode(), kMmText);
  // A null point array fails; in text mode the conversion succeeds and leaves the point as it was.
  EXPECT_FALSE(pdc->DPtoLP(nullptr, 1));
  RasterPoint pt{7, 9};
  EXPECT_TRUE(pdc->DPtoLP(&pt, 1));
  EXPECT_EQ(pt.x, 7);
  EXPECT_EQ(pt.y, 9);

  // A huge block far outside copies nothing and reads nothing outside.
  EXPECT_TRUE(pdc->BitBlt(INT32_MAX - 1, 0, INT32_MAX, INT32_MAX, *pdc, 0, 0, SRCCOPY));
  // This call and the one before use coordinates whose sums overflow 32 bits; both must clip to
  // nothing, succeed and leave every pixel as it was.
  EXPECT_TRUE(pdc->BitBlt(0, 0, INT32_MAX, INT32_MAX, *pdc, INT32_MIN, INT32_MIN, SRCCOPY));
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) ASSERT_EQ(a->GetPixel(x, y), before->GetPixel(x, y));

  // An overlapping copy within one bitmap reads the original pixels.
  EXPECT_TRUE(pdc->BitBlt(1, 0, 3, 1, *pdc, 0, 0, SRCCOPY));
  // Copying a row one place right within one bitmap must read the pixels as they were before the
  // copy; a plain left-to-right copy would repeat pixel 0 along the row.
  for (int32_t x = 1; x < 4; ++x) EXPECT_EQ(a->GetPixel(x, 0), before->GetPixel(x - 1, 0));

  // A new memory context: 1 x 1 monochrome, white background, black text.
  std::unique_ptr<RasterDC> pdcMem = RasterDC::CreateCompatible(pdc.get());
  // A new compatible context starts with a 1×1 monochrome bitmap, white background and black text.
  ASSERT_NE(pdcMem->bitmap(), nullptr);
  EXPECT_TRUE(pdcMem->bitmap()->isMonochrome());
  EXPECT_EQ(pdcMem->bitmap()->width(), 1);
  EXPECT_EQ(pdcMem->GetBkColor(), kColorWhite);
  EXPECT_EQ(pdcMem->GetTextColor(), kColorBlack);
  // A compatible bitmap follows the bitmap selected in the context: monochrome from the memory
  // context, colour from the pattern one.
  EXPECT_TRUE(pdcMem->CreateCompatibleBitmap(3, 3)->isMonochrome());
  EXPECT_FALSE(pdc->CreateCompatibleBitmap(3, 3)->isMonochrome());
}

}  // namespace
