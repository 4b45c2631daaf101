// FolderContainer: one file per resource below a registered root folder.
#include <palladin/baseobj/folderres.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <palladin/baseobj/namedobj.h>
#include <palladin/baseobj/resmgr.h>

#include "resfile.h"

namespace palladin {

namespace {

// Root name -> folder.
std::map<std::string, std::string>& Roots() {
  // Allocated once and never deleted, so calls made during static destruction still find it.
  static std::map<std::string, std::string>* pmap = new std::map<std::string, std::string>();
  return *pmap;
}

// Makes the folder and its missing parents.
bool MakeFolders(const std::string& strPath) {
  // Creates every '/'-delimited prefix in turn. For example, "/a/b" tries "/a", then "/a/b". An
  // existing folder (EEXIST) is accepted; any other mkdir failure stops with false.
  std::string strPart;
  size_t nPos = 0;
  while (nPos != std::string::npos) {
    nPos = strPath.find('/', nPos + 1);
    strPart = strPath.substr(0, nPos);
    if (strPart.empty()) continue;
    if (::mkdir(strPart.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Appends the path parts of every sub-value step ('/' separates too).
struct PartsWalk {
  std::vector<std::string> vstr;
  bool bBad = false;
};

// Each step name is split on '/', so "a/b" adds two parts. Empty, ".", ".." or over-255-character
// parts mark the walk bad but are still collected; OpenParent then rejects the whole name.
void itCollectParts(void* pvStep, void* pvWalk) {
  auto* pwalk = static_cast<PartsWalk*>(pvWalk);
  const char* sz = static_cast<EdgeSpec*>(pvStep)->_get_szName();
  std::string strStep = sz != nullptr ? sz : "";
  size_t nFrom = 0;
  for (;;) {
    size_t nSlash = strStep.find('/', nFrom);
    // When no slash remains, nSlash - nFrom is huge and substr takes the rest of the step.
    std::string strPart = strStep.substr(nFrom, nSlash - nFrom);
    if (strPart.empty() || strPart == "." || strPart == ".." || strPart.size() > 255)
      pwalk->bBad = true;
    pwalk->vstr.push_back(strPart);
    if (nSlash == std::string::npos) break;
    nFrom = nSlash + 1;
  }
}

}  // namespace

struct FolderContainer::State {
  // Records, per relative path, the file stamp seen at the last successful load or save through
  // this container; IsResourceStale compares against it.
  std::unordered_map<std::string, resfile::FileStamp> mapStamps;  // relative path -> stamp
};

// fdRoot stays -1 until Open succeeds.
FolderContainer::FolderContainer() : fdRoot(-1), pstate(new State()) {}

FolderContainer::~FolderContainer() {
  if (fdRoot >= 0) ::close(fdRoot);
  delete pstate;
}

void FolderContainer::Register() {
  ResourceManager::_get_grmThe()->RegisterContainerType(kTypeName, &FolderContainer::Make);
}

Container* FolderContainer::Make() {
  return new FolderContainer();
}

int16_t FolderContainer::RegisterFolderRoot(const char* szName, const char* szFolder) {
  // Names must be non-empty and contain no slash or backslash, and folders must be absolute.
  // Registering a name again replaces its folder.
  if (szName == nullptr || szName[0] == '\0' || szFolder == nullptr || szFolder[0] != '/') return 0;
  if (strchr(szName, '/') != nullptr || strchr(szName, '\\') != nullptr) return 0;
  Roots()[szName] = szFolder;
  return 1;
}

void FolderContainer::ClearFolderRoots() {
  Roots().clear();
}

const char* FolderContainer::GetFolderRoot(const char* szName) {
  if (szName == nullptr) return "";
  auto it = Roots().find(szName);
  if (it != Roots().end()) return it->second.c_str();
  // An unregistered default root resolves to resfile's default folder. It is recomputed on each
  // call into one static string, so the next such call overwrites the returned text.
  if (strcmp(szName, kDefaultRoot) == 0) {
    static std::string* pstrDefault = new std::string();
    *pstrDefault = resfile::DefaultResourceFolder();
    return pstrDefault->c_str();
  }
  return "";
}

int16_t FolderContainer::Open(ResourceMoniker* pmnk) {
  CPString strRoot;
  pmnk->_get_strContainerFilePath(&strRoot);
  std::string strFolder = GetFolderRoot(strRoot._get_szBuffer());
  if (strFolder.empty()) {
    CPString str("Unknown folder root: ");
    str += strRoot;
    _set_strError(str);
    return 0;
  }
  // Only the unregistered default root gets its folders created; a registered root must already
  // exist. The result of MakeFolders is not checked, so failures surface at the open below.
  if (Roots().count(strRoot._get_szBuffer()) == 0) MakeFolders(strFolder);
  int fd = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    CPString str("Failed to open folder: ");
    str += strFolder.c_str();
    str += ": ";
    str += strerror(errno);
    _set_strError(str);
    return 0;
  }
  // The old descriptor is replaced only after the new one has opened, so a failed Open keeps the
  // previous root.
  if (fdRoot >= 0) ::close(fdRoot);
  fdRoot = fd;
  return 1;
}

void FolderContainer::Close() {}

int FolderContainer::OpenParent(ResourceMoniker* pmnk, bool bCreate, CPString* pstrLeaf,
                                CPString* pstrRelative) {
  PartsWalk walk;
  pmnk->ForEachStep(&itCollectParts, &walk, 2);
  const CPString strName = pmnk->BuildLastPartOfMonikerString();
  if (walk.vstr.empty() || walk.bBad) {
    CPString str("Invalid resource name: ");
    str += strName;
    _set_strError(str);
    return -1;
  }
  if (fdRoot < 0) {
    _set_strError("Folder container is not open");
    return -1;
  }
  // Works on a duplicate so the walk can close each directory without closing fdRoot; a failed dup
  // leaves -1 and ends in the error below.
  int fdDir = ::fcntl(fdRoot, F_DUPFD_CLOEXEC, 0);
  std::string strRelative;
  // Every part but the last is a directory, opened relative to the previous one (and created when
  // bCreate is set). For example, steps "a" and "b/c" open a, then b, leaving leaf "c" and
  // relative path "a/b/c".
  for (size_t i = 0; fdDir >= 0 && i + 1 < walk.vstr.size(); ++i) {
    int fdNext = resfile::OpenDirAt(fdDir, walk.vstr[i].c_str(), bCreate);
    // Closes the previous directory while keeping the errno of OpenDirAt for the message below.
    resfile::CloseKeepErrno(fdDir);
    fdDir = fdNext;
    strRelative += walk.vstr[i];
    strRelative += '/';
  }
  if (fdDir < 0) {
    CPString str(bCreate ? "Failed to make folder for " : "Resource not found: ");
    str += strName;
    str += ": ";
    str += strerror(errno);
    _set_strError(str);
    return -1;
  }
  strRelative += walk.vstr.back();
  *pstrLeaf = walk.vstr.back().c_str();
  *pstrRelative = strRelative.c_str();
  // The caller owns the returned descriptor and must close it.
  return fdDir;
}

int16_t FolderContainer::IsResourceStale(ResourceMoniker* pmnk) {
  CPString strLeaf;
  CPString strRelative;
  int fdDir = OpenParent(pmnk, false, &strLeaf, &strRelative);
  // A path that cannot be reached counts as stale.
  if (fdDir < 0) return 1;
  resfile::FileStamp fs = resfile::StampAt(fdDir, strLeaf._get_szBuffer());
  ::close(fdDir);
  auto it = pstate->mapStamps.find(strRelative._get_szBuffer());
  // Stale when the path was never loaded or saved through this container, or when its stamp has
  // changed.
  return it == pstate->mapStamps.end() || it->second != fs ? 1 : 0;
}

DataResource* FolderContainer::LoadResource(ResourceMoniker* pmnk, DataResource* pres) {
  CPString strLeaf;
  CPString strRelative;
  int fdDir = OpenParent(pmnk, false, &strLeaf, &strRelative);
  if (fdDir < 0) return nullptr;
  const CPString strName = pmnk->BuildLastPartOfMonikerString();
  // O_NOFOLLOW refuses a symbolic-link leaf. O_NONBLOCK keeps the open from waiting on a FIFO,
  // which is then rejected as not a regular file.
  int fd = ::openat(fdDir, strLeaf._get_szBuffer(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ::close(fdDir);
  struct stat st;
  const char* szProblem = nullptr;
  if (fd < 0) {
    szProblem = strerror(errno);
  } else if (::fstat(fd, &st) != 0) {
    szProblem = strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    szProblem = "not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
    szProblem = "file too large";
  }
  std::string strData;
  if (szProblem == nullptr) {
    strData.resize(static_cast<size_t>(st.st_size));
    if (!resfile::PReadAll(fd, strData.data(), strData.size(), 0)) szProblem = strerror(errno);
  }
  if (fd >= 0) ::close(fd);
  if (szProblem != nullptr) {
    CPString str("Resource not found: ");
    str += strName;
    str += ": ";
    str += szProblem;
    _set_strError(str);
    return nullptr;
  }
  DataResource* presOut =
      DecodeResource(strData.data(), strData.size(), pres, strName._get_szBuffer());
  // The stamp comes from the fstat made before reading, and it is recorded only when decoding
  // succeeds.
  if (presOut != nullptr) pstate->mapStamps[strRelative._get_szBuffer()] = resfile::StampOf(st);
  return presOut;
}

DataResource* FolderContainer::SaveResource(ResourceMoniker* pmnk, DataResource* pres) {
  if (pres == nullptr) {
    _set_strError("No Resource Supplied");
    return nullptr;
  }
  DynaBuffer dybuf;
  // Encoding happens before any folder is created, so a resource that cannot be encoded leaves the
  // disk untouched.
  if (EncodeResource(pres, &dybuf, nullptr) == 0) return nullptr;
  CPString strLeaf;
  CPString strRelative;
  int fdDir = OpenParent(pmnk, true, &strLeaf, &strRelative);
  if (fdDir < 0) return nullptr;
  bool bOk = resfile::ReplaceFileAt(fdDir, strLeaf._get_szBuffer(), dybuf.GetBuffer(),
                                    dybuf._get_nLength());
  if (!bOk) {
    CPString str("Failed to write resource ");
    str += pmnk->BuildLastPartOfMonikerString();
    str += ": ";
    str += strerror(errno);
    _set_strError(str);
    ::close(fdDir);
    return nullptr;
  }
  // Stamps the file as written, so the next IsResourceStale sees it as current. The same pres is
  // returned with no change of reference.
  pstate->mapStamps[strRelative._get_szBuffer()] = resfile::StampAt(fdDir, strLeaf._get_szBuffer());
  ::close(fdDir);
  return pres;
}

}  // namespace palladin
