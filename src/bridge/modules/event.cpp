#include <array>

#include "bridge/document_guard.hpp"
#include "bridge/event_name_rule.hpp"
#include "bridge/event_scripts.hpp"
#include "bridge/events.hpp"
#include "bridge/modules/module.hpp"
#include "bridge/reader.hpp"
#include "bridge/texts.hpp"

namespace kestav::bridge::modules {
namespace {

Result<std::string> readEventName(const json::Value& message) {
  return reader::stringField(message, "event").and_then([](std::string event) -> Result<std::string> {
    if (!isValidEventName(event)) return fail(std::string(texts::kEventNameError));
    return event;
  });
}

Result<std::optional<std::string>> readWindowLabel(const json::Value& message) {
  return reader::optionalString(reader::find(message, "windowLabel"))
      .and_then([](std::optional<std::string> label) -> Result<std::optional<std::string>> {
        if (label && !isValidWindowLabel(*label)) return fail(std::string(texts::kWindowLabelError));
        return label;
      });
}

// Registers the listener in the page first, then in the window's registry, then
// answers: all on the UI thread, so the page has the listener before it has the id.
Command listenCommand(std::string event, std::optional<std::string> label, std::uint64_t handler) {
  return [event = std::move(event), label = std::move(label), handler](const CommandContext& context,
                                                                       const Responder& responder) {
    context.host.ui().post(answeringFailures(
        responder, [&host = context.host, &events = context.events, event, label, handler, responder] {
          auto window = host.findWindow(responder.windowLabel());
          auto* native = window ? window->native() : nullptr;
          if (native == nullptr) return;  // the window is gone, and with it the page to answer
          const auto id = events.newListenerId();
          native->evaluate(documentGuard(responder.documentToken(),
                                         event_scripts::listen(events.listenerTableName(), event, label, id, handler)));
          // The registry is the document on top's: a listen that lands after a newer document
          // has spoken (and so cleared it) would otherwise stay for a document that never had
          // the listener, and a close-requested one would hold that document's close box.
          if (window->isLatestDocument(responder.documentToken())) window->listeners().add(label, event, id);
          responder.resolve(id);
        }));
  };
}

Command unlistenCommand(std::string event, std::uint64_t id) {
  return [event = std::move(event), id](const CommandContext& context, const Responder& responder) {
    context.host.ui().post(
        answeringFailures(responder, [&host = context.host, &events = context.events, event, id, responder] {
          auto window = host.findWindow(responder.windowLabel());
          auto* native = window ? window->native() : nullptr;
          if (native == nullptr) return;
          native->evaluate(
              documentGuard(responder.documentToken(), event_scripts::unlisten(events.listenerTableName(), event, id)));
          window->listeners().remove(id);
          responder.resolve(nullptr);
        }));
  };
}

Command emitCommand(std::string event, std::optional<std::string> label, json::Value payload) {
  return [event = std::move(event), label = std::move(label), payload = std::move(payload)](
             const CommandContext& context, const Responder& responder) {
    context.events.emitFromPage(context.windowLabel, event, label, payload);
    // Posted after the deliveries, so the page's listeners run before emit settles.
    responder.resolve(nullptr);
  };
}

Result<Command> readListen(json::Value& message) {
  auto event = readEventName(message);
  if (!event) return fail(std::move(event).error());
  auto label = readWindowLabel(message);
  if (!label) return fail(std::move(label).error());
  auto handler = reader::unsignedField(message, "handler");
  if (!handler) return fail(std::move(handler).error());
  return listenCommand(std::move(*event), std::move(*label), *handler);
}

Result<Command> readUnlisten(json::Value& message) {
  auto event = readEventName(message);
  if (!event) return fail(std::move(event).error());
  auto id = reader::unsignedField(message, "eventId");
  if (!id) return fail(std::move(id).error());
  return unlistenCommand(std::move(*event), *id);
}

Result<Command> readEmit(json::Value& message) {
  auto event = readEventName(message);
  if (!event) return fail(std::move(event).error());
  auto label = readWindowLabel(message);
  if (!label) return fail(std::move(label).error());
  // Moved, not copied: a payload may be megabytes of objects.
  json::Value payload = nullptr;
  if (const auto found = message.find("payload"); found != message.end()) payload = std::move(*found);
  return emitCommand(std::move(*event), std::move(*label), std::move(payload));
}

constexpr std::array<ModuleCommand, 3> kCommands{{
    {"listen", readListen},
    {"unlisten", readUnlisten},
    {"emit", readEmit},
}};

}  // namespace

Result<Command> readEvent(json::Value& message) { return readCommand(kCommands, message); }

}  // namespace kestav::bridge::modules
