#pragma once
// What a Windows release carries, read with Debian's tools: the package's properties
// and files (msitools: msiinfo, msiextract) and a program's version resource
// (exiftool).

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

}  // namespace kestav::release
