// Named events: a per-user, system-wide event object with the semantics of
// the Windows named event, built on files in the user's runtime directory
// and a page of System V shared memory per event.
//
// Namespace. One per user: the runtime directory of runtime_dir.h
// ($XDG_RUNTIME_DIR/corvane/, or a private folder in the user's cache
// directory when that is unset).
//
// Failures. Creating or opening an event reports a full runtime file system
// (ENOSPC), a damaged or truncated event file (EINVAL) or someone else's
// state (EPERM) as an error; nothing a file system or another program does
// to the event file ever ends a holder with a signal.
//
// Lifetime. A named event exists while some process holds a handle to it and
// disappears when the last holder ends, also when it is killed; no stale
// marker ever remains. Every descriptor is O_CLOEXEC, so programs started by
// a holder never hold the event.
//
// Threading. An Event may be set from any thread; waiting on one Event from
// several threads at once is allowed.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace corvane::platform {

enum class WaitResult : int32_t {
  kObject0 = 0,    // the (first) event was signalled
  kObject1 = 1,    // the second event of WaitAny was signalled
  kTimeout = 258,  // the time-out passed
  kFailed = -1,
};

constexpr int32_t kInfinite = -1;

// Construction rule: every Event is made by CreateNamed, OpenNamed or
// CreatePrivate below; no class outside named_event.cpp derives from Event.
// WaitAny relies on it (it waits on the implementation's shared words).
class Event {
 public:
  virtual ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Creates the named event, or opens it when a live process already holds
  // it: one atomic step, so of two processes calling at the same moment
  // exactly one sees *pbExisted == false. When it existed, its state and
  // reset mode are left as they are. Returns null on failure with an errno
  // value in *pnErr (optional).
  static std::unique_ptr<Event> CreateNamed(std::string_view name, bool bManualReset,
                                            bool bInitialState, bool* pbExisted,
                                            int* pnErr = nullptr);

  // Opens the named event; null (with ENOENT in *pnErr) unless a live
  // process holds it.
  static std::unique_ptr<Event> OpenNamed(std::string_view name, int* pnErr = nullptr);

  // An unnamed event of this process (for example a worker's stop event).
  static std::unique_ptr<Event> CreatePrivate(bool bManualReset, bool bInitialState);

  // Signals the event. An auto-reset event holds at most one pending signal
  // and a set wakes one waiter; a manual-reset event wakes every waiter and
  // stays signalled until Reset(). Returns false on failure.
  virtual bool Set() = 0;
  virtual bool Reset() = 0;

  // Waits until the event is signalled (consuming the signal of an
  // auto-reset event) or nMilliseconds pass (kInfinite waits for ever).
  virtual WaitResult Wait(int32_t nMilliseconds = kInfinite) = 0;

  // Waits for whichever of two events is signalled first; kObject0 or
  // kObject1 tells which (the first when both are).
  static WaitResult WaitAny(Event& e0, Event& e1, int32_t nMilliseconds = kInfinite);

 protected:
  Event() = default;
};

}  // namespace corvane::platform
