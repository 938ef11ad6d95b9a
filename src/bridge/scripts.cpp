#include "bridge/scripts.hpp"

#include <algorithm>

#include "add-listener.js.hpp"
#include "answer-functions.js.hpp"
#include "bridge/texts.hpp"
#include "core.js.hpp"
#include "event-delivery.js.hpp"
#include "ipc.js.hpp"
#include "local-listen.js.hpp"
#include "metadata.js.hpp"
#include "page-api.js.hpp"
#include "page-load.js.hpp"
#include "pattern.js.hpp"
#include "post-message.js.hpp"
#include "support/script_template.hpp"
#include "transport.js.hpp"

namespace kestav::bridge {

std::string documentScript(std::string_view messageChannel, std::string_view productName, std::string_view metadata,
                           std::string_view initialization) {
  std::string out = "if (window === window.top) {\n";
  // The transport script is a function of the backend's channel.
  out +=
      script::fill(scripts::transport, {script::jsonSlot("missingBeforeId", texts::missingAnswerBeforeId(productName)),
                                        script::jsonSlot("missingAfterId", texts::kMissingAnswerAfterId)});
  out += "(";
  out += messageChannel;
  out += ");\n";
  out += scripts::postMessage;
  out += "\n";
  out += metadata;
  out += "\n";
  out += initialization;
  out += "}\n";
  return out;
}

std::string metadataScript(std::vector<std::string> labels, const std::string& ownLabel) {
  if (std::ranges::find(labels, ownLabel) == labels.end()) labels.push_back(ownLabel);
  return script::fill(scripts::metadata,
                      {script::jsonSlot("labels", labels), script::jsonSlot("currentLabel", ownLabel)});
}

std::string pageApiScope() {
  std::string out(scripts::answerFunctions);
  // The page API starts with its own "use strict" directive: nothing may precede it.
  out += "\n(function () {\n";
  out += scripts::pageApi;
  out += "\n})();\n";
  return out;
}

std::string initializationScript(const Settings& settings, const ScriptNames& names) {
  std::string out = "(function () {\n";
  if (settings.freezePrototype) out += "Object.freeze(Object.prototype);\n";
  out += "(function () {\n})();\n";  // keyboard shortcuts: none in this product
  out += script::fill(scripts::pattern, {script::jsonSlot("pattern", settings.bridgePattern)});
  out += "\n";
  out += scripts::ipc;
  out += "\n";
  // The core script needs the answer functions whether or not the page API comes with them.
  if (settings.injectGlobalApi) {
    out += pageApiScope();
  } else {
    out += scripts::answerFunctions;
    out += "\n";
  }
  out += script::wrap(scripts::localListen, {script::jsonSlot("listenerTable", names.listenerTable)},
                      std::string(scripts::addListener));
  out += "\n";
  out += scripts::core;
  out += "\n";
  out += script::fill(scripts::eventDelivery, {script::jsonSlot("listenerTable", names.listenerTable),
                                               script::jsonSlot("deliveryFunction", names.deliveryFunction),
                                               script::jsonSlot("appOrigin", settings.appOrigin.origin())});
  out += "\n";
  out += scripts::pageLoad;
  out += "\n})();\n";
  return out;
}

}  // namespace kestav::bridge
