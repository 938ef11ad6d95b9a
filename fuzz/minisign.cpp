// Minisign public-key and signature files as the update check delivers them (base64
// of the whole file), verified against an archive.
//
// Input: a mode byte, then NUL-separated: the archive, a signature text, a key text.
// Mode bit 0 clear: the two texts are taken as they are. Set: the harness signs the
// archive with a key of its own (the fuzzed signature text becoming the trusted
// comment; bit 1 picks the prehashed form, bit 2 CR LF line ends).
//
// Properties: nothing crashes and every failure carries one of the fixed texts; a good
// signature is accepted; the same signature fails with "InvalidSignature" for an
// archive with one byte changed and for a changed trusted comment. The trusted comment
// read without the archive is the one signed, whenever the whole signature verifies;
// a comment that does not verify never refuses an offer unless the statement is
// required.
#include <sodium.h>

#include <array>

#include "fuzz_support.hpp"
#include "support/url.hpp"
#include "update/minisign.hpp"
#include "update/version_statement.hpp"

namespace {

using namespace kestav;
using fuzz::require;

struct Keys {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
  std::string keyId = "\x01\x23\x45\x67\x89\xab\xcd\xef";
  Keys() {
    if (sodium_init() < 0) fuzz::fault("libsodium does not start");
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    seed.fill(7);
    crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed.data());
  }
};

const Keys& keys() {
  static const Keys* instance = new Keys();
  return *instance;
}

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

std::string sign(std::string_view message) {
  std::string signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(), keys().secretKey.data());
  return signature;
}

std::string publicKeyText(const char* lineEnd) {
  const std::string key(reinterpret_cast<const char*>(keys().publicKey.data()), keys().publicKey.size());
  return base64("untrusted comment: fuzz key" + std::string(lineEnd) + base64("Ed" + keys().keyId + key) + lineEnd);
}

std::string signatureText(std::string_view archive, const std::string& comment, bool prehashed, const char* lineEnd) {
  std::string message(archive);
  if (prehashed) {
    std::string digest(crypto_generichash_blake2b_BYTES_MAX, '\0');
    crypto_generichash_blake2b(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                               reinterpret_cast<const unsigned char*>(archive.data()), archive.size(), nullptr, 0);
    message = digest;
  }
  const std::string signature = sign(message);
  const std::string global = sign(signature + comment);
  const std::string file = "untrusted comment: fuzz" + std::string(lineEnd) +
                           base64((prehashed ? "ED" : "Ed") + keys().keyId + signature) + lineEnd +
                           "trusted comment: " + comment + lineEnd + base64(global) + lineEnd;
  return base64(file);
}

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool knownFailure(const std::string& text) {
  return text.starts_with("Signature decoding error: ") || text.starts_with("The signature ") ||
         text.starts_with("Verify signature error: ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  const std::uint8_t mode = data[0];
  const auto parts = fuzz::splitInput(fuzz::asText(data + 1, size - 1), 3);
  const std::string archive(parts[0]);

  if ((mode & 1) == 0) {
    auto verified = update::verifyUpdateSignature(bytes(archive), parts[1], parts[2]);
    if (!verified) require(knownFailure(verified.error().text), "unexpected failure text: " + verified.error().text);
    auto comment = update::verifiedTrustedComment(parts[1], parts[2]);
    if (!comment) require(knownFailure(comment.error().text), "unexpected failure text: " + comment.error().text);
    require(!verified || comment, "a verified signature's comment could not be read");
    auto stated = update::checkVersionStatement(parts[1], parts[2], "1.2.3", "linux-x86_64", false);
    require(comment || stated, "an unverified comment refused an offer");
    return 0;
  }

  std::string comment;
  for (const char c : toValidUtf8(parts[1])) {
    if (c != '\n' && c != '\r') comment.push_back(c);
  }
  const bool prehashed = (mode & 2) != 0;
  const char* lineEnd = (mode & 4) != 0 ? "\r\n" : "\n";
  const std::string key = publicKeyText(lineEnd);
  const std::string good = signatureText(archive, comment, prehashed, lineEnd);
  auto verified = update::verifyUpdateSignature(bytes(archive), good, key);
  require(bool(verified), "a good signature was refused: " + (verified ? "" : verified.error().text));

  std::string altered = archive.empty() ? std::string(1, 'x') : archive;
  altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 0x20);
  auto tampered = update::verifyUpdateSignature(bytes(altered), good, key);
  require(!tampered && tampered.error().text == "Verify signature error: InvalidSignature",
          "a changed archive was not refused as InvalidSignature");

  // The same signature lines with another trusted comment.
  std::string goodFile(crypto_sign_BYTES * 4 + comment.size() + 256, '\0');
  std::size_t goodLength = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(goodFile.data()), goodFile.size(), good.data(), good.size(),
                    nullptr, &goodLength, nullptr, sodium_base64_VARIANT_ORIGINAL);
  goodFile.resize(goodLength);
  const std::string marker = "\ntrusted comment: ";  // not the end of "untrusted comment: "
  const auto at = goodFile.find(marker);
  std::string swapped = goodFile;
  swapped.insert(at + marker.size(), "!");
  auto recommented = update::verifyUpdateSignature(bytes(archive), base64(swapped), key);
  require(!recommented && recommented.error().text == "Verify signature error: InvalidSignature",
          "a changed trusted comment was not refused as InvalidSignature: " +
              (recommented ? std::string("accepted") : recommented.error().text));

  auto read = update::verifiedTrustedComment(good, key);
  require(read && *read == comment, "the signed trusted comment did not read back");
  auto changedComment = update::verifiedTrustedComment(base64(swapped), key);
  require(!changedComment && changedComment.error().text == "Verify signature error: InvalidSignature",
          "a changed trusted comment was read");
  require(bool(update::checkVersionStatement(base64(swapped), key, "1.2.3", "linux-x86_64", false)),
          "a changed comment refused an offer before the archive's own check");
  return 0;
}
