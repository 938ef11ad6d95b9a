#pragma once
// Unpredictable random values (libsodium's generator) for identifiers that pages
// or other local users must not guess.

#include <cstdint>
#include <string>

namespace kestav::random {

std::uint64_t u64();
// Uniform in [0, bound).
std::uint32_t below(std::uint32_t bound);
// Version 4 UUID, lower-case hyphenated (36 characters).
std::string uuid();
// `length` characters drawn from A-Z, a-z and 0-9.
std::string alphanumeric(std::size_t length);
// 2 * `bytes` lower-case hex digits.
std::string hex(std::size_t bytes);

}  // namespace kestav::random
