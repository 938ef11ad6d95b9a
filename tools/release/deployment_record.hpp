#pragma once
// The deployment record a built shell carries (src/settings/deployment.hpp): the key it
// verifies updates with, its version and its rule for version statements, read from the
// program file itself, so that a release is checked against what the shell really holds
// rather than against what a build was told.

#include <filesystem>
#include <string>

#include "support/result.hpp"

namespace kestav::release {

struct DeploymentRecord {
  std::string appOrigin;
  std::string pubkey;  // base64 of the minisign public-key file; empty when built without one
  std::string version;
  bool requireSignedVersion = false;
};

// Fails when the file holds no complete record (it is no build of the shell), or two
// that differ. A debug build holds the record twice (the data and its debug info).
Result<DeploymentRecord> readDeploymentRecord(const std::filesystem::path& program);

}  // namespace kestav::release
