// ResourceManager: registries, open containers, reading and writing by
// resource text, the load and save log.
#include <palladin/baseobj/resmgr.h>

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include <palladin/baseobj/exception.h>
#include <palladin/util/reporter.h>

#include "resfile.h"

namespace palladin {

namespace {

constexpr const char* kModule = "baseobj/resmgr";

// Makers are kept in the dictionaries as untyped pointers.
template <class F>
void* MakerToPointer(F pfn) {
  // The dictionaries store void*; CreateContainer and itResourceMaker cast each pointer back to
  // the same maker type it was stored as.
  return reinterpret_cast<void*>(pfn);
}

// The name of a name step, or "".
const char* StepName(const EdgeSpec* pes) {
  // A missing step, another step type or a null name all yield "", so OpenContainer can run strlen
  // on the result without a check.
  const char* sz = pes != nullptr && pes->_get_nType() == 1 ? pes->_get_szName() : nullptr;
  return sz != nullptr ? sz : "";
}

// DestroyAll callback: gives back the one reference the dictionary holds for each open container.
void ReleaseContainer(void* pv, void*) {
  static_cast<Container*>(pv)->Release();
}

}  // namespace

ResourceManager* ResourceManager::prmThe = nullptr;
char ResourceManager::bLogResources = 0;
int16_t ResourceManager::bAutomatiallyAllocatedGRM = 0;
uint32_t ResourceManager::nInstanceCount = 0;

ResourceManager* ResourceManager::_get_grmThe() {
  // Made lazily; the AddRef is the static slot's own reference, which DestroyInstance gives back.
  if (prmThe == nullptr) {
    auto* prm = new ResourceManager();
    PALLADIN_FAIL_IF_NIL_TEXT(kModule, prm, "prmThe");
    prm->AddRef();
    prmThe = prm;
    bAutomatiallyAllocatedGRM = 1;
  }
  // Runs on every call, not only when the instance is made.
  Container::CreateCaches();
  return prmThe;
}

void ResourceManager::DestroyInstance() {
  // Release may end the manager, whose destructor empties prmThe itself; the slot is cleared here
  // too for when other references keep it alive.
  if (prmThe != nullptr) prmThe->Release();
  prmThe = nullptr;
  bAutomatiallyAllocatedGRM = 0;
  Container::EliminateCaches();
}

ResourceManager* ResourceManager::CreateInstance() {
  auto* prm = new ResourceManager();
  prm->AddRef();
  return prm;
}

ResourceManager::ResourceManager() {
  ++nInstanceCount;
  // A manager made by CreateInstance or directly becomes the process-wide one when none exists,
  // but without the slot's extra reference and with bAutomatiallyAllocatedGRM left 0.
  if (prmThe == nullptr) prmThe = this;
  // Every construction points Container's maker hook here; itResourceMaker always looks in prmThe,
  // not in this instance.
  Container::fnResourceMakerFunction = &ResourceManager::itResourceMaker;
}

ResourceManager::~ResourceManager() {
  --nInstanceCount;
  // The makers are plain function pointers and are only detached; each open container gets one
  // Release.
  dctContainerTypes.DetachAll();
  dctResourceTypes.DetachAll();
  dctOpenContainers.DestroyAll(&ReleaseContainer);
  if (prmThe == this) prmThe = nullptr;
}

void ResourceManager::RegisterContainerType(const char* szName, PFNCONTAINERMAKER pfnMaker) {
  PALLADIN_ASSERT(kModule, szName != nullptr && pfnMaker != nullptr);
  CPString strName(szName);
  // Container type names are lower-cased before lookup and storage, so "Archive" and "archive" are
  // one type; resource names stay as written.
  strName.LowerCase();
  if (dctContainerTypes.FindKeyString(strName._get_szBuffer()) != nullptr) return;
  dctContainerTypes.AddKeyString(strName._get_szBuffer(), MakerToPointer(pfnMaker));
}

void ResourceManager::RegisterResourceType(const char* szName, PFNRESOURCEMAKER pfnMaker) {
  PALLADIN_ASSERT(kModule, szName != nullptr && pfnMaker != nullptr);
  if (dctResourceTypes.FindKeyString(szName) != nullptr) return;
  dctResourceTypes.AddKeyString(szName, MakerToPointer(pfnMaker));
}

Container* ResourceManager::CreateContainer(const CPString& strType) {
  CPString strLower(strType);
  strLower.LowerCase();
  void* pv = dctContainerTypes.FindKeyString(strLower._get_szBuffer());
  if (pv == nullptr) return nullptr;
  Container* pcnt = reinterpret_cast<PFNCONTAINERMAKER>(pv)();
  if (pcnt != nullptr) pcnt->AddRef();
  return pcnt;
}

DataResource* ResourceManager::itResourceMaker(const CPString& strClassName) {
  // Without a process-wide manager no resource class can be made.
  if (prmThe == nullptr) return nullptr;
  void* pv = prmThe->dctResourceTypes.FindKeyString(strClassName._get_szBuffer());
  if (pv == nullptr) return nullptr;
  return reinterpret_cast<PFNRESOURCEMAKER>(pv)();
}

Container* ResourceManager::OpenContainer(ResourceMoniker* pmnk) {
  if (pmnk == nullptr) return nullptr;
  // The key "type@path", the type lower-cased, built without allocating
  // for the usual lengths.
  const char* szType = StepName(pmnk->GetEdgeSpec(0));
  const char* szPath = StepName(pmnk->GetEdgeSpec(1));
  const size_t nType = strlen(szType);
  const size_t nPath = strlen(szPath);
  char rgcKey[256];
  std::string strLongKey;
  char* pcKey = rgcKey;
  // The key needs nType + 1 + nPath + 1 bytes; type "archive" (7) and a 250-character path need
  // 259 bytes, over 256, so the std::string is used.
  if (nType + nPath + 2 > sizeof rgcKey) {
    strLongKey.resize(nType + nPath + 1);
    pcKey = strLongKey.data();
  }
  for (size_t i = 0; i < nType; ++i)
    pcKey[i] = static_cast<char>(tolower((unsigned char)szType[i]));
  pcKey[nType] = '@';
  // The copy includes the path's terminator, which ends the key.
  memcpy(pcKey + nType + 1, szPath, nPath + 1);
  // Type "Archive" and path "p" give key "archive@p", so types differing only in case share one
  // entry.
  auto* pcnt = static_cast<Container*>(dctOpenContainers.FindKeyString(pcKey));
  if (pcnt != nullptr) {
    // A hit adds only the caller's reference; the dictionary keeps its own.
    pcnt->AddRef();
    return pcnt;
  }
  CPString strType(szType);
  pcnt = CreateContainer(strType);
  if (pcnt == nullptr) {
    CPString str("Unregistered container type: ");
    str += strType;
    _set_strError(str);
    return nullptr;
  }
  pcnt->AddRef();  // the caller's; CreateContainer's becomes the dictionary's
  // A failed open copies the container's error text first, then gives back both references: the
  // caller's and the one the dictionary would have kept.
  if (pcnt->Open(pmnk) == 0) {
    _set_strError(*pcnt->_get_strError());
    pcnt->Release();
    pcnt->Release();
    return nullptr;
  }
  // The container is named by the path as written, not by the whole key.
  pcnt->_set_szName(szPath);
  dctOpenContainers.AddKeyString(pcKey, pcnt);
  return pcnt;
}

int16_t ResourceManager::CloseContainer(Container* pcnt) {
  if (pcnt == nullptr) return 0;
  // The container stays in dctOpenContainers with its reference; only the caller's reference is
  // given back.
  pcnt->Close();
  pcnt->Release();
  return 1;
}

DataResource* ResourceManager::ReadResourceText(const char* szSpec, char cFlags,
                                                DataResource* pres) {
  CPString strSpec(szSpec);
  return ReadResource(strSpec, cFlags, pres);
}

bool ResourceManager::ScanResourceText(const CPString& strSpec, ResourceMoniker* pmnk) {
  bool bScanned = false;
  try {
    // ScanBuffer may throw; a thrown Exception counts as a failed scan.
    bScanned = pmnk->ScanBuffer(strSpec._get_szBuffer(), 0) != 0;
  } catch (const Exception&) {
    bScanned = false;
  }
  // A text that scans but has no subvalues, such as a bare bracketed head, names no resource and
  // is refused too.
  if (bScanned && pmnk->HasSubvalues() != 0) return true;
  CPString str("Invalid Resource Specification: ");
  str += strSpec;
  _set_strError(str);
  return false;
}

DataResource* ResourceManager::ReadResource(const CPString& strSpecIn, char cFlags,
                                            DataResource* pres) {
  const CPString strSpec(strSpecIn);
  // A given pres with a reference count of 0 is refused before any scan or open.
  if (pres != nullptr && pres->_get_nRefCount() == 0) {
    _set_strError("Invalid Entering Refcount");
    return nullptr;
  }
  // The clock is read only when the load log is on; otherwise ulStart stays 0 and is never used.
  const uint64_t ulStart = bLogResources ? resfile::MonotonicMillis() : 0;

  ResourceMoniker mnk;
  if (!ScanResourceText(strSpec, &mnk)) return nullptr;

  DataResource* presResult = nullptr;
  // A null container already left its error text in OpenContainer, so nothing more is set here.
  Container* pcnt = OpenContainer(&mnk);
  if (pcnt != nullptr) {
    presResult = pcnt->ReadResource(mnk, cFlags, pres);
    if (presResult == nullptr) {
      _set_strError(*pcnt->_get_strError());
      _get_gexeptnsThe()->Comment(kModule, __LINE__, pcnt->_get_strError_As_sz());
    }
    // Each read closes the container again, giving back the reference OpenContainer took for this
    // call.
    CloseContainer(pcnt);
  }
  // The resource keeps the text exactly as given, as later lookups by text compare it.
  if (presResult != nullptr) presResult->_set_strResourceSpecification(strSpec);

  if (bLogResources) {
    const uint64_t ulNow = resfile::MonotonicMillis();
    CPString strLine("Resource Load: File, TickCount, LoadTime:\t");
    char szNumbers[64];
    // Start 5000 and now 5012 give "\t5000\t12", appended after the resource text.
    snprintf(szNumbers, sizeof szNumbers, "\t%llu\t%llu", static_cast<unsigned long long>(ulStart),
             static_cast<unsigned long long>(ulNow - ulStart));
    strLine += strSpec;
    strLine += szNumbers;
    _get_gexeptnsThe()->Message(strLine._get_szBuffer());
  }
  return presResult;
}

DataResource* ResourceManager::WriteResource(const char* szSpec, DataResource* pres) {
  CPString strSpec(szSpec);
  return WriteResource(strSpec, pres);
}

DataResource* ResourceManager::WriteResource(const CPString& strSpecIn, DataResource* pres) {
  const CPString strSpec(strSpecIn);
  if (bLogResources) {
    _get_gexeptnsThe()->Comment(kModule, __LINE__, "Resource Save Call:");
    _get_gexeptnsThe()->Comment(kModule, __LINE__, strSpec._get_szBuffer());
  }
  if (pres == nullptr) {
    _set_strError("No Resource Supplied");
    return nullptr;
  }
  if (pres->_get_cAccessMode() == DataResource::ACCESS_MODE_READONLY) {
    _set_strError("Cannot save resource that was opened as read-only");
    return nullptr;
  }
  ResourceMoniker mnk;
  if (!ScanResourceText(strSpec, &mnk)) return nullptr;
  DataResource* presResult = nullptr;
  Container* pcnt = OpenContainer(&mnk);
  if (pcnt != nullptr) {
    // Writes always pass flags 0, whatever the resource's own access mode.
    presResult = pcnt->WriteResource(mnk, 0, pres);
    if (presResult == nullptr) _set_strError(*pcnt->_get_strError());
    CloseContainer(pcnt);
  }
  if (bLogResources) {
    // The result pointer is logged as a number; 0 means the write failed.
    _get_gexeptnsThe()->CommentN(kModule, __LINE__,
                                 static_cast<long>(reinterpret_cast<intptr_t>(presResult)),
                                 "Resource Save Call Result: ");
  }
  return presResult;
}

}  // namespace palladin
