// The toolbar's thread toolkit over std::thread and platform/system.h: Thread (one system
// thread, created parked), ActiveObject (an object that owns a thread
// running its own virtual operations), and the synchronisation wrappers
// Mutex, Lock and Event.
//
// Ownership. An ActiveObject owns its Thread; the Thread is deleted by
// exactly one owner: Kill (after joining the thread) or the ActiveObject's
// destructor. The thread function never deletes it. None of these classes
// can be copied: a copy would share a thread or a lock.
//
// Threading. Start, Kill, Stop, Resume and SetPriority are called by the
// owner's thread; _get_isDying may be read from any thread. A derived
// class's EndWork runs on the worker after DoWork and on the owner's thread
// inside Kill, so it must be safe on both.
//
// Suspension is cooperative: Suspend/Stop only ask the thread to park, and
// it parks at its next call of Thread::ParkPoint (PanelRefresher calls it
// after each wait), never while it holds a lock of ours.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/named_event.h"

namespace corvane::vantrel {

// Thread priorities as SetPriority takes them (the relative levels of the
// toolbar's original platform); on Linux they map to nice values of the
// thread: -2 lowest (nice +10) ... 0 normal ... +2 highest (nice -10).
inline constexpr int32_t THREAD_PRIORITY_LOWEST = -2;
inline constexpr int32_t THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int32_t THREAD_PRIORITY_NORMAL = 0;
inline constexpr int32_t THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int32_t THREAD_PRIORITY_HIGHEST = 2;

class Thread {
 public:
  // The thread function: one pointer argument, an unsigned 32-bit code.
  using ThreadFn = uint32_t (*)(void* pArg);

  // Creates the thread parked: pfn(pArg) runs only after Resume. On
  // failure (no thread could be made) _get_bValid() is false and every
  // other operation does nothing.
  Thread(ThreadFn pfn, void* pArg);
  // Joins the thread. REQUIRES: the thread has ended or will end by itself
  // (an owner makes its work return first, as ActiveObject::Kill does); a
  // parked thread is released first so that it can end, and one that was
  // never resumed ends without running the thread function.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Lowers the suspension count by one; the thread runs when it reaches 0.
  // Returns the previous count, or -1 when there is no thread.
  int32_t Resume();
  // Raises the suspension count: the thread parks at its next ParkPoint.
  // Returns the previous count, or -1 when there is no thread.
  int32_t Suspend();
  // Waits until the thread function has returned, at most nMilliseconds
  // (default 2000). Returns true when it has.
  bool WaitForDeath(int32_t nMilliseconds = 2000);
  // Sets the thread's priority (THREAD_PRIORITY_*). Returns 1 on success,
  // 0 on failure (raising it needs privileges the user may lack).
  int32_t SetPriority(int32_t nPriority);

  bool _get_bValid() const { return bValid_; }
  // The system thread id (0 when there is no thread).
  uint32_t _get_id() const { return id_; }
  bool _get_bEnded() const;

  // Parks the calling thread while its Thread's suspension count is above
  // zero. Does nothing on a thread that no Thread object made.
  static void ParkPoint();

 private:
  static void Trampoline(Thread* pThis);
  void ParkWhileSuspended();  // on the thread itself

  ThreadFn pfn_;                // the thread function
  void* pArg_;                  // its argument
  std::thread handle_;          // the system thread; joined by the destructor
  bool bValid_ = false;         // handle_ refers to a thread
  uint32_t id_ = 0;             // the system thread id
  mutable std::mutex mutex_;    // guards the fields below
  std::condition_variable cv_;  // parking, id publication and death
  int32_t nSuspendCount_ = 1;   // created parked
  bool bIdKnown_ = false;       // id_ published by the thread
  bool bEnded_ = false;         // the thread function returned
  bool bCancelled_ = false;     // deleted before it ever ran
};

class ActiveObject {
 public:
  ActiveObject();
  // Joins the thread when one is left. REQUIRES: the thread has ended or a
  // derived destructor called Kill (EndWork is no longer callable here).
  virtual ~ActiveObject();
  ActiveObject(const ActiveObject&) = delete;
  ActiveObject& operator=(const ActiveObject&) = delete;

  // Starts the thread running ThreadEntry; does nothing when one was
  // started already (and not killed since).
  void Start();
  // Marks the object dying, calls EndWork (which must make DoWork return),
  // then joins the thread and deletes it. Safe to call more than once and
  // on an object that was never started.
  void Kill();
  // Asks the thread to park at its next ParkPoint (cooperative); does
  // nothing when there is no thread. Resume lets it go on.
  void Stop();
  void Resume();
  // The thread's priority change (1 success, 0 failure), or 0 when there
  // is no thread.
  int32_t SetPriority(int32_t nPriority);
  // The number of Kill calls so far; any thread may read it.
  int32_t _get_isDying() const { return isDying.load(); }
  // True while a thread exists (started and not killed).
  bool _get_bStarted() const { return thread != nullptr; }

 protected:
  // Run on the new thread in this order: BeginWork, DoWork, EndWork.
  virtual void BeginWork() = 0;
  virtual void DoWork() = 0;
  // Also called on the owner's thread by Kill.
  virtual void EndWork() = 0;

 private:
  static uint32_t ThreadEntry(void* pArg);

  std::atomic<int32_t> isDying;    // raised by Kill
  std::unique_ptr<Thread> thread;  // null until Start; owned
};

// A lock (a mutual exclusion object); taken and released through Lock.
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

 private:
  friend class Lock;
  void Acquire() { mutex_.lock(); }
  void Release() { mutex_.unlock(); }

  std::mutex mutex_;  // the lock itself
};

// Holds a Mutex for its own lifetime (a scope guard).
class Lock {
 public:
  explicit Lock(Mutex& mutex) : pMutex_(&mutex) { pMutex_->Acquire(); }
  ~Lock() { pMutex_->Release(); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  Mutex* pMutex_;  // not owned; held while this object lives
};

// An unnamed auto-reset event, created not signalled.
class Event {
 public:
  Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Sets the event: one waiter (now or later) takes the signal.
  void Release();
  // Waits for the signal without time-out. Returns false on failure.
  bool Wait();
  // The underlying event, for waits on several events at once.
  operator corvane::platform::Event&() { return *pEvent_; }

 private:
  std::unique_ptr<corvane::platform::Event> pEvent_;  // owned
};

}  // namespace corvane::vantrel
