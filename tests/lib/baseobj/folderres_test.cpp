// FolderContainer: files below registered roots, names that must not leave
// the root, staleness, damaged files.
#include <palladin/baseobj/folderres.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <palladin/baseobj/cpval.h>

#include "resources_fixture.h"

using namespace palladin;
namespace fs = std::filesystem;

namespace {

using FolderContainerTest = ResourceTest;

TEST_F(FolderContainerTest, ResourcesAreFilesBelowTheRoot) {
  // The drive colon is dropped and both separator kinds become folders, so "c:\dir\name" is the
  // file c/dir/name; the volume tag matches regardless of case.
  EXPECT_TRUE(Put("[volume@work]c:\\dir\\name", "bytes one"));
  EXPECT_TRUE(Put("[VOLUME@work]c:\\dir/sub\\n2", "bytes two"));
  EXPECT_EQ(FilesBelow(Work()), (std::vector<std::string>{"c/dir/name", "c/dir/sub/n2"}));
  EXPECT_EQ(Get("[volume@work]c:\\dir\\name"), "bytes one");
  EXPECT_EQ(Get("[volume@work]c:\\dir\\sub\\n2"), "bytes two");

  // The caller holds its own reference; WriteResource returns the same pointer, and the
  // ReadResource result is a separate reference released on its own.
  auto* pvr = new ValueResource();
  pvr->AddRef();
  FillTree(pvr->GetValue());
  pvr->SetResourceName("tree");
  EXPECT_EQ(Rm()->WriteResource("[volume@work]v", pvr), pvr);
  DataResource* p = Rm()->ReadResource("[volume@work]v", 0);
  ASSERT_NE(p, nullptr) << Error();
  auto* pvrRead = dynamic_cast<ValueResource*>(p);
  ASSERT_NE(pvrRead, nullptr);
  EXPECT_STREQ(pvrRead->GetValue()->GetAsString()._get_szBuffer(),
               pvr->GetValue()->GetAsString()._get_szBuffer());
  EXPECT_STREQ(pvrRead->GetResourceName()._get_szBuffer(), "tree");
  p->Release();
  pvr->Release();
}

TEST_F(FolderContainerTest, TheDefaultHeadUsesTheDosRootUnderXdgDataHome) {
  // A spec with no volume tag uses the "dos" root, which by default is palladin/resources under
  // XDG_DATA_HOME.
  EXPECT_TRUE(Put("c:\\docs\\a", "default"));
  EXPECT_TRUE(fs::exists(env.dataHome() / "palladin/resources/c/docs/a"));
  EXPECT_EQ(Get("[volume@dos]c:\\docs\\a"), "default");
  // A registered "dos" root replaces the default.
  FolderContainer::RegisterFolderRoot("dos", Work().c_str());
  ResourceManager::DestroyInstance();
  ValueResource::Register();
  ByteResource::Register();
  FolderContainer::Register();
  EXPECT_EQ(Get("c:\\docs\\a"), "<null>");
  EXPECT_TRUE(Put("c:\\docs\\a", "registered"));
  EXPECT_TRUE(fs::exists(fs::path(Work()) / "c/docs/a"));
}

TEST_F(FolderContainerTest, NamesNeverReachOutsideTheRoot) {
  const std::string strOutside = (env.root() / "outside").string();
  fs::create_directories(strOutside);
  corvane_test::WriteFile(strOutside + "/secret", "secret");
  // "link" points to a folder outside the root and "filelink" to a file outside it.
  fs::create_directory_symlink(strOutside, fs::path(Work()) / "link");
  fs::create_symlink(strOutside + "/secret", fs::path(Work()) / "filelink");
  const struct {
    const char* szSpec;
    const char* szError;  // start of the error text
  } rg[] = {
      {"[volume@work]c:\\..\\secret", "Invalid resource name: "},
      {"[volume@work]..\\outside\\secret", "Invalid resource name: "},
      {"[volume@work]c:\\a/../../../outside/secret", "Invalid resource name: "},
      {"[volume@work]./secret", "Invalid resource name: "},
      {"[volume@work]c:\\a//b", "Invalid resource name: "},
      {"[volume@work]link\\secret", "Resource not found: "},
      {"[volume@nosuch]x", "Unknown folder root: nosuch"},
  };
  for (const auto& c : rg) {
    SCOPED_TRACE(c.szSpec);
    EXPECT_EQ(Get(c.szSpec), "<null>");
    EXPECT_EQ(Error().rfind(c.szError, 0), 0u) << Error();
    // Each name that cannot be read cannot be written either.
    EXPECT_FALSE(Put(c.szSpec, "written"));
  }
  // A link to a file is not read through; a save replaces the link itself.
  EXPECT_EQ(Get("[volume@work]filelink"), "<null>");
  EXPECT_TRUE(Put("[volume@work]filelink", "own"));
  // The save replaced the link with a regular file, and the file outside kept its text and gained
  // no neighbour.
  EXPECT_FALSE(fs::is_symlink(fs::path(Work()) / "filelink"));
  EXPECT_EQ(Get("[volume@work]filelink"), "own");
  EXPECT_EQ(corvane_test::ReadFile(strOutside + "/secret"), "secret");
  EXPECT_EQ(FilesBelow(strOutside), std::vector<std::string>{"secret"});
}

TEST_F(FolderContainerTest, ChangedFilesAreStale) {
  ASSERT_TRUE(Put("[volume@work]a", "first"));
  ASSERT_TRUE(Put("[volume@work]b", "second"));
  DataResource* p = Rm()->ReadResource("[volume@work]a", 1);
  ASSERT_NE(p, nullptr);
  // Another writer replaces the file.
  fs::rename(fs::path(Work()) / "b", fs::path(Work()) / "a");
  DataResource* p2 = Rm()->ReadResource("[volume@work]a", 1);
  ASSERT_NE(p2, nullptr);
  EXPECT_NE(p2, p);
  EXPECT_EQ(Text(p2), "second");
  EXPECT_EQ(Text(p), "first");  // the holder's copy stays as it was
  p2->Release();
  p->Release();
  // Within the check interval the cached copy is answered without a look.
  Container::_set_ulStaleCheckMillis(3600 * 1000);
  ASSERT_TRUE(Put("[volume@work]c", "third"));
  EXPECT_EQ(Get("[volume@work]a", 1), "second");
  fs::rename(fs::path(Work()) / "c", fs::path(Work()) / "a");
  EXPECT_EQ(Get("[volume@work]a", 1), "second");
  EXPECT_EQ(Get("[volume@work]a", 0), "second");
  // A write through the container is seen at once.
  ASSERT_TRUE(Put("[volume@work]a", "fourth"));
  EXPECT_EQ(Get("[volume@work]a", 1), "fourth");
}

TEST_F(FolderContainerTest, DamagedFilesAreRefused) {
  ASSERT_TRUE(Put("[volume@work]good", "contents"));
  // The good file's bytes are its attribute record followed by the data, which the damaged cases
  // cut or edit.
  const std::string strGood = corvane_test::ReadFile(fs::path(Work()) / "good");
  const struct {
    std::string strBytes;
    const char* szError;
  } rg[] = {
      {"", "Bad resource attributes in good"},
      {"garbage", "Bad resource attributes in good"},
      {strGood.substr(0, 10), "Bad resource attributes in good"},
      // Version 0.
      {std::string("\0\0", 2) + strGood.substr(2), "Bad resource attributes in good"},
  };
  for (const auto& c : rg) {
    // Each case overwrites the same file, so every error must name it.
    corvane_test::WriteFile(fs::path(Work()) / "good", c.strBytes);
    EXPECT_EQ(Get("[volume@work]good"), "<null>");
    EXPECT_EQ(Error().rfind(c.szError, 0), 0u) << Error();
  }
  // A folder where a file is expected.
  fs::create_directories(fs::path(Work()) / "dir");
  EXPECT_EQ(Get("[volume@work]dir"), "<null>");
  // A folder where a file is expected is refused as not a regular file.
  EXPECT_NE(Error().find("not a regular file"), std::string::npos) << Error();
  // A type nobody registered is named.
  auto* pvr = new ValueResource();
  pvr->AddRef();
  pvr->SetResourceType("Mystery");
  // The write of an unknown type succeeds; only the read fails, naming the type.
  EXPECT_EQ(Rm()->WriteResource("[volume@work]m", pvr), pvr);
  EXPECT_EQ(Get("[volume@work]m"), "<null>");
  EXPECT_EQ(Error(), "Unregistered resource type: Mystery");
  pvr->Release();
}

}  // namespace
