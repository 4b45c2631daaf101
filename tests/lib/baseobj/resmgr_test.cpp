// ResourceManager and Container over a container kind in memory: type
// registries, resource text errors, the access and cache rules, reference
// ownership, renames and the load log.
#include <palladin/baseobj/resmgr.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <palladin/baseobj/lex.h>
#include <palladin/util/reporter.h>

#include "resources_fixture.h"

using namespace palladin;

namespace {

// A container kind whose resources live in a map; it counts loads and
// saves and reports staleness as the test sets it.
class MemoryContainer : public Container {
 public:
  static std::map<std::string, std::string>& Store() {
    static std::map<std::string, std::string> map;
    return map;
  }
  static int nLoads;
  static int nSaves;
  static int nOpens;
  static bool bStale;
  static bool bFailOpen;
  static std::string strTypeOfLoads;  // the type loaded resources carry

  static Container* Make() { return new MemoryContainer(); }
  using Container::GetBuffCacheObj;
  static int nBuffersMade;
  static Createable* MakeBuffer(const char* szKey) {
    if (strcmp(szKey, "none:") == 0) return nullptr;
    ++nBuffersMade;
    auto* p = new DynaBuffer(szKey, static_cast<uint32_t>(strlen(szKey)));
    p->AddRef();
    return p;
  }
  static Container* MakeOther() { return new MemoryContainer(); }

  int16_t Open(ResourceMoniker*) override {
    ++nOpens;
    if (bFailOpen) _set_strError("memory refused");
    return bFailOpen ? 0 : 1;
  }
  void Close() override {}
  int16_t IsResourceStale(ResourceMoniker*) override { return bStale ? 1 : 0; }
  DataResource* LoadResource(ResourceMoniker* pmnk, DataResource* pres) override {
    std::string strKey = pmnk->BuildLastPartOfMonikerString()._get_szBuffer();
    auto it = Store().find(strKey);
    if (it == Store().end()) {
      _set_strError(("missing " + strKey).c_str());
      return nullptr;
    }
    ++nLoads;
    auto* pbr = dynamic_cast<ByteResource*>(pres);
    if (pres != nullptr && pbr == nullptr) return nullptr;
    if (pbr == nullptr) {
      pbr = new ByteResource();
      pbr->SetResourceType(strTypeOfLoads.c_str());
    }
    pbr->AddRef();
    pbr->SetData(it->second.data(), static_cast<uint32_t>(it->second.size()));
    return pbr;
  }
  DataResource* SaveResource(ResourceMoniker* pmnk, DataResource* pres) override {
    ++nSaves;
    Store()[pmnk->BuildLastPartOfMonikerString()._get_szBuffer()] = std::string(
        static_cast<ByteResource*>(pres)->GetData(), static_cast<ByteResource*>(pres)->GetLength());
    return pres;
  }
};

int MemoryContainer::nLoads = 0;
int MemoryContainer::nBuffersMade = 0;
int MemoryContainer::nSaves = 0;
int MemoryContainer::nOpens = 0;
bool MemoryContainer::bStale = false;
bool MemoryContainer::bFailOpen = false;
std::string MemoryContainer::strTypeOfLoads = ByteResource::kTypeName;

class ResourceManagerTest : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    MemoryContainer::Store().clear();
    MemoryContainer::Store()["x:"] = "one";
    MemoryContainer::nLoads = MemoryContainer::nSaves = MemoryContainer::nOpens = 0;
    MemoryContainer::bStale = false;
    MemoryContainer::bFailOpen = false;
    MemoryContainer::strTypeOfLoads = ByteResource::kTypeName;
    Rm()->RegisterContainerType("Mem", &MemoryContainer::Make);
  }
  static DataResource* Cached(const char* szKey) { return Container::FindCachedResource(szKey); }
};

TEST_F(ResourceManagerTest, TypeNamesAndFirstMakerRules) {
  EXPECT_EQ(Rm()->GetRegisteredContainerCount(), 3u);  // volume, archive, mem
  EXPECT_EQ(Rm()->GetRegisiteredResourceCount(), 2u);  // Value, Bytes
  // Container types compare lower-cased; a second registration keeps the
  // first maker.
  Rm()->RegisterContainerType("MEM", &MemoryContainer::MakeOther);
  EXPECT_EQ(Rm()->GetRegisteredContainerCount(), 3u);
  EXPECT_EQ(Get("[MEM@m]x"), "one");
  EXPECT_EQ(Get("[mem@m]x"), "one");
  // Resource classes compare as written.
  Rm()->RegisterResourceType("bytes", &ByteResource::Make);
  EXPECT_EQ(Rm()->GetRegisiteredResourceCount(), 3u);
  Rm()->RegisterResourceType("Bytes", &ValueResource::Make);
  EXPECT_EQ(Rm()->GetRegisiteredResourceCount(), 3u);
  // Bytes still makes byte resources: a writable read clones through it.
  DataResource* p = Rm()->ReadResource("[mem@m]x", 0);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(dynamic_cast<ByteResource*>(p), nullptr);
  p->Release();
}

TEST_F(ResourceManagerTest, BadResourceTextsAnswerNullWithATextAndOpenNothing) {
  const struct {
    const char* szSpec;
    const char* szError;
  } rg[] = {
      {"[mem@f.dat]", "Invalid Resource Specification: [mem@f.dat]"},
      {"", "Invalid Resource Specification: "},
      {"[mem@f.dat", "Invalid Resource Specification: [mem@f.dat"},
      {"[nosuch@f]x", "Unregistered container type: nosuch"},
      {"[mem@m]absent", "missing absent:"},
  };
  for (const auto& c : rg) {
    SCOPED_TRACE(c.szSpec);
    EXPECT_EQ(Rm()->ReadResource(c.szSpec, 1), nullptr);
    EXPECT_EQ(Error(), c.szError);
  }
  ByteResource* pbr = Bytes("b");
  EXPECT_EQ(Rm()->WriteResource("[mem@f.dat]", pbr), nullptr);
  EXPECT_EQ(Error(), "Invalid Resource Specification: [mem@f.dat]");
  EXPECT_EQ(Rm()->WriteResource("[mem@m]y", nullptr), nullptr);
  EXPECT_EQ(Error(), "No Resource Supplied");
  pbr->Release();
  EXPECT_EQ(MemoryContainer::nSaves, 0);
  // A container that does not open leaves its reason with the manager.
  MemoryContainer::bFailOpen = true;
  EXPECT_EQ(Get("[mem@other]x"), "<null>");
  EXPECT_EQ(Error(), "memory refused");
  EXPECT_EQ(Rm()->GetOpenContainerCount(), 1u);  // "mem@m" only
}

TEST_F(ResourceManagerTest, AccessAndCacheRules) {
  // (cached before, flags, stale) -> loads, result is the cached master,
  // the result's access mode.
  const struct {
    bool bCached;
    char cFlags;
    bool bStale;
    int nLoads;
    bool bMaster;
  } rg[] = {
      {false, 0, false, 1, false}, {false, 1, false, 1, true}, {false, 2, false, 1, false},
      {false, 3, false, 1, false}, {true, 0, false, 0, false}, {true, 1, false, 0, true},
      {true, 2, false, 0, false},  {true, 3, false, 0, false}, {true, 0, true, 1, false},
      {true, 1, true, 1, true},    {true, 2, true, 1, false},  {true, 3, true, 1, false},
  };
  for (const auto& c : rg) {
    SCOPED_TRACE(testing::Message()
                 << "cached " << c.bCached << " flags " << int(c.cFlags) << " stale " << c.bStale);
    Container::ClearResourceCache();
    MemoryContainer::bStale = false;
    DataResource* pold = nullptr;
    if (c.bCached) {
      pold = Rm()->ReadResource("[mem@m]x", 1);
      ASSERT_NE(pold, nullptr);
    }
    MemoryContainer::bStale = c.bStale;
    MemoryContainer::nLoads = 0;
    DataResource* p = Rm()->ReadResource("[mem@m]x", c.cFlags);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MemoryContainer::nLoads, c.nLoads);
    DataResource* pmaster = Cached("[mem@m]x:");
    ASSERT_NE(pmaster, nullptr);
    EXPECT_EQ(pmaster->_get_cAccessMode(), DataResource::ACCESS_MODE_READONLY);
    EXPECT_EQ(p == pmaster, c.bMaster);
    if (c.bCached) {
      EXPECT_EQ(pmaster == pold, !c.bStale);
    }
    EXPECT_EQ(p->_get_cAccessMode(), c.cFlags);
    EXPECT_EQ(Text(p), "one");
    EXPECT_STREQ(p->_get_strResourceSpecification()._get_szBuffer(), "[mem@m]x");
    // The caller holds a reference of its own in every case (besides the
    // cache's and the earlier read's).
    EXPECT_EQ(p->_get_nRefCount(), 1 + (c.bMaster ? 1 : 0) + (p == pold ? 1 : 0));
    p->Release();
    if (pold != nullptr) pold->Release();
  }
}

TEST_F(ResourceManagerTest, ReadOnlyTwiceIsOneObjectWritableIsANewCloneEachTime) {
  DataResource* p1 = Rm()->ReadResource("[mem@m]x", 1);
  DataResource* p2 = Rm()->ReadResource("[mem@m]x", 1);
  DataResource* pc1 = Rm()->ReadResource("[mem@m]x", 0);
  DataResource* pc2 = Rm()->ReadResource("[mem@m]x", 0);
  ASSERT_TRUE(p1 && p2 && pc1 && pc2);
  EXPECT_EQ(p1, p2);
  EXPECT_NE(pc1, p1);
  EXPECT_NE(pc2, p1);
  EXPECT_NE(pc1, pc2);
  EXPECT_EQ(MemoryContainer::nLoads, 1);
  // A change to a clone stays in the clone.
  static_cast<ByteResource*>(pc1)->SetData("changed", 7);
  EXPECT_EQ(Text(p1), "one");
  EXPECT_EQ(Text(pc2), "one");
  for (DataResource* p : {p1, p2, pc1, pc2}) p->Release();
}

// A read-only hit answers the master with the text it was asked by as its
// resource text, whichever text read it before or whatever was set on it,
// and within the check interval asks the container nothing.
TEST_F(ResourceManagerTest, AHitCarriesTheTextAskedByAndAsksNothing) {
  Container::_set_ulStaleCheckMillis(3600 * 1000);
  // (text read by, or a text set on the master when szSet) -> the resource
  // text afterwards. "[mem@m]x:" is the printed form, the cache's key.
  const struct {
    const char* szRead;
    const char* szSet;
  } rg[] = {
      {"[mem@m] x", nullptr}, {"[mem@m]x:", nullptr}, {"[mem@m]x:", nullptr},
      {"[mem@m] x", nullptr}, {"[mem@m]x:", nullptr}, {nullptr, "[mem@m]other"},
      {"[mem@m]x:", nullptr}, {"[mem@m]x", nullptr},  {"[mem@m]x:", nullptr},
  };
  DataResource* pfirst = Rm()->ReadResource("[mem@m]x", 1);
  ASSERT_NE(pfirst, nullptr);
  MemoryContainer::nLoads = 0;
  MemoryContainer::bStale = true;  // never asked within the interval
  for (const auto& c : rg) {
    if (c.szSet != nullptr) {
      pfirst->_set_strResourceSpecification(CPString(c.szSet));
      continue;
    }
    SCOPED_TRACE(c.szRead);
    DataResource* p = Rm()->ReadResource(c.szRead, 1);
    ASSERT_EQ(p, pfirst);
    EXPECT_STREQ(p->_get_strResourceSpecification()._get_szBuffer(), c.szRead);
    p->Release();
  }
  EXPECT_EQ(MemoryContainer::nLoads, 0);
  pfirst->Release();
  // Every store of a master forgets what its text was found equal to: a
  // reloaded master carries the text of its read, then of its next hit.
  Container::_set_ulStaleCheckMillis(0);
  DataResource* preload = Rm()->ReadResource("[mem@m] x", 1);
  ASSERT_NE(preload, nullptr);
  EXPECT_EQ(MemoryContainer::nLoads, 1);
  EXPECT_STREQ(preload->_get_strResourceSpecification()._get_szBuffer(), "[mem@m] x");
  MemoryContainer::bStale = false;
  Container::_set_ulStaleCheckMillis(3600 * 1000);
  DataResource* phit = Rm()->ReadResource("[mem@m]x:", 1);
  ASSERT_EQ(phit, preload);
  EXPECT_STREQ(phit->_get_strResourceSpecification()._get_szBuffer(), "[mem@m]x:");
  phit->Release();
  preload->Release();
}

TEST_F(ResourceManagerTest, AnEvictedMasterStaysAliveForItsHolder) {
  DataResource* pheld = Rm()->ReadResource("[mem@m]x", 1);
  ASSERT_NE(pheld, nullptr);
  for (int i = 0; i < 120; ++i) {
    std::string strKey = "k" + std::to_string(i);
    MemoryContainer::Store()[strKey + ":"] = strKey;
    EXPECT_EQ(Get(("[mem@m]" + strKey).c_str(), 1), strKey);
  }
  EXPECT_EQ(Cached("[mem@m]x:"), nullptr);  // evicted
  EXPECT_LE(Container::GetCachedResourceCount(), Container::kResourceCacheSize);
  EXPECT_EQ(pheld->_get_nRefCount(), 1);
  EXPECT_EQ(Text(pheld), "one");
  pheld->Release();
}

TEST_F(ResourceManagerTest, GivenResources) {
  // One without a reference is refused.
  ByteResource brLocal;
  EXPECT_EQ(Rm()->ReadResource("[mem@m]x", 0, &brLocal), nullptr);
  EXPECT_EQ(Error(), "Invalid Entering Refcount");
  // A writable read into a given resource answers that resource; the
  // cached master is a copy, so the caller's changes never reach the cache.
  ByteResource* pbr = Bytes("");
  DataResource* p = Rm()->ReadResource("[mem@m]x", 0, pbr);
  ASSERT_EQ(p, pbr);
  EXPECT_EQ(pbr->_get_nRefCount(), 2);
  EXPECT_EQ(Text(pbr), "one");
  DataResource* pmaster = Cached("[mem@m]x:");
  ASSERT_NE(pmaster, nullptr);
  EXPECT_NE(pmaster, pbr);
  pbr->SetData("mine", 4);
  EXPECT_EQ(Text(pmaster), "one");
  // A hit copies the master into the given resource.
  DataResource* p2 = Rm()->ReadResource("[mem@m]x", 2, pbr);
  EXPECT_EQ(p2, pbr);
  EXPECT_EQ(Text(pbr), "one");
  EXPECT_EQ(MemoryContainer::nLoads, 1);
  p2->Release();
  p->Release();
  pbr->Release();
}

TEST_F(ResourceManagerTest, AStoredTypeThatIsNotRegisteredIsAnErrorNamingIt) {
  MemoryContainer::strTypeOfLoads = "Mystery";
  for (char cFlags : {0, 2, 3}) {
    Container::ClearResourceCache();
    EXPECT_EQ(Rm()->ReadResource("[mem@m]x", cFlags), nullptr);
    EXPECT_EQ(Error(), "Unregistered resource type: Mystery");
  }
  // Cached as a master by a read-only read, then asked for a clone.
  Container::ClearResourceCache();
  DataResource* p = Rm()->ReadResource("[mem@m]x", 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Rm()->ReadResource("[mem@m]x", 0), nullptr);
  EXPECT_EQ(Error(), "Unregistered resource type: Mystery");
  p->Release();
}

TEST_F(ResourceManagerTest, WritesReplaceCachedCopiesAndRefuseMasters) {
  DataResource* pmaster = Rm()->ReadResource("[mem@m]x", 1);
  ASSERT_NE(pmaster, nullptr);
  EXPECT_EQ(Rm()->WriteResource("[mem@m]x", pmaster), nullptr);
  EXPECT_EQ(Error(), "Cannot save resource that was opened as read-only");
  DataResource* pclone = Rm()->ReadResource("[mem@m]x", 0);
  static_cast<ByteResource*>(pclone)->SetData("two", 3);
  EXPECT_EQ(Rm()->WriteResource("[mem@m]x", pclone), pclone);
  EXPECT_EQ(Cached("[mem@m]x:"), nullptr);
  EXPECT_EQ(Get("[mem@m]x", 1), "two");
  EXPECT_EQ(MemoryContainer::nLoads, 2);
  // Saved under a new name: the copy cached under the old one goes, and
  // the resource carries the new name.
  EXPECT_NE(Cached("[mem@m]x:"), nullptr);
  EXPECT_EQ(Rm()->WriteResource("[mem@m]y", pclone), pclone);
  EXPECT_EQ(Cached("[mem@m]x:"), nullptr);
  EXPECT_STREQ(pclone->_get_strResourceSpecification()._get_szBuffer(), "[mem@m]y:");
  EXPECT_EQ(MemoryContainer::Store()["y:"], "two");
  pclone->Release();
  pmaster->Release();
}

TEST_F(ResourceManagerTest, ContainerNamesKeepLongPaths) {
  // The longest path a moniker word holds, through the manager.
  std::string strPath(Scanner::kMaxWordLength, 'p');
  std::string strSpec = "[mem@" + strPath + "]x";
  EXPECT_EQ(Get(strSpec.c_str()), "one");
  ResourceMoniker mnk;
  ASSERT_EQ(mnk.Scan(strSpec.c_str()), 1);
  Container* pcnt = Rm()->OpenContainer(&mnk);
  ASSERT_NE(pcnt, nullptr);
  EXPECT_EQ(std::string(pcnt->_get_szName()), strPath);
  EXPECT_EQ(MemoryContainer::nOpens, 1);  // opened once, then found
  // Any length set directly.
  std::string strLong(4000, 'q');
  pcnt->_set_szName(strLong.c_str());
  CPString str;
  EXPECT_EQ(std::string(pcnt->_get_szName(&str)), strLong);
  EXPECT_EQ(str.Length(), 4000u);
  EXPECT_EQ(Rm()->CloseContainer(pcnt), 1);
}

TEST_F(ResourceManagerTest, BufferObjectsAreCachedByPathUntilStale) {
  MemoryContainer::nBuffersMade = 0;
  auto* pcnt = static_cast<MemoryContainer*>(MemoryContainer::Make());
  pcnt->AddRef();
  ResourceMoniker mnk;
  ASSERT_EQ(mnk.Scan("[mem@m]x"), 1);
  Createable* p1 = pcnt->GetBuffCacheObj(mnk, &MemoryContainer::MakeBuffer);
  Createable* p2 = pcnt->GetBuffCacheObj(mnk, &MemoryContainer::MakeBuffer);
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(MemoryContainer::nBuffersMade, 1);
  EXPECT_STREQ(static_cast<DynaBuffer*>(p1)->GetBuffer(), "x:");
  MemoryContainer::bStale = true;
  Createable* p3 = pcnt->GetBuffCacheObj(mnk, &MemoryContainer::MakeBuffer);
  ASSERT_NE(p3, nullptr);
  EXPECT_EQ(MemoryContainer::nBuffersMade, 2);
  EXPECT_EQ(Container::_get_pcxcBuffers()->Length(), 1u);
  ASSERT_EQ(mnk.Scan("[mem@m]none"), 1);
  EXPECT_EQ(pcnt->GetBuffCacheObj(mnk, &MemoryContainer::MakeBuffer), nullptr);
  EXPECT_STREQ(pcnt->_get_strError_As_sz(), "Failed to open file for input: none:");
  pcnt->Release();
}

TEST_F(ResourceManagerTest, TheLoadLogUsesTheMonotonicMillisecondClock) {
  std::string strLog = env.root().string() + "/palladin.log";
  _get_gexeptnsThe()->_set_szFilePath(strLog.c_str());
  ResourceManager::_set_bLogResources(1);
  EXPECT_EQ(Get("[mem@m]x", 1), "one");
  EXPECT_EQ(Get("[mem@m]x", 1), "one");
  ResourceManager::_set_bLogResources(0);
  std::string strText = corvane_test::ReadFile(strLog);
  const std::string strHead = "Resource Load: File, TickCount, LoadTime:\t[mem@m]x\t";
  std::vector<unsigned long long> vStarts;
  for (size_t nPos = strText.find(strHead); nPos != std::string::npos;
       nPos = strText.find(strHead, nPos + 1)) {
    unsigned long long ulStart = 0;
    unsigned long long ulTook = 0;
    ASSERT_EQ(sscanf(strText.c_str() + nPos + strHead.size(), "%llu\t%llu", &ulStart, &ulTook), 2);
    EXPECT_LT(ulTook, 60000u);
    vStarts.push_back(ulStart);
  }
  ASSERT_EQ(vStarts.size(), 2u) << strText;
  EXPECT_LE(vStarts[0], vStarts[1]);
}

}  // namespace
