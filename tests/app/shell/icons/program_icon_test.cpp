// Program icons from desktop entries, the executable icon, and whether
// programs and documents are there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColor>
#include <QImage>

#include <fstream>
#include <string>

#include "app/shell/useshgetfileinfo.h"
#include "scoped_env.h"

using namespace corvane::vantrel;

namespace {

using corvane_test::ScopedSetEnv;
using corvane_test::TempDir;

// A private world: a bin folder on PATH, a data home and one data dir, each
// with an applications folder.
class ProgramIconTest : public ::testing::Test {
 protected:
  // XDG_DATA_DIRS puts a folder that is never created ahead of data_, so every lookup below also
  // has to pass over a data dir that does not exist. PATH holds only bin_, so a bare program name
  // can resolve only to the scripts that Program writes.
  ProgramIconTest()
      : bin_(dir_.str() + "/bin"),
        home_(dir_.str() + "/home"),
        data_(dir_.str() + "/data"),
        envPath_("PATH", bin_),
        envHome_("XDG_DATA_HOME", home_),
        envDirs_("XDG_DATA_DIRS", dir_.str() + "/none:" + data_) {
    for (const std::string& s : {bin_, home_ + "/applications", data_ + "/applications"})
      std::filesystem::create_directories(s);
  }
  // Writes a one-line shell script into bin_ and returns its full path. The mode decides its kind:
  // the later tests expect 0755 to be taken as a program and 0644 as a document.
  std::string Program(const std::string& strName, bool bExecutable = true) {
    std::string strPath = bin_ + "/" + strName;
    // The temporary stream is closed at the end of this statement, so the file exists with its
    // content before chmod runs.
    std::ofstream(strPath) << "#!/bin/sh\n";
    chmod(strPath.c_str(), bExecutable ? 0755 : 0644);
    return strPath;
  }
  // The name is used as given, with no .desktop added, so a test can also place a file with
  // another extension.
  void Entry(const std::string& strDir, const std::string& strName, const std::string& strBody) {
    std::ofstream(strDir + "/applications/" + strName) << strBody;
  }
  // Maps a command line to an index in the system image list, then reads the icon name stored
  // under that index; each call uses its own CUseShGetFileInfo.
  QString IconNameOf(const std::string& strCommandLine) {
    CUseShGetFileInfo shell;
    return shell.GetSystemImageList(false)->IconName(
        shell.GetProgramIconIndex(strCommandLine.c_str(), false));
  }

  // Declared first because members are initialized in declaration order: the constructor builds
  // bin_, home_ and data_ from dir_, and the ScopedSetEnv members read those strings, so they must
  // come after them.
  TempDir dir_;
  std::string bin_;
  std::string home_;
  std::string data_;
  ScopedSetEnv envPath_;
  ScopedSetEnv envHome_;
  ScopedSetEnv envDirs_;
};

// The first entry must be found through the program named in Exec, whether the command line gives
// a full path, a bare name, arguments or quotes. The second is found through TryExec, or through
// Exec's quoted program, which is neither on PATH nor on disk.
TEST_F(ProgramIconTest, DesktopEntryIconByExecProgramOrTryExec) {
  std::string strProg = Program("corvane-testprog");
  std::string strOther = Program("other-tool");
  // The %U field code after the program must not stop the match; Icon here is a name, not a file.
  Entry(data_, "testprog.desktop",
        "[Desktop Entry]\nType=Application\nName=Test\nExec=corvane-testprog %U\n"
        "Icon=corvane-testprog\n");
  // A solid blue 32x32 PNG, so the icon taken from this file can be told from the theme icon by
  // one pixel.
  QImage blue(32, 32, QImage::Format_ARGB32);
  blue.fill(Qt::blue);
  const std::string strPng = dir_.str() + "/other.png";
  ASSERT_TRUE(blue.save(QString::fromStdString(strPng), "PNG"));
  Entry(data_, "other.desktop",
        "[Desktop Entry]\nType=Application\nName=Other\nTryExec=" + strOther +
            "\nExec=\"/elsewhere/wrapper\" --run\nIcon=" + strPng + "\n");

  struct Case {
    std::string strCommandLine;
    QString strIcon;
  } cases[] = {
      {strProg, QStringLiteral("corvane-testprog")},                     // full path, entry by name
      {"corvane-testprog", QStringLiteral("corvane-testprog")},          // bare name
      {"corvane-testprog --new x", QStringLiteral("corvane-testprog")},  // with arguments
      {"\"" + strProg + "\" -a", QStringLiteral("corvane-testprog")},    // quoted
      {strOther, QString::fromStdString(strPng)},                        // by TryExec, icon a file
      {"/elsewhere/wrapper", QString::fromStdString(strPng)},            // by Exec's program
  };
  CUseShGetFileInfo shell;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strCommandLine);
    EXPECT_EQ(IconNameOf(c.strCommandLine), c.strIcon);
  }
  // The icons are the theme's (green) and the file's (blue).
  SystemImageList* pList = shell.GetSystemImageList(false);
  const auto kFormat = QImage::Format_ARGB32;
  // The pixmap is converted to ARGB32 so that pixelColor reads exact colour values at the centre
  // pixel (16, 16), whatever format the pixmap came in.
  QImage theme = pList->Icon(shell.GetProgramIconIndex(strProg.c_str(), false))
                     .pixmap(32, 32)
                     .toImage()
                     .convertToFormat(kFormat);
  EXPECT_EQ(theme.pixelColor(16, 16), QColor(Qt::green));
  QImage file = pList->Icon(shell.GetProgramIconIndex(strOther.c_str(), false))
                    .pixmap(32, 32)
                    .toImage()
                    .convertToFormat(kFormat);
  EXPECT_EQ(file.pixelColor(16, 16), QColor(Qt::blue));
  // The same icon keeps its index.
  EXPECT_EQ(shell.GetProgramIconIndex(strProg.c_str(), false),
            shell.GetProgramIconIndex("corvane-testprog", true));
}

// FindDesktopEntryIcon lets a user entry take precedence, but it passes over a user entry that is
// Hidden, has no Icon, matches only in another group, or is not a .desktop file. So the first
// lookup falls through to the system entry, and only e.desktop wins later.
TEST_F(ProgramIconTest, UserEntriesFirstHiddenAndIconlessSkippedOtherGroupsIgnored) {
  std::string strProg = Program("corvane-testprog");
  Entry(data_, "a.desktop",
        "[Desktop Entry]\nExec=corvane-testprog\nIcon=/data/icon-of-the-system.png\n");
  // Same file name as the system entry; the expectation below shows that this hidden user
  // a.desktop does not stop the system a.desktop from being used.
  Entry(home_, "a.desktop", "[Desktop Entry]\nExec=corvane-testprog\nHidden=true\nIcon=hidden\n");
  Entry(home_, "b.desktop", "[Desktop Entry]\nExec=corvane-testprog\n");
  // The matching Exec sits in a [Desktop Action New] group, which does not count; this file's
  // [Desktop Entry] group names another program.
  Entry(home_, "c.desktop",
        "[Desktop Action New]\nExec=corvane-testprog\nIcon=action\n"
        "[Desktop Entry]\nExec=unrelated\nIcon=unrelated\n");
  Entry(home_, "d.txt", "[Desktop Entry]\nExec=corvane-testprog\nIcon=not-an-entry\n");
  EXPECT_EQ(FindDesktopEntryIcon("corvane-testprog"), "/data/icon-of-the-system.png");
  // Exec gives the full path plus %f, yet both the bare name and the full path find it.
  Entry(home_, "e.desktop", "[Desktop Entry]\nExec=" + strProg + " %f\nIcon=user-icon\n");
  EXPECT_EQ(FindDesktopEntryIcon("corvane-testprog"), "user-icon");
  EXPECT_EQ(FindDesktopEntryIcon(strProg), "user-icon");
  // Two different full paths never match.
  EXPECT_EQ(FindDesktopEntryIcon("/opt/corvane-testprog"), "/data/icon-of-the-system.png");
  EXPECT_EQ(FindDesktopEntryIcon(""), "");
  EXPECT_EQ(FindDesktopEntryIcon("nothing-has-this"), "");
}

// A program given directly or found through PATH, with or without arguments, gets the executable
// MIME type. A file without the execute bit, or a missing path, gets the same index as any file of
// its extension, and nullptr gets the generic file index.
TEST_F(ProgramIconTest, ExecutablesGetTheExecutableIconDocumentsTheirType) {
  std::string strTool = Program("plain-tool");
  std::string strScript = Program("notes.txt", false);  // not executable: a document
  CUseShGetFileInfo shell;
  SystemImageList* pList = shell.GetSystemImageList(false);
  for (const std::string& s : {strTool, std::string("plain-tool -x")}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(pList->MimeTypeName(shell.GetProgramIconIndex(s.c_str(), false)),
              QStringLiteral("application/x-executable"));
  }
  // elsewhere.txt does not exist, so the index follows the .txt extension alone.
  EXPECT_EQ(shell.GetProgramIconIndex(strScript.c_str(), false),
            shell.GetFileIconIndex("elsewhere.txt", false));
  EXPECT_EQ(shell.GetProgramIconIndex("/gone/report.pdf", false),
            shell.GetFileIconIndex("x.pdf", false));
  EXPECT_EQ(shell.GetProgramIconIndex(nullptr, false), kGenericFileIconIndex);
}

// With bCommandLine true, ItemExists checks the program of a command line, through quotes or PATH,
// and also accepts a whole existing path that contains blanks. With false it checks a document
// path, quoted or not, or a folder or a file URL. The https URL counts as there; empty and blank
// input count as gone.
TEST_F(ProgramIconTest, ItemsThereOrGone) {
  std::string strTool = Program("plain-tool");
  std::string strDoc = Program("notes.txt", false);
  std::filesystem::create_directories(dir_.str() + "/my folder");
  // A file name with a blank, so splitting this command line at the first blank would name a
  // missing program; the case below expects the whole string to be found.
  std::ofstream(dir_.str() + "/my folder/a b.txt") << "x";
  struct Case {
    std::string strItem;
    bool bCommandLine;
    bool bThere;
  } cases[] = {
      {strTool, true, true},
      {"plain-tool --help", true, true},
      {"\"" + strTool + "\" a", true, true},
      {"gone-tool", true, false},
      {"/gone/tool -x", true, false},
      {"C:\\Tools\\calc.exe", true, false},
      {dir_.str() + "/my folder/a b.txt", true, true},  // a path with blanks, whole
      {strDoc, false, true},
      {"\"" + strDoc + "\"", false, true},
      {dir_.str() + "/my folder", false, true},
      {dir_.str() + "/gone.txt", false, false},
      {"https://solutions.example/a b", false, true},
      {"file:///gone/x.txt", false, false},
      {"", false, false},
      {"  ", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strItem);
    EXPECT_EQ(ItemExists(c.strItem, c.bCommandLine), c.bThere);
  }
}

}  // namespace
