/*
 * Turns the parsed JSON of a release manifest into a checked release value, or into the first
 * error found. Three checks come first: the value must be an object, no known top-level field may
 * be given twice, and known fields must have an accepted type. The readers after them rely on this
 * and fetch strings without testing again, so they must not run earlier. Version, address,
 * platforms and date are then read in that order, and the last step fills in the simple fields and
 * enforces those that a release without platforms must have.
 */
#include "update/manifest.hpp"

#include <string_view>

namespace kestav::update {
namespace {

// What a field may hold. The two OrNull kinds let an explicit null stand for an absent field; the
// others refuse null.
enum class Kind { String, StringOrNull, MapOrNull, Boolean, PlatformEntry };

bool hasKind(const json::Value& value, Kind kind) {
  switch (kind) {
    case Kind::String: return value.is_string();
    case Kind::StringOrNull: return value.is_string() || value.is_null();
    case Kind::MapOrNull: return value.is_object() || value.is_null();
    case Kind::Boolean: return value.is_boolean();
    case Kind::PlatformEntry: return value.is_object();
  }
  return false;
}

std::string_view expected(Kind kind) {
  switch (kind) {
    case Kind::String:
    // Null is accepted for this kind too, but the error text does not mention it.
    case Kind::StringOrNull: return "a string";
    case Kind::MapOrNull: return "a map";
    case Kind::Boolean: return "a boolean";
    case Kind::PlatformEntry: return "struct ReleaseManifestPlatform";
  }
  return "";
}

std::optional<Kind> releaseFieldKind(std::string_view key) {
  if (key == "version" || key == "name") return Kind::String;
  if (key == "notes" || key == "pub_date" || key == "url" || key == "signature") return Kind::StringOrNull;
  if (key == "platforms") return Kind::MapOrNull;
  if (key == "with_elevated_task") return Kind::Boolean;
  return std::nullopt;  // not ours: ignored
}

std::optional<Kind> platformFieldKind(std::string_view key) {
  if (key == "url" || key == "signature") return Kind::String;
  if (key == "with_elevated_task") return Kind::Boolean;
  return std::nullopt;
}

bool present(const json::Value& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && !it->is_null();
}

// "name" is another spelling of "version": both together are a duplicate too, named
// after whichever of them came second.
Status checkDuplicates(const json::Parsed& parsed) {
  // Only known keys matter: a repeated unknown field is passed over, just like a single one.
  for (const auto& key : parsed.duplicateTopLevelKeys) {
    if (releaseFieldKind(key)) return fail(json::duplicateField(key));
  }
  const bool hasVersion = parsed.value.contains("version");
  const bool hasName = parsed.value.contains("name");
  if (hasVersion && hasName) {
    // The iteration meets one of the two first, and the error names the other.
    for (const auto& [key, value] : parsed.value.items()) {
      if (key == "version") return fail(json::duplicateField("name"));
      if (key == "name") return fail(json::duplicateField("version"));
    }
  }
  return {};
}

Status checkTypes(const json::Value& release) {
  for (const auto& [key, value] : release.items()) {
    const auto kind = releaseFieldKind(key);
    if (!kind) continue;
    if (!hasKind(value, *kind)) return fail(json::invalidType(value, expected(*kind)));
    // A null map has no entries to look into and is later read as absent.
    if (key != "platforms" || value.is_null()) continue;
    for (const auto& [platformKey, entry] : value.items()) {
      if (!hasKind(entry, Kind::PlatformEntry)) return fail(json::invalidType(entry, expected(Kind::PlatformEntry)));
      for (const auto& [field, fieldValue] : entry.items()) {
        // Stricter than the top level: a null `url` or `signature` is an error inside a platform
        // entry, while the release's own may be null.
        const auto fieldKind = platformFieldKind(field);
        if (fieldKind && !hasKind(fieldValue, *fieldKind)) {
          return fail(json::invalidType(fieldValue, expected(*fieldKind)));
        }
      }
    }
  }
  return {};
}

Result<SemVer> readVersion(const json::Value& release) {
  auto it = release.find("version");
  if (it == release.end()) it = release.find("name");
  if (it == release.end()) return fail(json::missingField("version"));
  // A view into the release's own string, so dropping prefixes copies nothing: "vv1.2.0" is parsed
  // as "1.2.0". checkTypes has already made sure that this is a string; `get_ref` would throw
  // otherwise.
  std::string_view text = it->get_ref<const std::string&>();
  while (text.starts_with('v')) text.remove_prefix(1);
  return SemVer::parse(text);
}

Result<ReleaseManifestPlatform> readPlatformEntry(const json::Value& entry) {
  // Looked for in this order, so an empty entry is reported as lacking `url`.
  if (!entry.contains("url")) return fail(json::missingField("url"));
  if (!entry.contains("signature")) return fail(json::missingField("signature"));
  return Url::parse(entry.at("url").get_ref<const std::string&>()).transform([&](Url url) {
    return ReleaseManifestPlatform{
        .url = std::move(url),
        .signature = entry.at("signature").get<std::string>(),
        .withElevatedTask = entry.value("with_elevated_task", false),
    };
  });
}

using Platforms = std::map<std::string, ReleaseManifestPlatform>;

// Every entry must be valid, not only the one of this platform.
Result<std::optional<Platforms>> readPlatforms(const json::Value& release) {
  // Absent or null gives no map, while `{}` gives an empty one; `completed` treats the two
  // differently.
  if (!present(release, "platforms")) return std::optional<Platforms>();
  Platforms platforms;
  for (const auto& [key, entry] : release.at("platforms").items()) {
    auto platform = readPlatformEntry(entry);
    if (!platform) return fail(std::move(platform).error());
    platforms.insert_or_assign(key, std::move(*platform));
  }
  return std::optional<Platforms>(std::move(platforms));
}

Result<std::optional<Url>> readUrl(const json::Value& release) {
  if (!present(release, "url")) return std::optional<Url>();
  return Url::parse(release.at("url").get_ref<const std::string&>()).transform([](Url url) {
    return std::optional<Url>(std::move(url));
  });
}

Result<std::optional<DateTime>> readPubDate(const json::Value& release) {
  if (!present(release, "pub_date")) return std::optional<DateTime>();
  // A parse failure gets the field's name put in front of its text, which address errors do not.
  return parseRfc3339(release.at("pub_date").get_ref<const std::string&>())
      .transform([](DateTime date) { return std::optional<DateTime>(date); })
      .transform_error([](const Error& error) { return Error{"invalid value for `pub_date`: " + error.text}; });
}

// The fields whose form the steps above have checked already.
Result<InnerRemoteRelease> completed(InnerRemoteRelease out, const json::Value& release) {
  if (present(release, "notes")) out.notes = release.at("notes").get<std::string>();
  if (present(release, "signature")) out.signature = release.at("signature").get<std::string>();
  // Only a missing key reaches the default: checkTypes has refused null and anything else that is
  // not a boolean.
  out.withElevatedTask = release.value("with_elevated_task", false);
  // Without a platform map the release must carry both fields at the top level, and a missing
  // `url` is reported first. An empty map still counts as a map, so a version with `"platforms":
  // {}` passes without either.
  if (!out.platforms) {
    if (!out.url) return fail("the `url` field was not set on the updater response");
    if (!out.signature) return fail("the `signature` field was not set on the updater response");
  }
  return out;
}

}  // namespace

Result<InnerRemoteRelease> parseRelease(const json::Parsed& parsed) {
  const json::Value& release = parsed.value;
  if (!release.is_object()) return fail(json::invalidType(release, "struct InnerRemoteRelease"));
  if (auto unique = checkDuplicates(parsed); !unique) return fail(std::move(unique).error());
  if (auto typed = checkTypes(release); !typed) return fail(std::move(typed).error());
  InnerRemoteRelease out;
  auto version = readVersion(release);
  if (!version) return fail(std::move(version).error());
  out.version = std::move(*version);
  // Parsed even when there is a platform map, so a malformed top-level address fails such a
  // release as well.
  auto url = readUrl(release);
  if (!url) return fail(std::move(url).error());
  out.url = std::move(*url);
  auto platforms = readPlatforms(release);
  if (!platforms) return fail(std::move(platforms).error());
  out.platforms = std::move(*platforms);
  auto date = readPubDate(release);
  if (!date) return fail(std::move(date).error());
  out.pubDate = *date;
  return completed(std::move(out), release);
}

}  // namespace kestav::update
