#include "child_process.hpp"

#ifdef _WIN32

namespace kestav::release {

Result<ChildResult> runChild(const std::vector<std::string>& program, const std::string&) {
  return fail("cannot run " + program.front() + ": this tool runs other programs only on Linux");
}

}  // namespace kestav::release

#else

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace kestav::release {
namespace {

struct Pipe {
  int ends[2] = {-1, -1};
  ~Pipe() {
    for (int end : ends) {
      if (end >= 0) ::close(end);
    }
  }
  void close(int which) {
    ::close(ends[which]);
    ends[which] = -1;
  }
};

}  // namespace

Result<ChildResult> runChild(const std::vector<std::string>& program, const std::string& input) {
  Pipe in, out, err;
  if (::pipe2(in.ends, O_CLOEXEC) != 0 || ::pipe2(out.ends, O_CLOEXEC) != 0 || ::pipe2(err.ends, O_CLOEXEC) != 0) {
    return fail(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.ends[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out.ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.ends[1], 2);
  std::vector<char*> argv;
  for (const auto& word : program) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return fail("cannot start " + program.front() + ": " + std::strerror(spawned));
  in.close(0);
  out.close(1);
  err.close(1);

  // Feeds the input and drains both outputs together, so that neither side waits on a full pipe.
  const auto ignored = std::signal(SIGPIPE, SIG_IGN);
  ChildResult result;
  std::size_t written = 0;
  if (input.empty()) in.close(1);
  for (;;) {
    pollfd fds[3] = {{out.ends[0], POLLIN, 0}, {err.ends[0], POLLIN, 0}, {in.ends[1], POLLOUT, 0}};
    const nfds_t count = in.ends[1] >= 0 ? 3 : 2;
    if (out.ends[0] < 0 && err.ends[0] < 0) break;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? result.output : result.errors).append(buffer, static_cast<std::size_t>(got));
      } else {
        (i == 0 ? out : err).close(0);
      }
    }
    if (count == 3 && fds[2].revents != 0) {
      const ssize_t sent = ::write(in.ends[1], input.data() + written, input.size() - written);
      if (sent > 0) written += static_cast<std::size_t>(sent);
      if (sent <= 0 || written == input.size()) in.close(1);
    }
  }
  std::signal(SIGPIPE, ignored);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace kestav::release

#endif

namespace kestav::release {

Result<std::string> runTool(const std::vector<std::string>& command, std::string_view package) {
  auto run = runChild(command, "");
  if (!run) return fail(run.error().text + " (scripts/bootstrap installs " + std::string(package) + ")");
  if (run->exitCode != 0) {
    std::string said;  // on one line
    for (const char c : run->errors.empty() ? run->output : run->errors) {
      if (c == '\n') said += "; ";
      if (c != '\n' && c != '\r') said += c;
    }
    while (said.ends_with("; ")) said.resize(said.size() - 2);
    return fail(command.front() + " failed: " + said);
  }
  return std::move(run->output);
}

}  // namespace kestav::release
