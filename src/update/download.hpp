#pragma once
// The download of an update archive into memory. Blocks the calling worker.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/url.hpp"
#include "update/http_client.hpp"
#include "update/updater_error.hpp"

namespace kestav::update {

// GET `url` with only "Accept: application/octet-stream" and
// "User-Agent: host/updater" of its own; the body comes back decoded.
// `timeout`, when given, limits the whole request.
// Failures: `HostApi` before a status, `Network` for a status outside 200-299,
// `Io` while reading the body.
UpdateResult<std::vector<std::uint8_t>> downloadUpdate(const Url& url, std::optional<std::chrono::milliseconds> timeout,
                                                       HttpOptions http = {});

}  // namespace kestav::update
