// One update download, timed and weighed from inside the process.
//
//   kestav-bench-download <archive URL> <expected bytes> <warm-up URL>
//
// A small warm-up download first loads and initialises the HTTP and TLS libraries,
// so that their one-time cost is not counted as download memory. The peak resident
// size (VmHWM) is then reset to the current size, the archive is downloaded with the
// update module's own download function, and one line is printed:
//
//   seconds <s> idle_kb <kB> peak_kb <kB> growth_bytes <bytes> first_touch_seconds <s>
//
// where growth is the peak during the download (and the mapping of its bytes for
// reading) minus the resident size before it, and
// first touch is the time to fill a fresh buffer of the archive's size once the download
// is freed: the share of the download time that holding it in memory costs by itself.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/download.hpp"

namespace {

std::optional<long> statusKb(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return std::nullopt;
}

// Writing 5 to clear_refs sets VmHWM back to the current resident size (Linux 4.0+).
bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

kestav::Url parseOrExit(const char* text) {
  auto url = kestav::Url::parse(text);
  if (!url) {
    std::fprintf(stderr, "bad URL %s: %s\n", text, url.error().text.c_str());
    std::exit(2);
  }
  return *url;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kestav-bench-download <archive URL> <expected bytes> <warm-up URL>\n");
    return 2;
  }
  const kestav::Url archiveUrl = parseOrExit(argv[1]);
  const auto expected = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
  const kestav::Url warmUpUrl = parseOrExit(argv[3]);

  if (auto warmUp = kestav::update::downloadUpdate(warmUpUrl); !warmUp) {
    std::fprintf(stderr, "warm-up download failed: %s\n", warmUp.error().text.c_str());
    return 1;
  }
  if (!resetPeak()) {
    std::fprintf(stderr, "cannot reset the peak resident size (/proc/self/clear_refs)\n");
    return 1;
  }
  const long idle = statusKb("VmRSS").value_or(0);

  const auto start = std::chrono::steady_clock::now();
  auto archive = kestav::update::downloadUpdate(archiveUrl);
  // The bytes as verification reads them next: in this process's memory. A buffer that
  // keeps them in a memory file maps them now, so they count here, and so does the time.
  if (archive && !archive->empty()) {
    const volatile std::uint8_t first = *archive->data();
    (void)first;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = statusKb("VmHWM").value_or(0);

  if (!archive) {
    std::fprintf(stderr, "download failed: %s\n", archive.error().text.c_str());
    return 1;
  }
  if (archive->size() != expected) {
    std::fprintf(stderr, "downloaded %zu bytes, expected %zu\n", archive->size(), expected);
    return 1;
  }
  *archive = kestav::ByteBuffer{};

  const auto touchStart = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> fresh(expected, std::uint8_t{1});
  const double touchSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - touchStart).count();
  const volatile std::uint8_t last = fresh.back();  // keeps the fill observable
  (void)last;

  std::printf("seconds %.6f idle_kb %ld peak_kb %ld growth_bytes %ld first_touch_seconds %.6f\n", seconds, idle, peak,
              (peak - idle) * 1024, touchSeconds);
  return 0;
}
