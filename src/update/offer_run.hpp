#pragma once
// One update offer run: check, ask, download and install, offer a restart, and
// report failures as status events. The steps that touch the network, the user or
// the process are passed in, so the run's decisions stand on their own.

#include <functional>
#include <memory>
#include <string_view>

#include "platform/platform.hpp"
#include "support/json.hpp"
#include "update/check.hpp"
#include "update/install.hpp"

namespace kestav::update {

// {"status":"ERROR","error":text}, members in this order.
json::Value errorStatusEvent(std::string_view errorText);

platform::Question installQuestion(std::string_view productName, const UpdateOffer& offer);
platform::Question restartQuestion();

struct OfferRunSteps {
  std::function<UpdateResult<UpdateOffer>()> check;
  // Asks and returns; `answered` gets true for Yes once the user has answered, on a
  // thread where the download may run.
  std::function<void(const platform::Question&, std::function<void(bool)> answered)> ask;
  // How the release would be installed, decided before the user is asked; a failure is
  // reported at once, with nothing downloaded.
  std::function<UpdateResult<InstallRoute>()> chooseRoute;
  std::function<UpdateResult<InstallOutcome>(const UpdateOffer&, const InstallRoute&)> downloadAndInstall;
  std::function<void(const json::Value&)> emitStatus;
  // Starts the program again with the same arguments and ends this process; normally
  // does not return.
  std::function<void()> restart;
  // Ends the process with exit code 0 once an installer has started, so that it can
  // replace our files. Does not return.
  std::function<void()> endForInstaller;
};

// Checks on the calling thread; the rest of the run follows the user's answers through
// `steps.ask`, so no thread waits while a question is open.
void runUpdateOffer(std::string_view productName, const std::shared_ptr<const OfferRunSteps>& steps);

}  // namespace kestav::update
