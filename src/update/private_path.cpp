#include "update/private_path.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>

#include "update/utf8_path.hpp"

namespace kestav::update {
namespace fs = std::filesystem;

Result<fs::path> checkPrivateFolder(const fs::path& folder) {
#ifdef _WIN32
  return folder;
#else
  std::error_code ec;
  const fs::path canonical = fs::canonical(folder, ec);
  if (ec) return fail(utf8FromPath(folder) + " (" + ec.message() + ")");
  const uid_t self = ::geteuid();
  // The canonical path has no links left: each of its folders is checked itself.
  for (fs::path at = canonical;; at = at.parent_path()) {
    struct stat found {};
    if (::lstat(at.c_str(), &found) != 0 || !S_ISDIR(found.st_mode)) {
      return fail(utf8FromPath(at) + ", which is not a folder");
    }
    if (found.st_uid != 0 && found.st_uid != self) {
      return fail(utf8FromPath(at) + ", which belongs to another user");
    }
    if ((found.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (found.st_mode & S_ISVTX) == 0) {
      return fail(utf8FromPath(at) + ", which other users may change");
    }
    if (at == at.root_path()) break;
  }
  return canonical;
#endif
}

}  // namespace kestav::update
