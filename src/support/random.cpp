/*
 * Draws values from libsodium's generator and shapes them into integers, UUIDs and text. Every
 * draw comes after ensureInit(), reached directly or through below(), so a failed crypto::ready()
 * ends the process instead of yielding a value.
 */
#include "support/random.hpp"

#include "support/crypto_library.hpp"
#include "support/process_exit.hpp"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace kestav::random {
namespace {
void ensureInit() {
  if (!crypto::ready()) fatal("no secure source of random numbers");  // nothing safe can continue
}
}  // namespace

std::uint64_t u64() {
  ensureInit();
  std::uint64_t v = 0;
  randombytes_buf(&v, sizeof v);
  return v;
}

std::uint32_t below(std::uint32_t bound) {
  ensureInit();
  // A bound of 0 or 1 gives 0. libsodium redraws values that would favour some results, which a
  // plain modulo would keep.
  return randombytes_uniform(bound);
}

std::string uuid() {
  ensureInit();
  std::array<unsigned char, 16> b{};
  randombytes_buf(b.data(), b.size());
  // The version and variant bits are fixed after the draw: 0xAB in byte 6 becomes 0x4B, and 0xFF
  // in byte 8 becomes 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

std::string alphanumeric(std::size_t length) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) out.push_back(alphabet[below(static_cast<std::uint32_t>(alphabet.size()))]);
  return out;
}

std::string hex(std::size_t bytes) {
  static constexpr std::string_view digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto v = below(256);
    out.push_back(digits[v >> 4]);
    out.push_back(digits[v & 15]);
  }
  return out;
}

}  // namespace kestav::random
