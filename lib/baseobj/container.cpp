// Container: the class-wide caches and the access rules of reading and
// writing resources.
#include <palladin/baseobj/container.h>

#include <stdint.h>

#include <palladin/baseobj/exception.h>
#include <palladin/util/reporter.h>

#include "cxcache_internal.h"
#include "resfile.h"

namespace palladin {

namespace {

// Module name that the reporter macros below attach to failed checks and assertions.
constexpr const char* kContainerModule = "baseobj/container";

// True when the read-only bit is set and the private bit is clear: flags 1 ask for the shared
// cached master, while 0, 2 and 3 ask for a private copy.
bool WantsMaster(char cFlags) {
  return (cFlags & DataResource::ACCESS_MODE_READONLY) != 0 &&
         (cFlags & DataResource::ACCESS_MODE_PRIVATE) == 0;
}

}  // namespace

CreateableCache* Container::pcxcResources = nullptr;
CreateableCache* Container::pcxcBuffers = nullptr;
Container::PFNRESOURCEMAKER Container::fnResourceMakerFunction = nullptr;
// Default interval between staleness questions; with 0 every read asks the container, because the
// elapsed time is then always at least the interval.
uint64_t Container::ulStaleCheckMillis = 1000;
uint32_t Container::nInstanceCount = 0;

Container::Container() {
  ++nInstanceCount;
}

Container::~Container() {
  --nInstanceCount;
}

// Copies the name into *pstrOut when given; the answered pointer is strName's own buffer, so it
// lasts only as long as that text.
const char* Container::_get_szName(CPString* pstrOut) const {
  if (pstrOut != nullptr) *pstrOut = strName;
  return strName._get_szBuffer();
}

// Idempotent: each cache is made only when missing, so ReadResource, WriteResource and
// GetBuffCacheObj call it on entry and the caches appear on first use.
void Container::CreateCaches() {
  if (pcxcResources == nullptr) {
    pcxcResources = new CreateableCache(kResourceCacheSize, CreateableCache::cacheLRU);
    PALLADIN_FAIL_IF_NIL_TEXT(kContainerModule, pcxcResources, "pcxcResources");
    pcxcResources->AddRef();
  }
  if (pcxcBuffers == nullptr) {
    pcxcBuffers = new CreateableCache(kBufferCacheSize, CreateableCache::cacheLRU);
    PALLADIN_FAIL_IF_NIL_TEXT(kContainerModule, pcxcBuffers, "pcxcBuffers");
    pcxcBuffers->AddRef();
  }
}

// The pointers are nulled after the release so that a later CreateCaches builds fresh empty
// caches.
void Container::EliminateCaches() {
  if (pcxcResources != nullptr) pcxcResources->Release();
  pcxcResources = nullptr;
  if (pcxcBuffers != nullptr) pcxcBuffers->Release();
  pcxcBuffers = nullptr;
}

DataResource* Container::FindCachedResource(const char* szKey) {
  if (pcxcResources == nullptr || szKey == nullptr) return nullptr;
  return static_cast<DataResource*>(pcxcResources->Find(szKey));
}

uint32_t Container::GetCachedResourceCount() {
  return pcxcResources != nullptr ? pcxcResources->Length() : 0;
}

void Container::ClearResourceCache() {
  if (pcxcResources != nullptr) pcxcResources->Clear();
}

// Answers null for an empty spec, a miss, or a master whose last confirmation is at least
// ulStaleCheckMillis old; with 1000, a master checked at 5000 is answered at 5999 and refused at
// 6000.
DataResource* Container::FindCurrentMaster(const char* szSpec) {
  if (pcxcResources == nullptr || szSpec == nullptr || szSpec[0] == '\0') return nullptr;
  const void* pvEntry = nullptr;
  auto* pres = static_cast<DataResource*>(pcxcResources->FindEntry(szSpec, &pvEntry));
  if (pres == nullptr ||
      resfile::MonotonicCoarseMillis() - pres->_get_ulCheckedAt() >= ulStaleCheckMillis)
    return nullptr;
  // The resource text becomes the text as written, which the cache has just
  // found equal to the entry's key: compared once per entry, not per hit.
  if (pres->_get_pvSpecEntry() != pvEntry) {
    // The resource text is rewritten only when it differs; remembering the entry lets later hits
    // through the same entry skip this comparison.
    if (pres->_get_strResourceSpecification().StrCmp(szSpec) != 0)
      pres->_set_strResourceSpecification(CPString(szSpec));
    pres->_set_pvSpecEntry(pvEntry);
  }
  pres->AddRef();
  return pres;
}

void Container::CacheMaster(const char* szKey, DataResource* pres) {
  // A new entry, or a new object in an old one: what the resource text was
  // found equal to no longer holds.
  pres->_set_pvSpecEntry(nullptr);
  pcxcResources->Add(szKey, pres);
}

// Null when no maker is registered or the maker knows no such class; either way the error text
// names the class.
DataResource* Container::MakeResource(const CPString& strClassName) {
  DataResource* pres =
      fnResourceMakerFunction != nullptr ? fnResourceMakerFunction(strClassName) : nullptr;
  if (pres == nullptr) {
    CPString str("Unregistered resource type: ");
    str += strClassName;
    _set_strError(str);
  }
  return pres;
}

// pbNoClass is only ever set to true, so callers start it at false; the clone keeps the source's
// check time, so a master made by cloning counts as confirmed when its source was.
DataResource* Container::CloneOf(DataResource* pres, char cFlags, bool* pbNoClass) {
  DataResource* pnew = MakeResource(pres->GetResourceType());
  if (pnew == nullptr) {
    if (pbNoClass != nullptr) *pbNoClass = true;
    return nullptr;
  }
  if (pres->CloneResource(pnew) == nullptr) {
    pnew->Release();
    CPString str("Failed to copy resource of type: ");
    str += pres->GetResourceType();
    _set_strError(str);
    return nullptr;
  }
  pnew->_set_cAccessMode(cFlags);
  pnew->_set_ulCheckedAt(pres->_get_ulCheckedAt());
  return pnew;
}

// The attribute length is the buffer's growth over the record alone: a buffer of 10 bytes that
// holds 42 after AppendRecord yields *pnAttribBytes 32.
int16_t Container::EncodeResource(DataResource* pres, DynaBuffer* pdybufOut,
                                  size_t* pnAttribBytes) {
  if (pres->GetResourceType().Length() == 0) {
    _set_strError("Resource has no type");
    return 0;
  }
  const uint32_t nBefore = pdybufOut->_get_nLength();
  pres->_get_draThe().AppendRecord(pdybufOut);
  if (pnAttribBytes != nullptr) *pnAttribBytes = pdybufOut->_get_nLength() - nBefore;
  if (pres->StoreData(pdybufOut) == 0) {
    CPString strError("Resource class cannot be stored: ");
    strError += pres->GetResourceType();
    _set_strError(strError);
    return 0;
  }
  return 1;
}

// Parses the attribute record, loads the contents from the bytes after it, and applies the
// attributes only once the load succeeded; the caller gets exactly one reference, added to a given
// resource or carried by a new one.
DataResource* Container::DecodeResource(const char* pc, size_t nSize, DataResource* pres,
                                        const char* szWhere, size_t nAttribBytes) {
  DataResourceAttributes dra;
  size_t nUsed = 0;
  // A version of 0 or an empty type marks the record as bad; SIZE_MAX switches the length check
  // off.
  if (DataResourceAttributes::ParseRecord(pc, nSize, &dra, &nUsed) == 0 || dra.usVersion == 0 ||
      dra.strType.Length() == 0 || (nAttribBytes != SIZE_MAX && nUsed != nAttribBytes)) {
    CPString str("Bad resource attributes in ");
    str += szWhere;
    _set_strError(str);
    return nullptr;
  }
  DataResource* presInto = pres;
  if (presInto != nullptr) {
    if (presInto->GetResourceType().StrCmp(dra.strType._get_szBuffer()) != 0) {
      CPString str("Resource type mismatch: stored ");
      str += dra.strType;
      str += ", given ";
      str += presInto->GetResourceType();
      _set_strError(str);
      return nullptr;
    }
    // The caller keeps its own reference; this one is what the answer carries and what a failed
    // load drops.
    presInto->AddRef();
  } else {
    presInto = MakeResource(dra.strType);
    if (presInto == nullptr) return nullptr;
  }
  CPString strReason;
  // Only the bytes after the record are offered: a 32-byte record in a 100-byte buffer leaves 68
  // for LoadData.
  if (presInto->LoadData(pc + nUsed, nSize - nUsed, &strReason) == 0) {
    CPString str("Bad resource contents in ");
    str += szWhere;
    if (strReason.Length() != 0) {
      str += ": ";
      str += strReason;
    }
    _set_strError(str);
    presInto->Release();
    return nullptr;
  }
  presInto->SetAttributes(dra);
  return presInto;
}

// Same record checks as DecodeResource, but nAttribBytes is both the readable length and the
// required record length, so no contents are read.
DataResource* Container::MakeForRecord(const char* pc, size_t nAttribBytes, const char* szWhere,
                                       DataResourceAttributes* pdraOut) {
  size_t nUsed = 0;
  if (DataResourceAttributes::ParseRecord(pc, nAttribBytes, pdraOut, &nUsed) == 0 ||
      pdraOut->usVersion == 0 || pdraOut->strType.Length() == 0 || nUsed != nAttribBytes) {
    CPString str("Bad resource attributes in ");
    str += szWhere;
    _set_strError(str);
    return nullptr;
  }
  return MakeResource(pdraOut->strType);
}

// Nothing happens when the caches are absent or nothing is cached under szKey.
void Container::DropCached(const char* szKey) {
  if (pcxcResources == nullptr) return;
  auto* presCached = static_cast<DataResource*>(pcxcResources->Find(szKey));
  if (presCached == nullptr) return;
  PALLADIN_ASSERT_TEXT(kContainerModule,
                       (presCached->_get_cAccessMode() & DataResource::ACCESS_MODE_READONLY) != 0,
                       "presCached->cAccessMode & ACCESS_MODE_READONLY");
  pcxcResources->Remove(szKey);
}

// A current cached copy answers directly (master) or by copy; a miss, a stale copy, or a master
// request with a different given resource falls through to LoadResource, whose result or a copy of
// it becomes the new master.
DataResource* Container::ReadResource(ResourceMoniker& mnk, char cFlags, DataResource* pres) {
  CreateCaches();
  const resfile::MonikerText txtKey(mnk, resfile::MonikerText::kWhole);
  const char* szKey = txtKey.c_str();
  PALLADIN_ASSERT_TEXT(kContainerModule, szKey[0] != '\0', "szMoniker[0]");
  const uint64_t ulNow = resfile::MonotonicCoarseMillis();

  DataResource* presResult = nullptr;
  auto* presCached = static_cast<DataResource*>(pcxcResources->Find(szKey));
  if (presCached != nullptr) {
    bool bStale = false;
    // Staleness is asked only once the interval has passed, and a copy found current gets a fresh
    // timestamp: with 1000, a copy checked at 2000 is not asked at 2500 but is at 3000.
    if (ulNow - presCached->_get_ulCheckedAt() >= ulStaleCheckMillis) {
      bStale = IsResourceStale(&mnk) != 0;
      if (!bStale) presCached->_set_ulCheckedAt(ulNow);
    }
    if (bStale) {
      pcxcResources->Remove(szKey);
    } else if (WantsMaster(cFlags)) {
      // The caller's resource cannot be answered as the cached master, so the entry is dropped;
      // the load below fills pres, which then becomes the master.
      if (pres != nullptr && pres != presCached) {
        pcxcResources->Remove(szKey);
      } else {
        presResult = presCached;
        presResult->AddRef();
      }
    } else if (pres != nullptr) {
      // A private copy into the caller's resource.
      if (presCached->CloneResource(pres) == nullptr) {
        _set_strError("Failed to copy resource into the given one");
        return nullptr;
      }
      presResult = pres;
      presResult->AddRef();
    } else {
      // A private copy, also for flags 3 (read-only private copy).
      presResult = CloneOf(presCached, cFlags);
      if (presResult == nullptr) return nullptr;
    }
  }

  if (presResult == nullptr) {
    // Reached on a miss, a stale copy or a displaced master; the loaded resource carries one
    // reference for the caller.
    DataResource* presLoaded = LoadResource(&mnk, pres);
    if (presLoaded == nullptr) return nullptr;
    presLoaded->_set_ulCheckedAt(ulNow);
    if (WantsMaster(cFlags)) {
      presLoaded->_set_cAccessMode(DataResource::ACCESS_MODE_READONLY);
      CacheMaster(szKey, presLoaded);
      presResult = presLoaded;
    } else if (pres != nullptr) {
      // The caller's own resource stays theirs: the master is a copy.
      DataResource* presMaster = CloneOf(presLoaded, DataResource::ACCESS_MODE_READONLY);
      // When the copy fails the loaded resource is still answered; only the cache goes without a
      // master.
      if (presMaster != nullptr) {
        CacheMaster(szKey, presMaster);
        presMaster->Release();
      }
      presResult = presLoaded;
    } else {
      bool bNoClass = false;
      DataResource* presClone = CloneOf(presLoaded, cFlags, &bNoClass);
      if (bNoClass) {
        // No class to copy into: the error text names the type.
        presLoaded->Release();
        return nullptr;
      }
      if (presClone != nullptr) {
        presLoaded->_set_cAccessMode(DataResource::ACCESS_MODE_READONLY);
        CacheMaster(szKey, presLoaded);
        presLoaded->Release();
        presResult = presClone;
      } else {
        // The copy failed for another reason: the loaded resource itself is answered and nothing
        // is cached.
        presResult = presLoaded;
      }
    }
  }
  presResult->_set_cAccessMode(cFlags);
  return presResult;
}

// Drops what the cache holds under the new key and under the resource's former text before saving,
// so no older cached copy outlives the write.
DataResource* Container::WriteResource(ResourceMoniker& mnk, char cFlags, DataResource* pres) {
  CreateCaches();
  const CPString strKey = mnk.BuildMonikerString();
  const char* szKey = strKey._get_szBuffer();
  PALLADIN_ASSERT_TEXT(kContainerModule, szKey[0] != '\0', "szMoniker[0]");
  if (pres == nullptr) {
    _set_strError("No Resource Supplied");
    return nullptr;
  }
  DropCached(szKey);
  const CPString& strOld = pres->_get_strResourceSpecification();
  if (strOld.Length() != 0 && strOld.StrCmp(szKey) != 0) {
    // Saved under a new name: the copy cached under the old one goes too.
    ResourceMoniker mnkOld;
    // ScanBuffer may throw on a text that no longer scans; the catch lets the write go on.
    try {
      if (mnkOld.ScanBuffer(strOld._get_szBuffer(), 0) != 0 && mnkOld.HasSubvalues() != 0)
        DropCached(mnkOld.BuildMonikerString()._get_szBuffer());
    } catch (const Exception&) {
      // An old resource text that no longer scans names no cached copy.
    }
    pres->_set_strResourceSpecification(strKey);
  }
  DataResource* presResult = SaveResource(&mnk, pres);
  // A saved read-only master becomes the cache entry with a fresh check time; the caller gets no
  // extra reference, the cache takes its own.
  if (presResult != nullptr && WantsMaster(cFlags)) {
    presResult->_set_cAccessMode(DataResource::ACCESS_MODE_READONLY);
    presResult->_set_ulCheckedAt(resfile::MonotonicCoarseMillis());
    CacheMaster(szKey, presResult);
  }
  return presResult;
}

// Buffers are keyed by the moniker's last part and, unlike resources, are asked for staleness on
// every call that finds one.
Createable* Container::GetBuffCacheObj(ResourceMoniker& mnk, PFNBUFFERMAKER pfnMaker) {
  CreateCaches();
  const CPString strKey = mnk.BuildLastPartOfMonikerString();
  const char* szKey = strKey._get_szBuffer();
  Createable* pobj = nullptr;
  if (szKey[0] != '\0' && pfnMaker != nullptr) {
    pobj = pcxcBuffers->Intern(szKey, pfnMaker);
    if (pobj != nullptr && IsResourceStale(&mnk) != 0) {
      pcxcBuffers->Remove(szKey);
      // The fresh object carries the maker's reference; Add gives the cache its own, and Release
      // leaves the cache as the only holder, so the answer is borrowed.
      pobj = pfnMaker(szKey);
      if (pobj != nullptr) {
        pcxcBuffers->Add(szKey, pobj);
        pobj->Release();
      }
    }
  }
  if (pobj == nullptr) {
    CPString str("Failed to open file for input: ");
    str += szKey;
    _set_strError(str);
  }
  return pobj;
}

// The per-entry callback has an empty body, so the walk leaves the cache as it is and the answer
// is always 1.
void Container::itValidateResource(void*, void*) {}

int16_t Container::ValidateCachedResources() {
  if (pcxcResources != nullptr) pcxcResources->ForEach(&Container::itValidateResource, this);
  return 1;
}

}  // namespace palladin
