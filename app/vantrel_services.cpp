// The real launcher and stores of the tool window; see vantrel_services.h.
#include "app/vantrel_services.h"

#include <cstdio>
#include <optional>

#include "app/stores/settings.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace corvane::vantrel {

using corvane::platform::RegRoot;
using corvane::platform::RegStatus;

namespace {

// The reason of a start error of RunProcess, or null for other results.
const char* StartErrorText(int32_t nResult) {
  // Maps the start errors of RunProcess to a short reason; any other code, success included, gives
  // null, so the caller prints nothing for it.
  switch (nResult) {
    case corvane::platform::kErrorFileNotFound:
      return "no such program";
    case corvane::platform::kErrorAccessDenied:
      return "not executable";
    case corvane::platform::kErrorNotEnoughMemory:
      return "not enough memory";
    case corvane::platform::kErrorInvalidParameter:
      return "empty command line";
    case corvane::platform::kErrorBadExeFormat:
      return "not a program format";
    case corvane::platform::kErrorGenFailure:
      return "start failed";
    default:
      return nullptr;
  }
}

}  // namespace

int32_t PlatformLauncher::vRunProcess(const std::string& strCommandLine, int32_t nWait) {
  // The result is handed back unchanged whether or not a reason was printed; with nWait 1 nothing
  // is printed at all.
  const int32_t nResult = corvane::platform::RunProcess(strCommandLine.c_str(), nWait);
  // Without a wait a result other than "still running" is a start error
  // (a program does not end before its start is checked).
  const char* szReason = nWait == 1 ? nullptr : StartErrorText(nResult);
  if (szReason != nullptr)
    fprintf(stderr, "vantrel: cannot start %s: %s\n", strCommandLine.c_str(), szReason);
  return nResult;
}

int32_t PlatformLauncher::vShellOpen(const std::string& strFile) {
  return corvane::platform::ShellOpen(strFile.c_str());
}

std::string PlatformLauncher::vGetModuleFileName() {
  return StartupCommandLine(false);
}

void RegistryStores::_set_fnProblem(ProblemFn fn) {
  // Taken under the same mutex as Report, so Report copies either the old or the new function,
  // never a half-assigned one.
  std::lock_guard<std::mutex> lock(mtx_);
  fnProblem_ = std::move(fn);
}

std::string RegistryStores::_get_strProblem() const {
  std::lock_guard<std::mutex> lock(mtx_);
  return strProblem_;
}

// Only the first problem of each kind is recorded: once its flag is set, later problems of that
// kind return here even with a different text, and strProblem_ keeps the first one's text. The
// function is copied under the lock and called after it is released, so the callback may call
// _get_strProblem or _set_fnProblem without blocking on the non-recursive mutex.
void RegistryStores::Report(ProblemKind kind, const std::string& strProblem) {
  ProblemFn fn;
  {
    std::lock_guard<std::mutex> lock(mtx_);
    if (abReported_[kind]) return;
    abReported_[kind] = true;
    strProblem_ = strProblem;
    fn = fnProblem_;
  }
  fprintf(stderr, "vantrel: %s\n", strProblem.c_str());
  if (fn) fn(strProblem);
}

// For example, reading a list before anything was ever written gives kRegFileNotFound and so an
// empty list with no report; any other failing status becomes a read or write problem.
void RegistryStores::CheckStore(ProblemKind kind, int32_t nStatus) {
  // Not found is an empty store; too long an entry is the caller's to say.
  if (nStatus == corvane::platform::kRegSuccess || nStatus == corvane::platform::kRegFileNotFound ||
      nStatus == corvane::platform::kRegInvalidParameter)
    return;
  // The file path and the status text are only looked up once a status counts as a failure.
  const std::string strFile = corvane::platform::RegistryFilePath(RegRoot::kCurrentUser);
  const char* szReason = corvane::platform::RegStatusText(nStatus);
  if (kind == kProblemRead)
    Report(kind, "lists cannot be read: " + strFile + " (" + szReason +
                     "); they show empty and changes are not kept");
  else
    Report(kind, "changes are not stored: " + strFile + " (" + szReason + "); they are lost");
}

void RegistryStores::vReadList(int32_t nList, RecentSlots* pSlots) {
  // The slots are emptied first, so a failed read or a list number other than 0, 1 and 2 leaves
  // them all empty; those other numbers make no store call.
  for (std::string& s : *pSlots) s.clear();
  switch (nList) {
    case 0:
      CheckStore(kProblemRead, ReadRecentList(kRecentAppsPrefix, pSlots));
      break;
    case 1:
      CheckStore(kProblemRead, ReadRecentList(kRecentDocsPrefix, pSlots));
      break;
    case 2:
      CheckStore(kProblemRead, ReadRecentList(kFavoritesPrefix, pSlots));
      break;
    default:
      break;
  }
}

void RegistryStores::vAddRecentApp(const std::string& strPath, const std::string& strTitle) {
  // Every list change reports through kProblemWrite; the store's status is not handed back to the
  // caller.
  CheckStore(kProblemWrite, AddRecentApp(strPath.c_str(), strTitle.c_str()));
}

void RegistryStores::vAddRecentDoc(const std::string& strEntry) {
  CheckStore(kProblemWrite, AddRecentDoc(strEntry.c_str()));
}

void RegistryStores::vAddFavorite(const std::string& strPath, const std::string& strTitle) {
  CheckStore(kProblemWrite, AddFavorite(strPath.c_str(), strTitle.c_str()));
}

void RegistryStores::vRemoveRecentApp(const std::string& strPath, const std::string& strTitle) {
  CheckStore(kProblemWrite, RemoveRecentApp(strPath.c_str(), strTitle.c_str()));
}

void RegistryStores::vRemoveRecentDoc(const std::string& strEntry) {
  CheckStore(kProblemWrite, RemoveRecentDoc(strEntry.c_str()));
}

void RegistryStores::vRemoveFavorite(const std::string& strEntry) {
  CheckStore(kProblemWrite, RemoveFavorite(strEntry.c_str()));
}

// The numeric reads go straight to the store, and their failures are neither checked nor reported.
int16_t RegistryStores::vReadTaskbarValue(const char* szName) {
  return ReadTaskbarValue(szName);
}

int16_t RegistryStores::vReadTaskbarValueOr(const char* szName, int16_t nDefault) {
  return ReadTaskbarValueOr(szName, nDefault);
}

void RegistryStores::vReadTogether(const std::function<void()>& fn) {
  // A store that cannot be read now is left to each read to find out.
  std::optional<corvane::platform::RegTransaction> txn;
  // The transaction is held in the optional until the function returns, so it spans every read fn
  // makes; when it cannot be opened it is reset before fn runs, and fn's reads then each go to the
  // store on their own.
  txn.emplace(RegRoot::kCurrentUser, corvane::platform::RegTxnMode::kRead);
  if (txn->status() != corvane::platform::kRegSuccess) txn.reset();
  fn();
}

void RegistryStores::vWriteTaskbarValue(const char* szName, int16_t nValue) {
  CheckStore(kProblemWrite, WriteTaskbarValue(szName, nValue));
}

bool RegistryStores::vSetStartupEntry(const char* szName, const std::string& strCommandLine) {
  // Only setting the entry reports a failure; removing it just hands back the store's answer.
  const bool bDone = SetStartupEntry(szName, strCommandLine.c_str());
  if (!bDone)
    Report(kProblemStartup, "autostart not changed: the entry \"" + std::string(szName) +
                                "\" cannot be written (registry store " +
                                corvane::platform::RegistryFilePath(RegRoot::kCurrentUser) +
                                " or the autostart folder of the configuration folder)");
  return bDone;
}

bool RegistryStores::vRemoveStartupEntry(const char* szName) {
  return RemoveStartupEntry(szName);
}

std::string RegistryStores::vReadSolutionUrl() {
  // The buffer starts zeroed and its last byte is forced to the terminator, so building the string
  // stops inside the buffer even when ReadSolutionUrl fills it completely.
  char szUrl[kSettingsTextBufferSize] = {};
  ReadSolutionUrl(szUrl);
  szUrl[kSettingsTextBufferSize - 1] = '\0';
  return szUrl;
}

}  // namespace corvane::vantrel
