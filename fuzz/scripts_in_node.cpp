// The scripts the shell builds from page and server values (answer scripts, event
// deliveries, listen and unlisten), evaluated in Node.js (node_eval.js).
//
// Input: a flag byte, then NUL-separated: a value (JSON text, or else taken as a
// string), an event name, a window label, a name for the page's listener table and
// delivery function. Flag bit 0 pads the answer past the size at which it travels as
// `JSON.parse('...')`; bit 1 gives the events a window label instead of null.
//
// Properties: every script is valid UTF-8; evaluating the answer script calls the
// answer function once with exactly the value the JSON text stands for (and only warns
// when the function is gone); a delivery hands the delivery function exactly {event,
// windowLabel, payload}, and nothing in a document of another origin; listen adds the
// record {id, windowLabel, handler} and unlisten removes it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

#include <functional>

#include "bridge/event_scripts.hpp"
#include "bridge/responder.hpp"
#include "fuzz_support.hpp"
#include "support/url.hpp"

extern char** environ;

namespace {

using namespace kestav;
using fuzz::require;

constexpr std::string_view kOrigin = "https://console.kestav.invalid";
constexpr std::string_view kProduct = "KESTAV管理端";

class Node {
 public:
  Node() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) fuzz::fault("no pipes for node");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char node[] = KESTAV_FUZZ_NODE;
    char script[] = KESTAV_FUZZ_NODE_SCRIPT;
    char* argv[] = {node, script, nullptr};
    if (posix_spawn(&pid_, node, &actions, nullptr, argv, environ) != 0) fuzz::fault("cannot start node");
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }

  // Node's verdict on one job: empty when the script behaved.
  std::string check(const json::Value& job) {
    const std::string text = json::dump(job);
    writeFrame(text);
    return readFrame();
  }

 private:
  // libFuzzer's once-a-second alarm interrupts reads and writes (EINTR): go on then.
  void writeAll(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = write(to_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fuzz::fault("node went away");
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  void readAll(char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = read(from_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fuzz::fault("node went away");
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  void writeFrame(const std::string& text) {
    const auto length = static_cast<std::uint32_t>(text.size());
    const char header[4] = {char(length & 0xFF), char((length >> 8) & 0xFF), char((length >> 16) & 0xFF),
                            char(length >> 24)};
    writeAll(header, 4);
    writeAll(text.data(), text.size());
  }
  std::string readFrame() {
    unsigned char header[4];
    readAll(reinterpret_cast<char*>(header), 4);
    const std::uint32_t length = header[0] | (header[1] << 8) | (header[2] << 16) | (std::uint32_t(header[3]) << 24);
    std::string text(length, '\0');
    readAll(text.data(), length);
    return text;
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

Node& node() {
  static Node* instance = new Node();
  return *instance;
}

void requireUtf8(const std::string& script, const char* what) {
  require(toValidUtf8(script) == script, std::string(what) + " script is not valid UTF-8");
}

void expectBehaves(const json::Value& job) {
  const std::string verdict = node().check(job);
  require(verdict.empty(), std::string(job["kind"]) + ": " + verdict);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  const std::uint8_t flags = data[0];
  const auto parts = fuzz::splitInput(fuzz::asText(data + 1, size - 1), 5);
  const std::uint64_t id = std::hash<std::string_view>{}(parts[0]);

  auto parsed = json::parse(parts[0]);
  json::Value value = parsed ? std::move(parsed->value) : json::Value(std::string(parts[0]));
  if (flags & 1) value = json::Value::array({std::string(10'300, 'x'), std::move(value)});
  const std::string valueText = json::dump(value);

  // Answer script.
  const std::string answer = bridge::answerScript(id, value, kProduct);
  requireUtf8(answer, "answer");
  const std::string warning = "[" + std::string(kProduct) + "] Couldn't find callback id " + std::to_string(id) +
                              " in window. This happens when the page is reloaded while the native side is still "
                              "running an asynchronous operation.";
  expectBehaves(
      {{"kind", "answer"}, {"script", answer}, {"id", std::to_string(id)}, {"value", valueText}, {"warning", warning}});

  // Event scripts. Names get a prefix of their own so they never hit a global of the
  // evaluating context; every text reaches the page as valid UTF-8.
  const std::string event = toValidUtf8(parts[1]);
  const std::optional<std::string> label = flags & 2 ? std::optional<std::string>(toValidUtf8(parts[2])) : std::nullopt;
  const std::string table = "tbl-" + toValidUtf8(parts[3]);
  const std::string fn = "fn-" + toValidUtf8(parts[4]);
  const json::Value labelValue = label ? json::Value(*label) : json::Value(nullptr);

  const std::string delivery =
      bridge::event_scripts::onlyInOrigin(kOrigin, bridge::event_scripts::deliver(fn, event, label, value));
  requireUtf8(delivery, "delivery");
  expectBehaves({{"kind", "deliver"},
                 {"script", delivery},
                 {"origin", kOrigin},
                 {"fn", fn},
                 {"event", event},
                 {"label", labelValue},
                 {"payload", valueText}});

  const std::uint64_t listenerId = id & ((std::uint64_t{1} << 53) - 1);
  const std::uint64_t handler = id >> 32;
  const std::string listen = bridge::event_scripts::listen(table, event, label, listenerId, handler);
  const std::string unlisten = bridge::event_scripts::unlisten(table, event, listenerId);
  requireUtf8(listen, "listen");
  requireUtf8(unlisten, "unlisten");
  expectBehaves({{"kind", "listen"},
                 {"listen", listen},
                 {"unlisten", unlisten},
                 {"table", table},
                 {"event", event},
                 {"label", labelValue},
                 {"id", std::to_string(listenerId)},
                 {"handler", std::to_string(handler)}});
  return 0;
}
