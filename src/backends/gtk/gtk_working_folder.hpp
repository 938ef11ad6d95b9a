#pragma once
// The folder the engine writes one download into while it works: made fresh (mode 0700)
// for that download alone, in a folder no one but this user can change the way to, and
// locked while the download runs. A shell that was killed mid-download leaves it behind,
// unlocked; the next start removes it when it is plainly one of this user's and holds
// nothing but what the engine writes there.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace kestav::platform::gtk {

// The engine's names in a working folder: the destination it is given, which it
// creates empty at the start, and the file it writes until it renames it over the
// destination.
inline constexpr const char* kEngineDestination = "download";
inline constexpr const char* kEnginePartFile = "download.wkdownload";

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// Whether others than its owner may add, rename or remove names in the folder `folder`
// describes: its group or everyone may write it, and it has no sticky bit.
bool othersMayRename(const struct stat& folder);

// "<path>: <what errno says>", the failure of a step at `path`.
Failure<Error> failedAt(const std::filesystem::path& path);

// The real path (without links) of the folder at `path`, made with mode 0700 where it is
// missing, when no one but this user (and the administrator) can change it or the way to
// it: every folder from the root on belongs to root or to this user and no one else may
// rename names in it (othersMayRename), and the folder itself is this user's, mode 0700.
// The engine, which is given paths, then finds exactly the folders checked here.
Result<std::filesystem::path> privateFolder(const std::filesystem::path& path);

class WorkingFolder {
 public:
  // A fresh working folder in `parent`, locked; none when none could be made.
  static std::optional<WorkingFolder> make(const std::filesystem::path& parent);

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path destination() const { return path_ / kEngineDestination; }
  int fd() const { return fd_.get(); }

  // Removes the engine's files (whatever they hold) and the folder, through the folder
  // opened when it was made; anything else in it keeps the folder where it is.
  void remove();

 private:
  WorkingFolder(std::filesystem::path path, FileDescriptor fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::filesystem::path path_;
  FileDescriptor fd_;
};

// Removes from `folder` the working folders shells of this user left behind: directories
// (not links) named as this shell names them, owned by this user, mode 0700, not locked
// by a running shell, holding nothing but the engine's part file and its empty
// destination. Follows no link and leaves everything else alone. Any thread.
void sweepWorkingFolders(const std::filesystem::path& folder);

}  // namespace kestav::platform::gtk
