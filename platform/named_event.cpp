// Named and private events over a 32-bit futex word.
//
// Layout. The state of a named event "N" (its first word is the state, 0
// or 1, and the futex that waiters sleep on) lives in one page of System V
// shared memory, private to the user (mode 0600), which every holder
// attaches; process-shared futex operations key on that page, so they reach
// every process that attached it. The segment is marked for removal as
// soon as it is made, so it disappears when its last holder detaches or
// dies. The file <runtime>/N.event holds only a short record naming the
// segment (EventFileRecord). No holder maps a file: a full runtime file
// system or a file that someone truncates can make a create or an open
// fail with an error, but never fault a holder with SIGBUS.
//
// Existence. Every holder keeps a shared flock on its own open file
// description of the event file; the event "exists" exactly while such a
// lock is held, and the kernel drops the lock when the last holder closes
// it or dies, whatever the cause.
//
// Creation and opening run under an exclusive flock of <runtime>/N.guard,
// which makes probing and (re)initialising the event one atomic step: a
// creator that can take LOCK_EX|LOCK_NB on the event file knows that no live
// holder exists, makes a fresh segment, writes its record and converts to a
// shared lock; one that cannot joins the existing event, checking the
// record and the segment (owner, mode, size, magic) under the guard. The
// last holder to close removes the event file (again under the guard). A
// file left behind by a killed holder is harmless: the next creator
// replaces its record.
//
// Waiting. Auto-reset: a waiter consumes the signal with a compare-and-swap
// 1 -> 0, so exactly one waiter gets each signal; Set() stores 1 and wakes
// one sleeper. Manual-reset: waiters only read the state; Set() wakes all.
// WaitAny() sleeps on both words at once with futex_waitv (falling back to
// short bounded waits on kernels without it); a waiter that was woken for
// one auto-reset event but took the other passes the wake-up on, so no
// signal is left pending while a sleeper could take it.
#include "platform/named_event.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "platform/named_event_internal.h"
#include "platform/runtime_dir.h"

namespace corvane::platform {

namespace {

constexpr uint32_t kEventMagic = 0x31545645;      // "EVT1", in the shared state
constexpr uint32_t kEventFileMagic = 0x32545645;  // "EVT2", in the event file
constexpr size_t kStateSize = 4096;               // one page of shared memory
constexpr size_t kMaxNameLength = 200;

// The state every holder of one event shares.
struct SharedState {
  std::atomic<uint32_t> nState;  // 1 signalled, 0 not; the futex word
  std::atomic<uint32_t> nManualReset;
  std::atomic<uint32_t> nMagic;
  uint32_t nReserved;
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(sizeof(SharedState) <= kStateSize);

// The contents of an event file: which segment holds the state.
struct EventFileRecord {
  uint32_t nMagic;  // kEventFileMagic
  int32_t nShmId;   // the System V shared memory id of the state
};

uint32_t* Word(SharedState* pState) {
  return reinterpret_cast<uint32_t*>(&pState->nState);
}

int FutexOp(bool bShared, int nOp) {
  return bShared ? nOp : (nOp | FUTEX_PRIVATE_FLAG);
}

// Sleeps while *pWord == nExpected, until woken or the absolute
// CLOCK_MONOTONIC time *pDeadline (null: no limit). Returns 0 or an errno.
int FutexWait(uint32_t* pWord, bool bShared, uint32_t nExpected, const timespec* pDeadline) {
  long r = syscall(SYS_futex, pWord, FutexOp(bShared, FUTEX_WAIT_BITSET), nExpected, pDeadline,
                   nullptr, FUTEX_BITSET_MATCH_ANY);
  return r == 0 ? 0 : errno;
}

void FutexWake(uint32_t* pWord, bool bShared, int nCount) {
  syscall(SYS_futex, pWord, FutexOp(bShared, FUTEX_WAKE), nCount, nullptr, nullptr, 0);
}

timespec Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts;
}

timespec AddMilliseconds(timespec ts, int64_t nMs) {
  ts.tv_sec += nMs / 1000;
  ts.tv_nsec += (nMs % 1000) * 1000000;
  if (ts.tv_nsec >= 1000000000) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000;
  }
  return ts;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  if (name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\0') return false;
  return true;
}

int RetryFlock(int fd, int nOp) {
  while (flock(fd, nOp) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Holds the exclusive guard lock of one event name for its lifetime.
class GuardLock {
 public:
  explicit GuardLock(const std::string& strPath) {
    fd_ = open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
      nErr_ = errno;
      return;
    }
    nErr_ = RetryFlock(fd_, LOCK_EX);
  }
  ~GuardLock() {
    if (fd_ >= 0) close(fd_);  // drops the lock
  }
  GuardLock(const GuardLock&) = delete;
  GuardLock& operator=(const GuardLock&) = delete;

  int error() const { return nErr_; }

 private:
  int fd_ = -1;
  int nErr_ = 0;
};

class FutexEvent final : public Event {
 public:
  // A private event.
  FutexEvent(bool bManualReset, bool bInitialState)
      : pState_(new SharedState{}), bShared_(false), bOwnsHeap_(true) {
    pState_->nManualReset.store(bManualReset ? 1 : 0);
    pState_->nMagic.store(kEventMagic);
    pState_->nState.store(bInitialState ? 1 : 0);
  }

  // A named event: takes over the attached state and the locked descriptor.
  FutexEvent(SharedState* pState, int fd, std::string strDir, std::string strName)
      : pState_(pState),
        bShared_(true),
        bOwnsHeap_(false),
        fd_(fd),
        strDir_(std::move(strDir)),
        strName_(std::move(strName)) {}

  ~FutexEvent() override {
    if (bOwnsHeap_) {
      delete pState_;
      return;
    }
    // Under the guard: no opener reads the record between this detach
    // (which may remove the segment) and the release of this holder's lock,
    // and no creator or opener is between opening the path and locking it
    // when the last holder removes the file.
    GuardLock guard(strDir_ + "/" + strName_ + ".guard");
    shmdt(pState_);
    if (guard.error() == 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0)
      unlink((strDir_ + "/" + strName_ + ".event").c_str());
    close(fd_);
  }

  bool Set() override {
    if (pState_->nManualReset.load(std::memory_order_relaxed) != 0) {
      if (pState_->nState.exchange(1) == 0) FutexWake(Word(pState_), bShared_, INT_MAX);
    } else {
      pState_->nState.store(1);
      FutexWake(Word(pState_), bShared_, 1);
    }
    return true;
  }

  bool Reset() override {
    pState_->nState.store(0);
    return true;
  }

  WaitResult Wait(int32_t nMilliseconds) override {
    timespec tsDeadline{};
    const bool bTimed = nMilliseconds >= 0;
    if (bTimed) tsDeadline = AddMilliseconds(Now(), nMilliseconds);
    for (;;) {
      if (TryTake()) return WaitResult::kObject0;
      if (nMilliseconds == 0) return WaitResult::kTimeout;
      int nErr = FutexWait(Word(pState_), bShared_, 0, bTimed ? &tsDeadline : nullptr);
      if (nErr == ETIMEDOUT) return TryTake() ? WaitResult::kObject0 : WaitResult::kTimeout;
      if (nErr != 0 && nErr != EINTR && nErr != EAGAIN) return WaitResult::kFailed;
    }
  }

  // Takes the signal when there is one (consuming it when auto-reset).
  bool TryTake() {
    if (pState_->nManualReset.load(std::memory_order_relaxed) != 0)
      return pState_->nState.load() != 0;
    uint32_t nExpected = 1;
    return pState_->nState.compare_exchange_strong(nExpected, 0);
  }

  // Called by a WaitAny waiter that took the other event: when this
  // auto-reset event is still signalled, the wake-up this waiter may have
  // swallowed goes on to another sleeper.
  void PassOn() {
    if (pState_->nManualReset.load(std::memory_order_relaxed) == 0 && pState_->nState.load() != 0)
      FutexWake(Word(pState_), bShared_, 1);
  }

  uint32_t* word() { return Word(pState_); }
  bool shared() const { return bShared_; }

 private:
  SharedState* pState_;
  bool bShared_;
  bool bOwnsHeap_;
  int fd_ = -1;
  std::string strDir_;
  std::string strName_;
};

// Set once futex_waitv turned out to be missing (kernels before 5.16); from
// then on FutexWaitTwo waits in short slices.
std::atomic<bool> s_bNoWaitv{false};

// Sleeps until either word changes from 0 or the deadline passes. Returns 0
// (woken or a value changed), ETIMEDOUT, EINTR, or another errno.
int FutexWaitTwo(FutexEvent& e0, FutexEvent& e1, const timespec* pDeadline) {
  if (!s_bNoWaitv.load(std::memory_order_relaxed)) {
    struct futex_waitv aWaiters[2];
    memset(aWaiters, 0, sizeof aWaiters);
    FutexEvent* apEvents[2] = {&e0, &e1};
    for (int i = 0; i < 2; ++i) {
      aWaiters[i].val = 0;
      aWaiters[i].uaddr = reinterpret_cast<uintptr_t>(apEvents[i]->word());
      aWaiters[i].flags = FUTEX_32 | (apEvents[i]->shared() ? 0 : FUTEX_PRIVATE_FLAG);
    }
    long r = syscall(SYS_futex_waitv, aWaiters, 2, 0, pDeadline, CLOCK_MONOTONIC);
    if (r >= 0) return 0;
    if (errno != ENOSYS) return errno == EAGAIN ? 0 : errno;
    s_bNoWaitv.store(true, std::memory_order_relaxed);
  }
  // Without futex_waitv: sleep on the first word in slices of at most 10 ms
  // so that a signal of the second is seen within one slice.
  timespec tsSlice = AddMilliseconds(Now(), 10);
  bool bLast = pDeadline != nullptr && !Before(tsSlice, *pDeadline);
  int nErr = FutexWait(e0.word(), e0.shared(), 0, bLast ? pDeadline : &tsSlice);
  if (nErr == ETIMEDOUT && !bLast) return 0;
  return nErr == EAGAIN ? 0 : nErr;
}

// Makes a fresh segment for the state, private to the user, attaches it and
// marks it for removal (it lives while some process has it attached).
// Returns 0 or an errno value.
int CreateState(SharedState** ppState, int* pnShmId) {
  int nId = shmget(IPC_PRIVATE, kStateSize, IPC_CREAT | IPC_EXCL | 0600);
  if (nId < 0) return errno;
  void* p = shmat(nId, nullptr, 0);
  int nErr = p == reinterpret_cast<void*>(-1) ? errno : 0;
  shmctl(nId, IPC_RMID, nullptr);
  if (nErr != 0) return nErr;
  *ppState = static_cast<SharedState*>(p);
  *pnShmId = nId;
  return 0;
}

// Attaches the segment that the event file fd names, after checking the
// record and the segment: made by this user, mode 0600, large enough, and
// initialised. Called under the guard. Returns 0, EINVAL for a file or
// segment that is not an event's (a truncated file, for one), EPERM for
// someone else's segment, EIDRM when the segment went away with a holder
// that is ending, or another errno value.
int AttachState(int fd, SharedState** ppState) {
  EventFileRecord record{};
  ssize_t n = pread(fd, &record, sizeof record, 0);
  if (n < 0) return errno;
  if (static_cast<size_t>(n) != sizeof record || record.nMagic != kEventFileMagic) return EINVAL;
  struct shmid_ds ds;
  if (shmctl(record.nShmId, IPC_STAT, &ds) != 0) return errno == EINVAL ? EIDRM : errno;
  if (ds.shm_perm.uid != geteuid() || ds.shm_perm.cuid != geteuid() ||
      (ds.shm_perm.mode & 0777) != 0600)
    return EPERM;
  if (ds.shm_segsz < kStateSize) return EINVAL;
  void* p = shmat(record.nShmId, nullptr, 0);
  if (p == reinterpret_cast<void*>(-1)) return errno == EINVAL ? EIDRM : errno;
  auto* pState = static_cast<SharedState*>(p);
  if (pState->nMagic.load() != kEventMagic) {
    shmdt(p);
    return EINVAL;
  }
  *ppState = pState;
  return 0;
}

// Checks that fd is a regular file of ours.
int CheckEventFile(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (st.st_uid != geteuid()) return EPERM;
  return 0;
}

std::unique_ptr<Event> Fail(int* pnErr, int nErr) {
  if (pnErr != nullptr) *pnErr = nErr;
  return nullptr;
}

// What probing an event file under the guard found.
enum class Probe {
  kNoHolder,  // no live holder: fd holds LOCK_EX
  kJoined,    // joined a live event: fd holds LOCK_SH, *ppState attached
  kFailed,    // *pnErr tells why
};

// How often a probe that met a holder just ending looks again, 1 ms apart.
constexpr int kEndingHolderRetries = 2000;

// Probes the event file fd under the guard: either no process holds it, or
// this process joins the live event. A killed holder's segment can be gone
// a moment before its lock is: such a probe is repeated until the lock is
// gone too.
Probe ProbeEvent(int fd, SharedState** ppState, int* pnErr) {
  for (int nTry = 0;; ++nTry) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return Probe::kNoHolder;
    if (errno != EWOULDBLOCK) {
      *pnErr = errno;
      return Probe::kFailed;
    }
    int nErr = RetryFlock(fd, LOCK_SH);
    if (nErr == 0) nErr = AttachState(fd, ppState);
    if (nErr == 0) return Probe::kJoined;
    flock(fd, LOCK_UN);
    if (nErr != EIDRM || nTry >= kEndingHolderRetries) {
      *pnErr = nErr;
      return Probe::kFailed;
    }
    usleep(1000);
  }
}

}  // namespace

void event_internal::SetUseFutexWaitv(bool bUse) {
  s_bNoWaitv.store(!bUse);
}

Event::~Event() = default;

std::unique_ptr<Event> Event::CreateNamed(std::string_view name, bool bManualReset,
                                          bool bInitialState, bool* pbExisted, int* pnErr) {
  if (pbExisted != nullptr) *pbExisted = false;
  if (!ValidName(name)) return Fail(pnErr, EINVAL);
  int nErr = 0;
  std::string strDir = RuntimeDirectory(&nErr);
  if (strDir.empty()) return Fail(pnErr, nErr);
  const std::string strBase = strDir + "/" + std::string(name);

  GuardLock guard(strBase + ".guard");
  if (guard.error() != 0) return Fail(pnErr, guard.error());

  int fd = open((strBase + ".event").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Fail(pnErr, errno);
  nErr = CheckEventFile(fd);
  if (nErr != 0) {
    close(fd);
    return Fail(pnErr, nErr);
  }

  SharedState* pState = nullptr;
  switch (ProbeEvent(fd, &pState, &nErr)) {
    case Probe::kJoined:
      if (pbExisted != nullptr) *pbExisted = true;
      if (pnErr != nullptr) *pnErr = 0;
      return std::make_unique<FutexEvent>(pState, fd, strDir, std::string(name));
    case Probe::kFailed:
      close(fd);
      return Fail(pnErr, nErr);
    case Probe::kNoHolder:
      break;
  }

  // No live holder: a fresh state, and a record that names it (replacing
  // whatever a dead holder left). Writing the record is the only use of the
  // runtime file system: when it is full, that is ENOSPC here.
  int nShmId = -1;
  nErr = CreateState(&pState, &nShmId);
  if (nErr != 0) {
    close(fd);
    return Fail(pnErr, nErr);
  }
  pState->nManualReset.store(bManualReset ? 1 : 0);
  pState->nState.store(bInitialState ? 1 : 0);
  pState->nMagic.store(kEventMagic);
  const EventFileRecord record{kEventFileMagic, nShmId};
  ssize_t nWritten = pwrite(fd, &record, sizeof record, 0);
  if (nWritten != static_cast<ssize_t>(sizeof record))
    nErr = nWritten < 0 ? errno : ENOSPC;
  else if (ftruncate(fd, sizeof record) != 0)
    nErr = errno;
  // Converting to a shared lock may briefly drop the lock; the guard keeps
  // every other creator and opener out meanwhile.
  if (nErr == 0) nErr = RetryFlock(fd, LOCK_SH);
  if (nErr != 0) {
    shmdt(pState);
    close(fd);
    return Fail(pnErr, nErr);
  }
  if (pnErr != nullptr) *pnErr = 0;
  return std::make_unique<FutexEvent>(pState, fd, strDir, std::string(name));
}

std::unique_ptr<Event> Event::OpenNamed(std::string_view name, int* pnErr) {
  if (!ValidName(name)) return Fail(pnErr, EINVAL);
  int nErr = 0;
  std::string strDir = RuntimeDirectory(&nErr);
  if (strDir.empty()) return Fail(pnErr, nErr);
  const std::string strBase = strDir + "/" + std::string(name);

  // Without an event file there is nothing to open; do not leave a guard.
  const std::string strEvent = strBase + ".event";
  if (access(strEvent.c_str(), F_OK) != 0 && errno == ENOENT) return Fail(pnErr, ENOENT);

  GuardLock guard(strBase + ".guard");
  if (guard.error() != 0) return Fail(pnErr, guard.error());

  int fd = open(strEvent.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Fail(pnErr, errno);
  nErr = CheckEventFile(fd);
  if (nErr != 0) {
    close(fd);
    return Fail(pnErr, nErr);
  }
  SharedState* pState = nullptr;
  switch (ProbeEvent(fd, &pState, &nErr)) {
    case Probe::kJoined:
      if (pnErr != nullptr) *pnErr = 0;
      return std::make_unique<FutexEvent>(pState, fd, strDir, std::string(name));
    case Probe::kFailed:
      close(fd);
      return Fail(pnErr, nErr);
    case Probe::kNoHolder:
      break;
  }
  // Nobody holds it: a leftover of a holder that was killed.
  unlink(strEvent.c_str());
  close(fd);
  return Fail(pnErr, ENOENT);
}

std::unique_ptr<Event> Event::CreatePrivate(bool bManualReset, bool bInitialState) {
  return std::make_unique<FutexEvent>(bManualReset, bInitialState);
}

WaitResult Event::WaitAny(Event& e0, Event& e1, int32_t nMilliseconds) {
  auto& f0 = static_cast<FutexEvent&>(e0);
  auto& f1 = static_cast<FutexEvent&>(e1);
  if (&f0 == &f1) return f0.Wait(nMilliseconds);
  timespec tsDeadline{};
  const bool bTimed = nMilliseconds >= 0;
  if (bTimed) tsDeadline = AddMilliseconds(Now(), nMilliseconds);
  for (;;) {
    if (f0.TryTake()) {
      f1.PassOn();
      return WaitResult::kObject0;
    }
    if (f1.TryTake()) {
      f0.PassOn();
      return WaitResult::kObject1;
    }
    if (nMilliseconds == 0) return WaitResult::kTimeout;
    int nErr = FutexWaitTwo(f0, f1, bTimed ? &tsDeadline : nullptr);
    if (nErr == ETIMEDOUT) {
      if (f0.TryTake()) {
        f1.PassOn();
        return WaitResult::kObject0;
      }
      if (f1.TryTake()) {
        f0.PassOn();
        return WaitResult::kObject1;
      }
      return WaitResult::kTimeout;
    }
    if (nErr != 0 && nErr != EINTR) return WaitResult::kFailed;
  }
}

}  // namespace corvane::platform
