// Stands in for polkit's pkexec, where no polkit daemon or authentication agent runs.
// Installed set-user-ID root, as pkexec is, it does what pkexec(1) documents:
//
//   pkexec [--user USER] PROGRAM [ARGUMENTS...]
//
// runs PROGRAM (an absolute path, or a name looked up in PATH) as root with ARGUMENTS,
// in a minimal environment (PATH=/usr/sbin:/usr/bin:/sbin:/bin, PKEXEC_UID = the
// caller's user id; nothing else of the caller's), from the root folder, waits for it
// and exits with its exit code. Where the real one asks for an administrator's
// password, the stand-in takes the answer from KESTAV_PKEXEC_ANSWER: "yes" (or unset),
// "dismiss" (the dialog was closed: exit code 126) or "deny" (not authorised: 127).
// Any other user than root, or no PROGRAM, is refused with 127 as pkexec refuses it.
//
// Each run appends one line to KESTAV_PKEXEC_LOG: the arguments after PROGRAM's own,
// separated by tabs, then the answer and the exit code.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

void record(const std::vector<std::string>& command, const std::string& answer, int code) {
  const char* log = std::getenv("KESTAV_PKEXEC_LOG");
  if (log == nullptr) return;
  std::string line;
  for (const auto& word : command) line += word + "\t";
  line += answer + "\t" + std::to_string(code) + "\n";
  if (FILE* out = std::fopen(log, "a")) {
    std::fputs(line.c_str(), out);
    std::fclose(out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (first + 1 < argc && std::strcmp(argv[first], "--user") == 0) {
    if (std::strcmp(argv[first + 1], "root") != 0) return 127;
    first += 2;
  }
  if (first >= argc) {
    std::fprintf(stderr, "pkexec stand-in: no program\n");
    return 127;
  }
  std::vector<std::string> command(argv + first, argv + argc);
  const char* given = std::getenv("KESTAV_PKEXEC_ANSWER");
  const std::string answer = given ? given : "yes";
  if (answer == "dismiss" || answer == "deny") {
    const int code = answer == "dismiss" ? 126 : 127;
    std::fprintf(stderr, "Error executing command as another user: %s\n",
                 answer == "dismiss" ? "Request dismissed" : "Not authorized");
    record(command, answer, code);
    return code;
  }

  const std::string callerUid = std::to_string(getuid());
  if (setgid(0) != 0 || setuid(0) != 0) {
    std::perror("pkexec stand-in: becoming root");
    record(command, answer, 127);
    return 127;
  }
  const pid_t child = fork();
  if (child == 0) {
    static std::string path = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    static std::string uid = "PKEXEC_UID=" + callerUid;
    static char* environment[] = {path.data(), uid.data(), nullptr};
    environ = environment;
    if (chdir("/") != 0) _exit(127);
    std::vector<char*> args;
    for (auto& word : command) args.push_back(word.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::perror("pkexec stand-in: starting the program");
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) < 0) return 127;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 127;
  record(command, answer, code);
  return code;
}
