#pragma once
// The update runs as the user and the page meet them: one at start-up, one per `host://update`.

#include <cstddef>
#include <string>
#include <vector>

#include "bridge/app_services.hpp"
#include "bridge/events.hpp"

namespace kestav::app {

// Runs whose check has not ended (waiting for an update thread or checking) at most;
// a `host://update` beyond them is refused with an "ERROR" status event instead of
// piling up behind a server that stalls.
inline constexpr std::size_t kMaxPendingChecks = 64;

// The error text of that refusal.
std::string tooManyChecksText();

// Starts one check-and-prompt run now and one for every `host://update` event from
// then on, each on the update threads (`AppServices::runUpdateWork`): its network work never
// takes a worker of the page. `arguments` are passed on to a restart.
void wireSelfUpdate(bridge::AppServices& host, bridge::Events& events, std::vector<std::string> arguments);

}  // namespace kestav::app
