// File icons by name, the tray record and the toolbar's artwork.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "app/shell/artwork.h"
#include "app/shell/useshgetfileinfo.h"
#include "fake_tray_host.h"
#include "scoped_env.h"

using namespace corvane::vantrel;

namespace {

// Each call uses a fresh CUseShGetFileInfo; the indices can still be compared across calls because
// the image lists are shared by the whole process (see ListsAreProcessWideAndSized).
int32_t IndexOf(const char* szPath, bool bSmall = false) {
  CUseShGetFileInfo shell;
  return shell.GetFileIconIndex(szPath, bSmall);
}

// Only the extension decides: drive letters, either separator, mixed separators and folders that
// do not exist all give the same index as a bare name.
TEST(FileIconIndex, SameExtensionGivesSameIndexWhereverThePathPoints) {
  const int32_t nText = IndexOf("/no/such/folder/notes.txt");
  EXPECT_NE(nText, kGenericFileIconIndex);
  for (const char* szPath : {"C:\\Docs\\plan.txt", "D:\\Missing\\Folder\\a.txt", "plan.txt",
                             "/tmp/x/y/z.txt", "C:/mixed\\seps/readme.txt"}) {
    SCOPED_TRACE(szPath);
    EXPECT_EQ(IndexOf(szPath), nText);
    EXPECT_EQ(IndexOf(szPath, true), nText);  // small and large share indices
  }
  CUseShGetFileInfo shell;
  // The index leads back to its MIME type, so the .txt lookup really went through the MIME
  // database.
  EXPECT_EQ(shell.GetSystemImageList(false)->MimeTypeName(nText), QStringLiteral("text/plain"));
}

TEST(FileIconIndex, DifferentKindsGetDifferentStableIndices) {
  // Each of these three extensions gets an index of its own, and a second path with the same
  // extension gets the same index again.
  const int32_t nExe = IndexOf("C:\\Apps\\calc.exe");
  const int32_t nPng = IndexOf("C:\\Pictures\\photo.png");
  const int32_t nText = IndexOf("C:\\Docs\\plan.txt");
  EXPECT_NE(nExe, kGenericFileIconIndex);
  EXPECT_NE(nPng, kGenericFileIconIndex);
  EXPECT_NE(nExe, nPng);
  EXPECT_NE(nExe, nText);
  EXPECT_NE(nPng, nText);
  EXPECT_EQ(IndexOf("D:\\Tools\\runme.exe"), nExe);
  EXPECT_EQ(IndexOf("/home/u/other.png"), nPng);
  CUseShGetFileInfo shell;
  // Every index handed out is inside the list; std::max over the initializer list picks the
  // largest of the three.
  EXPECT_GT(shell.GetSystemImageList(false)->Count(), std::max({nExe, nPng, nText}));
}

// Unknown extensions, names with no extension, an empty string and paths ending in a separator all
// fall back to the generic index.
TEST(FileIconIndex, UnknownOrMissingNamesGiveTheGenericIndex) {
  for (const char* szPath : {"C:\\Docs\\file.zzqqxy", "C:\\Docs\\noextension", "", "C:\\Docs\\",
                             "/usr/", "C:\\Docs\\archive.zzqqxy"}) {
    SCOPED_TRACE(szPath);
    EXPECT_EQ(IndexOf(szPath), kGenericFileIconIndex);
  }
  // A null path is accepted and treated like an unknown name.
  EXPECT_EQ(IndexOf(nullptr), kGenericFileIconIndex);
}

// Only the extension counts: names the MIME database knows by a whole-name
// pattern (Makefile, README*, core) are not looked up, nor are program files.
TEST(FileIconIndex, NamesWithoutAnExtensionGiveTheGenericIndex) {
  // A leading dot (.profile) and a trailing dot (name.) both count as no extension, and a dot in a
  // folder name (a.b) does not make one for the file.
  for (const char* szPath : {"/src/Makefile", "C:\\Docs\\README", "/var/core", "/usr/bin/tool1",
                             "/home/u/.profile", "/home/u/name.", "C:\\Docs\\a.b\\noext"}) {
    SCOPED_TRACE(szPath);
    EXPECT_EQ(IndexOf(szPath), kGenericFileIconIndex);
  }
  // The same folders with an extension on the name are looked up.
  EXPECT_NE(IndexOf("/src/Makefile.txt"), kGenericFileIconIndex);
  EXPECT_NE(IndexOf("/home/u/.profile.txt"), kGenericFileIconIndex);
}

// The file holds a PNG signature yet is named .txt, and a directory is named .png; in both cases
// the lookup follows the name alone.
TEST(FileIconIndex, ChoosesByNameAloneNeverByContents) {
  corvane_test::TempDir dir;
  // A file named .txt holding PNG bytes, and a folder named like a picture.
  std::ofstream(dir.path() / "real.txt") << "\x89PNG\r\n\x1a\n";
  std::filesystem::create_directory(dir.path() / "folder.png");
  // Compared against bare names with the same extension, which the earlier tests show depend on
  // the extension only.
  EXPECT_EQ(IndexOf((dir.path() / "real.txt").c_str()), IndexOf("C:\\x.txt"));
  EXPECT_EQ(IndexOf((dir.path() / "folder.png").c_str()), IndexOf("C:\\x.png"));
}

// Two separate instances hand out the same two lists, large at 32 pixels and small at 16, and both
// lists have the same number of entries, so one index is valid in both.
TEST(SystemImageList, ListsAreProcessWideAndSized) {
  CUseShGetFileInfo a, b;
  SystemImageList* pLarge = a.GetSystemImageList(false);
  SystemImageList* pSmall = a.GetSystemImageList(true);
  ASSERT_NE(pLarge, nullptr);
  ASSERT_NE(pSmall, nullptr);
  EXPECT_NE(pLarge, pSmall);
  EXPECT_EQ(b.GetSystemImageList(false), pLarge);
  EXPECT_EQ(b.GetSystemImageList(true), pSmall);
  EXPECT_EQ(pLarge->iconSize(), 32);
  EXPECT_EQ(pSmall->iconSize(), 16);
  EXPECT_GE(pLarge->Count(), 1);
  EXPECT_EQ(pLarge->Count(), pSmall->Count());
}

// The test theme has "text-plain" and "image-x-generic" only.
TEST(SystemImageList, IconChainTypeIconThenGenericIconThenOurOwn) {
  // The test theme decides each step of the chain: .txt has its own type icon, .png only the
  // generic image icon, and .pdf neither.
  CUseShGetFileInfo shell;
  SystemImageList* pList = shell.GetSystemImageList(false);
  const int32_t nText = shell.GetFileIconIndex("C:\\a.txt", false);
  const int32_t nPng = shell.GetFileIconIndex("C:\\a.png", false);
  const int32_t nPdf = shell.GetFileIconIndex("C:\\a.pdf", false);
  // text/plain finds text-plain, and image/png falls back to the generic name image-x-generic.
  EXPECT_EQ(pList->IconName(nText), QStringLiteral("text-plain"));
  EXPECT_EQ(pList->IconName(nPng), QStringLiteral("image-x-generic"));
  // Nothing in the theme matches PDF, so no theme name is recorded and the list's own artwork is
  // used.
  EXPECT_EQ(pList->IconName(nPdf), QString());
  EXPECT_EQ(pList->IconName(kGenericFileIconIndex), QString());
  // Out-of-range indices, negative or very large, give an empty name rather than failing.
  EXPECT_EQ(pList->IconName(-1), QString());
  EXPECT_EQ(pList->IconName(1 << 30), QString());
  // Every index, including the out-of-range ones, still yields a usable icon.
  for (int32_t nIndex : {nText, nPng, nPdf, kGenericFileIconIndex, -1, 1 << 30}) {
    SCOPED_TRACE(nIndex);
    EXPECT_FALSE(pList->Icon(nIndex).isNull());
  }
  // Our generic icon really is ours: its 32-pixel image is our artwork.
  const auto kFormat = QImage::Format_ARGB32_Premultiplied;
  // Both sides are converted to one premultiplied format because QImage equality also compares
  // formats.
  QImage ours = GenericFileIconImage().convertToFormat(kFormat);
  QImage shown = pList->Icon(nPdf).pixmap(32, 32).toImage().convertToFormat(kFormat);
  EXPECT_EQ(shown, ours);
  // A theme icon is the theme's (all red in the test theme).
  QImage text = pList->Icon(nText).pixmap(32, 32).toImage().convertToFormat(kFormat);
  // The centre pixel comes from the red file that WriteTheme saved, not from the list's own
  // artwork.
  EXPECT_EQ(text.pixelColor(16, 16), QColor(Qt::red));
}

// Installs the fake host and restores the previous one at the end, so later tests see the host
// they had before.
TEST(TrayIcon, AddTwiceLeavesOneIconDeleteRemovesIt) {
  FakeTrayHost tray;
  TrayHost* pOld = SetTrayHost(&tray);
  const WindowHandle hWnd = 0x4711;

  // A second add for the same window and id is refused, and only one icon is left.
  EXPECT_EQ(NotifyTrayIcon(kNimAdd, kToolbarIconId, hWnd), 1);
  EXPECT_EQ(NotifyTrayIcon(kNimAdd, kToolbarIconId, hWnd), 0);
  EXPECT_EQ(tray.IconCount(), 1u);

  // The stored record carries the window and id given to NotifyTrayIcon, the tooltip and a
  // non-null icon loaded for the id.
  NotifyIconData nid;
  ASSERT_TRUE(tray.Find(hWnd, 138, &nid));
  EXPECT_EQ(nid.cbSize, 488u);
  EXPECT_EQ(nid.hWnd, hWnd);
  EXPECT_EQ(nid.uID, 138u);
  EXPECT_EQ(nid.uFlags, 7u);
  EXPECT_EQ(nid.uCallbackMessage, 1026u);
  EXPECT_STREQ(nid.szTip, "Lumora Toolbar");
  EXPECT_FALSE(nid.hIcon.isNull());

  // Deleting removes the icon, and a second delete is refused.
  EXPECT_EQ(NotifyTrayIcon(kNimDelete, kToolbarIconId, hWnd), 1);
  EXPECT_EQ(tray.IconCount(), 0u);
  EXPECT_FALSE(tray.Find(hWnd, 138, nullptr));
  EXPECT_EQ(NotifyTrayIcon(kNimDelete, kToolbarIconId, hWnd), 0);
  // The host recorded one message for each of the four calls, the refused ones included, in the
  // order they were made.
  EXPECT_EQ(tray.Messages(), (std::vector<uint32_t>{0, 0, 2, 2}));

  // SetTrayHost returns the host it replaces, here the fake put in at the start.
  EXPECT_EQ(SetTrayHost(pOld), &tray);
}

// Icons are keyed by window and id together: id 138 on windows 1 and 2 and id 139 on window 1 make
// three entries.
TEST(TrayIcon, IconsAreKeptPerWindowAndIdAndNeedAHost) {
  FakeTrayHost tray;
  TrayHost* pOld = SetTrayHost(&tray);
  // Modifying an icon that has not been added fails.
  EXPECT_EQ(NotifyTrayIcon(kNimModify, 138, 1), 0);  // not shown yet
  EXPECT_EQ(NotifyTrayIcon(kNimAdd, 138, 1), 1);
  EXPECT_EQ(NotifyTrayIcon(kNimAdd, 138, 2), 1);
  EXPECT_EQ(NotifyTrayIcon(kNimAdd, 139, 1), 1);
  EXPECT_EQ(tray.IconCount(), 3u);
  NotifyIconData nid;
  // An id with no icon resource is still added, with a null icon.
  ASSERT_TRUE(tray.Find(1, 139, &nid));
  EXPECT_TRUE(nid.hIcon.isNull());  // no icon resource 139
  EXPECT_EQ(NotifyTrayIcon(kNimModify, 138, 1), 1);
  // A message that is neither add, modify nor delete is refused and changes nothing.
  EXPECT_EQ(NotifyTrayIcon(99, 138, 1), 0);
  EXPECT_EQ(tray.IconCount(), 3u);
  // With no host installed every call fails and the fake keeps its three icons.
  SetTrayHost(nullptr);
  EXPECT_EQ(NotifyTrayIcon(kNimAdd, 140, 1), 0);
  EXPECT_EQ(tray.IconCount(), 3u);
  SetTrayHost(pOld);
}

// Resources are found by number or by name; unknown ones and a null name give null icons rather
// than failing.
TEST(Artwork, ResourcesByNumberAndName) {
  EXPECT_FALSE(LoadIconResource(138).isNull());
  EXPECT_FALSE(LoadIconResource("IDR_CRVTITLE").isNull());
  EXPECT_TRUE(LoadIconResource(137).isNull());
  EXPECT_TRUE(LoadIconResource("IDR_OTHER").isNull());
  EXPECT_TRUE(LoadIconResource(static_cast<const char*>(nullptr)).isNull());
  EXPECT_EQ(LoadIconImage(138).size(), QSize(32, 32));
  EXPECT_EQ(LoadIconImage("IDR_CRVTITLE").size(), QSize(32, 32));
  EXPECT_NE(LoadIconImage(138), LoadIconImage("IDR_CRVTITLE"));
  EXPECT_EQ(LoadIconResource(138).pixmap(16, 16).size(), QSize(16, 16));

  // The hot spot is written through the pointer; it starts at -1,-1 so the check sees that it was
  // set. A null pointer is accepted.
  QPoint hot(-1, -1);
  EXPECT_FALSE(LoadCursorResource(173, &hot).isNull());
  EXPECT_EQ(hot, QPoint(1, 1));
  EXPECT_TRUE(LoadCursorResource(174, nullptr).isNull());

  // A missing bitmap gives both a null image and a null RasterBitmap.
  QImage logo = LoadBitmapImage(144);
  ASSERT_FALSE(logo.isNull());
  EXPECT_TRUE(LoadBitmapImage(145).isNull());
  EXPECT_EQ(LoadBitmapResource(145), nullptr);
  // The logo stands on the transparent colour.
  std::shared_ptr<RasterBitmap> bitmap = LoadBitmapResource(144);
  // The RasterBitmap of the logo has the image's size, has the transparent colour at 0,0, and
  // converts back to the same pixels as the image in RGB32.
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->width(), logo.width());
  EXPECT_EQ(bitmap->height(), logo.height());
  EXPECT_EQ(bitmap->GetPixel(0, 0), kLogoTransparent);
  EXPECT_EQ(ImageFromRasterBitmap(*bitmap), logo.convertToFormat(QImage::Format_RGB32));
}

// Each case pairs a drawing file under resources with the image the code hands out; 16-pixel
// images are taken from the icons' pixmaps.
TEST(Artwork, EmbeddedPixelsAreThoseOfTheDrawings) {
  // The pixels compiled in are exactly those of the PNG drawings beside
  // make_artwork.sh (regenerated together). The 16-pixel images are seen
  // through their icons' pixmaps, which hold premultiplied pixels: all are
  // compared premultiplied.
  const auto kFormat = QImage::Format_ARGB32_Premultiplied;
  struct Case {
    const char* szFile;
    QImage image;
  } cases[] = {
      {"icon138_32.png", LoadIconImage(138)},
      {"icon138_16.png", LoadIconResource(138).pixmap(16, 16).toImage()},
      {"crvtitle_32.png", LoadIconImage("IDR_CRVTITLE")},
      {"crvtitle_16.png", LoadIconResource("IDR_CRVTITLE").pixmap(16, 16).toImage()},
      {"generic_file_32.png", GenericFileIconImage()},
      {"generic_file_16.png", GenericFileIcon().pixmap(16, 16).toImage()},
      {"cursor173.png", LoadCursorResource(173, nullptr)},
      {"logo144.png", LoadBitmapImage(144)},
  };
  // SCOPED_TRACE names the file in any failure of this iteration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szFile);
    QImage drawing(QString::fromUtf8(CORVANE_SOURCE_DIR "/app/shell/resources/") +
                   QString::fromUtf8(c.szFile));
    ASSERT_FALSE(drawing.isNull());
    // An ASSERT on a null drawing ends the whole test, so a missing file is not counted as a pixel
    // mismatch.
    EXPECT_EQ(c.image.convertToFormat(kFormat), drawing.convertToFormat(kFormat));
  }
}

// Equal constBits pointers show that repeated calls share one pixel buffer.
TEST(Artwork, EachImageIsMadeOnceAndShared) {
  // Every call hands out the same pixels (nothing is decoded or copied
  // again), and changing a copy leaves the artwork as it was.
  EXPECT_EQ(LoadBitmapImage(144).constBits(), LoadBitmapImage(144).constBits());
  EXPECT_EQ(LoadIconImage(138).constBits(), LoadIconImage(138).constBits());
  EXPECT_EQ(GenericFileIconImage().constBits(), GenericFileIconImage().constBits());
  // QImage copies share their pixels until one is written; setPixel makes the copy detach, so the
  // shared artwork keeps its pixel at 0,0.
  QImage copy = LoadBitmapImage(144);
  const QRgb rgbBefore = LoadBitmapImage(144).pixel(0, 0);
  copy.setPixel(0, 0, qRgb(1, 2, 3));
  EXPECT_EQ(LoadBitmapImage(144).pixel(0, 0), rgbBefore);
  EXPECT_NE(copy.pixel(0, 0), rgbBefore);
}

}  // namespace
