#include "update/check.hpp"

#include <algorithm>
#include <array>

#include "support/json.hpp"
#include "update/manifest.hpp"
#include "update/version_statement.hpp"

namespace kestav::update {
namespace {

// The search resumes behind the inserted value, so a value that itself contains the placeholder is
// not expanded again. In "a{{arch}}b" with "x86" the match is at 1, the text becomes "ax86b" and
// the search goes on from 4. An empty placeholder would match forever.
void replaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

// What one endpoint said, as far as the loop cares.
struct EndpointAnswer {
  // Skip moves on and leaves an earlier error standing, Stop ends the check, Invalid is remembered
  // while the next endpoint is tried, and Release ends the loop. Skip is the default, so a plain
  // "return {}" below means skip.
  enum Kind { Skip, Stop, Invalid, Release } kind = Skip;
  std::optional<UpdaterError> error;  // for Stop and Invalid
  std::optional<InnerRemoteRelease> release;
};

EndpointAnswer queryEndpoint(const Url& url, const HttpOptions& httpOptions) {
  HttpOptions options = httpOptions;
  options.skipBodyUnlessSuccess = true;
  if (!options.maxBodyBytes) options.maxBodyBytes = kMaxCheckAnswerBytes;
  auto response = httpGet(url, {{"Accept", "application/json"}}, options);
  if (!response) {
    // A check that began on https does not go on in clear text, nor silently elsewhere.
    if (response.error().stage == HttpFailureStage::InsecureRedirect) {
      return {EndpointAnswer::Stop, networkError(response.error().description), {}};
    }
    // Unreachable servers are skipped silently; a body that breaks off (or grows too large) is not.
    if (response.error().stage == HttpFailureStage::BeforeStatus) return {};
    // A body that broke off under a status outside 200-299 is skipped just as that status would be
    // with a complete body.
    if (response.error().status < 200 || response.error().status > 299) return {};
    return {EndpointAnswer::Stop, hostApiError(response.error().description), {}};
  }
  if (response->status < 200 || response->status > 299) return {};
  // Tested before parsing, since a 204 has no body to parse. Later endpoints are not asked.
  if (response->status == 204) return {EndpointAnswer::Stop, upToDate(), {}};
  auto parsed = json::parse(response->bodyText());
  if (!parsed) return {EndpointAnswer::Stop, hostApiError(parsed.error().text), {}};
  auto release = parseRelease(*parsed);
  // Text that is not JSON ends the check above, while JSON that is no valid release only matters
  // if no later endpoint delivers one.
  if (!release) return {EndpointAnswer::Invalid, jsonError(release.error().text), {}};
  return {EndpointAnswer::Release, std::nullopt, std::move(*release)};
}

}  // namespace

std::string decodeEndpointTemplate(const Url& endpoint) { return percentDecode(endpoint.text()); }

std::string fillEndpointTemplate(std::string_view decodedTemplate, const SemVer& currentVersion,
                                 std::string_view target, std::string_view arch) {
  std::string url(decodedTemplate);
  replaceAll(url, "{{current_version}}", currentVersion.text());
  replaceAll(url, "{{target}}", target);
  replaceAll(url, "{{arch}}", arch);
  return url;
}

UpdateResult<UpdateOffer> check(const std::vector<Url>& endpoints, const SemVer& currentVersion,
                                std::string_view target, std::string_view arch, const CheckOptions& options) {
  if (endpoints.empty()) return fail(builderError("Unable to check update, `url` is required."));
  std::vector<std::string> templates;
  for (const auto& endpoint : endpoints) templates.push_back(decodeEndpointTemplate(endpoint));

  if (options.currentExecutable) {
    auto executable = options.currentExecutable();
    if (!executable) return fail(ioError(executable.error().text));
  }
  if (std::ranges::find(kArchs, arch) == kArchs.end()) return fail(unsupportedArch());
  if (std::ranges::find(kTargets, target) == kTargets.end()) return fail(unsupportedOs());
  const std::string platformKey = std::string(target) + "-" + std::string(arch);

  std::optional<UpdaterError> lastError;
  std::optional<InnerRemoteRelease> release;
  for (const auto& text : templates) {
    auto url = Url::parse(fillEndpointTemplate(text, currentVersion, target, arch));
    if (!url) return fail(hostApiError(url.error().text));
    EndpointAnswer answer = queryEndpoint(*url, options.http);
    if (answer.kind == EndpointAnswer::Stop) return fail(std::move(*answer.error));
    if (answer.kind == EndpointAnswer::Invalid) lastError = std::move(answer.error);
    if (answer.kind == EndpointAnswer::Release) {
      lastError.reset();
      release = std::move(answer.release);
      break;
    }
  }
  if (lastError) return fail(std::move(*lastError));
  if (!release) return fail(releaseNotFound());

  UpdateOffer offer{
      .shouldUpdate = release->version > currentVersion,
      .version = release->version.text(),
      .currentVersion = currentVersion,
      .date = release->pubDate,
      .body = release->notes,
      .downloadUrl = {},
      .signature = {},
      .withElevatedTask = false,
      .target = std::string(target),
  };
  if (release->platforms) {
    auto entry = release->platforms->find(platformKey);
    if (entry == release->platforms->end()) return fail(targetNotFound(platformKey));
    offer.downloadUrl = entry->second.url;
    offer.signature = entry->second.signature;
    offer.withElevatedTask = entry->second.withElevatedTask;
  } else {
    offer.downloadUrl = *release->url;
    offer.signature = *release->signature;
    offer.withElevatedTask = release->withElevatedTask;
  }
  // Only an offer that leads to the install question is worth refusing.
  if (offer.shouldUpdate && options.versionStatement) {
    const auto& rule = *options.versionStatement;
    if (auto stated =
            checkVersionStatement(offer.signature, rule.publicKeyText, offer.version, platformKey, rule.required);
        !stated) {
      return fail(std::move(stated).error());
    }
  }
  return offer;
}

}  // namespace kestav::update
