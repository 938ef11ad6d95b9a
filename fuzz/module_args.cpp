// Module requests read and run by the dispatcher, the input being the command object
// (`message`) itself, so that mutations go straight at the argument readers.
//
// Input: one byte choosing the module (the six built-in ones, then names that are no
// module), then the JSON text of `message` (text that is no JSON is sent as a string).
//
// Properties: nothing throws (not even into a runtime-error rejection); every request
// is answered exactly once; whatever the system is asked to open passed the open
// pattern; a question is only asked for Dialog / askDialog.
#include <array>

#include "bridge/dispatcher.hpp"
#include "bridge_world.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace kestav;

constexpr std::array<std::string_view, 9> kModules = {"App",          "Window", "Shell",  "Event", "Dialog",
                                                      "Notification", "Fs",     "window", ""};
constexpr std::string_view kToken = "fedcba9876543210fedcba9876543210";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzz::require;
  if (size == 0) return -1;
  auto& w = fuzz::bridgeWorld();
  w.reset();

  const std::string module(kModules[data[0] % kModules.size()]);
  const auto text = fuzz::asText(data + 1, size - 1);
  json::Value args = json::Value::object();
  auto parsed = json::parse(text);
  args["message"] = parsed ? std::move(parsed->value) : json::Value(std::string(text));
  const bool asksQuestion =
      module == "Dialog" && args["message"].is_object() && args["message"].value("cmd", json::Value()) == "askDialog";

  bridge::Responder responder(w.host, "main", std::string(kToken), 11, 22);
  bridge::dispatchModule(module, std::move(args), responder,
                         bridge::CommandContext{w.host, w.bridge.events(), "main", std::string(kToken)});

  std::size_t answers = 0;
  for (const auto& evaluation : w.page.evaluations) {
    if (evaluation.script.starts_with("\nif (window[\"_11\"])") ||
        evaluation.script.starts_with("\nif (window[\"_22\"])")) {
      ++answers;
      require(evaluation.documentToken == std::string(kToken), "answer outside the sending document");
      // A command that throws is answered with the runtime-error text; none may throw here.
      // (The text as the whole argument: a page's own string may quote it.)
      require(evaluation.script.find("](\"runtime error: ") == std::string::npos,
              "a command threw: " + evaluation.script);
    }
  }
  require(answers == 1, "a module request got " + std::to_string(answers) + " answers");
  for (const auto& opened : w.host.fakePlatform.opened) {
    const std::string_view path = opened.path;
    require(path.starts_with("http://") || path.starts_with("https://") || path.starts_with("mailto:") ||
                path.starts_with("tel:"),
            "the system was asked to open " + opened.path);
  }
  require(w.host.questions.empty() || asksQuestion, "a question was asked by another command");
  return 0;
}
