#include "bridge/product_command.hpp"

#include "bridge/reader.hpp"
#include "bridge/texts.hpp"

namespace kestav::bridge {
namespace {

constexpr std::string_view kGreet = "greet";

void greet(const json::Value& args, const Responder& responder) {
  const auto* name = reader::find(args, "name");
  if (name == nullptr) {
    return responder.reject(texts::argumentError("name", kGreet, "command greet missing required key name"));
  }
  auto text = reader::string(*name);
  if (!text) return responder.reject(texts::argumentError("name", kGreet, text.error().text));
  responder.resolve("Hello, " + *text + "! You've been greeted from C++!");
}

}  // namespace

void runProductCommand(std::string_view name, const json::Value& args, const Responder& responder) {
  if (name == kGreet) return greet(args, responder);
  responder.reject("command " + std::string(name) + " not found");
}

}  // namespace kestav::bridge
