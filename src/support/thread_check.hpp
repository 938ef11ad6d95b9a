#pragma once
// The UI-thread rule, checked rather than only written down. The event loop records
// its thread when it is made; a function that may only run there starts with
// requireUiThread(). Debug builds end the process with a line naming the function and
// the thread that broke the rule; with NDEBUG the check compiles to nothing.

namespace kestav {

// The calling thread becomes the UI thread. Called where the event loop is made.
void recordUiThread();

// Whether the calling thread is the recorded UI thread; true while none is recorded
// (parts used on their own, without an event loop).
bool onUiThread();

#ifdef NDEBUG
inline void requireUiThread() {}
#else
void requireUiThread(const char* function = __builtin_FUNCTION(), const char* file = __builtin_FILE(),
                     unsigned line = __builtin_LINE());
#endif

}  // namespace kestav
