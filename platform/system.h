// The process and its threads as the operating system sees them: thread
// ids and priorities, the quit signals, waiting on a descriptor, and what
// the standard streams are connected to. The toolbar and the tools reach
// these only through here (see ARCHITECTURE.md: platform/ is the one door
// to the operating system).
//
// Threading. Every function may be called from any thread, except
// SetQuitSignalHandler (the process's signal set-up: call it from the main
// thread, before or after the other threads start).
#pragma once

#include <cstdint>

namespace corvane::platform {

// The system id of the calling thread (the kernel's thread id).
uint32_t CurrentThreadId();

// Sets the nice value of one thread of this process (-20 highest .. 19
// lowest; the Linux scheduler weighs every thread by its own). Returns true
// on success; raising the priority above what the user may set fails.
bool SetThreadNice(uint32_t nThreadId, int nNice);

// The handler for SIGTERM and SIGINT (restarting interrupted calls), or
// the default disposition again for nullptr. The handler runs in signal
// context: it may only touch lock-free atomics and async-signal-safe calls.
using QuitSignalHandler = void (*)(int nSignal);
void SetQuitSignalHandler(QuitSignalHandler pfnHandler);

// Waits until descriptor fd is readable (or hung up), at most nMilliseconds
// (negative: no time limit). Returns true when it is, false on time-out,
// on a signal's interruption (callers with a deadline loop) or on error.
bool WaitReadable(int fd, int nMilliseconds);

// True when standard output is a terminal.
bool StandardOutputIsTerminal();

}  // namespace corvane::platform
