#pragma once
// The script injected into every document, built from the page-side scripts in
// their order.

#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.hpp"

namespace kestav::bridge {

struct ScriptNames {
  std::string listenerTable;
  std::string deliveryFunction;
};

// The whole injected script, for the top-level document only (engines that add
// document scripts to every frame run it in frames too, where it does nothing): the
// transport script posting through `messageChannel` (an expression of the backend,
// platform::Desktop::messageChannelScript) and warning in `productName`'s name of
// answers it cannot deliver, the post-message script, `metadata` and `initialization`.
std::string documentScript(std::string_view messageChannel, std::string_view productName, std::string_view metadata,
                           std::string_view initialization);
// Defines `__HOST_METADATA__`; `ownLabel` is added to `labels` when it is missing.
std::string metadataScript(std::vector<std::string> labels, const std::string& ownLabel);
// The answer functions shared by the page API and the core script, then the page API in
// a function scope of its own: the page API's part of the initialization scope.
std::string pageApiScope();
// One function scope with, in order: the prototype freeze (when configured), the
// shortcut scope, the pattern, `__HOST_IPC__`, the answer functions shared by the page
// API and the core script, the page API (when configured), the local `listen`, the core
// script, the event script and the page-load notice.
std::string initializationScript(const Settings& settings, const ScriptNames& names);

}  // namespace kestav::bridge
