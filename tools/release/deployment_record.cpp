#include "deployment_record.hpp"

#include <optional>
#include <string_view>

#include "files.hpp"
#include "settings/deployment.hpp"

namespace kestav::release {
namespace {

namespace record = deployment;

// The record that starts at `at` (just after the start marker), when it is complete.
std::optional<DeploymentRecord> recordAt(std::string_view bytes, std::size_t at) {
  const std::size_t end = bytes.find(record::kRecordEnd, at);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view text = bytes.substr(at, end - at);
  // Fields are one line each, of printable text: anything else is not a record.
  for (const char c : text) {
    if (c != '\n' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)) return std::nullopt;
  }
  const std::string_view require = record::recordField(text, record::kRequireSignedVersionField);
  const std::string_view version = record::recordField(text, record::kVersionField);
  if (version.empty() || (require != "yes" && require != "no")) return std::nullopt;
  return DeploymentRecord{std::string(record::recordField(text, record::kOriginField)),
                          std::string(record::recordField(text, record::kPubkeyField)), std::string(version),
                          require == "yes"};
}

bool same(const DeploymentRecord& a, const DeploymentRecord& b) {
  return a.appOrigin == b.appOrigin && a.pubkey == b.pubkey && a.version == b.version &&
         a.requireSignedVersion == b.requireSignedVersion;
}

}  // namespace

Result<DeploymentRecord> readDeploymentRecord(const std::filesystem::path& program) {
  auto content = readText(program);
  if (!content) return fail(std::move(content).error());
  const std::string_view bytes = *content;
  std::optional<DeploymentRecord> found;
  for (std::size_t at = bytes.find(record::kRecordStart); at != std::string_view::npos;
       at = bytes.find(record::kRecordStart, at + 1)) {
    auto next = recordAt(bytes, at + record::kRecordStart.size());
    if (!next) continue;
    if (found && !same(*found, *next)) return fail(displayPath(program) + " holds two different deployment records");
    found = std::move(next);
  }
  if (!found) return fail(displayPath(program) + " carries no deployment record: it is no build of the shell");
  return std::move(*found);
}

}  // namespace kestav::release
