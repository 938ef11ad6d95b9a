#include "signing.hpp"

#include <sodium.h>

#include <array>
#include <chrono>
#include <cstring>

#include "support/base64.hpp"
#include "support/crypto_library.hpp"

namespace kestav::release {
namespace {

std::string asText(const unsigned char* data, std::size_t size) { return {reinterpret_cast<const char*>(data), size}; }

std::array<unsigned char, crypto_sign_BYTES> signDetached(const unsigned char* message, std::size_t size,
                                                          const SigningKey& key) {
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, message, size, key.secretKey.data());
  return signature;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string base64Text(std::string_view bytes) {
  std::string encoded(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(std::strlen(encoded.c_str()));
  return encoded;
}

std::string asBase64Text(std::string_view fileOrText) {
  if (fileOrText.starts_with("untrusted comment:")) return base64Text(fileOrText);
  while (!fileOrText.empty() && isBlank(fileOrText.back())) fileOrText.remove_suffix(1);
  while (!fileOrText.empty() && isBlank(fileOrText.front())) fileOrText.remove_prefix(1);
  return std::string(fileOrText);
}

std::string keyIdOf(std::string_view base64Text) {
  // Both files carry the key id in bytes 2 to 9 of their second line.
  auto file = base64::decodePadded(base64Text);
  if (!file) return "?";
  const std::size_t first = file->find('\n');
  if (first == std::string::npos) return "?";
  std::string_view line = std::string_view(*file).substr(first + 1);
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  auto bytes = base64::decodeOptionalPadding(line);
  if (!bytes || bytes->size() < 10) return "?";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 9; i >= 2; --i) {
    const auto byte = static_cast<unsigned char>((*bytes)[i]);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

std::string defaultTrustedComment(std::string_view fileName, SignatureForm form) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  std::string comment = "timestamp:" + std::to_string(now.count()) + "\tfile:" + std::string(fileName);
  if (form == SignatureForm::Prehashed) comment += "\thashed";
  return comment;
}

Result<std::string> signatureFile(std::span<const std::uint8_t> data, const SigningKey& key,
                                  std::string_view trustedComment, SignatureForm form) {
  if (trustedComment.find_first_of("\r\n") != std::string_view::npos) {
    return fail("the trusted comment must be a single line");
  }
  if (!crypto::ready()) return fail("the crypto library cannot start");

  std::array<unsigned char, crypto_sign_BYTES> signature{};
  if (form == SignatureForm::Prehashed) {
    std::array<unsigned char, crypto_generichash_blake2b_BYTES_MAX> digest{};
    crypto_generichash_blake2b(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    signature = signDetached(digest.data(), digest.size(), key);
  } else {
    signature = signDetached(data.data(), data.size(), key);
  }

  std::string signatureLine = form == SignatureForm::Prehashed ? "ED" : "Ed";
  signatureLine += asText(key.keyId.data(), key.keyId.size());
  signatureLine += asText(signature.data(), signature.size());

  // The global signature binds the trusted comment to this signature.
  const std::string global = asText(signature.data(), signature.size()) + std::string(trustedComment);
  const auto globalSignature = signDetached(reinterpret_cast<const unsigned char*>(global.data()), global.size(), key);

  return "untrusted comment: signature from kestav-release secret key\n" + base64Text(signatureLine) + "\n" +
         "trusted comment: " + std::string(trustedComment) + "\n" +
         base64Text(asText(globalSignature.data(), globalSignature.size())) + "\n";
}

}  // namespace kestav::release
