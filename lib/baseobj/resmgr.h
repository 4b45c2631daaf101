// ResourceManager: loads and saves data resources (baseobj/datares.h) named
// by resource texts, ResourceMoniker texts (baseobj/resmnkr.h)
// such as
//     [archive@work:sets/a.par]c:\dir\name
// whose bracketed head selects the container (type and file path) and
// whose rest names the resource inside it.
//
// The manager keeps the registered container types (names compared
// lower-cased), the registered resource classes (names compared as
// written; a name registered twice keeps its first maker) and the open
// containers, keyed by the lower-cased type and the path as written
// ("type@path"), so that two kinds never share one entry. Containers stay
// open until the manager is destroyed.
//
// Nothing is registered by default. A program registers what it uses:
//     ValueResource::Register(); ByteResource::Register();
//     FolderContainer::Register(); FolderContainer::RegisterFolderRoot("work", "/srv/data");
//     ArchiveContainer::Register();
//
// Ownership:
//   - ReadResource answers a resource holding one reference for the caller,
//     who releases it (also when it is the cached read-only master, which
//     the cache holds with a reference of its own).
//   - WriteResource answers the resource it was given, without a new
//     reference.
//   - OpenContainer answers a container holding one reference for the
//     caller; CloseContainer gives it back.
//   - The process-wide instance (_get_grmThe) lives until DestroyInstance
//     or the end of the process.
//
// Errors: every failure of reading or writing answers null and leaves its
// reason in the manager's error text (_get_strError): "Invalid Resource
// Specification: <text>", "Invalid Entering Refcount", "No Resource
// Supplied", "Cannot save resource that was opened as read-only",
// "Unregistered container type: <type>", or the container's own text.
// Broken preconditions go to the reporter.
//
// Load log: with _set_bLogResources(1), every read writes
// "Resource Load: File, TickCount, LoadTime:\t<text>\t<start>\t<elapsed>"
// (milliseconds of the monotonic clock) through Exceptions::Message, and
// every write two comments.
//
// Threading: none; the manager and the caches are process-wide and
// unguarded. Use them from one thread at a time.
#pragma once

#include <stdint.h>

#include <palladin/baseobj/container.h>
#include <palladin/baseobj/datares.h>
#include <palladin/baseobj/resmnkr.h>
#include <palladin/cpcoll/cpdict.h>
#include <palladin/util/errcont.h>
#include <palladin/util/export.h>
#include <palladin/util/pstring.h>

namespace palladin {

class PALLADIN_API ResourceManager : public ErrorContainer {
 public:
  typedef Container* (*PFNCONTAINERMAKER)();
  typedef DataResource* (*PFNRESOURCEMAKER)();

  // The process-wide instance, created (with the caches) on first use.
  static ResourceManager* _get_grmThe();
  // Deletes the process-wide instance and releases the caches.
  static void DestroyInstance();
  // A new manager (one reference for the caller), or null.
  static ResourceManager* CreateInstance();

  // Three empty dictionaries; the first instance becomes the process-wide
  // one.
  ResourceManager();
  // Releases the open containers; the process-wide slot is emptied when
  // this was that instance.
  ~ResourceManager() override;
  ResourceManager(const ResourceManager&) = delete;
  ResourceManager& operator=(const ResourceManager&) = delete;

  // Registration. REQUIRES: szName and the maker not null. A name already
  // registered keeps its first maker.
  void RegisterContainerType(const char* szName, PFNCONTAINERMAKER pfnMaker);
  void RegisterResourceType(const char* szName, PFNRESOURCEMAKER pfnMaker);
  uint32_t GetRegisteredContainerCount() const { return dctContainerTypes.Length(); }
  uint32_t GetRegisiteredResourceCount() const { return dctResourceTypes.Length(); }
  uint32_t GetOpenContainerCount() const { return dctOpenContainers.Length(); }

  // The open container of the moniker's head, opened when needed; one
  // reference for the caller, or null (error text set).
  Container* OpenContainer(ResourceMoniker* pmnk);
  // Close, then gives back the caller's reference. Answers 1 (0 for null).
  int16_t CloseContainer(Container* pcnt);

  // Reads the resource the text names (see container.h for
  // the flags). A given pres must carry the caller's reference.
  // A read-only request (flags 1, no pres) for a master cached under the
  // text as written, confirmed current within the stale-check time, is
  // answered inline by Container::FindCurrentMaster: no scan, no
  // system call.
  DataResource* ReadResource(const char* szSpec, char cFlags, DataResource* pres = nullptr) {
    if (cFlags == DataResource::ACCESS_MODE_READONLY && pres == nullptr && !bLogResources) {
      DataResource* presHit = Container::FindCurrentMaster(szSpec);
      if (presHit != nullptr) return presHit;
    }
    return ReadResourceText(szSpec, cFlags, pres);
  }
  DataResource* ReadResource(const CPString& strSpec, char cFlags, DataResource* pres = nullptr);
  // Writes the resource under the resource text. A resource whose
  // cAccessMode is exactly 1 (a read-only master) is refused.
  DataResource* WriteResource(const char* szSpec, DataResource* pres);
  DataResource* WriteResource(const CPString& strSpec, DataResource* pres);

  // Answers 0 and does nothing.
  int16_t ValidateResources() { return 0; }

  static void _set_bLogResources(char b) { bLogResources = b; }
  static char _get_bLogResources() { return bLogResources; }
  static int16_t _get_bAutomatiallyAllocatedGRM() { return bAutomatiallyAllocatedGRM; }

  // Live ResourceManager objects.
  static uint32_t nInstanceCount;

 private:
  // ReadResource of a text that was no current cached master.
  DataResource* ReadResourceText(const char* szSpec, char cFlags, DataResource* pres);
  // A new container of the (lower-cased) type, one reference, or null.
  Container* CreateContainer(const CPString& strType);
  // Scans strSpec into *pmnk; a text that does not scan, or names no
  // resource inside its container, sets the invalid-resource error text and
  // answers false.
  bool ScanResourceText(const CPString& strSpec, ResourceMoniker* pmnk);
  // The registered maker of the class in the process-wide manager, called.
  static DataResource* itResourceMaker(const CPString& strClassName);

  CPDictionary dctContainerTypes;  // lower-cased type -> PFNCONTAINERMAKER
  CPDictionary dctOpenContainers;  // "type@path" -> Container*, one reference
  CPDictionary dctResourceTypes;   // class name -> PFNRESOURCEMAKER

  static ResourceManager* prmThe;            // the process-wide instance
  static char bLogResources;                 // the load and save log
  static int16_t bAutomatiallyAllocatedGRM;  // _get_grmThe made the instance
};

}  // namespace palladin
