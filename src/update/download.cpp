#include "update/download.hpp"

#include <string>

namespace kestav::update {

UpdateResult<ByteBuffer> downloadUpdate(const Url& url, HttpOptions http) {
  // A fresh header set: nothing of the check's request is carried over.
  const std::vector<HttpHeader> headers{{"Accept", "application/octet-stream"}, {"User-Agent", "host/updater"}};
  http.skipBodyUnlessSuccess = true;
  if (!http.maxBodyBytes) http.maxBodyBytes = kMaxArchiveBytes;

  auto response = httpGet(url, headers, http);
  if (!response) {
    const HttpFailure& failure = response.error();
    if (failure.stage == HttpFailureStage::ReadingBody) return fail(ioError(failure.description));
    if (failure.stage == HttpFailureStage::InsecureRedirect) return fail(networkError(failure.description));
    return fail(hostApiError("Network Error: " + failure.description));
  }
  if (response->status < 200 || response->status > 299) {
    return fail(networkError("Download request failed with status: " + std::to_string(response->status) + " " +
                             std::string(reasonPhrase(response->status))));
  }
  return std::move(response->body);
}

}  // namespace kestav::update
