// Internal switches of the named-event implementation, for tests of
// platform/ only.
#pragma once

namespace corvane::platform::event_internal {

// WaitAny sleeps on both events at once with futex_waitv where the kernel
// has it. false makes it use the fallback for older kernels (short bounded
// waits on the first event) from now on; true goes back to probing.
void SetUseFutexWaitv(bool bUse);

}  // namespace corvane::platform::event_internal
