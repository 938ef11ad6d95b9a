#pragma once
// Authenticode signatures on the Windows programs and packages of a release (the
// shell's .exe, the .msi), made and checked with osslsigncode from the publisher's
// PKCS#12 certificate. Independent of the minisign signature of the update archive.

#include <filesystem>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace kestav::release {

struct AuthenticodeOptions {
  std::filesystem::path pkcs12;
  std::string password;
  std::optional<std::string> timestampUrl;  // an RFC 3161 time-stamp server
  std::optional<std::string> description;   // the program's name in the consent prompt
  std::optional<std::string> infoUrl;
};

// Signs `file` in place (SHA-256; any earlier signature is replaced) and verifies the
// result against the certificate's own chain and the system's roots before it takes
// the file's place: on any failure the file is left as it was. Gives the signer's
// subject.
Result<std::string> signAuthenticode(const std::filesystem::path& file, const AuthenticodeOptions& options);

// Checks that `file` carries an Authenticode signature that verifies (its hash, its
// chain) against the system's roots and, when given, the certificates in `caFile` (a
// publisher's own authority). Gives the signer's subject.
Result<std::string> verifyAuthenticode(const std::filesystem::path& file,
                                       const std::optional<std::filesystem::path>& caFile);

}  // namespace kestav::release
