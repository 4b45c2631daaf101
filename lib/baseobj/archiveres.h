// ArchiveContainer: a container kind that keeps many resources in one file.
//
//   ArchiveContainer::Register();                        // type "archive"
//   [archive@work:sets/a.par]c:\dir\name   the entry "c:\dir\name" of the
//                                         file <root "work">/sets/a.par
//   [archive@a.par]name                   <root "dos">/a.par, entry "name:"
// The head's path is "root:path" or a path below the root "dos", its parts
// separated by '/' (the scanner takes a '\' in a word as an escape); roots
// and the checks of path parts are those of FolderContainer (folderres.h).
// An entry's name is the moniker's printed path part.
//
// File format (all numbers little-endian):
//   header, 32 bytes:
//     0  magic "\x89PRA\r\n\x1a\n"   8  version (2) = 1   10  flags (2) = 0
//     12 entry count (4)   16 TOC offset (8)   24 TOC length (4)
//     28 TOC CRC-16 (2)    30 CRC-16 of bytes 0..29 (2)
//   entry records, one after another from offset 32: the attribute record
//     (datares.h), then the contents in the resource class's byte form,
//     stored as they are or as one zlib stream;
//   table of contents (TOC), at its offset up to the end of the file, one
//     item per entry:
//     name length (2, 1..kMaxNameLength)  name  record offset (8)
//     attribute record length (4)  stored contents length (4)
//     contents length (4)  compression (1: 0 none, 1 zlib)
//     CRC-16 of the record as stored (2)
// CRC-16 is crc16 of the library (CRC-16/ARC).
//
// Damage: an archive whose header, TOC or sizes do not agree (bad magic,
// unknown version or flags, truncated or extended file, a TOC or record
// outside the file, a name twice, a bad CRC of header or TOC) is refused
// by Open with an error text and changes nothing; a record whose CRC or
// attribute record does not agree is refused when read.
//
// Checking records: a record's CRC is checked the first time it is read
// from the opened archive file, not on later reads from that same file.
// This is sound because
//   - reads go through the descriptor the table was read from, so they see
//     one file (inode) for as long as the table is in use;
//   - writers never change an archive file in place: every save writes a
//     new file and renames it over the old one, which leaves the opened
//     file's bytes as they were;
//   - a file replaced or changed by other means shows in its identity,
//     time or size (the staleness look below); the table is then read
//     again from a newly opened file and every record is checked anew, as
//     it is after each save through this container.
// A change made in place by something else within one staleness interval
// (or keeping time and size) is not seen, as for the cached resources.
//
// Saving: every save writes a new file beside the archive (a temporary
// name), flushes it to disk (unless _set_bSync(0)), renames it over the
// archive and flushes the folder. A crash or a full disk at any point
// leaves the old archive or the new one, whole. Each save rewrites the
// file, so many saves belong in one batch: between BeginBatch and
// CommitBatch, saves are kept in memory (reads see them) and the file is
// written once; a batch still open when the container is destroyed is
// dropped. Temporary files of a writer killed mid-save stay beside the
// archive (".<name>.tmp<pid>.<n>.<hex>") and are never read.
//
// Staleness and changes by other processes: the archive is looked at again
// (its identity, time and size) at most once per
// Container::_get_ulStaleCheckMillis() milliseconds; a cached resource is
// stale when the archive file changed since it was loaded.
//
// Ownership and threading as Container (container.h); the container keeps
// the archive and its folder open (O_CLOEXEC) while it lives.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <palladin/baseobj/container.h>
#include <palladin/util/export.h>

namespace palladin {

class PALLADIN_API ArchiveContainer : public Container {
 public:
  static constexpr const char* kTypeName = "archive";
  static constexpr uint16_t kVersion = 1;
  static constexpr size_t kHeaderSize = 32;
  static constexpr size_t kMaxNameLength = 4096;
  // Largest contents of one entry.
  static constexpr uint32_t kMaxContentsLength = 256u * 1024u * 1024u;
  // Contents below this length are never compressed.
  static constexpr uint32_t kMinCompressLength = 64;

  ArchiveContainer();
  ~ArchiveContainer() override;

  // Registers the container type "archive" with the process-wide manager.
  static void Register();
  static Container* Make();

  // Resolves the archive's path; reads its header and TOC when the file
  // exists (a missing file is an empty archive, made by the first save).
  // 0 with the error text for a bad path or a damaged archive.
  int16_t Open(ResourceMoniker* pmnk) override;
  void Close() override;
  int16_t IsResourceStale(ResourceMoniker* pmnk) override;
  DataResource* LoadResource(ResourceMoniker* pmnk, DataResource* pres) override;
  DataResource* SaveResource(ResourceMoniker* pmnk, DataResource* pres) override;

  // Reads the entry of that name (as LoadResource). REQUIRES: open.
  DataResource* LoadNamed(const char* szName, DataResource* pres);
  // Drops the entry of that name with a save (or in the batch). 1, or 0
  // when there is none or the save failed (error text set).
  int16_t RemoveNamed(const char* szName);

  // Batches: 1, or 0 when a batch is already open.
  int16_t BeginBatch();
  // Writes the archive with the batch's saves; 1, or 0 with the error
  // text, the archive then unchanged and the batch dropped. 1 for an empty
  // batch (nothing written). Without an open batch: 0.
  int16_t CommitBatch();
  // Drops the batch's saves.
  void AbandonBatch();
  int16_t InBatch() const;

  // The entries (the archive as read or last written, then the open
  // batch's changes): their number and their names in file order.
  uint32_t GetEntryCount();
  const char* GetEntryName(uint32_t i);

  // Contents saved from now on are compressed with zlib when that makes
  // them smaller (default 0).
  void _set_bCompress(int16_t b);
  // Flushes to disk on every save (default 1).
  void _set_bSync(int16_t b);
  // The archive's file path ("" before Open).
  const char* _get_szFilePath() const;

 private:
  struct Index;
  // Reads the archive again when it changed (or with bForce when it may
  // have): false with the error text when it is damaged or unreadable.
  bool Refresh(bool bForce);
  // Writes the archive with the staged saves; false with the error text.
  bool WriteArchive();
  DataResource* StageSave(const char* szName, DataResource* pres);

  Index* pidx;  // the table of contents and the open batch; owned
};

}  // namespace palladin
