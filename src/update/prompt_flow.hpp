#pragma once
// The check-and-prompt flow as the user and the page meet it.

#include <string>
#include <vector>

#include "bridge/events.hpp"
#include "bridge/host.hpp"

namespace kestav::update {

// Starts one check-and-prompt run in the background now and one for every
// `host://update` event from then on. `arguments` are passed on to a restart.
void wireSelfUpdate(bridge::Host& host, bridge::Events& events, std::vector<std::string> arguments);

}  // namespace kestav::update
