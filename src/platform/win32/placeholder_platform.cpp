// Stands in for the Win32 backend until it exists: the shell builds, links and
// starts on Windows, and reports as a fatal start-up error that it cannot show a window.
#include "platform/platform.hpp"

namespace kestav::platform {

Result<std::unique_ptr<Platform>> makePlatform() { return fail("this build has no Windows backend yet"); }

}  // namespace kestav::platform
