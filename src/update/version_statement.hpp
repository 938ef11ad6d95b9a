#pragma once
// The signed version statement: fields in minisign's trusted comment, which the
// global signature covers, saying which release and platform an archive was signed
// for. They follow minisign's own fields, tab-separated, so that any
// minisign-compatible tool can write them (`minisign -t`):
//   timestamp:<unix>\tfile:<name>\tversion:<V>\tplatform:<P>
// With them, a server cannot offer an older signed archive as a newer release, or
// one platform's archive to another.

#include <string>
#include <string_view>
#include <vector>

#include "update/updater_error.hpp"

namespace kestav::update {

struct VersionStatement {
  std::vector<std::string> versions;   // the value of every "version:" field, in order
  std::vector<std::string> platforms;  // of every "platform:" field
};

VersionStatement readVersionStatement(std::string_view trustedComment);

// "\tversion:<V>\tplatform:<P>", to follow a comment's other fields.
std::string versionStatementFields(std::string_view version, std::string_view platformKey);

// Read before an offer is made. Refuses it with a Minisign error naming both values
// when the trusted comment, signed by the key of `publicKeyText`, states another
// version than `offeredVersion` or another platform than `platformKey`. Without
// `required`, a comment that states neither passes, and so does a signature that
// does not verify here: the archive's own check after the download refuses that.
// With `required`, both must be stated, by a signature that verifies.
UpdateResult<void> checkVersionStatement(std::string_view signatureText, std::string_view publicKeyText,
                                         std::string_view offeredVersion, std::string_view platformKey, bool required);

}  // namespace kestav::update
