#include "update/curl_library.hpp"

#if KESTAV_CURL_ON_DEMAND
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/free_memory.hpp"
#include "update/shared_library.hpp"
#endif

namespace kestav::update {
namespace {

#if KESTAV_CURL_ON_DEMAND

// The soname libcurl has kept since its 7.16 interface.
constexpr const char* kSoname = "libcurl.so.4";

struct Mapping {
  std::uintptr_t start;
  std::uintptr_t end;
  bool writable;
  // Pages of the mapping that are no longer the file's (written, or relocated by the
  // loader): only these hold anything the file does not.
  bool anonymousPages = false;
  std::string path;
};

// The process's file mappings; with `pages`, whether each holds anonymous pages too.
// That takes /proc/self/smaps, which walks every mapping's pages (several ms while the
// engine maps and unmaps its frames): asked for only where it decides something.
std::vector<Mapping> fileMappings(bool pages = false) {
  std::vector<Mapping> mappings;
  std::ifstream maps(pages ? "/proc/self/smaps" : "/proc/self/maps");
  bool file = false;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, path;
    fields >> range >> permissions >> offset >> device >> inode >> path;
    if (range == "Anonymous:") {
      if (file && permissions != "0") mappings.back().anonymousPages = true;  // "Anonymous: <kB> kB"
      continue;
    }
    const auto dash = range.find('-');
    if (dash == std::string::npos || inode.empty()) continue;  // another field of the mapping
    file = path.starts_with('/');
    if (!file) continue;
    mappings.push_back({std::stoull(range.substr(0, dash), nullptr, 16),
                        std::stoull(range.substr(dash + 1), nullptr, 16), permissions[1] == 'w', false, path});
  }
  return mappings;
}

// The files the HTTP client brought in (libcurl with its TLS, LDAP, SSH, ...
// libraries), and the TLS libraries even where libzip, which needs them too, was loaded
// first: their pages are only needed while a request runs.
// Written once, before `clientFilesKnown` is set.
std::set<std::string>& clientFiles() {
  static std::set<std::string> files;
  return files;
}
std::atomic<bool> clientFilesKnown{false};

Result<CurlLibrary> load() {
  std::set<std::string> before;
  for (const auto& mapping : fileMappings()) before.insert(mapping.path);
  // Never unloaded: its TLS libraries register process-wide state.
  auto loaded = loadTable<CurlLibrary>(
      kSoname, [](void* library, CurlLibrary& table) { return true KESTAV_CURL_FUNCTIONS(KESTAV_LIBRARY_LOOKUP); });
  for (const auto& mapping : fileMappings()) {
    // Only libraries: other threads map files meanwhile (the page's fonts, the engine's
    // memory files, in which it shares its frames), and those are theirs.
    if (mapping.path.find(".so") == std::string::npos) continue;
    if (!before.contains(mapping.path) || mapping.path.find("/libcrypto.so") != std::string::npos ||
        mapping.path.find("/libssl.so") != std::string::npos) {
      clientFiles().insert(mapping.path);
    }
  }
  clientFilesKnown.store(true, std::memory_order_release);
  return loaded;
}

#else

Result<CurlLibrary> load() {
  CurlLibrary table;
  KESTAV_CURL_FUNCTIONS(KESTAV_LIBRARY_LINKED)
  return table;
}

#endif

std::string versionText(unsigned number) {
  return std::to_string(number >> 16) + "." + std::to_string((number >> 8) & 0xff) + "." +
         std::to_string(number & 0xff);
}

// Checked before the library is used at all: an older one would not take some of the
// client's options.
Result<void> checkVersion(const CurlLibrary& curl) {
  const curl_version_info_data* info = curl.version_info(CURLVERSION_NOW);
  if (info == nullptr) return fail(std::string("libcurl does not tell its version"));
  if (info->version_num >= kMinimumCurlVersion) return {};
  return fail("libcurl " + versionText(info->version_num) + " is too old: the updater needs " +
              versionText(kMinimumCurlVersion) + " or newer");
}

Result<CurlLibrary> loadAndInitialise() {
  return load().and_then([](CurlLibrary curl) -> Result<CurlLibrary> {
    if (auto supported = checkVersion(curl); !supported) return fail(supported.error());
    if (const CURLcode code = curl.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
      return fail(std::string("cannot initialise libcurl: ") + curl.easy_strerror(code));
    }
    return curl;
  });
}

}  // namespace

void releaseClientPages() {
#if KESTAV_CURL_ON_DEMAND
  // Nothing before the library was loaded, which fills the list once and for all.
  if (!clientFilesKnown.load(std::memory_order_acquire)) return;
  for (const auto& mapping : fileMappings(true)) {
    if (!clientFiles().contains(mapping.path)) continue;
    // Pages that are the file's own (code, read-only data), often shared with other
    // processes (which pageout would skip): dropping them from this process reads them
    // in again from the page cache on the next request. A read-only mapping keeps them
    // so. Other pages hold written or relocated data, which only pageout may touch (it
    // keeps their contents). A failure only leaves them resident.
    const bool fileOwn = !mapping.writable && !mapping.anonymousPages;
    (void)madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start,
                  fileOwn ? MADV_DONTNEED : MADV_PAGEOUT);
  }
  // What the request allocated and freed stays with the allocator, on the heaps of the
  // threads it ran on, until given back.
  returnFreeMemory(std::chrono::seconds::zero());
#endif
}

const Result<CurlLibrary>& curlLibrary() {
  // curl_global_init is not thread-safe itself; a function-local static runs it once.
  static const Result<CurlLibrary> library = loadAndInitialise();
  return library;
}

}  // namespace kestav::update
