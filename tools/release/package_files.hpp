#pragma once
// What a release's packages carry, read with Debian's tools: a Windows Installer
// package's properties and files (msitools: msiinfo, msiextract), a Windows program's
// version resource (exiftool), and a .deb's control fields and files (dpkg-deb).

#include <filesystem>
#include <string>

#include "support/result.hpp"

namespace kestav::release {

// The value of one row of the package's Property table ("ProductVersion").
Result<std::string> msiProperty(const std::filesystem::path& msi, const std::string& name);

// Unpacks the files the package installs below `into`, in the package's folders.
Status extractMsi(const std::filesystem::path& msi, const std::filesystem::path& into);

// The version resource of a Windows program: the fixed part ("0.0.1.0") and the
// strings of its string table.
struct ProgramVersion {
  std::string fileVersionNumber, productVersionNumber;
  std::string fileVersion, productVersion;
};
Result<ProgramVersion> programVersion(const std::filesystem::path& exe);

// The Package and Version fields of a .deb, as the shell reads them before it installs one.
struct DebFields {
  std::string package, version;
};
Result<DebFields> debFields(const std::filesystem::path& deb);

// Unpacks the files the .deb installs below `into`.
Status extractDeb(const std::filesystem::path& deb, const std::filesystem::path& into);

}  // namespace kestav::release
