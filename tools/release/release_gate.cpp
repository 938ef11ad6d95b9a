#include "release_gate.hpp"

#include <algorithm>
#include <system_error>

#include "authenticode.hpp"
#include "deployment_record.hpp"
#include "files.hpp"
#include "manifest_writer.hpp"
#include "package_files.hpp"
#include "packing.hpp"
#include "signing.hpp"
#include "support/json.hpp"
#include "support/semver.hpp"
#include "support/url.hpp"
#include "update/download.hpp"
#include "update/elevated_install.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/updater_error.hpp"
#include "update/version_statement.hpp"

namespace kestav::release {
namespace fs = std::filesystem;
namespace {

// One archive entry of the manifest, in either form.
struct Entry {
  std::string platform;  // empty in the flat form until the archive's platform is known
  std::string url;
  std::string signature;
  bool withElevatedTask = false;
};

struct ReadManifest {
  update::InnerRemoteRelease release;
  std::vector<Entry> entries;
};

Result<ReadManifest> readManifest(const fs::path& path) {
  const std::string name = displayPath(path);
  auto text = readText(path);
  if (!text) return fail(std::move(text).error());
  auto parsed = json::parse(*text);
  if (!parsed) return fail(name + ": the shell would refuse it: " + update::hostApiError(parsed.error().text).text);
  auto release = update::parseRelease(*parsed);
  if (!release) return fail(name + ": the shell would refuse it: " + update::jsonError(release.error().text).text);
  ReadManifest out{std::move(*release), {}};
  if (out.release.platforms) {
    for (const auto& [key, entry] : *out.release.platforms) {
      out.entries.push_back({key, entry.url.text(), entry.signature, entry.withElevatedTask});
    }
  } else {
    out.entries.push_back({"", out.release.url->text(), *out.release.signature, out.release.withElevatedTask});
  }
  for (const auto& entry : out.entries) {
    auto url = Url::parse(entry.url);
    if (!url || (url->scheme() != "https" && url->scheme() != "http")) {
      return fail(name + ": " + entry.url + " cannot be downloaded: the shell downloads over https or http only");
    }
  }
  return out;
}

// The entry of the archive's platform, which fills in the flat form's platform.
Result<Entry*> archiveEntry(ReadManifest& manifest, const GateInput& input, const std::string& manifestName) {
  if (!manifest.release.platforms) {
    if (!input.platform) return fail(manifestName + " has the flat form: --platform names the archive's platform");
    manifest.entries.front().platform = *input.platform;
    return &manifest.entries.front();
  }
  std::string platform;
  if (input.platform) {
    platform = *input.platform;
  } else if (manifest.entries.size() == 1) {
    platform = manifest.entries.front().platform;
  } else {
    return fail(manifestName + " has entries for several platforms: --platform names the archive's");
  }
  for (auto& entry : manifest.entries) {
    if (entry.platform == platform) return &entry;
  }
  return fail(manifestName + ": the shell would say \"" + update::targetNotFound(platform).text + "\"");
}

// "1.2.0-rc.1" -> "1.2.0": what Windows Installer and a version resource's numbers hold.
std::string numericPart(const SemVer& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
}

// A shell's program that the archive installs, and the package it comes in, if any.
struct Program {
  fs::path path;
  std::string name;  // as lines name it
  std::optional<fs::path> package;
  std::optional<fs::path> taskProgram;  // Windows: the elevated task's program in the package
};

// The first file named `name` below `folder`.
std::optional<fs::path> findFile(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file() && it->path().filename() == name) return it->path();
  }
  return std::nullopt;
}

Result<std::vector<Program>> windowsPrograms(const Installable& installable, const fs::path& unpacked,
                                             const fs::path& scratch, const std::string& executableName) {
  const fs::path installer = unpacked / installable.installerName;
  if (!installable.installerName.ends_with(".msi")) {
    return fail("the archive's installer " + installable.installerName +
                " is a program, not a package (.msi): the gate cannot see which shell it installs");
  }
  const fs::path files = scratch / "package";
  std::error_code ec;
  fs::create_directory(files, ec);
  if (auto extracted = extractMsi(installer, files); !extracted) return fail(std::move(extracted).error());
  const std::string exe = executableName + ".exe";
  const auto found = findFile(files, exe);
  if (!found) return fail(installable.installerName + " installs no " + exe + " (--executable names another program)");
  return std::vector<Program>{
      {*found, exe + " in " + installable.installerName, installer, findFile(files, executableName + "-update.exe")}};
}

// The program a shell installed by hand is replaced with, and the one in the .deb a
// packaged shell installs: either or both. The .deb must be the package and version the
// shell checks before it installs one.
Result<std::vector<Program>> linuxPrograms(const Installable& installable, const fs::path& unpacked,
                                           const fs::path& scratch, const std::string& executableName,
                                           const std::string& offered) {
  std::vector<Program> programs;
  if (!installable.installerName.empty()) {
    programs.push_back({unpacked / installable.installerName, installable.installerName, std::nullopt, std::nullopt});
  }
  if (installable.packageName.empty()) return programs;
  const fs::path deb = unpacked / installable.packageName;
  auto fields = debFields(deb);
  if (!fields) return fail(std::move(fields).error());
  if (fields->package != executableName || fields->version != offered) {
    return fail(installable.packageName + " is " + fields->package + " " + fields->version + ": a packaged shell " +
                "installs only " + executableName + " " + offered + " for this manifest");
  }
  const fs::path files = scratch / "deb";
  std::error_code ec;
  fs::create_directory(files, ec);
  if (auto extracted = extractDeb(deb, files); !extracted) return fail(std::move(extracted).error());
  const auto found = findFile(files / "usr" / "bin", executableName);
  if (!found) return fail(installable.packageName + " installs no usr/bin/" + executableName);
  programs.push_back({*found, executableName + " in " + installable.packageName, deb, std::nullopt});
  return programs;
}

Status checkWindowsVersions(const Program& program, const SemVer& version) {
  const std::string offered = version.text();
  const std::string numbers = numericPart(version);
  auto resource = programVersion(program.path);
  if (!resource) return fail(std::move(resource).error());
  if (resource->fileVersion != offered || resource->productVersion != offered) {
    return fail(program.name + "'s version resource says " + resource->fileVersion + " (product " +
                resource->productVersion + "), the manifest offers " + offered);
  }
  if (resource->fileVersionNumber != numbers + ".0" || resource->productVersionNumber != numbers + ".0") {
    return fail(program.name + "'s version resource numbers say " + resource->fileVersionNumber +
                ", the manifest offers " + offered);
  }
  auto productVersion = msiProperty(*program.package, "ProductVersion");
  if (!productVersion) return fail(std::move(productVersion).error());
  if (*productVersion != numbers) {
    return fail(displayPath(program.package->filename()) + " has ProductVersion " + *productVersion +
                ", the manifest offers " + offered + " (Windows Installer compares " + numbers + ")");
  }
  return {};
}

Result<std::string> checkAuthenticode(const Program& program, const std::optional<fs::path>& caFile) {
  auto exe = verifyAuthenticode(program.path, caFile);
  if (!exe) {
    return fail(program.name +
                " carries no valid Authenticode signature (sign it with sign-windows before the "
                "package is built): " +
                exe.error().text);
  }
  const std::string package = displayPath(program.package->filename());
  if (program.taskProgram) {
    if (auto task = verifyAuthenticode(*program.taskProgram, caFile); !task) {
      return fail(displayPath(program.taskProgram->filename()) + " in " + package +
                  " carries no valid Authenticode signature (sign it with sign-windows before the package is "
                  "built): " +
                  task.error().text);
    }
  }
  auto msi = verifyAuthenticode(*program.package, caFile);
  if (!msi) {
    return fail(package + " carries no valid Authenticode signature (sign it with sign-windows before it is packed): " +
                msi.error().text);
  }
  return "Authenticode: " + program.name + " and " + package + " verify (" + *exe + ")";
}

// The package's own signature, beside it in the archive, which the elevated task's program
// verifies with the key built into it before anything else reads the package; the shell
// moves both to the task. Required when the manifest sends the package to the task.
Result<std::string> checkPackageSignature(const Program& program, const fs::path& unpacked, const Entry& entry,
                                          const std::string& shellKey) {
  const std::string package = displayPath(program.package->filename());
  const std::string signatureName = package + std::string(update::kPackageSignatureSuffix);
  const std::string how = " (kestav-release sign " + package + " -s SECRET.key before pack)";
  if (program.taskProgram) {
    auto record = readDeploymentRecord(*program.taskProgram);
    if (!record) return fail(std::move(record).error());
    if (record->pubkey != shellKey) {
      return fail(displayPath(program.taskProgram->filename()) + " in " + package + " verifies key " +
                  keyIdOf(record->pubkey) + ", the shell key " + keyIdOf(shellKey) +
                  ": the elevated task would refuse every update");
    }
  } else if (entry.withElevatedTask) {
    return fail(package + " installs no elevated task program, and the manifest sends it to the elevated task");
  }
  const fs::path signature = unpacked / signatureName;
  std::error_code ec;
  if (!fs::is_regular_file(signature, ec)) {
    if (entry.withElevatedTask) {
      return fail("the manifest sends " + package + " to the elevated task, which installs only a package signed " +
                  "beside it: the archive holds no " + signatureName + how);
    }
    return "package signature: none (" + signatureName + "); the elevated task would refuse " + package +
           ", and the manifest does not send it there";
  }
  auto bytes = readBytes(*program.package);
  if (!bytes) return fail(std::move(bytes).error());
  auto text = readText(signature);
  if (!text) return fail(std::move(text).error());
  if (auto good = update::verifyDetachedSignature(*bytes, *text, shellKey); !good) {
    return fail(signatureName + ": the elevated task would refuse " + package + ": " + good.error().text + how);
  }
  return "package signature: " + signatureName + " verifies with the key of the shell and of its elevated task";
}

std::string refusedBy(const std::string& who, const update::UpdaterError& error, const std::string& signature,
                      const std::string& pubkey) {
  std::string line = who + " would refuse it: " + error.text;
  if (error.text.ends_with("UnexpectedKeyId")) {
    line += " (signed with key " + keyIdOf(signature) + ", the shell verifies key " + keyIdOf(pubkey) + ")";
  }
  return line;
}

Status checkShipped(const fs::path& shell, const std::vector<std::uint8_t>& archive, const Entry& entry,
                    const SemVer& version) {
  const std::string who = "the shipped shell " + displayPath(shell);
  auto record = readDeploymentRecord(shell);
  if (!record) return fail(std::move(record).error());
  auto shippedVersion = SemVer::parse(record->version);
  if (!shippedVersion) return fail(who + " holds no version it could compare");
  if (!(version > *shippedVersion)) {
    return fail(who + " is version " + record->version + ": it offers only releases newer than itself, not " +
                version.text());
  }
  if (auto stated = update::checkVersionStatement(entry.signature, record->pubkey, version.text(), entry.platform,
                                                  record->requireSignedVersion);
      !stated) {
    return fail(refusedBy(who, stated.error(), entry.signature, record->pubkey));
  }
  if (auto good = update::verifyUpdateSignature(archive, entry.signature, record->pubkey); !good) {
    return fail(refusedBy(who, good.error(), entry.signature, record->pubkey));
  }
  return {};
}

Status checkServed(const std::string& url, const std::vector<std::uint8_t>& archive, const std::string& archiveName) {
  auto parsed = Url::parse(url);
  if (!parsed) return fail("--url " + url + " is not an absolute URL: " + parsed.error().text);
  auto served = update::downloadUpdate(*parsed);
  if (!served) return fail(url + " cannot be downloaded as the shell downloads it: " + served.error().text);
  if (!std::equal(served->begin(), served->end(), archive.begin(), archive.end())) {
    return fail(url + " serves " + std::to_string(served->size()) + " bytes that are not " + archiveName + " (" +
                std::to_string(archive.size()) + " bytes)");
  }
  return {};
}

// What one shell in the archive holds: its key verifies the manifest's signature, every
// entry's statement names the manifest's version and the entry's platform, and it is
// that version. Gives its record.
Result<DeploymentRecord> checkProgram(const Program& program, const std::vector<std::uint8_t>& archive,
                                      const Entry& entry, const ReadManifest& manifest, const std::string& manifestName,
                                      const SemVer& version) {
  const std::string offered = version.text();
  auto record = readDeploymentRecord(program.path);
  if (!record) return fail(program.name + ": " + record.error().text);
  if (record->pubkey.empty()) {
    return fail(program.name +
                " was built without an update key (KESTAV_UPDATER_PUBKEY): it would refuse every "
                "later update");
  }
  // The signature the manifest carries, as this shell checks it.
  if (auto good = update::verifyUpdateSignature(archive, entry.signature, record->pubkey); !good) {
    return fail(refusedBy(program.name, good.error(), entry.signature, record->pubkey));
  }
  for (const auto& e : manifest.entries) {
    if (auto stated = update::checkVersionStatement(e.signature, record->pubkey, offered, e.platform, true); !stated) {
      std::string line = "the signature for " + e.platform + " in " + manifestName + ": " + stated.error().text;
      if (stated.error().text.find(" states no ") != std::string::npos) {
        line += " (kestav-release sign --version " + offered + " --platform " + e.platform + ")";
      }
      return fail(line);
    }
  }
  auto programVersion = SemVer::parse(record->version);
  if (!programVersion || !(*programVersion == version)) {
    return fail(program.name + " is version " + record->version + ", the manifest offers " + offered);
  }
  return std::move(*record);
}

}  // namespace

Result<std::vector<std::string>> checkRelease(const GateInput& input) {
  std::vector<std::string> held;
  const std::string manifestName = displayPath(input.manifest);
  const std::string archiveName = displayPath(input.archive);
  if (input.platform) {
    if (auto known = checkPlatformKey(*input.platform); !known) return fail(std::move(known).error());
  }

  auto manifest = readManifest(input.manifest);
  if (!manifest) return fail(std::move(manifest).error());
  auto found = archiveEntry(*manifest, input, manifestName);
  if (!found) return fail(std::move(found).error());
  const Entry& entry = **found;
  const SemVer& version = manifest->release.version;
  const std::string offered = version.text();
  const bool windows = entry.platform.starts_with("windows-");
  if (!windows && !entry.platform.starts_with("linux-")) {
    return fail("the shell is built for windows and linux, not " + entry.platform);
  }
  std::string platforms;
  for (const auto& e : manifest->entries) platforms += (platforms.empty() ? "" : ", ") + e.platform;
  held.push_back(manifestName + ": the shell reads release " + offered + " for " + platforms);

  auto archive = readBytes(input.archive);
  if (!archive) return fail(std::move(archive).error());
  auto scratch = ScratchFolder::create();
  if (!scratch) return fail(std::move(scratch).error());
  const fs::path unpacked = scratch->path() / "archive";
  std::error_code ec;
  fs::create_directory(unpacked, ec);
  if (ec) return fail("cannot make a scratch folder: " + ec.message());
  const RouteOptions route{windows ? Target::Windows : Target::Linux, input.executableName};
  auto installable = unpackInstallable(*archive, route, unpacked);
  if (!installable) return fail(archiveName + ": " + installable.error().text);
  held.push_back(archiveName + ": the shell " + installable->description);

  auto programs = windows ? windowsPrograms(*installable, unpacked, scratch->path(), input.executableName)
                          : linuxPrograms(*installable, unpacked, scratch->path(), input.executableName, offered);
  if (!programs) return fail(std::move(programs).error());
  for (const Program& program : *programs) {
    auto checked = checkProgram(program, *archive, entry, *manifest, manifestName, version);
    if (!checked) return fail(std::move(checked).error());
    held.push_back("signature: verifies with key " + keyIdOf(checked->pubkey) + ", the key " + program.name +
                   " is built with");
    if (windows) {
      if (auto agree = checkWindowsVersions(program, version); !agree) return fail(std::move(agree).error());
      held.push_back("versions: the manifest, the statement, " + program.name + " (its build and its version " +
                     "resource) and the package's ProductVersion agree on " + offered);
      auto signedBy = checkAuthenticode(program, input.caFile);
      if (!signedBy) return fail(std::move(signedBy).error());
      held.push_back(*signedBy);
      auto packageSigned = checkPackageSignature(program, unpacked, entry, checked->pubkey);
      if (!packageSigned) return fail(std::move(packageSigned).error());
      held.push_back(*packageSigned);
    } else {
      held.push_back("versions: the manifest, the statement" + std::string(program.package ? ", the package" : "") +
                     " and " + program.name + " agree on " + offered);
    }
  }
  held.push_back("statement: each signature states version " + offered + " and its own platform");

  for (const auto& shell : input.shippedShells) {
    if (auto offers = checkShipped(shell, *archive, entry, version); !offers) return fail(std::move(offers).error());
    held.push_back("the shipped shell " + displayPath(shell) + " offers " + offered + " and verifies it");
  }
  if (input.url) {
    if (auto served = checkServed(*input.url, *archive, archiveName); !served) return fail(std::move(served).error());
    held.push_back(*input.url + " serves exactly " + archiveName);
  }
  return held;
}

}  // namespace kestav::release
