// Throughput of update signature verification against libsodium's raw BLAKE2b-512
// over the same bytes. A prehashed ("ED") minisign signature is checked by hashing
// the whole archive once, so verification should cost no more than that hash.
//
//   kestav-bench-verify <archive> <archive.minisig> <minisign.pub> [runs]
//
// The signature and key files are the ones the minisign command wrote; they are
// passed to verification as base64 texts, as the update manifest carries them.
// The two measurements alternate, so neither always runs on a warmer machine.

#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/crypto_library.hpp"
#include "update/minisign.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string base64Of(const std::vector<std::uint8_t>& bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: kestav-bench-verify <archive> <archive.minisig> <minisign.pub> [runs]\n");
    return 2;
  }
  if (!kestav::crypto::ready()) return 1;
  const int runs = argc == 5 ? std::max(1, std::atoi(argv[4])) : 7;
  const std::vector<std::uint8_t> archive = readFile(argv[1]);
  const std::string signatureText = base64Of(readFile(argv[2]));
  const std::string publicKeyText = base64Of(readFile(argv[3]));

  const auto check = kestav::update::verifyUpdateSignature(archive, signatureText, publicKeyText);
  if (!check) {
    std::fprintf(stderr, "verification failed: %s\n", check.error().text.c_str());
    return 1;
  }

  std::vector<double> hashSeconds;
  std::vector<double> verifySeconds;
  std::array<unsigned char, crypto_generichash_blake2b_BYTES_MAX> digest{};
  unsigned checksum = 0;  // keeps the hash observable
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    crypto_generichash_blake2b(digest.data(), digest.size(), archive.data(), archive.size(), nullptr, 0);
    hashSeconds.push_back(secondsSince(start));
    checksum += digest[0];

    start = Clock::now();
    const auto verified = kestav::update::verifyUpdateSignature(archive, signatureText, publicKeyText);
    verifySeconds.push_back(secondsSince(start));
    if (!verified) return 1;
  }

  // Both are pure CPU work: on a shared machine the fastest run is the one least
  // disturbed by others, so the verdict uses it; the median is shown beside it.
  const double megabytes = static_cast<double>(archive.size()) / 1e6;
  const double hash = fastest(hashSeconds);
  const double verify = fastest(verifySeconds);
  std::printf("archive %.1f MB, %d runs each, alternating (digest byte sum %u)\n", megabytes, runs, checksum);
  std::printf("blake2b-512 (libsodium)   fastest %8.1f ms  %7.1f MB/s   median %8.1f ms\n", hash * 1e3,
              megabytes / hash, median(hashSeconds) * 1e3);
  std::printf("verifyUpdateSignature     fastest %8.1f ms  %7.1f MB/s   median %8.1f ms\n", verify * 1e3,
              megabytes / verify, median(verifySeconds) * 1e3);
  const double ratio = hash / verify;
  std::printf("ratio verify/blake2b throughput: %.3f (medians: %.3f) (goal >= 0.9: %s)\n", ratio,
              median(hashSeconds) / median(verifySeconds), ratio >= 0.9 ? "met" : "MISSED");
  return 0;
}
