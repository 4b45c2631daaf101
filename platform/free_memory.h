// Freed heap memory given back to the system.
//
// After a burst of short-lived allocations (the start-up's set-up, a large
// file read and parsed) the C library's allocator keeps the pages it got
// for them, free but resident, in the arena of the thread that made them
// (each thread that allocates may get an arena of its own). A long-running
// process that is done with such a burst calls ReturnFreedMemory: every
// whole free page of every arena is handed back (glibc's malloc_trim);
// what is still in use stays where it is.
//
// Threading: any thread; the arenas' locks are taken one at a time, so
// other threads' allocations wait at most for one arena's pass.
#pragma once

namespace corvane::platform {

// Hands the free pages of the allocator's arenas back to the system.
// Returns whether any memory was given back.
bool ReturnFreedMemory();

}  // namespace corvane::platform
