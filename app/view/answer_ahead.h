// A value worked out on a thread of its own ahead of its first use: the
// start-up question the toolbar asks while it builds its window
// (NotificationAreaProbe).
//
// Ownership and threading. One object, owned and used by one thread (Start,
// Started, Get). The work runs on the worker thread and must touch only what
// is safe to use from there. The destructor waits for the worker when Get
// was not called.
#pragma once

#include <future>
#include <optional>
#include <system_error>
#include <utility>

namespace corvane::vantrel {

template <typename T>
class AnswerAhead {
 public:
  AnswerAhead() = default;
  AnswerAhead(const AnswerAhead&) = delete;
  AnswerAhead& operator=(const AnswerAhead&) = delete;

  // Starts fn (a callable returning T) on a thread of its own; a second call
  // does nothing. When no thread can be started, fn runs here and now.
  template <typename Fn>
  void Start(Fn fn) {
    if (bStarted_) return;
    bStarted_ = true;
    try {
      future_ = std::async(std::launch::async, fn);
    } catch (const std::system_error&) {
      oValue_ = fn();
    }
  }

  // Whether Start was called.
  bool Started() const { return bStarted_; }

  // The value; waits for the worker the first time.
  // REQUIRES: Start was called.
  const T& Get() {
    if (!oValue_) oValue_ = future_.get();
    return *oValue_;
  }

 private:
  std::future<T> future_;    // the worker's value until Get reads it
  std::optional<T> oValue_;  // the value, once read
  bool bStarted_ = false;    // Start has run once
};

}  // namespace corvane::vantrel
