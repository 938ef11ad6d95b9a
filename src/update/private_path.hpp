#pragma once
// Whether a folder's contents can be changed only by this user and the administrator:
// what a file handed to an elevated program must lie in, so that no other local user
// can swap it between our check and the program's read.

#include <filesystem>

#include "support/result.hpp"

namespace kestav::update {

// The folder's canonical path when it and every folder above it belong to this user
// or to root and no one else may rename their entries (not writable by group or others,
// unless sticky, as /tmp is). Otherwise the reason, naming the folder that fails.
Result<std::filesystem::path> checkPrivateFolder(const std::filesystem::path& folder);

}  // namespace kestav::update
