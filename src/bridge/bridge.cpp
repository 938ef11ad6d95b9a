#include "bridge/bridge.hpp"

#include "bridge/dispatcher.hpp"
#include "bridge/document_guard.hpp"
#include "bridge/origin.hpp"
#include "bridge/page_names.hpp"
#include "bridge/product_command.hpp"
#include "bridge/request.hpp"
#include "bridge/responder.hpp"
#include "bridge/scripts.hpp"
#include "bridge/texts.hpp"
#include "malformed-request.js.hpp"
#include "support/script_template.hpp"
#include "support/thread_check.hpp"

namespace kestav::bridge {
namespace {

std::string pluginName(std::string name) {
  for (auto at = name.find(names::kPluginPrefix); at != std::string::npos; at = name.find(names::kPluginPrefix, at)) {
    name.erase(at, names::kPluginPrefix.size());
  }
  return name.substr(0, name.find('|'));
}

}  // namespace

Bridge::Bridge(AppServices& host) : host_(host), events_(host) {}
Bridge::~Bridge() = default;

std::string Bridge::documentScript(const std::vector<std::string>& labels, const std::string& ownLabel,
                                   std::string_view messageChannel) const {
  return bridge::documentScript(
      messageChannel, host_.settings().productName, metadataScript(labels, ownLabel),
      initializationScript(host_.settings(), {events_.listenerTableName(), events_.deliveryFunctionName()}));
}

void Bridge::receive(window::LiveWindow& window, const window::PageMessage& message) {
  requireUiThread();
  std::optional<Result<Request>> parsed;
  try {
    parsed = parseRequest(message.text);
  } catch (const std::exception&) {
    return;  // a request too large to hold in memory: nothing to answer it with
  }
  auto& request = *parsed;
  if (!request) {
    if (auto* native = window.native()) {
      native->evaluate(documentGuard(
          message.documentToken,
          script::fill(scripts::malformedRequest, {script::jsonSlot("text", malformedRequestText(request.error()))})));
    }
    return;
  }
  // Accepted from any origin and never answered. Its `url` would go to the page-load
  // hooks, and this product has none. A new document has no listeners yet: forget the
  // old document's, or a close-requested listener would hold the close box for good.
  if (request->cmd == names::kPageLoadNotice) {
    window.listeners().clear();
    return;
  }

  Responder responder(host_, window.label(), message.documentToken, request->callback, request->error, message.reply);
  answerFailures(responder, [&] {
    // The sender's own URL and origin decide, not whatever document the window shows by now.
    if (!isLocalDocument(host_.settings().appOrigin, message.documentUrl, message.documentOrigin)) {
      return responder.reject(texts::scopeRefusal(window.label(), message.documentUrl));
    }
    if (request->module) {
      return dispatchModule(std::move(*request->module), std::move(request->args), responder,
                            CommandContext{host_, events_, window.label(), message.documentToken});
    }
    if (request->cmd.starts_with(names::kPluginPrefix)) {
      return responder.reject("plugin " + pluginName(request->cmd) + " not found");
    }
    runProductCommand(request->cmd, request->args, responder);
  });
}

}  // namespace kestav::bridge
