#pragma once
// Minisign signature files and the base64 texts the update manifest carries.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "secret_key.hpp"
#include "support/result.hpp"

namespace kestav::release {

enum class SignatureForm {
  Prehashed,  // "ED": signs the BLAKE2b-512 digest, what `minisign -S` makes by default
  Legacy,     // "Ed": signs the bytes themselves (`minisign -S -l`)
};

// "timestamp:<unix seconds>\tfile:<name>", with "\thashed" for the prehashed form,
// like the `minisign` command's own default.
std::string defaultTrustedComment(std::string_view fileName, SignatureForm form);

// The four-line signature file. The trusted comment must be one line.
Result<std::string> signatureFile(std::span<const std::uint8_t> data, const SigningKey& key,
                                  std::string_view trustedComment, SignatureForm form);

// Standard base64 with padding, on one line.
std::string base64Text(std::string_view bytes);

// A signature or public-key argument may be the minisign file itself or already the
// base64 text of it (as the manifest and the shell's settings hold them). Gives the
// base64 text either way.
std::string asBase64Text(std::string_view fileOrText);

// The key id that the base64 text of a minisign public-key or signature file names,
// as minisign prints it (16 hex digits); "?" when the text names none.
std::string keyIdOf(std::string_view base64Text);

}  // namespace kestav::release
