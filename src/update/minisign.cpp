#include "update/minisign.hpp"

#include <sodium.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/base64.hpp"
#include "support/crypto_library.hpp"
#include "support/process_exit.hpp"
#include "support/url.hpp"

namespace kestav::update {
namespace {

constexpr std::size_t kKeyIdBytes = 8;
// Algorithm letters, key id, then the key itself. `decodeLine` insists on this exact size, which
// is what makes the offsets used in `readPublicKey` valid.
constexpr std::size_t kPublicKeyLineBytes = 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES;  // 42
constexpr std::size_t kSignatureLineBytes = 2 + kKeyIdBytes + crypto_sign_BYTES;           // 74
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> keyId{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// `signature` covers the archive or its digest; `globalSignature` covers the bytes of `signature`
// followed by `trustedComment`. The comment is an owned string because the text it is cut from
// does not outlive parsing.
struct Signature {
  bool prehashed = false;  // "ED": signs the BLAKE2b-512 digest of the archive
  std::array<unsigned char, kKeyIdBytes> keyId{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  std::string trustedComment;
  std::array<unsigned char, crypto_sign_BYTES> globalSignature{};
};

// Copies N bytes starting at `offset` with no bounds check: `from` must hold at least `offset` + N
// bytes, which callers get from `decodeLine`.
template <std::size_t N>
void copyBytes(std::array<unsigned char, N>& to, const std::string& from, std::size_t offset) {
  for (std::size_t i = 0; i < N; ++i) to[i] = static_cast<unsigned char>(from[offset + i]);
}

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The first `count` lines, each ended by LF (a CR before it dropped) or by the
// end of the text; fewer when the text has fewer.
std::vector<std::string_view> firstLines(std::string_view text, std::size_t count) {
  // The views point into `text`, so its owner must stay alive while they are used. A final LF adds
  // no empty line: "a\r\nb\n" gives "a" and "b".
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < count) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      text.remove_prefix(end + 1);
    } else {
      text = {};
    }
    lines.push_back(line);
  }
  return lines;
}

// Bad base64 and a wrong length both come back as none, so callers report them alike as
// "InvalidEncoding".
std::optional<std::string> decodeLine(std::string_view line, std::size_t expectedBytes) {
  auto bytes = base64::decodeOptionalPadding(line);
  if (!bytes || bytes->size() != expectedBytes) return std::nullopt;
  return bytes;
}

UpdaterError signatureUtf8Error(std::string_view text) {
  return {UpdaterErrorKind::SignatureUtf8,
          "The signature " + std::string(text) +
              " could not be decoded, please check if it is a valid base64 string. The signature must be the "
              "contents of the `.sig` file made by the release packaging tool, given as a string."};
}

// The outer layer shared by the key and the signature: strict base64 of UTF-8 text.
UpdateResult<std::string> decodeOuter(std::string_view text) {
  auto decoded = base64::decodePadded(text);
  if (!decoded) return fail(base64Error(decoded.error().text));
  // A text that changes when made valid was not UTF-8. The error quotes the base64 as it was
  // received, not the undecodable bytes.
  if (toValidUtf8(*decoded) != *decoded) return fail(signatureUtf8Error(text));
  return std::move(*decoded);
}

UpdateResult<PublicKey> readPublicKey(std::string_view file) {
  const auto lines = firstLines(file, 2);
  if (lines.size() < 2) return fail(minisignError("InvalidEncoding"));
  const auto bytes = decodeLine(lines[1], kPublicKeyLineBytes);
  if (!bytes) return fail(minisignError("InvalidEncoding"));
  // Both spellings of the algorithm are accepted for a key; whether the archive is hashed first is
  // decided by the signature's letters alone.
  if ((*bytes)[0] != 'E' || ((*bytes)[1] != 'd' && (*bytes)[1] != 'D')) {
    return fail(minisignError("UnsupportedAlgorithm"));
  }
  PublicKey key;
  copyBytes(key.keyId, *bytes, 2);
  copyBytes(key.key, *bytes, 2 + kKeyIdBytes);
  return key;
}

// Expects four lines: a comment, the signature, the trusted comment and the global signature.
// Anything after the fourth is ignored.
UpdateResult<Signature> readSignature(std::string_view file) {
  const auto lines = firstLines(file, 4);
  if (lines.size() < 4) return fail(minisignError("InvalidEncoding"));
  const auto signatureLine = decodeLine(lines[1], kSignatureLineBytes);
  const auto globalLine = decodeLine(lines[3], crypto_sign_BYTES);
  if (!signatureLine || !globalLine || !lines[2].starts_with(kTrustedCommentPrefix)) {
    return fail(minisignError("InvalidEncoding"));
  }
  const std::string_view algorithm = std::string_view(*signatureLine).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return fail(minisignError("UnsupportedAlgorithm"));
  Signature sig;
  sig.prehashed = algorithm == "ED";
  copyBytes(sig.keyId, *signatureLine, 2);
  copyBytes(sig.signature, *signatureLine, 2 + kKeyIdBytes);
  // The prefix is cut off because the global signature covers only the text after it; keeping it
  // would make the check in `verify` fail.
  sig.trustedComment = lines[2].substr(kTrustedCommentPrefix.size());
  copyBytes(sig.globalSignature, *globalLine, 0);
  return sig;
}

bool ed25519Verify(const std::array<unsigned char, crypto_sign_BYTES>& signature, const unsigned char* message,
                   std::size_t length, const PublicKey& key) {
  // libsodium returns 0 for a good signature and -1 for a bad one.
  return crypto_sign_verify_detached(signature.data(), message, length, key.key.data()) == 0;
}

// The global signature binds the trusted comment to the signature bytes.
bool globalSignatureHolds(const Signature& sig, const PublicKey& key) {
  std::string globalMessage(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  globalMessage += sig.trustedComment;
  return ed25519Verify(sig.globalSignature, bytesOf(globalMessage), globalMessage.size(), key);
}

UpdateResult<void> verify(std::span<const std::uint8_t> archiveBytes, const Signature& sig, const PublicKey& key) {
  if (sig.keyId != key.keyId) return fail(minisignError("UnexpectedKeyId"));

  bool good = false;
  if (sig.prehashed) {
    std::array<unsigned char, crypto_generichash_blake2b_BYTES_MAX> digest{};
    crypto_generichash_blake2b(digest.data(), digest.size(), archiveBytes.data(), archiveBytes.size(), nullptr, 0);
    good = ed25519Verify(sig.signature, digest.data(), digest.size(), key);
  } else {
    good = ed25519Verify(sig.signature, archiveBytes.data(), archiveBytes.size(), key);
  }
  if (!good) return fail(minisignError("InvalidSignature"));
  if (!globalSignatureHolds(sig, key)) return fail(minisignError("InvalidSignature"));
  return {};
}

// The key and the signature, read in the order of the full verification, so that
// both give the same error for the same text.
// `outerSignature`: the signature arrives as base64 of its file (the manifest's form);
// otherwise it is the file's text itself (a signature lying beside the signed file).
template <class Then>
auto withKeyAndSignature(std::string_view signatureText, std::string_view publicKeyText, Then then,
                         bool outerSignature = true) {
  if (!crypto::ready()) fatal("the signature library cannot start");  // nothing can be verified

  return decodeOuter(publicKeyText).and_then(readPublicKey).and_then([&](const PublicKey& key) {
    auto signatureFile =
        outerSignature ? decodeOuter(signatureText) : UpdateResult<std::string>(std::string(signatureText));
    return std::move(signatureFile).and_then(readSignature).and_then([&](const Signature& sig) {
      return then(sig, key);
    });
  });
}

}  // namespace

UpdateResult<void> verifyUpdateSignature(std::span<const std::uint8_t> archiveBytes, std::string_view signatureText,
                                         std::string_view publicKeyText) {
  return withKeyAndSignature(signatureText, publicKeyText, [&](const Signature& sig, const PublicKey& key) {
    return verify(archiveBytes, sig, key);
  });
}

UpdateResult<void> verifyDetachedSignature(std::span<const std::uint8_t> fileBytes, std::string_view signatureFile,
                                           std::string_view publicKeyText) {
  return withKeyAndSignature(
      signatureFile, publicKeyText,
      [&](const Signature& sig, const PublicKey& key) { return verify(fileBytes, sig, key); }, false);
}

UpdateResult<std::string> verifiedTrustedComment(std::string_view signatureText, std::string_view publicKeyText) {
  return withKeyAndSignature(signatureText, publicKeyText,
                             [](const Signature& sig, const PublicKey& key) -> UpdateResult<std::string> {
                               if (sig.keyId != key.keyId) return fail(minisignError("UnexpectedKeyId"));
                               if (!globalSignatureHolds(sig, key)) return fail(minisignError("InvalidSignature"));
                               return sig.trustedComment;
                             });
}

}  // namespace kestav::update
