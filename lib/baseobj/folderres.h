// FolderContainer: a container kind that keeps each resource in a file of
// its own below a registered folder.
//
//   FolderContainer::Register();                       // type "volume"
//   FolderContainer::RegisterFolderRoot("work", "/srv/data");
//   [volume@work]drive:\dir\name   ->  /srv/data/drive/dir/name
//   drive:\dir\name                ->  <root "dos">/drive/dir/name
//
// The head's path is a root name (a moniker cannot spell an absolute path
// there). The root "dos" is the default head's; unless registered, it is
// $XDG_DATA_HOME/palladin/resources (~/.local/share/... without the
// variable), made on first use.
//
// Path steps: every step after the head is one path part ('/' inside a
// step also separates parts). A part that is empty, "." or "..", or longer
// than 255 bytes is refused, and no symbolic link is followed below the
// root (a link in the way refuses the name), so no name reaches a file
// outside the root. Writing makes missing folders.
//
// File form: the attribute record (datares.h), then the contents in the
// resource class's byte form, to the end of the file; files above
// kMaxFileSize are refused. A save writes a temporary file beside the
// target, flushes it to disk and renames it into place, so a reader sees
// the old file or the new one, never a part.
//
// Staleness: a cached resource is stale when its file's identity,
// modification time or size differ from those seen when it was last
// loaded or saved through this container.
//
// Ownership and threading as Container (baseobj/container.h); the root
// registry is process-wide and unguarded.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <palladin/baseobj/container.h>
#include <palladin/util/export.h>

namespace palladin {

class PALLADIN_API FolderContainer : public Container {
 public:
  static constexpr const char* kTypeName = "volume";
  static constexpr const char* kDefaultRoot = "dos";
  // Largest resource file read.
  static constexpr size_t kMaxFileSize = 256u * 1024u * 1024u + 65536u;

  FolderContainer();
  ~FolderContainer() override;

  // Registers the container type "volume" with the process-wide manager.
  static void Register();
  // Registers (or moves) a root: szName a non-empty name without '/' or
  // '\', szFolder an absolute path. 1, or 0 for a bad argument.
  static int16_t RegisterFolderRoot(const char* szName, const char* szFolder);
  // Forgets every registered root.
  static void ClearFolderRoots();
  // The folder of a root ("" when unknown; the default for "dos").
  static const char* GetFolderRoot(const char* szName);

  // Opens the root folder named by the head's path.
  int16_t Open(ResourceMoniker* pmnk) override;
  void Close() override;
  int16_t IsResourceStale(ResourceMoniker* pmnk) override;
  DataResource* LoadResource(ResourceMoniker* pmnk, DataResource* pres) override;
  DataResource* SaveResource(ResourceMoniker* pmnk, DataResource* pres) override;

  static Container* Make();

 private:
  struct State;
  // Opens the folder of the resource named by the moniker (making missing
  // folders with bCreate): its descriptor, or -1 with the error text set;
  // *pstrLeaf the file name, *pstrRelative the path below the root.
  int OpenParent(ResourceMoniker* pmnk, bool bCreate, CPString* pstrLeaf, CPString* pstrRelative);

  int fdRoot;     // the root folder (O_DIRECTORY), -1 before Open
  State* pstate;  // stamps of the files loaded or saved; owned
};

}  // namespace palladin
