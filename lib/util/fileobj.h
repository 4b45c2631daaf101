// FileObject: class-wide operations that load a whole file into one heap
// buffer and write a text to a file, either as it is or compressed with zlib
// behind a 4-byte length header. FileReplacer: the safe rewrite under them
// (a temporary file in the target's folder, renamed over the target once it
// is complete).
//
// Compressed file format:
//   offset 0, 4 bytes: length of the uncompressed text, unsigned 32-bit,
//                      little-endian (the terminating zero byte not counted)
//   offset 4, rest:    the text as one zlib stream (RFC 1950)
// A file written without compression holds the bytes of the text and
// nothing else (no header, no terminating zero byte).
//
// Buffers. CreateBuffer returns storage owned by the caller, who releases it
// with DeleteBuffer and nothing else (not free(): the storage carries a
// record in front of the data). Every buffer returned holds a zero byte
// right after its data (at index *plLength), so it is also a terminated
// text when the data holds no zero byte. Buffers of 32 MiB and more are
// mappings of their own with huge pages advised; the most recently released
// one is kept, its pages handed back to the system lazily (MADV_FREE), for
// the next large load (TrimBufferCache gives it back at once). A load never reads more than the
// size the file had when it was opened, and never more than ullMaxBufferSize bytes of data (plain
// or decompressed): larger files give null.
//
// Text mode (bTextMode 1, files that are not compressed only). Files here
// have no line-end translation of their own, so text mode means: a load
// turns every CR LF pair into LF (files written on systems with CR LF line
// ends read as native text); a write leaves the text unchanged (LF is the
// native line end). Compressed files are always read and written as bytes.
//
// Errors. No operation throws. Missing, unreadable, empty or oversized
// files give null; a damaged compressed file (shorter than its header, a
// header that does not match the data, a stream that does not decompress)
// gives null and the reporter's Message entry "ERROR Decompressing file:
// <path>". A write never truncates the old file before the new contents are
// complete on disk: any failure (including a full disk) answers 0, reports
// through the reporter's Message entries and leaves the old file as it was.
//
// Threading: the operations are reentrant apart from the class-wide
// settings (bTextMode, ullMaxBufferSize), which are plain values: set them
// before loads run on other threads.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include <palladin/util/export.h>

namespace palladin {

class PALLADIN_API FileObject {
 public:
  // Default of ullMaxBufferSize: 1 GiB.
  static constexpr uint64_t kullDefaultMaxBufferSize = 1ull << 30;

  // 1 when the file szPath can be opened for reading, otherwise 0 (also for
  // an absent path).
  static int16_t Exists(const char* szPath);

  // Loads the whole file szPath into one new buffer (see Buffers above).
  // bCompressed 0: the file's bytes (text mode applied). bCompressed non-zero:
  // the file must be in the compressed format; the buffer holds the
  // decompressed text, whose length must equal the header's.
  // *plLength (when plLength is given) receives the number of data bytes in
  // the buffer, and 0 whenever null is returned.
  // Returns null for an absent path, a file that cannot be opened, is not a
  // regular file, is empty, is larger than the limit, cannot be read, cannot
  // be allocated for, or (compressed) is damaged.
  static char* CreateBuffer(const char* szPath, int16_t bCompressed, long* plLength);

  // Releases a buffer from CreateBuffer. Returns 0 for null, else 1.
  // REQUIRES: pcBuffer came from CreateBuffer and was not released yet (a
  // second release is reported as a broken invariant when noticed).
  static int16_t DeleteBuffer(char* pcBuffer);
  // Unmaps the large buffer kept for reuse, if any.
  static void TrimBufferCache();

  // Writes the text szText (up to its terminating zero byte) to szPath,
  // replacing any earlier contents, compressed in the format above when
  // bCompress is non-zero. The new contents go to a temporary file in the
  // same folder that replaces szPath only once it is complete; an existing
  // file keeps its permission bits. Returns 1 on success; 0 (old file
  // intact, Message entries written) when the text is absent, longer than
  // 4 GiB - 1 bytes in compressed form, or compressing, creating, writing,
  // closing or renaming fails.
  static int16_t WriteBuffer(const char* szPath, const char* szText, int16_t bCompress);

  static char _get_bTextMode() { return bTextMode; }
  static void _set_bTextMode(char bMode) { bTextMode = bMode; }
  static uint64_t _get_ullMaxBufferSize() { return ullMaxBufferSize; }
  static void _set_ullMaxBufferSize(uint64_t ullSize) { ullMaxBufferSize = ullSize; }

  static char bTextMode;             // 1: text mode for uncompressed files
  static uint64_t ullMaxBufferSize;  // most data bytes one load may return
};

// Rewrites a file safely: the bytes go to a new temporary file in the
// target's folder ("." + name + "." + random + ".tmp"), which Commit renames
// over the target. Until Commit succeeds the target is untouched; a
// replacer destroyed without a successful Commit removes its temporary
// file. A symbolic link as target is followed (the file it names is
// replaced, the link stays). An existing regular target keeps its
// permission bits; a new file gets 0666 less the umask. A target that
// exists and is not a regular file (a device, a pipe) is opened and
// written in place instead, since it cannot be replaced.
//
// Errors as values: every operation answers 1 for success, 0 for failure;
// a failure sticks (later writes do nothing, Commit answers 0) and the
// errno of the first failure is kept in _get_nErrno().
// Ownership: owns the temporary file's descriptor (O_CLOEXEC).
// Threading: one object per thread.
class PALLADIN_API FileReplacer {
 public:
  FileReplacer();
  ~FileReplacer();
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;

  // Creates the temporary file for szPath. Returns 0 (errno kept) when it
  // cannot be created or the replacer is already open.
  int16_t Open(const char* szPath);
  // Writes all nCount bytes at pData (retrying short writes). Returns 0 on
  // failure (a full disk: ENOSPC; a file size limit: EFBIG).
  int16_t Write(const void* pData, size_t nCount);
  // Flushes to disk when bSync, closes and renames the temporary file over
  // the target. Returns 0 when any step failed (the temporary file is then
  // removed and the target untouched).
  int16_t Commit(bool bSync);
  // Removes the temporary file; the target stays as it was.
  void Discard();

  bool IsOpen() const { return fd >= 0; }
  int _get_nErrno() const { return nErrno; }
  // The descriptor of the temporary file, or -1.
  int _get_fd() const { return fd; }

 private:
  void Fail(int nError);

  int fd;                 // temporary file (or in-place target), -1 when closed
  int nErrno;             // errno of the first failure, 0 while all went well
  bool bInPlace;          // the target is written directly (not a regular file)
  std::string strTarget;  // the file that Commit replaces
  std::string strTemp;    // the temporary file, empty when none exists
};

}  // namespace palladin
