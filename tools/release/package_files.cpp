#include "package_files.hpp"

#include <string_view>

#include "child_process.hpp"
#include "files.hpp"
#include "support/json.hpp"

namespace kestav::release {
namespace fs = std::filesystem;

Result<std::string> msiProperty(const fs::path& msi, const std::string& name) {
  // msiinfo export: column names, types, table name, then one tab-separated row per line.
  auto table = runTool({"msiinfo", "export", displayPath(msi), "Property"}, "msitools");
  if (!table) return fail(std::move(table).error());
  std::string_view rows = *table;
  for (int header = 0; header < 3 && !rows.empty(); ++header)
    rows.remove_prefix(std::min(rows.size(), rows.find('\n') + 1));
  while (!rows.empty()) {
    std::string_view row = rows.substr(0, rows.find('\n'));
    rows.remove_prefix(std::min(rows.size(), row.size() + 1));
    if (row.ends_with('\r')) row.remove_suffix(1);
    const auto tab = row.find('\t');
    if (tab != std::string_view::npos && row.substr(0, tab) == name) return std::string(row.substr(tab + 1));
  }
  return fail(displayPath(msi) + " has no property " + name);
}

Status extractMsi(const fs::path& msi, const fs::path& into) {
  auto extracted = runTool({"msiextract", "-C", displayPath(into), displayPath(msi)}, "msitools");
  if (!extracted) return fail(std::move(extracted).error());
  return {};
}

Result<ProgramVersion> programVersion(const fs::path& exe) {
  auto output = runTool({"exiftool", "-j", "-FileVersionNumber", "-ProductVersionNumber", "-FileVersion",
                         "-ProductVersion", displayPath(exe)},
                        "libimage-exiftool-perl");
  if (!output) return fail(std::move(output).error());
  auto parsed = json::parse(*output);
  if (!parsed || !parsed->value.is_array() || parsed->value.size() != 1 || !parsed->value[0].is_object()) {
    return fail("exiftool said something unexpected about " + displayPath(exe));
  }
  const json::Value& tags = parsed->value[0];
  // exiftool writes a value that looks like a number as one.
  auto text = [&](const char* name) -> std::string {
    const auto it = tags.find(name);
    if (it == tags.end()) return {};
    return it->is_string() ? it->get<std::string>() : json::dump(*it);
  };
  ProgramVersion version{text("FileVersionNumber"), text("ProductVersionNumber"), text("FileVersion"),
                         text("ProductVersion")};
  if (version.fileVersionNumber.empty() && version.fileVersion.empty()) {
    return fail(displayPath(exe) + " carries no version resource");
  }
  return version;
}

Result<DebFields> debFields(const fs::path& deb) {
  auto output = runTool({"dpkg-deb", "--field", displayPath(deb), "Package", "Version"}, "dpkg");
  if (!output) return fail(std::move(output).error());
  DebFields fields;
  std::string_view lines = *output;
  while (!lines.empty()) {
    const std::string_view line = lines.substr(0, lines.find('\n'));
    lines.remove_prefix(std::min(lines.size(), line.size() + 1));
    if (line.starts_with("Package: ")) fields.package = line.substr(9);
    if (line.starts_with("Version: ")) fields.version = line.substr(9);
  }
  return fields;
}

Status extractDeb(const fs::path& deb, const fs::path& into) {
  auto extracted = runTool({"dpkg-deb", "--extract", displayPath(deb), displayPath(into)}, "dpkg");
  if (!extracted) return fail(std::move(extracted).error());
  return {};
}

}  // namespace kestav::release
