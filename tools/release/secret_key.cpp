#include "secret_key.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "files.hpp"
#include "support/base64.hpp"

namespace kestav::release {
namespace {

constexpr std::size_t kFileBytes = 158;
constexpr std::size_t kPublicKeyFileBytes = 42;
constexpr std::size_t kSaltOffset = 6;
constexpr std::size_t kOpsOffset = 38;
constexpr std::size_t kMemOffset = 46;
constexpr std::size_t kKeyIdOffset = 54;
constexpr std::size_t kSecretOffset = 62;
constexpr std::size_t kChecksumOffset = 126;
constexpr std::size_t kProtectedBytes = kFileBytes - kKeyIdOffset;  // key id, secret key, checksum

std::uint64_t littleEndian64(const std::string& bytes, std::size_t offset) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

// The second line: base64 of the key material.
std::string_view keyLine(std::string_view text) {
  const auto first = text.find('\n');
  if (first == std::string_view::npos) return {};
  std::string_view rest = text.substr(first + 1);
  rest = rest.substr(0, rest.find('\n'));
  if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  return rest;
}

// Undoes the password's XOR layer in place.
Status unprotect(std::string& bytes, const std::string& password) {
  std::array<unsigned char, kProtectedBytes> stream{};
  const auto* salt = reinterpret_cast<const unsigned char*>(bytes.data() + kSaltOffset);
  const std::uint64_t ops = littleEndian64(bytes, kOpsOffset);
  const std::uint64_t mem = littleEndian64(bytes, kMemOffset);
  if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(), password.size(), salt, ops,
                                         static_cast<std::size_t>(mem)) != 0) {
    return fail("cannot derive the key from the password (the key asks for " + std::to_string(mem >> 20) +
                " MiB of memory)");
  }
  for (std::size_t i = 0; i < kProtectedBytes; ++i) bytes[kKeyIdOffset + i] ^= static_cast<char>(stream[i]);
  sodium_memzero(stream.data(), stream.size());
  return {};
}

bool checksumMatches(const std::string& bytes) {
  std::array<unsigned char, 32> checksum{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, checksum.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), 2);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(bytes.data() + kKeyIdOffset), 8 + 64);
  crypto_generichash_final(&state, checksum.data(), checksum.size());
  return sodium_memcmp(checksum.data(), bytes.data() + kChecksumOffset, checksum.size()) == 0;
}

bool checksumIsZero(const std::string& bytes) {
  return std::all_of(bytes.begin() + kChecksumOffset, bytes.end(), [](char c) { return c == 0; });
}

// The public half stored in the key must be the one its seed gives.
bool halvesAgree(const SigningKey& key) {
  std::array<unsigned char, 32> publicKey{};
  std::array<unsigned char, 64> secretKey{};
  crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), key.secretKey.data());
  sodium_memzero(secretKey.data(), secretKey.size());
  return publicKey == key.publicKey();
}

}  // namespace

std::array<unsigned char, 32> SigningKey::publicKey() const {
  std::array<unsigned char, 32> key{};
  std::copy(secretKey.begin() + 32, secretKey.end(), key.begin());
  return key;
}

std::string SigningKey::keyIdText() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (auto it = keyId.rbegin(); it != keyId.rend(); ++it) {
    text += kDigits[*it >> 4];
    text += kDigits[*it & 0xF];
  }
  return text;
}

std::string SigningKey::publicKeyFile() const {
  std::string line = "Ed";
  line.append(reinterpret_cast<const char*>(keyId.data()), keyId.size());
  const auto key = publicKey();
  line.append(reinterpret_cast<const char*>(key.data()), key.size());
  std::string encoded(sodium_base64_ENCODED_LEN(line.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(line.data()), line.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(std::strlen(encoded.c_str()));
  return "untrusted comment: minisign public key " + keyIdText() + "\n" + encoded + "\n";
}

Result<SigningKey> readSecretKeyFile(const std::filesystem::path& path,
                                     const std::function<Result<std::string>()>& askPassword) {
  const std::string name = displayPath(path);
  auto text = readText(path);
  if (!text) return fail(std::move(text).error());
  auto decoded = base64::decodeOptionalPadding(keyLine(*text));
  if (decoded && decoded->size() == kPublicKeyFileBytes) {
    return fail(name + " is a public key; signing needs the secret key that `minisign -G` wrote beside it");
  }
  if (!decoded || decoded->size() != kFileBytes) return fail(name + " is not a minisign secret key file");
  std::string bytes = std::move(*decoded);
  const std::string_view algorithms(bytes.data(), 6);
  const bool encrypted = algorithms.substr(2, 2) == "Sc";
  const bool plain = algorithms.substr(2, 2) == std::string_view("\0\0", 2);
  if (algorithms.substr(0, 2) != "Ed" || algorithms.substr(4, 2) != "B2" || (!encrypted && !plain)) {
    return fail(name + " uses a key format this tool does not know");
  }

  if (encrypted) {
    auto password = askPassword();
    if (!password) return fail(std::move(password).error());
    auto opened = unprotect(bytes, *password);
    sodium_memzero(password->data(), password->size());
    if (!opened) return fail(std::move(opened).error());
    if (!checksumMatches(bytes)) {
      sodium_memzero(bytes.data(), bytes.size());
      return fail("wrong password for " + name);
    }
  } else if (!checksumIsZero(bytes) && !checksumMatches(bytes)) {
    return fail(name + " is damaged: its checksum does not match");
  }

  SigningKey key;
  std::memcpy(key.keyId.data(), bytes.data() + kKeyIdOffset, key.keyId.size());
  std::memcpy(key.secretKey.data(), bytes.data() + kSecretOffset, key.secretKey.size());
  sodium_memzero(bytes.data(), bytes.size());
  if (!halvesAgree(key)) return fail(name + " is damaged: its public half does not belong to its secret half");
  return key;
}

}  // namespace kestav::release
