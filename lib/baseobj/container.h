// Container: the abstract base of container kinds, the files that hold data
// resources (baseobj/datares.h). A concrete kind supplies Open, Close,
// IsResourceStale, LoadResource and SaveResource; the base keeps the two
// class-wide caches and applies the access rules.
//
// Container kinds of this library: FolderContainer (baseobj/folderres.h,
// one file per resource under a registered folder) and ArchiveContainer
// (baseobj/archiveres.h, many resources in one file).
//
// Caches (class-wide, least recently used eviction):
//   pcxcResources  50 entries: loaded resources keyed by their full moniker
//                  text. They are read-only master copies (cAccessMode 1).
//   pcxcBuffers    25 entries: raw buffer objects keyed by the moniker's
//                  path part (GetBuffCacheObj).
//
// Reading (ReadResource), with C the cached copy under the key:
//   flags 1 (read-only):   C itself when cached and current, else the loaded
//                          resource, which becomes the cached master.
//   flags 0, 2, 3:         always a private clone (of C, or of the freshly
//                          loaded resource, which becomes the master).
//   A cached copy that the container reports stale is dropped first. The
//   result's cAccessMode is the flags.
// Staleness is asked of the container at most once per
// _get_ulStaleCheckMillis() milliseconds for each cached resource (default
// 1000; 0 asks on every read), so a hit costs no system call: a change made
// to a file by other means shows within that time. A write through the
// container replaces the cached copy at once.
//
// Ownership: every resource ReadResource answers holds one reference for
// the caller, who releases it; the cache holds its own reference on each
// master, so an eviction never frees a resource a caller still holds. A
// resource given to ReadResource must carry the caller's reference; it is
// answered with one more reference (the caller then releases twice).
// WriteResource answers the resource it was given without a new reference.
// Containers are counted; the resource manager holds the open ones.
//
// Errors: failures answer null and leave a text in the container's error
// text (ErrorContainer); broken preconditions go to the reporter.
//
// Threading: none; the caches are process-wide and unguarded.
#pragma once

#include <stdint.h>

#include <palladin/baseobj/cxcache.h>
#include <palladin/baseobj/datares.h>
#include <palladin/baseobj/resmnkr.h>
#include <palladin/util/errcont.h>
#include <palladin/util/export.h>
#include <palladin/util/pstring.h>

namespace palladin {

class PALLADIN_API Container : public ErrorContainer {
 public:
  // Room of the two caches.
  static constexpr unsigned long kResourceCacheSize = 50;
  static constexpr unsigned long kBufferCacheSize = 25;

  // Makes an empty resource of a class: a new resource holding one
  // reference, or null when the class is not registered.
  typedef DataResource* (*PFNRESOURCEMAKER)(const CPString& strClassName);
  // Makes a raw buffer object for a key (GetBuffCacheObj).
  typedef Createable* (*PFNBUFFERMAKER)(const char* szKey);

  // Empty name.
  Container();
  ~Container() override;
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  // --- The container kind's operations
  // Opens the container file named by the moniker; non-zero on success.
  virtual int16_t Open(ResourceMoniker* pmnk) = 0;
  // A user of the container is done with it.
  virtual void Close() = 0;
  // Non-zero when a cached copy of the named resource (or buffer) must be
  // read again.
  virtual int16_t IsResourceStale(ResourceMoniker* pmnk) = 0;
  // Reads the named resource, into pres when given (which then must be of
  // the stored class). Answers the resource holding one new reference for
  // the caller, or null with the error text set.
  virtual DataResource* LoadResource(ResourceMoniker* pmnk, DataResource* pres) = 0;
  // Writes the resource under the name. Answers pres (no reference added)
  // or null with the error text set.
  virtual DataResource* SaveResource(ResourceMoniker* pmnk, DataResource* pres) = 0;

  // --- Name: the container's file path as written in the moniker
  const char* _get_szName(CPString* pstrOut = nullptr) const;
  void _set_szName(const char* sz) { strName = sz; }

  // --- Reading and writing through the caches (see the top of this file)
  DataResource* ReadResource(ResourceMoniker& mnk, char cFlags, DataResource* pres);
  // Drops the cached copies under the moniker (and under the resource's
  // former resource text when it is saved under a new one), then
  // SaveResource. With flags 1 (and not 2) the saved resource becomes the
  // cached master. Answers pres or null.
  DataResource* WriteResource(ResourceMoniker& mnk, char cFlags, DataResource* pres);

  // --- The class-wide caches
  // Creates the caches when absent (each held with one reference).
  static void CreateCaches();
  // Releases both caches.
  static void EliminateCaches();
  // The resource cache holds only masters entered by Container, so what
  // it answers is a DataResource. FindCachedResource: the master under the
  // key (borrowed; the look counts as a use), or null.
  static DataResource* FindCachedResource(const char* szKey);
  static uint32_t GetCachedResourceCount();
  static void ClearResourceCache();
  // The master cached under the text as written when it was confirmed
  // current within _get_ulStaleCheckMillis(): one new reference for the
  // caller, its resource text szSpec; or null (the container must be
  // asked). Costs one cache lookup and a read of the coarse clock, no scan
  // and no system call; the texts are compared only on the first hit
  // through a cache entry.
  static DataResource* FindCurrentMaster(const char* szSpec);
  static CreateableCache* _get_pcxcBuffers() { return pcxcBuffers; }
  // The maker of empty resources by class name (set by the manager).
  static PFNRESOURCEMAKER fnResourceMakerFunction;
  // How often a cached resource's staleness is asked, in milliseconds.
  static uint64_t _get_ulStaleCheckMillis() { return ulStaleCheckMillis; }
  static void _set_ulStaleCheckMillis(uint64_t ul) { ulStaleCheckMillis = ul; }

  // Live Container objects.
  static uint32_t nInstanceCount;

 protected:
  // A raw buffer object for the moniker's path part from pcxcBuffers
  // (borrowed), made with pfnMaker when absent or stale. Null with the
  // error text "Failed to open file for input: <key>" when none could be
  // had.
  Createable* GetBuffCacheObj(ResourceMoniker& mnk, PFNBUFFERMAKER pfnMaker);
  // Walks the cached resources; answers 1.
  int16_t ValidateCachedResources();
  static void itValidateResource(void* pvResource, void* pvData);
  // A new empty resource of the class, or null with the error text
  // "Unregistered resource type: <class>".
  DataResource* MakeResource(const CPString& strClassName);
  // The stored form of a resource, as the container kinds of this library
  // write it: the attribute record, then the contents (StoreData),
  // appended to *pdybufOut; *pnAttribBytes (when given) receives the
  // record's length. 1, or 0 with the error text set (no type, no byte
  // form).
  int16_t EncodeResource(DataResource* pres, DynaBuffer* pdybufOut, size_t* pnAttribBytes);
  // A resource from nSize bytes of that form: into pres when given (its
  // class must be the stored one), else into a new resource of the stored
  // class. The resource holding one new reference, or null with the error
  // text set; never reads past nSize bytes. szWhere names the source in
  // error texts. With nAttribBytes other than SIZE_MAX, an attribute
  // record of another length is refused as bad.
  DataResource* DecodeResource(const char* pc, size_t nSize, DataResource* pres,
                               const char* szWhere, size_t nAttribBytes = SIZE_MAX);
  // The first step of DecodeResource, for a record whose contents are
  // filled in apart (DataResource::ContentsBuffer): a new resource of the
  // class of the attribute record of exactly nAttribBytes at pc (one
  // reference for the caller), the record in *pdraOut for SetAttributes
  // once the contents are in. Null with the error text set.
  DataResource* MakeForRecord(const char* pc, size_t nAttribBytes, const char* szWhere,
                              DataResourceAttributes* pdraOut);

 private:
  // Removes the cached entry under szKey; a cached entry must be a
  // read-only master ("presCached->cAccessMode & ACCESS_MODE_READONLY").
  void DropCached(const char* szKey);
  // Stores pres as the master under szKey (the cache takes its own
  // reference).
  static void CacheMaster(const char* szKey, DataResource* pres);
  // A clone of pres in a new resource of its class with cAccessMode
  // cFlags (one reference for the caller), or null with the error text;
  // *pbNoClass (when given) is set when the class is not registered.
  DataResource* CloneOf(DataResource* pres, char cFlags, bool* pbNoClass = nullptr);

  CPString strName;  // the container file path as written

  static CreateableCache* pcxcResources;  // loaded resources, one reference
  static CreateableCache* pcxcBuffers;    // raw buffers, one reference
  static uint64_t ulStaleCheckMillis;     // see _get_ulStaleCheckMillis
};

}  // namespace palladin
