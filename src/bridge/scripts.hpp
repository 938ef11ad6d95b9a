#pragma once
// The scripts injected into every document, after the backend's transport script.

#include <string>
#include <vector>

#include "settings/settings.hpp"

namespace kestav::bridge {

struct ScriptNames {
  std::string listenerTable;
  std::string deliveryFunction;
};

// Defines `__HOST_POST_MESSAGE__`.
std::string postMessageScript();
// Defines `__HOST_METADATA__`; `ownLabel` is added to `labels` when it is missing.
std::string metadataScript(std::vector<std::string> labels, const std::string& ownLabel);
// One function scope with, in order: the prototype freeze (when configured), the
// shortcut scope, the pattern, `__HOST_IPC__`, the page API (when configured), the
// local `listen`, the core script, the event script and the page-load notice.
std::string initializationScript(const Settings& settings, const ScriptNames& names);

}  // namespace kestav::bridge
