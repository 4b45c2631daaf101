// LaunchWatch: a launcher that passes every call on to another launcher
// and remembers the last start that failed, so that the tool window can
// tell the user about it after a launch.
//
// A start fails when vRunProcess answers one of the start errors of
// platform/process.h (the program could not be started) or vShellOpen
// answers anything but 0 (the desktop opener could not be started). A
// program that starts and ends at once with one of those numbers as its
// exit code is taken for a failed start too; the launcher does not tell
// them apart.
//
// Ownership: does not own the launcher it wraps, which must outlive it.
// Threading: as the wrapped launcher; the failure record is not guarded
// (the tool window uses it on its user-interface thread only).
#pragma once

#include <cstdint>
#include <string>

#include "app/vantrel_services.h"
#include "platform/process.h"

namespace corvane::vantrel {

class LaunchWatch : public IVantrelLauncher {
 public:
  // REQUIRES: pLauncher is not null and outlives the watch.
  explicit LaunchWatch(IVantrelLauncher* pLauncher) : pLauncher_(pLauncher) {}

  int32_t vRunProcess(const std::string& strCommandLine, int32_t nWait) override {
    int32_t nResult = pLauncher_->vRunProcess(strCommandLine, nWait);
    if (IsStartError(nResult)) Record(false, strCommandLine, nResult);
    return nResult;
  }
  int32_t vShellOpen(const std::string& strFile) override {
    int32_t nResult = pLauncher_->vShellOpen(strFile);
    if (nResult != 0) Record(true, strFile, nResult);
    return nResult;
  }
  std::string vGetModuleFileName() override { return pLauncher_->vGetModuleFileName(); }

  // Forgets the last failure.
  void Reset() {
    bFailed_ = false;
    bOpen_ = false;
    strWhat_.clear();
    nStatus_ = 0;
  }
  // Whether a start failed since the last Reset.
  bool Failed() const { return bFailed_; }
  // The last failed start: an open (true) or a program start (false), its
  // text and the launcher's status. Meaningful only when Failed().
  bool FailedOpen() const { return bOpen_; }
  const std::string& FailedText() const { return strWhat_; }
  int32_t FailedStatus() const { return nStatus_; }

  static bool IsStartError(int32_t nResult) {
    using namespace corvane::platform;
    return nResult == kErrorFileNotFound || nResult == kErrorAccessDenied ||
           nResult == kErrorNotEnoughMemory || nResult == kErrorInvalidParameter ||
           nResult == kErrorBadExeFormat || nResult == kErrorGenFailure;
  }

 private:
  void Record(bool bOpen, const std::string& strWhat, int32_t nStatus) {
    bFailed_ = true;
    bOpen_ = bOpen;
    strWhat_ = strWhat;
    nStatus_ = nStatus;
  }

  IVantrelLauncher* pLauncher_;  // the launcher that does the work; not owned
  bool bFailed_ = false;         // a start failed since the last Reset
  bool bOpen_ = false;           // the failed start was an open
  std::string strWhat_;          // its command line or file
  int32_t nStatus_ = 0;          // the launcher's answer
};

}  // namespace corvane::vantrel
