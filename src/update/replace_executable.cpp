#include "update/replace_executable.hpp"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "support/random.hpp"
#endif

namespace kestav::update {

#ifndef _WIN32
namespace {

constexpr std::size_t kStagingSuffixLength = 6;
constexpr std::size_t kCopyChunkBytes = 64 * 1024;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;
  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }
  // Closed here so that its error is seen: some file systems report a failed write only then.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

UpdaterError systemError(int error) { return ioError(std::generic_category().message(error)); }
UpdaterError lastError() { return systemError(errno); }

bool isAlphanumeric(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool isStagingName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kStagingSuffixLength || !name.starts_with(prefix)) return false;
  for (const char c : name.substr(prefix.size())) {
    if (!isAlphanumeric(c)) return false;
  }
  return true;
}

// What a run that was killed before its rename left behind. A run still writing its
// copy holds a lock on it, and its copy stays.
void removeStaleCopies(int folder, std::string_view prefix) {
  std::vector<std::string> names;
  // A descriptor of its own, which the listing takes over: its offset is the listing's.
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    ::close(listed);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    if (isStagingName(entry->d_name, prefix)) names.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  for (const std::string& name : names) {
    struct stat found {};
    // Only plain files: a link or anything else of that name is not ours to remove.
    if (::fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(found.st_mode)) continue;
    const Descriptor copy(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!copy || ::flock(copy.get(), LOCK_EX | LOCK_NB) != 0) continue;
    ::unlinkat(folder, name.c_str(), 0);
  }
}

struct StagingFile {
  Descriptor file;
  std::string name;
};

UpdateResult<StagingFile> createStagingFile(int folder, const std::string& prefix) {
  while (true) {
    std::string name = prefix + random::alphanumeric(kStagingSuffixLength);
    Descriptor file(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!file) {
      if (errno == EEXIST) continue;  // name taken: draw again
      return fail(lastError());
    }
    if (::flock(file.get(), LOCK_EX) != 0) {
      const int error = errno;
      ::unlinkat(folder, name.c_str(), 0);
      return fail(systemError(error));
    }
    return StagingFile{std::move(file), std::move(name)};
  }
}

bool writeAll(int file, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(file, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Written by hand rather than with std::filesystem::copy_file, which reports a full
// disk met half-way as an input/output error.
UpdateResult<void> copyAndSync(int source, StagingFile& target, mode_t mode) {
  std::vector<char> buffer(kCopyChunkBytes);
  while (true) {
    const ssize_t got = ::read(source, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(lastError());
    }
    if (got == 0) break;
    if (!writeAll(target.file.get(), buffer.data(), static_cast<std::size_t>(got))) return fail(lastError());
  }
  if (::fchmod(target.file.get(), mode) != 0) return fail(lastError());
  // On disk before the rename makes it the program: otherwise a power cut could leave
  // the new name on an empty or partial file.
  if (::fsync(target.file.get()) != 0) return fail(lastError());
  if (!target.file.close()) return fail(lastError());
  return {};
}

}  // namespace

UpdateResult<void> replaceExecutable(const std::filesystem::path& executable,
                                     const std::filesystem::path& replacement) {
  const std::string name = executable.filename().string();
  const std::string prefix = "." + name + ".update-";
  const std::filesystem::path parent = executable.has_parent_path() ? executable.parent_path() : ".";
  // Everything happens relative to the one folder, which the rename stays inside (one
  // file system, so the rename is atomic) and which is synced at the end.
  const Descriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return fail(lastError());
  removeStaleCopies(folder.get(), prefix);

  struct stat old {};
  if (::fstatat(folder.get(), name.c_str(), &old, 0) != 0) return fail(lastError());
  const Descriptor source(::open(replacement.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!source) return fail(lastError());

  auto staging = createStagingFile(folder.get(), prefix);
  if (!staging) return fail(std::move(staging).error());
  auto copied = copyAndSync(source.get(), *staging, old.st_mode & 07777);
  if (copied && ::renameat(folder.get(), staging->name.c_str(), folder.get(), name.c_str()) != 0) {
    copied = fail(lastError());
  }
  if (!copied) {
    ::unlinkat(folder.get(), staging->name.c_str(), 0);
    return copied;
  }
  // The rename itself is an entry of the folder: synced, it survives a power cut too.
  if (::fsync(folder.get()) != 0) return fail(lastError());
  return {};
}

#else

UpdateResult<void> replaceExecutable(const std::filesystem::path&, const std::filesystem::path&) {
  return fail(ioError("replacing the running executable is not done on Windows: its installer does it"));
}

#endif

}  // namespace kestav::update
