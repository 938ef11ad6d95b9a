#include "support/test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "support/random.hpp"

extern char** environ;

namespace kestav::test {
namespace {

const std::string kScript = std::string(KESTAV_TEST_TOOLS_DIR) + "/http_test_server.py";

// Starts `args` (argv[0] is the program) with its standard output on `outputFd`
// when that is given.
pid_t spawn(const std::vector<std::string>& args, int outputFd, int closeFd) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  if (closeFd >= 0) posix_spawn_file_actions_addclose(&actions, closeFd);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

std::filesystem::path makeTempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  return pattern;
}

struct CertificateFolder {
  std::filesystem::path folder = makeTempFolder("kestav-test-certs-");
  TestCertificates certificates;

  CertificateFolder() {
    const pid_t pid = spawn({KESTAV_PYTHON, kScript, "make-certs", folder.string()}, -1, -1);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("making test certificates failed");
    auto identity = [&](const char* name) {
      return TlsIdentity{folder / (std::string(name) + ".pem"), folder / (std::string(name) + ".key")};
    };
    certificates = {folder / "ca.pem", identity("trusted"), identity("wrong-host"), identity("self-signed")};
  }
  ~CertificateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

}  // namespace

const TestCertificates& TestCertificates::get() {
  static const CertificateFolder made;
  return made.certificates;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  auto lower = [](std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
  };
  for (const auto& [headerName, value] : headers) {
    if (lower(headerName) == lower(name)) return value;
  }
  return std::nullopt;
}

TestServer::TestServer(const json::Value& routes, std::optional<TlsIdentity> tls) : tls_(tls.has_value()) {
  routesFile_ = std::filesystem::temp_directory_path() / ("kestav-routes-" + random::hex(8) + ".json");
  std::ofstream(routesFile_) << json::dump(routes);

  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("cannot create a pipe");
  std::vector<std::string> args = {KESTAV_PYTHON, kScript, "--routes", routesFile_.string()};
  if (tls) args.insert(args.end(), {"--cert", tls->certificate.string(), "--key", tls->key.string()});
  try {
    pid_ = spawn(args, pipeFds[1], pipeFds[0]);
  } catch (...) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    throw;
  }
  close(pipeFds[1]);
  output_ = pipeFds[0];
  const std::string portLine = readLine(15'000);
  const int port = portLine.empty() ? 0 : std::stoi(portLine);
  if (port <= 0 || port > 65535) {
    stop();
    throw std::runtime_error("the test server did not report its port");
  }
  port_ = static_cast<std::uint16_t>(port);
}

TestServer::~TestServer() { stop(); }

void TestServer::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (output_ >= 0) {
    close(output_);
    output_ = -1;
  }
  std::error_code ignored;
  std::filesystem::remove(routesFile_, ignored);
}

std::string TestServer::url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// One line of the server's output without its line end; empty when none came in time.
std::string TestServer::readLine(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    if (auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{output_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(std::max<long long>(0, left.count()))) <= 0) return {};
    char buffer[4096];
    const ssize_t got = read(output_, buffer, sizeof buffer);
    if (got <= 0) return {};
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::vector<RecordedRequest> TestServer::requests() {
  for (std::string line = readLine(0); !line.empty(); line = readLine(0)) {
    auto parsed = json::parse(line);
    if (!parsed) throw std::runtime_error("unreadable request record: " + line);
    const json::Value& record = parsed->value;
    RecordedRequest request{record.at("method").get<std::string>(),
                            record.at("target").get<std::string>(),
                            record.at("request_line").get<std::string>(),
                            {}};
    for (const auto& header : record.at("headers")) {
      request.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
    }
    requests_.push_back(std::move(request));
  }
  return requests_;
}

std::uint16_t refusingLoopbackPort() {
  // Bound but never listening, for the whole process: connections get refused, and
  // no other program can take the port meanwhile.
  static const std::uint16_t port = [] {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot reserve a loopback port");
    }
    return ntohs(address.sin_port);
  }();
  return port;
}

}  // namespace kestav::test
