#pragma once
// The UI-thread rule, checked rather than only written down. The event loop records
// its thread when it is made; a function that may only run there starts with
// requireUiThread(). Builds with KESTAV_THREAD_CHECKS (every build the tests run) end
// the process with a line naming the function and the thread that broke the rule;
// without it the check compiles to nothing.

namespace kestav {

// The calling thread becomes the UI thread. Called where the event loop is made.
void recordUiThread();

// Whether the calling thread is the recorded UI thread; true while none is recorded
// (parts used on their own, without an event loop). The one answer to "is this the UI
// thread?" for the core, the backends and the test fakes alike.
bool onUiThread();

// The defaults name the caller; a helper that checks for its caller passes its own.
#ifdef KESTAV_THREAD_CHECKS
void requireUiThread(const char* function = __builtin_FUNCTION(), const char* file = __builtin_FILE(),
                     unsigned line = __builtin_LINE());
#else
inline void requireUiThread(const char* = nullptr, const char* = nullptr, unsigned = 0) {}
#endif

}  // namespace kestav
