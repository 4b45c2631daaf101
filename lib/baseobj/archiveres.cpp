// ArchiveContainer: many resources in one file.
//
// Map of this file:
//   little-endian helpers and the header layout
//   ParseIndex       header and TOC checks (every number from the file is
//                    checked against the file's size before use)
//   Index            the table in memory, the open batch, the loaded stamps
//   Open / Refresh   finding the file and reading the table
//   LoadNamed        reading one record (CRC, attribute record, zlib)
//   StageSave        encoding one resource (optionally compressed)
//   WriteArchive     the temporary file, kept and new records, TOC, header,
//                    flush and rename
#include <palladin/baseobj/archiveres.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <palladin/baseobj/folderres.h>
#include <palladin/baseobj/resmgr.h>
#include <palladin/compress/zlibwrap.h>
#include <palladin/util/dynabuf.h>
#include <palladin/util/reporter.h>

#include "resfile.h"

namespace palladin {

namespace {

constexpr const char* kModule = "baseobj/archiveres";
constexpr char kMagic[8] = {'\x89', 'P', 'R', 'A', '\r', '\n', '\x1a', '\n'};
// The smallest TOC item: a one-byte name.
constexpr size_t kMinItemSize = 2 + 1 + 8 + 4 + 4 + 4 + 1 + 2;
// Bytes copied or written per system call.
constexpr size_t kChunk = 1u << 20;
// Contents at least this long are read straight into a resource that
// takes them in place (DataResource::ContentsBuffer); shorter ones are
// read with their attribute record in one call and copied.
constexpr uint32_t kMinDirectRead = 16u * 1024u;

uint16_t Get16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const unsigned char* p) {
  return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}
void Put16(std::string* pstr, uint16_t n) {
  pstr->push_back(static_cast<char>(n & 0xFF));
  pstr->push_back(static_cast<char>(n >> 8));
}
void Put32(std::string* pstr, uint32_t n) {
  for (int i = 0; i < 4; ++i) pstr->push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}
void Put64(std::string* pstr, uint64_t n) {
  for (int i = 0; i < 8; ++i) pstr->push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

uint16_t Crc(const void* pv, size_t n) {
  return crc16::Update(0, pv, n);
}

// Name -> index, looked up by any text without making a string.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view sv) const { return std::hash<std::string_view>()(sv); }
};
using NameMap = std::unordered_map<std::string, size_t, NameHash, std::equal_to<>>;

struct Entry {
  std::string strName;    // the resource's path part
  uint64_t ulOffset = 0;  // the record's offset in the file
  uint32_t nAttrib = 0;   // attribute record bytes
  uint32_t nStored = 0;   // contents bytes as stored
  uint32_t nRaw = 0;      // contents bytes
  uint8_t nCompress = 0;  // 0 none, 1 zlib
  uint16_t nCRC = 0;      // CRC-16 of the record as stored
  std::string strRecord;  // staged entries: the record as stored
  bool bRemoved = false;
  // The record's CRC agreed when read from the file the table was read
  // from (Index::fdFile); never set on staged entries.
  bool bVerified = false;
  // The archive file this entry was last loaded from (lSize -1: never).
  resfile::FileStamp fsLoaded;  // staged removal
  uint64_t ulHash = 0;          // NameHash of strName, set by NameIndex::Build
  uint64_t RecordBytes() const { return static_cast<uint64_t>(nAttrib) + nStored; }
};

// The entries of a table by name: open addressing with linear probing in
// a power-of-two array of entry indexes plus one (0: empty), at most half
// full. A lookup reads one run of slots and the entries they name, with
// no node to follow.
class NameIndex {
 public:
  // Indexes the entries, setting their ulHash. False (the index then
  // empty) when a name is there twice.
  bool Build(std::vector<Entry>* pv) {
    PALLADIN_ASSERT(kModule, pv->size() < UINT32_MAX);
    size_t nSlots = 16;
    while (nSlots < 2 * pv->size()) nSlots *= 2;
    vnSlots.assign(nSlots, 0);
    nMask = nSlots - 1;
    for (size_t i = 0; i < pv->size(); ++i) {
      Entry& e = (*pv)[i];
      e.ulHash = NameHash()(e.strName);
      size_t nSlot = e.ulHash & nMask;
      for (; vnSlots[nSlot] != 0; nSlot = (nSlot + 1) & nMask) {
        const Entry& eThere = (*pv)[vnSlots[nSlot] - 1];
        if (eThere.ulHash == e.ulHash && eThere.strName == e.strName) {
          Clear();
          return false;
        }
      }
      vnSlots[nSlot] = static_cast<uint32_t>(i + 1);
    }
    return true;
  }
  // The index in v (the vector Build was given) of the entry of that
  // name, or SIZE_MAX.
  size_t Find(const std::vector<Entry>& v, std::string_view svName) const {
    if (vnSlots.empty()) return SIZE_MAX;
    const uint64_t ulHash = NameHash()(svName);
    for (size_t nSlot = ulHash & nMask;; nSlot = (nSlot + 1) & nMask) {
      const uint32_t n = vnSlots[nSlot];
      if (n == 0) return SIZE_MAX;
      const Entry& e = v[n - 1];
      if (e.ulHash == ulHash && e.strName == svName) return n - 1;
    }
  }
  void Clear() {
    vnSlots.clear();
    nMask = 0;
  }
  void Swap(NameIndex& other) {
    vnSlots.swap(other.vnSlots);
    std::swap(nMask, other.nMask);
  }

 private:
  std::vector<uint32_t> vnSlots;  // entry index + 1, or 0
  size_t nMask = 0;               // vnSlots.size() - 1
};

// Checks a header and TOC read from a file of ulFileSize bytes and fills
// *pvEntries. Null, or the reason it is refused.
const char* ParseHeader(const unsigned char* pHeader, uint64_t ulFileSize, uint32_t* pnCount,
                        uint64_t* pulTocOffset, uint32_t* pnTocLength, uint16_t* pnTocCRC) {
  if (memcmp(pHeader, kMagic, sizeof kMagic) != 0) return "not an archive (bad magic)";
  if (Get16(pHeader + 30) != Crc(pHeader, 30)) return "damaged header (CRC)";
  if (Get16(pHeader + 8) != ArchiveContainer::kVersion) return "unsupported archive version";
  if (Get16(pHeader + 10) != 0) return "unsupported archive flags";
  *pnCount = Get32(pHeader + 12);
  *pulTocOffset = Get64(pHeader + 16);
  *pnTocLength = Get32(pHeader + 24);
  *pnTocCRC = Get16(pHeader + 28);
  if (*pulTocOffset < ArchiveContainer::kHeaderSize || *pulTocOffset > ulFileSize ||
      ulFileSize - *pulTocOffset != *pnTocLength)
    return "damaged archive (table outside the file or file truncated)";
  if (static_cast<uint64_t>(*pnCount) * kMinItemSize > *pnTocLength)
    return "damaged archive (entry count)";
  return nullptr;
}

const char* ParseToc(const unsigned char* p, uint32_t nLength, uint32_t nCount,
                     uint64_t ulTocOffset, std::vector<Entry>* pvEntries, NameIndex* pindex) {
  size_t nPos = 0;
  pvEntries->clear();
  pindex->Clear();
  pvEntries->reserve(nCount);
  for (uint32_t i = 0; i < nCount; ++i) {
    if (nLength - nPos < 2) return "damaged table of contents (short)";
    uint16_t nName = Get16(p + nPos);
    nPos += 2;
    if (nName == 0 || nName > ArchiveContainer::kMaxNameLength)
      return "damaged table of contents (name length)";
    if (nLength - nPos < static_cast<size_t>(nName) + kMinItemSize - 3)
      return "damaged table of contents (short)";
    Entry e;
    e.strName.assign(reinterpret_cast<const char*>(p + nPos), nName);
    nPos += nName;
    e.ulOffset = Get64(p + nPos);
    e.nAttrib = Get32(p + nPos + 8);
    e.nStored = Get32(p + nPos + 12);
    e.nRaw = Get32(p + nPos + 16);
    e.nCompress = p[nPos + 20];
    e.nCRC = Get16(p + nPos + 21);
    nPos += 23;
    if (e.strName.find('\0') != std::string::npos) return "damaged table of contents (name)";
    if (e.ulOffset < ArchiveContainer::kHeaderSize || e.ulOffset > ulTocOffset ||
        ulTocOffset - e.ulOffset < e.RecordBytes())
      return "damaged table of contents (record outside the file)";
    if (e.nRaw > ArchiveContainer::kMaxContentsLength) return "damaged table of contents (size)";
    if (e.nCompress == 0) {
      if (e.nRaw != e.nStored) return "damaged table of contents (size)";
    } else if (e.nCompress == 1) {
      if (e.nRaw > ZLibWrap::MaxExpandedLength(e.nStored))
        return "damaged table of contents (size)";
    } else {
      return "damaged table of contents (compression)";
    }
    pvEntries->push_back(std::move(e));
  }
  if (nPos != nLength) return "damaged table of contents (stray bytes)";
  if (!pindex->Build(pvEntries)) return "damaged table of contents (name twice)";
  return nullptr;
}

// Splits the head's path "root:path" into the root's folder and the parts
// below it. False for an unknown root or a bad part.
bool ResolveArchivePath(const std::string& strHead, std::string* pstrFolder,
                        std::vector<std::string>* pvParts) {
  std::string strRoot = FolderContainer::kDefaultRoot;
  std::string strRest = strHead;
  size_t nColon = strHead.find(':');
  if (nColon != std::string::npos) {
    strRoot = strHead.substr(0, nColon);
    strRest = strHead.substr(nColon + 1);
  }
  *pstrFolder = FolderContainer::GetFolderRoot(strRoot.c_str());
  if (pstrFolder->empty()) return false;
  pvParts->clear();
  std::string strPart;
  for (size_t i = 0; i <= strRest.size(); ++i) {
    char c = i < strRest.size() ? strRest[i] : '/';
    if (c == '/' || c == '\\') {
      if (!strPart.empty()) {
        if (strPart == "." || strPart == ".." || strPart.size() > 255) return false;
        pvParts->push_back(strPart);
      }
      strPart.clear();
    } else {
      strPart.push_back(c);
    }
  }
  return !pvParts->empty();
}

}  // namespace

struct ArchiveContainer::Index {
  std::string strFolder;               // the root folder
  std::vector<std::string> vstrParts;  // the path below it; the last is the file
  std::string strPath;                 // folder and parts, for messages
  int fdDir = -1;                      // the file's folder, -1 while it does not exist
  int fdFile = -1;                     // the archive as read, -1 for none
  resfile::FileStamp fsIndexed;        // the file the table was read from
  uint64_t ulLookedAt = 0;             // when the file was last looked at (coarse ms)
  bool bLookedAt = false;              // ulLookedAt is set
  std::vector<Entry> vEntries;         // the table, in file order
  NameIndex nidxByName;                // the entries of vEntries by name
  bool bBatch = false;                 // a batch is open
  std::vector<Entry> vStaged;          // saves not yet written, in order
  NameMap mapStaged;                   // name -> index in vStaged
  bool bCompress = false;
  bool bSync = true;
  std::string strScratch;  // the record last read

  ~Index() {
    if (fdDir >= 0) ::close(fdDir);
    if (fdFile >= 0) ::close(fdFile);
  }
  const char* Leaf() const { return vstrParts.back().c_str(); }
  // Opens the file's folder (making it with bCreate).
  bool OpenDir(bool bCreate) {
    if (fdDir >= 0) return true;
    int fd = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; fd >= 0 && i + 1 < vstrParts.size(); ++i) {
      int fdNext = resfile::OpenDirAt(fd, vstrParts[i].c_str(), bCreate);
      resfile::CloseKeepErrno(fd);
      fd = fdNext;
    }
    fdDir = fd;
    return fd >= 0;
  }
  // The entry of that name as the container shows it, or null.
  // *pbStaged (when given) tells whether it is a save not yet written.
  Entry* Find(std::string_view svName, bool* pbStaged = nullptr) {
    if (pbStaged != nullptr) *pbStaged = false;
    if (!mapStaged.empty()) {
      auto itStaged = mapStaged.find(svName);
      if (itStaged != mapStaged.end()) {
        if (pbStaged != nullptr) *pbStaged = true;
        Entry& e = vStaged[itStaged->second];
        return e.bRemoved ? nullptr : &e;
      }
    }
    const size_t i = nidxByName.Find(vEntries, svName);
    return i != SIZE_MAX ? &vEntries[i] : nullptr;
  }
  bool IsStaged(std::string_view svName) const {
    return !mapStaged.empty() && mapStaged.find(svName) != mapStaged.end();
  }
};

ArchiveContainer::ArchiveContainer() : pidx(new Index()) {}

ArchiveContainer::~ArchiveContainer() {
  delete pidx;
}

void ArchiveContainer::Register() {
  ResourceManager::_get_grmThe()->RegisterContainerType(kTypeName, &ArchiveContainer::Make);
}

Container* ArchiveContainer::Make() {
  return new ArchiveContainer();
}

const char* ArchiveContainer::_get_szFilePath() const {
  return pidx->strPath.c_str();
}

void ArchiveContainer::_set_bCompress(int16_t b) {
  pidx->bCompress = b != 0;
}

void ArchiveContainer::_set_bSync(int16_t b) {
  pidx->bSync = b != 0;
}

int16_t ArchiveContainer::Open(ResourceMoniker* pmnk) {
  CPString strHead;
  pmnk->_get_strContainerFilePath(&strHead);
  Index* pnew = new Index();
  if (!ResolveArchivePath(strHead._get_szBuffer(), &pnew->strFolder, &pnew->vstrParts)) {
    delete pnew;
    CPString str("Invalid archive path: ");
    str += strHead;
    _set_strError(str);
    return 0;
  }
  pnew->strPath = pnew->strFolder;
  for (const std::string& str : pnew->vstrParts) pnew->strPath += "/" + str;
  pnew->bCompress = pidx->bCompress;
  pnew->bSync = pidx->bSync;
  delete pidx;
  pidx = pnew;
  return Refresh(true) ? 1 : 0;
}

void ArchiveContainer::Close() {}

bool ArchiveContainer::Refresh(bool bForce) {
  Index& idx = *pidx;
  if (idx.vstrParts.empty()) {
    _set_strError("Archive container is not open");
    return false;
  }
  const uint64_t ulNow = resfile::MonotonicCoarseMillis();
  if (!bForce && idx.bLookedAt && ulNow - idx.ulLookedAt < Container::_get_ulStaleCheckMillis())
    return true;
  if (!idx.OpenDir(false)) {
    // No folder yet: an empty archive.
    idx.bLookedAt = true;
    idx.ulLookedAt = ulNow;
    return true;
  }
  resfile::FileStamp fs = resfile::StampAt(idx.fdDir, idx.Leaf());
  if (fs == idx.fsIndexed) {
    idx.bLookedAt = true;
    idx.ulLookedAt = ulNow;
    return true;
  }
  const char* szProblem = nullptr;
  int fd = -1;
  std::vector<Entry> vEntries;
  NameIndex nidxByName;
  struct stat st;
  if (fs.lSize >= 0) {
    fd = ::openat(idx.fdDir, idx.Leaf(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    unsigned char rgHeader[kHeaderSize];
    uint32_t nCount = 0;
    uint64_t ulTocOffset = 0;
    uint32_t nTocLength = 0;
    uint16_t nTocCRC = 0;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      szProblem = strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
      szProblem = "not a regular file";
    } else if (static_cast<uint64_t>(st.st_size) < kHeaderSize) {
      szProblem = "not an archive (too short)";
    } else if (!resfile::PReadAll(fd, rgHeader, kHeaderSize, 0)) {
      szProblem = strerror(errno);
    } else {
      szProblem = ParseHeader(rgHeader, static_cast<uint64_t>(st.st_size), &nCount, &ulTocOffset,
                              &nTocLength, &nTocCRC);
    }
    if (szProblem == nullptr) {
      std::string strToc(nTocLength, '\0');
      if (!resfile::PReadAll(fd, strToc.data(), nTocLength, ulTocOffset)) {
        szProblem = strerror(errno);
      } else if (Crc(strToc.data(), nTocLength) != nTocCRC) {
        szProblem = "damaged table of contents (CRC)";
      } else {
        szProblem = ParseToc(reinterpret_cast<const unsigned char*>(strToc.data()), nTocLength,
                             nCount, ulTocOffset, &vEntries, &nidxByName);
      }
    }
    if (szProblem == nullptr) fs = resfile::StampOf(st);
  }
  if (szProblem != nullptr) {
    if (fd >= 0) ::close(fd);
    CPString str("Archive refused: ");
    str += idx.strPath.c_str();
    str += ": ";
    str += szProblem;
    _set_strError(str);
    return false;
  }
  if (idx.fdFile >= 0) ::close(idx.fdFile);
  idx.fdFile = fd;
  idx.fsIndexed = fs;
  idx.vEntries.swap(vEntries);
  idx.nidxByName.Swap(nidxByName);
  idx.bLookedAt = true;
  idx.ulLookedAt = ulNow;
  return true;
}

int16_t ArchiveContainer::IsResourceStale(ResourceMoniker* pmnk) {
  if (!Refresh(true)) return 1;
  const resfile::MonikerText txtName(*pmnk, resfile::MonikerText::kLastPart);
  bool bStaged = false;
  const Entry* pe = pidx->Find(txtName.c_str(), &bStaged);
  // A copy of a save not yet written is never current: the batch may be
  // dropped.
  return pe == nullptr || bStaged || pe->fsLoaded != pidx->fsIndexed ? 1 : 0;
}

uint32_t ArchiveContainer::GetEntryCount() {
  Refresh(false);
  uint32_t n = 0;
  for (const Entry& e : pidx->vEntries)
    if (!pidx->IsStaged(e.strName)) ++n;
  for (const Entry& e : pidx->vStaged)
    if (!e.bRemoved) ++n;
  return n;
}

const char* ArchiveContainer::GetEntryName(uint32_t i) {
  for (const Entry& e : pidx->vEntries) {
    if (pidx->IsStaged(e.strName)) continue;
    if (i-- == 0) return e.strName.c_str();
  }
  for (const Entry& e : pidx->vStaged) {
    if (e.bRemoved) continue;
    if (i-- == 0) return e.strName.c_str();
  }
  return nullptr;
}

DataResource* ArchiveContainer::LoadResource(ResourceMoniker* pmnk, DataResource* pres) {
  const resfile::MonikerText txtName(*pmnk, resfile::MonikerText::kLastPart);
  return LoadNamed(txtName.c_str(), pres);
}

DataResource* ArchiveContainer::LoadNamed(const char* szName, DataResource* pres) {
  if (!Refresh(false)) return nullptr;
  Index& idx = *pidx;
  const std::string_view strName = szName != nullptr ? szName : "";
  bool bStaged = false;
  Entry* pe = idx.Find(strName, &bStaged);
  if (pe == nullptr) {
    CPString str("Resource not found: ");
    str += std::string(strName).c_str();
    str += " in ";
    str += idx.strPath.c_str();
    _set_strError(str);
    return nullptr;
  }
  // A record read before from this file is not checked again: see
  // "Checking records" in archiveres.h.
  const bool bCheck = bStaged || !pe->bVerified;
  DataResource* presMade = nullptr;  // made for the record; one reference
  if (!bStaged && pres == nullptr && pe->nCompress == 0 && pe->nRaw >= kMinDirectRead &&
      idx.fdFile >= 0) {
    // The attribute record, then the contents straight into the resource.
    idx.strScratch.resize(pe->nAttrib);
    DataResourceAttributes dra;
    if (resfile::PReadAll(idx.fdFile, idx.strScratch.data(), pe->nAttrib, pe->ulOffset))
      presMade = MakeForRecord(idx.strScratch.data(), pe->nAttrib, szName, &dra);
    char* pcContents = presMade != nullptr ? presMade->ContentsBuffer(pe->nRaw) : nullptr;
    if (pcContents != nullptr &&
        resfile::PReadAll(idx.fdFile, pcContents, pe->nRaw, pe->ulOffset + pe->nAttrib)) {
      if (!bCheck || crc16::Update(Crc(idx.strScratch.data(), pe->nAttrib), pcContents, pe->nRaw) ==
                         pe->nCRC) {
        presMade->SetAttributes(dra);
        pe->bVerified = true;
        pe->fsLoaded = idx.fsIndexed;
        return presMade;
      }
    }
    // Otherwise the whole record is read and checked below, which names
    // what is wrong; a resource already made takes the contents.
    if (pcContents != nullptr) {
      presMade->Release();
      presMade = nullptr;
    }
  }
  const char* pcRecord = nullptr;
  if (bStaged) {
    pcRecord = pe->strRecord.data();
  } else {
    idx.strScratch.resize(pe->RecordBytes());
    if (idx.fdFile < 0 || !resfile::PReadAll(idx.fdFile, idx.strScratch.data(),
                                             idx.strScratch.size(), pe->ulOffset)) {
      if (presMade != nullptr) presMade->Release();
      CPString str("Failed to read ");
      str += idx.strPath.c_str();
      str += ": ";
      str += strerror(errno);
      _set_strError(str);
      return nullptr;
    }
    pcRecord = idx.strScratch.data();
  }
  const char* szProblem = nullptr;
  if (bCheck && Crc(pcRecord, pe->RecordBytes()) != pe->nCRC) szProblem = "CRC mismatch";
  if (szProblem == nullptr && !bStaged) pe->bVerified = true;
  std::string strPlain;
  const char* pcDecode = pcRecord;
  size_t nDecode = pe->nAttrib + static_cast<size_t>(pe->nRaw);
  if (szProblem == nullptr && pe->nCompress == 1) {
    strPlain.resize(nDecode);
    memcpy(strPlain.data(), pcRecord, pe->nAttrib);
    unsigned long ulOut = pe->nRaw;
    if (ZLibWrap::UnCompress(reinterpret_cast<unsigned char*>(strPlain.data()) + pe->nAttrib,
                             &ulOut, reinterpret_cast<const unsigned char*>(pcRecord) + pe->nAttrib,
                             pe->nStored) == 0 ||
        ulOut != pe->nRaw) {
      szProblem = "bad compressed contents";
    }
    pcDecode = strPlain.data();
  }
  if (szProblem != nullptr) {
    if (presMade != nullptr) presMade->Release();
    CPString str("Damaged record: ");
    str += idx.strPath.c_str();
    str += " entry ";
    str += std::string(strName).c_str();
    str += ": ";
    str += szProblem;
    _set_strError(str);
    return nullptr;
  }
  DataResource* presOut =
      DecodeResource(pcDecode, nDecode, presMade != nullptr ? presMade : pres, szName, pe->nAttrib);
  if (presMade != nullptr) presMade->Release();
  if (idx.strScratch.capacity() > kChunk) std::string().swap(idx.strScratch);
  if (presOut != nullptr && !bStaged) pe->fsLoaded = idx.fsIndexed;
  return presOut;
}

DataResource* ArchiveContainer::SaveResource(ResourceMoniker* pmnk, DataResource* pres) {
  const CPString strName = pmnk->BuildLastPartOfMonikerString();
  return StageSave(strName._get_szBuffer(), pres);
}

DataResource* ArchiveContainer::StageSave(const char* szName, DataResource* pres) {
  Index& idx = *pidx;
  if (pres == nullptr) {
    _set_strError("No Resource Supplied");
    return nullptr;
  }
  if (idx.vstrParts.empty()) {
    _set_strError("Archive container is not open");
    return nullptr;
  }
  const size_t nNameLength = strlen(szName);
  if (nNameLength == 0 || nNameLength > kMaxNameLength) {
    _set_strError("Invalid resource name for an archive");
    return nullptr;
  }
  if (!Refresh(false)) return nullptr;
  DynaBuffer dybuf;
  size_t nAttrib = 0;
  if (EncodeResource(pres, &dybuf, &nAttrib) == 0) return nullptr;
  const size_t nRaw = dybuf._get_nLength() - nAttrib;
  if (nRaw > kMaxContentsLength || nAttrib > UINT32_MAX) {
    _set_strError("Resource too large for an archive");
    return nullptr;
  }
  Entry e;
  e.strName = szName;
  e.nAttrib = static_cast<uint32_t>(nAttrib);
  e.nRaw = static_cast<uint32_t>(nRaw);
  const char* pc = dybuf.GetBuffer();
  if (idx.bCompress && nRaw >= kMinCompressLength) {
    std::string strZ(nAttrib + ZLibWrap::MaxCompressedLength(nRaw), '\0');
    unsigned long ulZ = strZ.size() - nAttrib;
    if (ZLibWrap::Compress(reinterpret_cast<unsigned char*>(strZ.data()) + nAttrib, &ulZ,
                           reinterpret_cast<const unsigned char*>(pc) + nAttrib, nRaw) != 0 &&
        ulZ < nRaw) {
      memcpy(strZ.data(), pc, nAttrib);
      strZ.resize(nAttrib + ulZ);
      e.strRecord.swap(strZ);
      e.nCompress = 1;
      e.nStored = static_cast<uint32_t>(ulZ);
    }
  }
  if (e.nCompress == 0) {
    e.strRecord.assign(pc, dybuf._get_nLength());
    e.nStored = e.nRaw;
  }
  e.nCRC = Crc(e.strRecord.data(), e.strRecord.size());

  auto it = idx.mapStaged.find(e.strName);
  if (it != idx.mapStaged.end()) {
    idx.vStaged[it->second] = std::move(e);
  } else {
    idx.mapStaged.emplace(e.strName, idx.vStaged.size());
    idx.vStaged.push_back(std::move(e));
  }
  if (!idx.bBatch) {
    bool bOk = WriteArchive();
    if (!bOk) return nullptr;
  }
  return pres;
}

int16_t ArchiveContainer::RemoveNamed(const char* szName) {
  Index& idx = *pidx;
  if (szName == nullptr || !Refresh(false)) return 0;
  const std::string strName = szName;
  if (idx.Find(strName) == nullptr) {
    CPString str("Resource not found: ");
    str += szName;
    _set_strError(str);
    return 0;
  }
  Entry e;
  e.strName = strName;
  e.bRemoved = true;
  auto it = idx.mapStaged.find(strName);
  if (it != idx.mapStaged.end()) {
    idx.vStaged[it->second] = std::move(e);
  } else {
    idx.mapStaged.emplace(strName, idx.vStaged.size());
    idx.vStaged.push_back(std::move(e));
  }
  // A cached copy of the removed entry is found stale on its next check.
  return idx.bBatch || WriteArchive() ? 1 : 0;
}

int16_t ArchiveContainer::BeginBatch() {
  if (pidx->bBatch) return 0;
  pidx->bBatch = true;
  return 1;
}

int16_t ArchiveContainer::CommitBatch() {
  if (!pidx->bBatch) return 0;
  pidx->bBatch = false;
  if (pidx->vStaged.empty()) return 1;
  return WriteArchive() ? 1 : 0;
}

void ArchiveContainer::AbandonBatch() {
  pidx->bBatch = false;
  pidx->vStaged.clear();
  pidx->mapStaged.clear();
}

int16_t ArchiveContainer::InBatch() const {
  return pidx->bBatch ? 1 : 0;
}

bool ArchiveContainer::WriteArchive() {
  Index& idx = *pidx;
  // Changes by other writers since the last look are kept, and a file
  // damaged since then is not written over.
  if (!Refresh(true)) {
    idx.vStaged.clear();
    idx.mapStaged.clear();
    return false;
  }
  std::vector<Entry> vNew;
  std::string strTemp;
  int fdTemp = -1;
  const char* szProblem = nullptr;
  int nErrno = 0;
  std::string strOut;
  uint64_t ulPos = kHeaderSize;

  auto Flush = [&]() -> bool {
    if (strOut.empty()) return true;
    if (!resfile::WriteAll(fdTemp, strOut.data(), strOut.size())) return false;
    strOut.clear();
    return true;
  };

  if (!idx.OpenDir(true)) {
    nErrno = errno;
    szProblem = "cannot make its folder";
  } else {
    fdTemp = resfile::CreateTempAt(idx.fdDir, idx.Leaf(), &strTemp);
    if (fdTemp < 0) {
      nErrno = errno;
      szProblem = "cannot make a temporary file";
    }
  }
  if (szProblem == nullptr) {
    strOut.assign(kHeaderSize, '\0');
    // The records kept, in file order, copied in runs.
    std::string strCopy;
    for (size_t i = 0; i < idx.vEntries.size() && szProblem == nullptr; ++i) {
      const Entry& eOld = idx.vEntries[i];
      if (idx.IsStaged(eOld.strName)) continue;
      Entry e = eOld;
      e.ulOffset = ulPos;
      e.bVerified = false;  // checked again in the new file
      uint64_t ulLeft = e.RecordBytes();
      uint64_t ulFrom = eOld.ulOffset;
      while (ulLeft > 0) {
        size_t n = ulLeft < kChunk ? static_cast<size_t>(ulLeft) : kChunk;
        strCopy.resize(n);
        if (!resfile::PReadAll(idx.fdFile, strCopy.data(), n, ulFrom)) {
          nErrno = errno;
          szProblem = "cannot read the old archive";
          break;
        }
        strOut += strCopy;
        ulFrom += n;
        ulLeft -= n;
        if (strOut.size() >= kChunk && !Flush()) {
          nErrno = errno;
          szProblem = "cannot write";
          break;
        }
      }
      ulPos += e.RecordBytes();
      vNew.push_back(std::move(e));
    }
    for (const Entry& eStaged : idx.vStaged) {
      if (szProblem != nullptr) break;
      if (eStaged.bRemoved) continue;
      Entry e = eStaged;
      e.strRecord.clear();
      e.ulOffset = ulPos;
      strOut += eStaged.strRecord;
      ulPos += eStaged.strRecord.size();
      if (strOut.size() >= kChunk && !Flush()) {
        nErrno = errno;
        szProblem = "cannot write";
      }
      vNew.push_back(std::move(e));
    }
  }
  if (szProblem == nullptr) {
    std::string strToc;
    for (const Entry& e : vNew) {
      Put16(&strToc, static_cast<uint16_t>(e.strName.size()));
      strToc += e.strName;
      Put64(&strToc, e.ulOffset);
      Put32(&strToc, e.nAttrib);
      Put32(&strToc, e.nStored);
      Put32(&strToc, e.nRaw);
      strToc.push_back(static_cast<char>(e.nCompress));
      Put16(&strToc, e.nCRC);
    }
    std::string strHeader(kMagic, sizeof kMagic);
    Put16(&strHeader, kVersion);
    Put16(&strHeader, 0);
    Put32(&strHeader, static_cast<uint32_t>(vNew.size()));
    Put64(&strHeader, ulPos);
    Put32(&strHeader, static_cast<uint32_t>(strToc.size()));
    Put16(&strHeader, Crc(strToc.data(), strToc.size()));
    Put16(&strHeader, Crc(strHeader.data(), strHeader.size()));
    if (strToc.size() > UINT32_MAX) {
      nErrno = EFBIG;
      szProblem = "table of contents too large";
    } else {
      strOut += strToc;
      if (!Flush() || !resfile::PWriteAll(fdTemp, strHeader.data(), strHeader.size(), 0)) {
        nErrno = errno;
        szProblem = "cannot write";
      }
    }
  }
  if (szProblem == nullptr) {
    bool bOk = resfile::CommitTempAt(idx.fdDir, fdTemp, strTemp.c_str(), idx.Leaf(), idx.bSync);
    fdTemp = -1;
    if (!bOk) {
      nErrno = errno;
      szProblem = "cannot replace the archive";
    }
  } else if (fdTemp >= 0) {
    ::close(fdTemp);
    ::unlinkat(idx.fdDir, strTemp.c_str(), 0);
  }
  if (szProblem != nullptr) {
    idx.vStaged.clear();
    idx.mapStaged.clear();
    CPString str("Failed to write archive ");
    str += idx.strPath.c_str();
    str += ": ";
    str += szProblem;
    if (nErrno != 0) {
      str += ": ";
      str += strerror(nErrno);
    }
    _set_strError(str);
    return false;
  }

  // The new file is in place: read from it from now on.
  const resfile::FileStamp fsOld = idx.fsIndexed;
  int fdNew = ::openat(idx.fdDir, idx.Leaf(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  resfile::FileStamp fsNew;
  if (fdNew >= 0 && ::fstat(fdNew, &st) == 0) fsNew = resfile::StampOf(st);
  // Entries kept from the file just replaced stay current.
  for (Entry& e : vNew)
    if (e.fsLoaded == fsOld && fsOld.lSize >= 0) e.fsLoaded = fsNew;
  if (idx.fdFile >= 0) ::close(idx.fdFile);
  idx.fdFile = fdNew;
  idx.fsIndexed = fdNew >= 0 ? fsNew : resfile::FileStamp();
  idx.vEntries.swap(vNew);
  // The names were distinct in the old table and the batch.
  const bool bIndexed = idx.nidxByName.Build(&idx.vEntries);
  PALLADIN_ASSERT(kModule, bIndexed);
  idx.vStaged.clear();
  idx.mapStaged.clear();
  idx.bLookedAt = true;
  idx.ulLookedAt = resfile::MonotonicCoarseMillis();
  return true;
}

}  // namespace palladin
