#pragma once
// Secret key files as the `minisign` command writes them (`minisign -G`): an
// untrusted comment line, then base64 of 158 bytes:
//
//   0   "Ed"          signature algorithm
//   2   "Sc" | 0 0    key derivation: scrypt, or none for a key made with -W
//   4   "B2"          checksum algorithm: BLAKE2b
//   6   salt[32], opslimit (u64 LE), memlimit (u64 LE)   scrypt parameters
//   54  key id[8], Ed25519 secret key[64], checksum[32]   XORed with the scrypt
//       stream of the password when protected
//
// The checksum is BLAKE2b-256 of "Ed" + key id + secret key; a key made with -W
// may carry zeros there instead. This tool only reads such files: keys are made
// with the `minisign` command.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "support/result.hpp"

namespace kestav::release {

struct SigningKey {
  std::array<unsigned char, 8> keyId{};
  std::array<unsigned char, 64> secretKey{};  // libsodium layout: seed, then public key
  std::array<unsigned char, 32> publicKey() const;
  // The minisign public-key file of this key (two lines).
  std::string publicKeyFile() const;
  // The key id as minisign prints it: 16 upper-case hex digits, last byte first.
  std::string keyIdText() const;
};

// `askPassword` is called only for a protected key.
Result<SigningKey> readSecretKeyFile(const std::filesystem::path& path,
                                     const std::function<Result<std::string>()>& askPassword);

}  // namespace kestav::release
