// Shared fixture of the resource tests: a private world (XDG folders under
// a temporary directory), the folder root "work" there, the two resource
// classes and both container kinds registered with a process-wide manager
// made for the test, and at the end the manager and caches gone and the
// live-object, resource, container and manager counts back at their start.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <palladin/baseobj/archiveres.h>
#include <palladin/baseobj/container.h>
#include <palladin/baseobj/cpval.h>
#include <palladin/baseobj/datares.h>
#include <palladin/baseobj/folderres.h>
#include <palladin/baseobj/resmgr.h>

#include "moniker_fixture.h"
#include "scoped_env.h"

class ResourceTest : public MonikerTest {
 protected:
  void SetUp() override {
    // Sub-values of the value records the tests read and write come from
    // the pool too.
    {
      palladin::ValueResource vr;
      FillTree(vr.GetValue());
    }
    MonikerTest::SetUp();
    nResourcesAtStart = palladin::DataResource::nInstanceCount;
    nContainersAtStart = palladin::Container::nInstanceCount;
    nManagersAtStart = palladin::ResourceManager::nInstanceCount;
    palladin::Container::_set_ulStaleCheckMillis(0);
    std::filesystem::create_directories(Work());
    palladin::FolderContainer::RegisterFolderRoot("work", Work().c_str());
    palladin::ValueResource::Register();
    palladin::ByteResource::Register();
    palladin::FolderContainer::Register();
    palladin::ArchiveContainer::Register();
  }
  void TearDown() override {
    palladin::ResourceManager::DestroyInstance();
    palladin::FolderContainer::ClearFolderRoots();
    palladin::Container::_set_ulStaleCheckMillis(1000);
    palladin::ResourceManager::_set_bLogResources(0);
    EXPECT_EQ(palladin::DataResource::nInstanceCount, nResourcesAtStart);
    EXPECT_EQ(palladin::Container::nInstanceCount, nContainersAtStart);
    EXPECT_EQ(palladin::ResourceManager::nInstanceCount, nManagersAtStart);
    MonikerTest::TearDown();
  }

  // Makes the value a small tree: {'a': 1, 'b': 2.5, 'c': "text"}.
  static void FillTree(palladin::CPValue* pval) {
    pval->AddSubvalue(int32_t{1}, "a", 0);
    pval->AddSubvalue(2.5, "b", 0);
    pval->AddSubvalue("text", "c", 0);
  }

  static palladin::ResourceManager* Rm() { return palladin::ResourceManager::_get_grmThe(); }
  std::string Work() const { return (env.root() / "work").string(); }
  std::string Error() const { return Rm()->_get_strError_As_sz(); }

  // A new byte resource (one reference) holding the text.
  static palladin::ByteResource* Bytes(const std::string& str) {
    auto* p = new palladin::ByteResource();
    p->AddRef();
    p->SetData(str.data(), static_cast<uint32_t>(str.size()));
    return p;
  }
  static std::string Text(palladin::DataResource* pres) {
    auto* pbr = dynamic_cast<palladin::ByteResource*>(pres);
    if (pbr == nullptr) return "<not bytes>";
    return std::string(pbr->GetData(), pbr->GetLength());
  }
  // Writes the bytes under the resource text; true on success.
  static bool Put(const char* szSpec, const std::string& str) {
    palladin::ByteResource* p = Bytes(str);
    bool bOk = Rm()->WriteResource(szSpec, p) == p;
    p->Release();
    return bOk;
  }
  // Reads the bytes under the resource text ("<null>" on failure).
  static std::string Get(const char* szSpec, char cFlags = 0) {
    palladin::DataResource* p = Rm()->ReadResource(szSpec, cFlags);
    if (p == nullptr) return "<null>";
    std::string str = Text(p);
    p->Release();
    return str;
  }

  // Names of the files below a folder (temporary ones included), sorted.
  static std::vector<std::string> FilesBelow(const std::string& strDir) {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::recursive_directory_iterator(strDir))
      if (e.is_regular_file()) v.push_back(std::filesystem::relative(e.path(), strDir).string());
    std::sort(v.begin(), v.end());
    return v;
  }

  corvane_test::ScopedCorvaneEnv env;
  uint32_t nResourcesAtStart = 0;
  uint32_t nContainersAtStart = 0;
  uint32_t nManagersAtStart = 0;
};
