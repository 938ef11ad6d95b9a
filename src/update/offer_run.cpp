#include "update/offer_run.hpp"

#include <string>

namespace kestav::update {

json::Value errorStatusEvent(std::string_view errorText) {
  json::Value event = json::Value::object();
  event["status"] = "ERROR";
  event["error"] = std::string(errorText);
  return event;
}

platform::Question installQuestion(std::string_view productName, const UpdateOffer& offer) {
  const std::string product(productName);
  platform::Question question;
  question.title = "A new version of " + product + " is available! ";
  // Without release notes the heading still appears, with nothing below it.
  question.message = product + " " + offer.version + " is now available -- you have " + offer.currentVersion.text() +
                     ".\n\nWould you like to install it now?\n\nRelease Notes:\n" + offer.body.value_or("");
  question.level = platform::DialogLevel::Info;
  return question;
}

platform::Question restartQuestion() {
  platform::Question question;
  question.title = "Ready to Restart";
  question.message = "The installation was successful, do you want to restart the application now?";
  question.level = platform::DialogLevel::Info;
  return question;
}

void runUpdateOffer(std::string_view productName, const std::shared_ptr<const OfferRunSteps>& steps) {
  auto offer = steps->check();
  if (!offer) {
    // A 204 ("No updates available") is reported this way too.
    steps->emitStatus(errorStatusEvent(offer.error().text));
    return;
  }
  if (!offer->shouldUpdate) return;
  // An update that cannot be installed here is said so before the question, not after
  // the download.
  auto route = steps->chooseRoute();
  if (!route) {
    steps->emitStatus(errorStatusEvent(route.error().text));
    return;
  }
  auto question = installQuestion(productName, *offer);
  steps->ask(question, [steps, accepted = std::move(*offer), route = std::move(*route)](bool install) {
    if (!install) return;
    auto installed = steps->downloadAndInstall(accepted, route);
    if (!installed) {
      steps->emitStatus(errorStatusEvent(installed.error().text));
      return;
    }
    if (*installed == InstallOutcome::InstallerStarted) return steps->endForInstaller();
    // The package tools have installed it, as Windows Installer would have: the new
    // release starts at once, without the restart question.
    if (*installed == InstallOutcome::PackageInstalled) return steps->restart();
    // An abandoned run has already said why on standard error; the user hears nothing more.
    if (*installed == InstallOutcome::Abandoned) return;
    steps->ask(restartQuestion(), [steps](bool restart) {
      if (restart) steps->restart();
    });
  });
}

}  // namespace kestav::update
