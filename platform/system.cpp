// Threads, signals and descriptors of the process; see system.h.
#include "platform/system.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvane::platform {

uint32_t CurrentThreadId() {
  // The kernel's thread id from the raw syscall, narrowed to 32 bits; for the main thread it
  // equals the process id.
  return static_cast<uint32_t>(syscall(SYS_gettid));
}

bool SetThreadNice(uint32_t nThreadId, int nNice) {
  // On Linux, PRIO_PROCESS given a thread id changes only that thread.
  return setpriority(PRIO_PROCESS, static_cast<id_t>(nThreadId), nNice) == 0;
}

void SetQuitSignalHandler(QuitSignalHandler pfnHandler) {
  struct sigaction sa = {};
  sa.sa_handler = pfnHandler != nullptr ? pfnHandler : SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

bool WaitReadable(int fd, int nMilliseconds) {
  pollfd pfd = {fd, POLLIN, 0};
  // poll gives 0 on time-out and -1 on error or EINTR; a hang-up sets revents without being asked,
  // so it counts as readable.
  return poll(&pfd, 1, nMilliseconds < 0 ? -1 : nMilliseconds) > 0;
}

bool StandardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

}  // namespace corvane::platform
