#pragma once
// The download of an update archive into memory. Blocks the calling worker.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/byte_buffer.hpp"
#include "support/url.hpp"
#include "update/http_client.hpp"
#include "update/updater_error.hpp"

namespace kestav::update {

// The archive is held in memory until its signature has been checked, so its decoded
// size is bounded: 512 MiB, far above any installer of this product (a few MB, some
// 200 MB with an offline web engine installer bundled), and far below what a small
// compressed answer could otherwise make the shell allocate. A larger body ends the
// download with an Io error.
inline constexpr std::size_t kMaxArchiveBytes = std::size_t{512} << 20;

// GET `url` with only "Accept: application/octet-stream" and
// "User-Agent: host/updater" of its own; the body comes back decoded.
// `http.maxBodyBytes` none means kMaxArchiveBytes.
// Failures: `HostApi` before a status, `Network` for a status outside 200-299 and for
// a redirect from https to http, `Io` while reading the body or when it grows too large.
UpdateResult<ByteBuffer> downloadUpdate(const Url& url, HttpOptions http = {});

}  // namespace kestav::update
