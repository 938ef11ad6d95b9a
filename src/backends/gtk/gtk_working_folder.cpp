#include "backends/gtk/gtk_working_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace kestav::platform::gtk {
namespace {

constexpr std::string_view kFolderPrefix = ".kestav-download-";
constexpr std::size_t kRandomPartLength = 6;  // mkdtemp's XXXXXX
constexpr unsigned kMakeAttempts = 8;

bool isAsciiLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isWorkingFolderName(std::string_view name) {
  if (name.size() != kFolderPrefix.size() + kRandomPartLength || !name.starts_with(kFolderPrefix)) return false;
  for (char c : name.substr(kFolderPrefix.size()))
    if (!isAsciiLetterOrDigit(c)) return false;
  return true;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool isOwnPrivateFolder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

// The names in the folder `fd` is open on, "." and ".." left out; none when it cannot be read.
std::optional<std::vector<std::string>> entriesOf(int fd) {
  const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return std::nullopt;
  DIR* dir = ::fdopendir(own);
  if (dir == nullptr) {
    ::close(own);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

// A file the engine leaves while it works: its part file, or the destination it reserved,
// still empty. Anything else (a finished download the shell never moved) is not ours to drop.
bool isEngineWorkFile(int folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return name == kEnginePartFile || (name == kEngineDestination && st.st_size == 0);
}

void removeIfLeftBehind(int parent, const char* name) {
  struct stat seen {};
  if (::fstatat(parent, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !isOwnPrivateFolder(seen)) return;
  FileDescriptor folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened {};
  if (!folder || ::fstat(folder.get(), &opened) != 0 || !sameFile(seen, opened) || !isOwnPrivateFolder(opened)) return;
  // A running shell holds its downloads' folders locked.
  if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) return;
  const auto entries = entriesOf(folder.get());
  if (!entries) return;
  for (const auto& entry : *entries)
    if (!isEngineWorkFile(folder.get(), entry)) return;
  for (const auto& entry : *entries) ::unlinkat(folder.get(), entry.c_str(), 0);
  // Only the folder that was checked goes; removing a directory never follows a link.
  struct stat again {};
  if (::fstatat(parent, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(again, opened))
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

Failure<Error> failedAt(const std::filesystem::path& path) {
  const int error = errno;
  return fail(path.string() + ": " + std::strerror(error));
}

bool othersMayRename(const struct stat& folder) {
  return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0;
}

Result<std::filesystem::path> privateFolder(const std::filesystem::path& path) {
  // What is missing on the way is made for this user alone.
  std::filesystem::path made;
  for (const auto& part : path) {
    made /= part;
    ::mkdir(made.c_str(), 0700);
  }
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return failedAt(path);
  const std::filesystem::path realPath(real);
  ::free(real);
  FileDescriptor at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::filesystem::path reached = "/";
  const auto trusted = [](const struct stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); };
  struct stat st {};
  if (!at || ::fstat(at.get(), &st) != 0) return failedAt(reached);
  // Each folder is checked before the step into it; a link put on the way since
  // realpath ends the walk (O_NOFOLLOW).
  for (const auto& part : realPath.relative_path()) {
    if (!trusted(st) || othersMayRename(st)) return fail(reached.string() + " can be changed by other users");
    FileDescriptor next(::openat(at.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    reached /= part;
    if (!next || ::fstat(next.get(), &st) != 0) return failedAt(reached);
    at = std::move(next);
  }
  FileDescriptor folder(::openat(at.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder || ::fstat(folder.get(), &st) != 0) return failedAt(reached);
  if (st.st_uid != ::geteuid()) return fail(reached.string() + " belongs to another user");
  if ((st.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0) return failedAt(reached);
  return realPath;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int FileDescriptor::release() { return std::exchange(fd_, -1); }

void FileDescriptor::reset() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::optional<WorkingFolder> WorkingFolder::make(const std::filesystem::path& parent) {
  for (unsigned attempt = 0; attempt < kMakeAttempts; ++attempt) {
    std::string path = (parent / (std::string(kFolderPrefix) + "XXXXXX")).string();
    // mkdtemp makes it fresh, with mode 0700: no one else can put anything in it.
    if (::mkdtemp(path.data()) == nullptr) return std::nullopt;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) continue;
    // Locked before it is used: a shell starting meanwhile may have swept it in the
    // moment before, which the name no longer naming this folder shows.
    struct stat opened {
    }, named{};
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.get(), &opened) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && sameFile(opened, named)) {
      return WorkingFolder(std::move(path), std::move(fd));
    }
  }
  return std::nullopt;
}

void WorkingFolder::remove() {
  if (!fd_) return;
  ::unlinkat(fd_.get(), kEnginePartFile, 0);
  ::unlinkat(fd_.get(), kEngineDestination, 0);
  // The folder goes by its name, only while the name is still this folder's.
  struct stat opened {
  }, named{};
  if (::fstat(fd_.get(), &opened) == 0 && ::lstat(path_.c_str(), &named) == 0 && sameFile(opened, named))
    ::rmdir(path_.c_str());
  fd_.reset();
}

void sweepWorkingFolders(const std::filesystem::path& folder) {
  FileDescriptor parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return;
  const auto entries = entriesOf(parent.get());
  if (!entries) return;
  for (const auto& name : *entries)
    if (isWorkingFolderName(name)) removeIfLeftBehind(parent.get(), name.c_str());
}

}  // namespace kestav::platform::gtk
