#include "backends/gtk/gtk_download_placement.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backends/common/download_naming.hpp"
#include "backends/gtk/gtk_working_folder.hpp"
#include "support/process_exit.hpp"
#include "support/result.hpp"

namespace kestav::platform::gtk {
namespace {

constexpr unsigned kNameAttempts = 10'000;
constexpr std::size_t kCopyBufferBytes = 128 * 1024;
constexpr const char* kPlacementKey = "kestav-placement";
constexpr const char* kEveryNameTaken = "every name it could have is taken in the download folder";

std::filesystem::path downloadFolder() {
  // The engine's own default too: the XDG download folder, else the home folder.
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder != nullptr && *folder != '\0' ? folder : g_get_home_dir();
}

void notSaved(const std::string& why) { diagnostic("the download is not saved: " + why); }

// The download folder, made where it is missing (as the engine would) and opened: every
// later step names files relative to this folder, whatever its path comes to name.
Result<FileDescriptor> openDownloadFolder(const std::filesystem::path& path) {
  g_mkdir_with_parents(path.c_str(), 0755);
  FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!folder || ::fstat(folder.get(), &st) != 0) return failedAt(path);
  if (othersMayRename(st)) return fail("others may rename what is in " + path.string());
  return folder;
}

// Renames the finished file to `name` in `folder` unless something has that name:
// renameat2 where the file system has it, else a hard link and an unlink. Neither
// replaces nor follows anything at `name`. EXDEV when the folder is on another file system.
int renameWithoutReplacing(int working, int folder, const std::string& name) {
  if (::renameat2(working, kEngineDestination, folder, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  if (::linkat(working, kEngineDestination, folder, name.c_str(), 0) != 0) return errno;
  ::unlinkat(working, kEngineDestination, 0);
  return 0;
}

bool copyAll(int from, int to) {
  std::vector<char> buffer(kCopyBufferBytes);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno != EINTR) return false;
      if (put > 0) done += put;
    }
  }
}

// The finished file copied into a file made new under the first free name: O_EXCL and
// O_NOFOLLOW take only a name nothing has.
void copyIntoPlace(const WorkingFolder& working, int folder, const std::string& suggested) {
  const FileDescriptor from(::openat(working.fd(), kEngineDestination, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!from) return notSaved("the finished file could not be read");
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = backends::downloadFileName(suggested, attempt);
    FileDescriptor to(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!to && errno == EEXIST) continue;
    if (!to) return notSaved(std::strerror(errno));
    if (!copyAll(from.get(), to.get()) || ::close(to.release()) != 0) {
      const int error = errno;
      ::unlinkat(folder, name.c_str(), 0);
      notSaved(std::strerror(error));
    }
    return;
  }
  notSaved(kEveryNameTaken);
}

// A copy may take a while: it runs on a thread of its own, which then removes the
// working folder.
struct Copy {
  std::optional<WorkingFolder> working;
  FileDescriptor folder;
  std::string suggested;
};

void copyOffUiThread(std::unique_ptr<Copy> copy) {
  g_thread_unref(g_thread_new(
      "download-copy",
      +[](gpointer data) -> gpointer {
        const std::unique_ptr<Copy> owned(static_cast<Copy*>(data));
        copyIntoPlace(*owned->working, owned->folder.get(), owned->suggested);
        owned->working->remove();
        return nullptr;
      },
      copy.release()));
}

// One download's way into the folder.
struct Placement {
  std::filesystem::path workingRoot;
  std::string suggested;
  std::filesystem::path folderPath;
  FileDescriptor folder;
  std::optional<WorkingFolder> working;
  bool failed = false;

  Status prepare() {
    if (workingRoot.empty()) return fail("the shell has no profile folder to work in");
    folderPath = downloadFolder();
    auto opened = openDownloadFolder(folderPath);
    if (!opened) return fail(opened.error());
    folder = std::move(opened).value();
    auto root = privateFolder(workingRoot);
    if (!root) return fail(root.error());
    working = WorkingFolder::make(root.value());
    if (!working) return fail("no working folder could be made in " + root.value().string());
    return {};
  }

  void moveIntoPlace() {
    // The folder may have been opened up to others meanwhile.
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0 || othersMayRename(st))
      return notSaved("others may rename what is in " + folderPath.string());
    for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
      const int error =
          renameWithoutReplacing(working->fd(), folder.get(), backends::downloadFileName(suggested, attempt));
      if (error == EEXIST) continue;
      if (error == EXDEV)
        copyOffUiThread(
            std::make_unique<Copy>(Copy{std::exchange(working, std::nullopt), std::move(folder), suggested}));
      else if (error != 0)
        notSaved(std::strerror(error));
      return;
    }
    notSaved(kEveryNameTaken);
  }

  // Whatever the engine left (a part written before a failure) goes with the folder.
  void removeWorkingFolder() {
    if (working) working->remove();
    working.reset();
  }

  ~Placement() { removeWorkingFolder(); }
};

Placement* placementOf(WebKitDownload* download) {
  return static_cast<Placement*>(g_object_get_data(G_OBJECT(download), kPlacementKey));
}

gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer) {
  Placement* placement = placementOf(download);
  placement->suggested = suggested ? suggested : "";
  if (auto prepared = placement->prepare(); !prepared) {
    notSaved(prepared.error().text);
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* uri = g_filename_to_uri(placement->working->destination().c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void sweep(const std::filesystem::path& workingRoot, const std::filesystem::path& folder) {
  sweepWorkingFolders(workingRoot);
  // Shells before this one made their working folders in the download folder itself.
  sweepWorkingFolders(folder);
}

}  // namespace

void placeDownload(WebKitDownload* download, const std::filesystem::path& workingRoot) {
  g_object_set_data_full(
      G_OBJECT(download), kPlacementKey, new Placement{workingRoot, {}, {}, {}, std::nullopt, false},
      +[](gpointer data) { delete static_cast<Placement*>(data); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
  g_signal_connect(download, "failed",
                   G_CALLBACK(+[](WebKitDownload* failed, GError*, gpointer) { placementOf(failed)->failed = true; }),
                   nullptr);
  // Also after a failure or a cancellation.
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* finished, gpointer) {
                     Placement* placement = placementOf(finished);
                     if (!placement->failed && placement->working) placement->moveIntoPlace();
                     placement->removeWorkingFolder();
                   }),
                   nullptr);
}

void sweepLeftBehindOnce(const std::filesystem::path& workingRoot) {
  static bool swept = false;
  if (std::exchange(swept, true)) return;
  // Listing the download folder may take a while, and nothing waits for it.
  using Folders = std::pair<std::filesystem::path, std::filesystem::path>;
  g_thread_unref(g_thread_new(
      "download-sweep",
      +[](gpointer data) -> gpointer {
        const std::unique_ptr<Folders> folders(static_cast<Folders*>(data));
        sweep(folders->first, folders->second);
        return nullptr;
      },
      new Folders(workingRoot, downloadFolder())));
}

}  // namespace kestav::platform::gtk
