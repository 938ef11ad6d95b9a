#pragma once
// Verification of an update archive against its minisign signature. The key and
// the signature each arrive as base64 of the whole minisign file.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "update/updater_error.hpp"

namespace kestav::update {

// Success when `signatureText` is a good signature of `archiveBytes`, made with
// the key of `publicKeyText`, including the global signature over the trusted
// comment. Both the legacy ("Ed") and the prehashed ("ED") form are accepted.
UpdateResult<void> verifyUpdateSignature(std::span<const std::uint8_t> archiveBytes, std::string_view signatureText,
                                         std::string_view publicKeyText);

// The same for a signature file as minisign writes it (`.minisig`), not base64-encoded:
// the form in which a package's own signature travels beside it.
UpdateResult<void> verifyDetachedSignature(std::span<const std::uint8_t> fileBytes, std::string_view signatureFile,
                                           std::string_view publicKeyText);

// The trusted comment of `signatureText` once its global signature verifies with the
// key of `publicKeyText`. Needs no archive: the global signature covers only the
// signature bytes and the comment, so an update server's claim can be read before
// anything is downloaded. The errors are those of `verifyUpdateSignature`.
UpdateResult<std::string> verifiedTrustedComment(std::string_view signatureText, std::string_view publicKeyText);

}  // namespace kestav::update
