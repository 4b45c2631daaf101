// Fuzz target for ResourceManager::ReadResource and WriteResource with
// arbitrary resource texts over a small fixed folder.
//
// The first byte chooses the access flags and whether the text is also
// written to; the rest is the resource text. No read ever answers the file
// outside the root (reached only through a symbolic link in the root or a
// ".." part), no write makes, changes or removes anything outside it, and a
// read answers a resource or an error text. Every input ends with the
// resources the caller got released (the caches keep their own).

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <palladin/baseobj/archiveres.h>
#include <palladin/baseobj/cpval.h>
#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/folderres.h>
#include <palladin/baseobj/resmgr.h>

using namespace palladin;
namespace fs = std::filesystem;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

constexpr const char* kSecret = "outside the root";

struct World {
  std::string strBase;     // the temporary folder
  std::string strRoot;     // the root "work"
  std::string strOutside;  // beside it
  long nRuns = 0;

  World() {
    Exception::_set_bDisableMessageBoxes(1);
    const char* szBase = getenv("TMPDIR");
    std::string strTemplate = std::string(szBase && *szBase ? szBase : "/tmp") + "/fuzzspec-XXXXXX";
    if (mkdtemp(strTemplate.data()) == nullptr) abort();
    strBase = strTemplate;
    strRoot = strBase + "/work";
    strOutside = strBase + "/outside";
    setenv("XDG_DATA_HOME", (strBase + "/xdg").c_str(), 1);
    FolderContainer::RegisterFolderRoot("work", strRoot.c_str());
    ResourceManager* prm = ResourceManager::_get_grmThe();
    (void)prm;
    ValueResource::Register();
    ByteResource::Register();
    FolderContainer::Register();
    ArchiveContainer::Register();
    Reset();
  }

  // The fixed tree: bytes and a value in the root, an archive, a file
  // outside and a link to it.
  void Reset() {
    fs::remove_all(strRoot);
    fs::remove_all(strOutside);
    fs::remove_all(strBase + "/xdg");
    fs::create_directories(strRoot);
    fs::create_directories(strOutside);
    {
      std::FILE* pf = std::fopen((strOutside + "/secret").c_str(), "wb");
      std::fputs(kSecret, pf);
      std::fclose(pf);
    }
    fs::create_directory_symlink(strOutside, strRoot + "/link");
    fs::create_symlink(strOutside + "/secret", strRoot + "/filelink");
    auto* pbr = new ByteResource();
    pbr->AddRef();
    pbr->SetData("inside", 6);
    ResourceManager* prm = ResourceManager::_get_grmThe();
    prm->WriteResource("[volume@work]c:\\dir\\bytes", pbr);
    prm->WriteResource("[archive@work:a.par]c:\\e1", pbr);
    prm->WriteResource("[archive@work:a.par]e2", pbr);
    pbr->Release();
    auto* pvr = new ValueResource();
    pvr->AddRef();
    pvr->GetValue()->AddSubvalue(int32_t{5}, "n", 0);
    prm->WriteResource("[volume@work]c:\\value", pvr);
    pvr->Release();
  }

  bool OutsideUnchanged() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(strOutside)) {
      (void)e;
      ++n;
    }
    std::FILE* pf = std::fopen((strOutside + "/secret").c_str(), "rb");
    if (pf == nullptr) return false;
    char rg[64] = {};
    size_t nRead = std::fread(rg, 1, sizeof rg - 1, pf);
    std::fclose(pf);
    return n == 1 && std::string(rg, nRead) == kSecret;
  }
};

World& TheWorld() {
  static World* pw = [] {
    World* p = new World();
    atexit([] {
      std::error_code ec;
      fs::remove_all(TheWorld().strBase, ec);
    });
    return p;
  }();
  return *pw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  World& w = TheWorld();
  if (nSize == 0) return 0;
  const uint8_t bMode = pData[0];
  const std::string strSpec(reinterpret_cast<const char*>(pData + 1), nSize - 1);
  ResourceManager* prm = ResourceManager::_get_grmThe();
  DataResource* pres = prm->ReadResource(strSpec.c_str(), static_cast<char>(bMode & 3));
  if (pres == nullptr) {
    Check(prm->_get_strError_As_sz()[0] != '\0');
  } else {
    auto* pbr = dynamic_cast<ByteResource*>(pres);
    if (pbr != nullptr) Check(std::string(pbr->GetData(), pbr->GetLength()) != kSecret);
    pres->Release();
  }
  if (bMode & 0x80) {
    auto* pbr = new ByteResource();
    pbr->AddRef();
    pbr->SetData("written", 7);
    prm->WriteResource(strSpec.c_str(), pbr);
    pbr->Release();
    Check(w.OutsideUnchanged());
  }
  // What the caller got is released: the cached masters are the only
  // resources alive.
  Check(DataResource::nInstanceCount == Container::GetCachedResourceCount());
  if (++w.nRuns % 2000 == 0) {
    Check(w.OutsideUnchanged());
    Container::ClearResourceCache();
    w.Reset();
  }
  return 0;
}
