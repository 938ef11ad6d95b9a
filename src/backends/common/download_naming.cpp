#include "backends/common/download_naming.hpp"

#include "support/ascii.hpp"
#include "support/utf8.hpp"

namespace kestav::backends {
namespace {

constexpr std::size_t kMaxNameBytes = 255;

}  // namespace

std::string linkDownloadInitiator(std::string_view requestUrl) {
  constexpr std::string_view kBlob = "blob:";
  if (requestUrl.starts_with(kBlob)) return std::string(requestUrl.substr(kBlob.size()));
  if (requestUrl.starts_with("http://") || requestUrl.starts_with("https://")) return std::string(requestUrl);
  return {};
}

bool isAttachment(std::string_view contentDisposition) {
  std::string_view type = contentDisposition.substr(0, contentDisposition.find(';'));
  constexpr std::string_view kSpace = " \t\r\n\f";
  const auto first = type.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return false;
  type = type.substr(first, type.find_last_not_of(kSpace) - first + 1);
  return ascii::equalsIgnoringCase(type, "attachment");
}

std::string downloadFileName(std::string_view suggested, unsigned attempt) {
  std::string_view name = suggested.substr(suggested.find_last_of('/') + 1);
  if (name.empty() || name == "." || name == "..") name = "download";
  const std::string counter = attempt == 0 ? std::string() : " (" + std::to_string(attempt) + ")";
  // The extension starts at the last dot, unless that dot begins the name (".profile")
  // or the extension alone would not leave room for the rest.
  const auto dot = name.find_last_of('.');
  std::string_view stem = name, extension;
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot + counter.size() < kMaxNameBytes) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  std::string out(utf8::prefix(stem, kMaxNameBytes - counter.size() - extension.size()));
  out += counter;
  out += extension;
  return out;
}

}  // namespace kestav::backends
