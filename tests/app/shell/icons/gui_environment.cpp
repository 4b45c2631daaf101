// A QGuiApplication on the offscreen platform for the whole test program,
// with a private icon theme so that the icon chain is deterministic.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <memory>

#include "scoped_env.h"

namespace {

// The theme "corvane-test" has text-plain (a type's own icon) and
// image-x-generic (a generic icon name) only, and one application icon,
// corvane-testprog (all green).
void WriteTheme(const std::filesystem::path& root) {
  // Builds a minimal freedesktop icon theme under root: an index.theme with two fixed 32-pixel
  // directories, two red MIME icons and one green application icon. The ASSERTs only return from
  // this function on failure, so a theme that fails to save shows up as a failed setup, not as an
  // abort.
  std::filesystem::path theme = root / "corvane-test";
  std::filesystem::create_directories(theme / "32x32" / "mimetypes");
  std::filesystem::create_directories(theme / "32x32" / "apps");
  std::ofstream(theme / "index.theme") << "[Icon Theme]\n"
                                          "Name=corvane-test\n"
                                          "Comment=test theme\n"
                                          "Directories=32x32/mimetypes,32x32/apps\n"
                                          "\n"
                                          "[32x32/apps]\n"
                                          "Size=32\n"
                                          "Context=Applications\n"
                                          "Type=Fixed\n"
                                          "\n"
                                          "[32x32/mimetypes]\n"
                                          "Size=32\n"
                                          "Context=MimeTypes\n"
                                          "Type=Fixed\n";
  // One 32×32 image is reused: it is filled red and saved under both MIME names, then refilled
  // green for the application icon.
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::red);
  for (const char* szName : {"text-plain", "image-x-generic"}) {
    std::filesystem::path file = theme / "32x32" / "mimetypes" / (std::string(szName) + ".png");
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
  }
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(
      QString::fromStdString((theme / "32x32" / "apps" / "corvane-testprog.png").string()), "PNG"));
}

// Registered once for the whole program, so SetUp runs before the first test and TearDown after
// the last.
class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Qt reads the platform when QGuiApplication is constructed, so this must come first; the
    // offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    pThemes_ = std::make_unique<corvane_test::TempDir>();
    WriteTheme(pThemes_->path());
    // Static because QGuiApplication requires argc and argv to stay valid for its whole lifetime.
    static int argc = 1;
    static char szName[] = "test_app_stores_icons";
    static char* argv[] = {szName, nullptr};
    pApp_ = std::make_unique<QGuiApplication>(argc, argv);
    // Only the temporary directory is searched and the fallback paths are emptied, so no system
    // theme can supply an icon and the lookups stay the same on every machine.
    QIcon::setThemeSearchPaths({QString::fromStdString(pThemes_->str())});
    QIcon::setFallbackSearchPaths({});
    QIcon::setFallbackThemeName(QStringLiteral("corvane-test"));
    QIcon::setThemeName(QStringLiteral("corvane-test"));
  }
  // The application goes before the directory its theme lives in.
  void TearDown() override {
    pApp_.reset();
    pThemes_.reset();
  }

 private:
  std::unique_ptr<corvane_test::TempDir> pThemes_;
  std::unique_ptr<QGuiApplication> pApp_;
};

// Google Test takes ownership of the environment; keeping the result in a namespace-scope constant
// makes the registration happen during static initialisation, before main runs the tests.
const auto* const g_pEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment());

}  // namespace
