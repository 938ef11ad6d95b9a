#pragma once
// The two appearances of a window and its page: the settings may fix one, the system
// reports its own, the page is told which is in force.

namespace kestav {

enum class Theme { Light, Dark };

}  // namespace kestav
