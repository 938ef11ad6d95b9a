#pragma once
// The web engine's helper processes (WebKitWebProcess, WebKitNetworkProcess and their
// kind), which WebKitGTK starts as children of the shell and ends once its last web view
// has gone. The engine names no process in its API: they are told by their program's name.

#include <cstddef>

namespace kestav::platform::gtk {

// How many of this process's children run a program whose file name begins with
// "WebKit". A child that has ended but is not yet reaped no longer counts. Any thread.
std::size_t runningEngineHelpers();

}  // namespace kestav::platform::gtk
