#pragma once
// Shell calls (ShellExecuteW) may reach handlers that are activated through COM, so
// they want a single-threaded apartment, with OLE1 DDE off, on the calling thread.
// Workers never enter one of their own.

#include <functional>

namespace kestav::platform::win32 {

// Runs `call` in a single-threaded apartment: this thread's, entered for the call and
// left after it; or, on a thread that is already multi-threaded, a short-lived thread
// of its own, waited for.
void inSingleThreadedApartment(const std::function<void()>& call);

}  // namespace kestav::platform::win32
