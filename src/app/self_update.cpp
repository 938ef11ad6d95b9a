#include "app/self_update.hpp"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

#include "bridge/page_names.hpp"
#include "support/process_exit.hpp"
#include "support/target.hpp"
#include "update/check.hpp"
#include "update/curl_library.hpp"
#include "update/download_and_install.hpp"
#include "update/offer_run.hpp"
#include "update/updater_error.hpp"

namespace kestav::app {

using update::check;
using update::CheckOptions;
using update::OfferRunSteps;
using update::UpdateOffer;

namespace {

struct FlowContext {
  bridge::AppServices& host;
  bridge::Events& events;
  std::vector<std::string> arguments;
  // Runs whose check has not ended yet: waiting for an update thread or on one.
  mutable std::atomic<std::size_t> checking{0};
};

// Counts one run's check as ended however it ends.
struct CheckEnded {
  const FlowContext& context;
  ~CheckEnded() { context.checking.fetch_sub(1); }
};

void restart(const FlowContext& context) {
  // The platform keeps the path it was started from, also after an update replaced the file.
  if (auto executable = context.host.platform().currentExecutable()) {
    auto started = context.host.platform().startProcess(*executable, context.arguments);
    if (!started) {
      // Ending now would leave the user with no application at all.
      diagnostic("failed to restart the application: " + started.error().text);
      return;
    }
  }
  exitProcess(0);
}

std::string ownerLabel(bridge::AppServices& host) {
  auto windows = host.windows();
  return windows.empty() ? std::string() : windows.front()->label();
}

std::shared_ptr<const OfferRunSteps> stepsFor(const std::shared_ptr<const FlowContext>& context) {
  auto steps = std::make_shared<OfferRunSteps>();
  steps->check = [context] {
    CheckEnded ended{*context};
    platform::Platform& platform = context->host.platform();
    const Settings& settings = context->host.settings();
    CheckOptions options;
    options.currentExecutable = [&platform] { return platform.currentExecutable(); };
    options.versionStatement =
        CheckOptions::VersionStatementRule{settings.updater.pubkey, settings.updater.requireSignedVersion};
    auto offer = check(settings.updater.endpoints, settings.version, platform.osTarget(), targetArch(), options);
    update::releaseClientPages();
    return offer;
  };
  // The question holds no thread while it is open (it waits its turn behind the page's
  // questions); the answer brings the run back to an update thread.
  steps->ask = [context](const platform::Question& question, std::function<void(bool)> answered) {
    bridge::AppServices& host = context->host;
    host.ask(question, ownerLabel(host), {}, [&host, answered = std::move(answered)](bool yes) {
      host.runUpdateWork([answered, yes] { answered(yes); });
    });
  };
  steps->chooseRoute = [context] { return update::chooseInstallRoute(context->host.platform()); };
  steps->downloadAndInstall = [context](const UpdateOffer& offer, const update::InstallRoute& route) {
    const Settings& settings = context->host.settings();
    return update::downloadAndInstall(offer, route, settings.updater.pubkey, settings, context->host.platform());
  };
  steps->emitStatus = [context](const json::Value& status) {
    context->events.emitToAll(bridge::names::kUpdateStatusEvent, status);
  };
  steps->restart = [context] { restart(*context); };
  steps->endForInstaller = [] { exitProcess(0); };
  return steps;
}

void startRun(const std::shared_ptr<const FlowContext>& context) {
  if (context->checking.fetch_add(1) >= kMaxPendingChecks) {
    context->checking.fetch_sub(1);
    context->events.emitToAll(bridge::names::kUpdateStatusEvent, update::errorStatusEvent(tooManyChecksText()));
    return;
  }
  auto steps = stepsFor(context);
  context->host.runUpdateWork(
      [context, steps] { update::runUpdateOffer(context->host.settings().productName, steps); });
}

}  // namespace

std::string tooManyChecksText() {
  return update::hostApiError(std::to_string(kMaxPendingChecks) + " update checks are already running").text;
}

void wireSelfUpdate(bridge::AppServices& host, bridge::Events& events, std::vector<std::string> arguments) {
  std::shared_ptr<const FlowContext> context(new FlowContext{host, events, std::move(arguments)});

  startRun(context);
  // Each request starts an independent run, even while another one is still open.
  events.listenApp(std::string(bridge::names::kUpdateEvent),
                   [context](const std::optional<std::string>&) { startRun(context); });
}

}  // namespace kestav::app
