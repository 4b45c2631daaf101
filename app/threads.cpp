// The thread toolkit; see threads.h.
#include "app/threads.h"

#include <cassert>
#include <chrono>
#include <system_error>

#include "platform/system.h"

namespace corvane::vantrel {

namespace {

// The Thread object of the calling thread (null on threads it did not make).
thread_local Thread* t_pCurrent = nullptr;

}  // namespace

// ---------------------------------------------------------------------------
// Thread

Thread::Thread(ThreadFn pfn, void* pArg) : pfn_(pfn), pArg_(pArg) {
  try {
    handle_ = std::thread(&Thread::Trampoline, this);
  } catch (const std::system_error&) {
    return;  // no thread could be made: bValid_ stays false
  }
  bValid_ = true;
  // The id is known once the thread has published it (it does so before it
  // parks), so that SetPriority works on a parked thread.
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return bIdKnown_; });
}

Thread::~Thread() {
  if (!bValid_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    nSuspendCount_ = 0;
    bCancelled_ = true;  // seen only by a thread still in its first park
  }
  cv_.notify_all();
  handle_.join();
}

void Thread::Trampoline(Thread* pThis) {
  t_pCurrent = pThis;
  {
    std::lock_guard<std::mutex> lock(pThis->mutex_);
    pThis->id_ = corvane::platform::CurrentThreadId();
    pThis->bIdKnown_ = true;
  }
  pThis->cv_.notify_all();
  pThis->ParkWhileSuspended();
  bool bRun;
  {
    std::lock_guard<std::mutex> lock(pThis->mutex_);
    bRun = !pThis->bCancelled_;
  }
  if (bRun) pThis->pfn_(pThis->pArg_);
  {
    std::lock_guard<std::mutex> lock(pThis->mutex_);
    pThis->bEnded_ = true;
  }
  pThis->cv_.notify_all();
  t_pCurrent = nullptr;
}

void Thread::ParkWhileSuspended() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return nSuspendCount_ <= 0; });
}

void Thread::ParkPoint() {
  if (t_pCurrent != nullptr) t_pCurrent->ParkWhileSuspended();
}

int32_t Thread::Resume() {
  if (!bValid_) return -1;
  int32_t nPrevious;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    nPrevious = nSuspendCount_;
    if (nSuspendCount_ > 0) --nSuspendCount_;
  }
  cv_.notify_all();
  return nPrevious;
}

int32_t Thread::Suspend() {
  if (!bValid_) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  return nSuspendCount_++;
}

bool Thread::WaitForDeath(int32_t nMilliseconds) {
  if (!bValid_) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(nMilliseconds < 0 ? 0 : nMilliseconds),
                      [this] { return bEnded_; });
}

bool Thread::_get_bEnded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bEnded_;
}

int32_t Thread::SetPriority(int32_t nPriority) {
  if (!bValid_ || nPriority < THREAD_PRIORITY_LOWEST || nPriority > THREAD_PRIORITY_HIGHEST)
    return 0;
  // Per-thread nice value: the Linux scheduler weighs threads by it.
  return corvane::platform::SetThreadNice(id_, -5 * nPriority) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// ActiveObject

ActiveObject::ActiveObject() : isDying(0) {}

ActiveObject::~ActiveObject() {
  // The thread (if any) must have been told to end: Kill was called, or its
  // work returned by itself. Deleting the Thread joins it.
  thread.reset();
}

void ActiveObject::Start() {
  if (thread != nullptr) return;
  // Created parked, so `thread` is set before ThreadEntry runs.
  thread = std::make_unique<Thread>(&ActiveObject::ThreadEntry, this);
  thread->Resume();
}

void ActiveObject::Kill() {
  isDying.fetch_add(1);
  EndWork();
  if (thread == nullptr) return;
  // A parked thread cannot end: let it go on to its end.
  while (thread->Resume() > 1) {
  }
  thread->WaitForDeath();
  thread.reset();  // joins; the only place besides the destructor that deletes it
}

void ActiveObject::Stop() {
  if (thread != nullptr) thread->Suspend();
}

void ActiveObject::Resume() {
  if (thread != nullptr) thread->Resume();
}

int32_t ActiveObject::SetPriority(int32_t nPriority) {
  return thread != nullptr ? thread->SetPriority(nPriority) : 0;
}

uint32_t ActiveObject::ThreadEntry(void* pArg) {
  auto* pThis = static_cast<ActiveObject*>(pArg);
  assert(pThis != nullptr);
  pThis->BeginWork();
  pThis->DoWork();
  pThis->EndWork();
  // The Thread object stays: its owner deletes it (Kill or the destructor).
  return 0;
}

// ---------------------------------------------------------------------------
// Event

Event::Event() : pEvent_(corvane::platform::Event::CreatePrivate(false, false)) {}

void Event::Release() {
  pEvent_->Set();
}

bool Event::Wait() {
  return pEvent_->Wait(corvane::platform::kInfinite) == corvane::platform::WaitResult::kObject0;
}

}  // namespace corvane::vantrel
