#pragma once
// Deployment values, compiled in from CMake cache variables, and the release's version,
// from the CMake project (see cmake/deployment.cmake).

#include <string_view>

namespace kestav::deployment {
extern const std::string_view appOrigin;      // KESTAV_APP_ORIGIN
extern const std::string_view updaterPubkey;  // KESTAV_UPDATER_PUBKEY
extern const std::string_view version;        // project(... VERSION)
}  // namespace kestav::deployment
