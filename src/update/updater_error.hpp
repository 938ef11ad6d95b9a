#pragma once
// The one error type of self-update. Each kind has a fixed display text (prefix +
// detail) because the text reaches the page in the "ERROR" status event.

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace kestav::update {

enum class UpdaterErrorKind {
  Io,
  Json,
  Minisign,
  Base64,
  SignatureUtf8,
  HostApi,
  Network,
  ReleaseNotFound,
  Builder,
  UnsupportedOs,
  UnsupportedArch,
  TargetNotFound,
  UpToDate,
};

struct UpdaterError {
  UpdaterErrorKind kind;
  std::string text;  // the complete display text
  bool operator==(const UpdaterError&) const = default;
};

template <class T>
using UpdateResult = Result<T, UpdaterError>;

// Constructors with the fixed texts.
inline UpdaterError ioError(std::string_view systemText) {
  return {UpdaterErrorKind::Io, "`" + std::string(systemText) + "`"};
}
inline UpdaterError jsonError(std::string_view detail) {
  return {UpdaterErrorKind::Json, "JSON error: " + std::string(detail)};
}
inline UpdaterError minisignError(std::string_view detail) {
  return {UpdaterErrorKind::Minisign, "Verify signature error: " + std::string(detail)};
}
inline UpdaterError base64Error(std::string_view detail) {
  return {UpdaterErrorKind::Base64, "Signature decoding error: " + std::string(detail)};
}
inline UpdaterError hostApiError(std::string_view detail) {
  return {UpdaterErrorKind::HostApi, "Host API error: " + std::string(detail)};
}
inline UpdaterError networkError(std::string_view detail) {
  return {UpdaterErrorKind::Network, "Network error: " + std::string(detail)};
}
inline UpdaterError releaseNotFound() {
  return {UpdaterErrorKind::ReleaseNotFound, "Could not fetch a valid release JSON from the remote"};
}
inline UpdaterError builderError(std::string_view detail) {
  return {UpdaterErrorKind::Builder, "Unable to prepare the updater: " + std::string(detail)};
}
inline UpdaterError unsupportedOs() {
  return {UpdaterErrorKind::UnsupportedOs, "unsupported OS, expected one of `linux`, `darwin` or `windows`."};
}
inline UpdaterError unsupportedArch() {
  return {UpdaterErrorKind::UnsupportedArch,
          "Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` or `aarch64`."};
}
inline UpdaterError targetNotFound(std::string_view platformKey) {
  return {UpdaterErrorKind::TargetNotFound,
          "the platform `" + std::string(platformKey) + "` was not found on the response `platforms` object"};
}
inline UpdaterError upToDate() { return {UpdaterErrorKind::UpToDate, "No updates available"}; }

}  // namespace kestav::update
