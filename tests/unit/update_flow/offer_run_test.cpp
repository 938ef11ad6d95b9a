#include "update/offer_run.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestav::update {
namespace {

// The installed version is fixed at 0.0.1. The download URL and signature keep their defaults,
// because the scripted install step reads just the version.
UpdateOffer offer(std::string version, bool newer, std::optional<std::string> notes = std::nullopt) {
  UpdateOffer result;
  result.shouldUpdate = newer;
  result.version = std::move(version);
  result.currentVersion = *SemVer::parse("0.0.1");
  result.body = std::move(notes);
  return result;
}

// The title's trailing space is part of the expected text, and the notes appear with their line
// break unchanged.
TEST(PromptTexts, InstallQuestionNamesBothVersionsAndTheNotes) {
  const auto question = installQuestion("KESTAV管理端", offer("0.0.2", true, "Faster start.\nFewer bugs."));
  EXPECT_EQ(question.title, "A new version of KESTAV管理端 is available! ");
  EXPECT_EQ(question.message,
            "KESTAV管理端 0.0.2 is now available -- you have 0.0.1.\n\nWould you like to install it now?"
            "\n\nRelease Notes:\nFaster start.\nFewer bugs.");
  EXPECT_EQ(question.level, platform::DialogLevel::Info);
  EXPECT_FALSE(question.buttonLabels);  // the system's Yes and No
}

// Without notes the heading and its newline remain, so the message ends right after them. The
// pre-release suffix must show in the version.
TEST(PromptTexts, InstallQuestionWithoutNotesEndsAfterTheHeading) {
  const auto question = installQuestion("KESTAV管理端", offer("1.0.0-beta.2", true));
  EXPECT_TRUE(question.message.ends_with("you have 0.0.1.\n\nWould you like to install it now?\n\nRelease Notes:\n"))
      << question.message;
  EXPECT_NE(question.message.find(" 1.0.0-beta.2 is now available"), std::string::npos);
}

TEST(PromptTexts, RestartQuestion) {
  const auto question = restartQuestion();
  EXPECT_EQ(question.title, "Ready to Restart");
  EXPECT_EQ(question.message, "The installation was successful, do you want to restart the application now?");
  EXPECT_EQ(question.level, platform::DialogLevel::Info);
  EXPECT_FALSE(question.buttonLabels);
}

// The comparison is on dumped text, so key order counts. Quotes are escaped as JSON requires,
// while é stays as it is.
TEST(StatusEvent, ErrorPayloadHasStatusFirstAndTheTextVerbatim) {
  EXPECT_EQ(json::dump(errorStatusEvent("No updates available")),
            R"({"status":"ERROR","error":"No updates available"})");
  EXPECT_EQ(json::dump(errorStatusEvent("Host API error: \"bad\" é")),
            R"({"status":"ERROR","error":"Host API error: \"bad\" é"})");
}

// One run with scripted outside steps; the trace says what the run did, in order.
struct Script {
  const char* name;
  UpdateResult<UpdateOffer> checked;
  bool installAnswer;
  UpdateResult<InstallOutcome> installed;
  bool restartAnswer;
  std::vector<std::string> trace;
  UpdateResult<InstallRoute> route = InstallRoute{};
};

// Steps that write what the run did into `trace`; questions wait in `open` for an
// answer. All three must outlive the run.
std::shared_ptr<OfferRunSteps> tracingSteps(const Script& script, std::vector<std::string>& trace,
                                            std::vector<std::function<void(bool)>>& open) {
  auto steps = std::make_shared<OfferRunSteps>();
  steps->check = [s = &script] { return s->checked; };
  steps->ask = [t = &trace, o = &open](const platform::Question& question, std::function<void(bool)> answered) {
    t->push_back("ask " + question.title);
    o->push_back(std::move(answered));
  };
  steps->chooseRoute = [s = &script] { return s->route; };
  steps->downloadAndInstall = [s = &script, t = &trace](const UpdateOffer& accepted, const InstallRoute& route) {
    t->push_back("install " + accepted.version + (route.package.empty() ? "" : " with " + route.package));
    return s->installed;
  };
  steps->emitStatus = [t = &trace](const json::Value& status) { t->push_back("status " + json::dump(status)); };
  steps->restart = [t = &trace] { t->push_back("restart"); };
  steps->endForInstaller = [t = &trace] { t->push_back("end for the installer"); };
  return steps;
}

// The run, with each question answered as the script says once the run has returned.
std::vector<std::string> run(const Script& script) {
  std::vector<std::string> trace;
  std::vector<std::function<void(bool)>> open;
  runUpdateOffer("P", tracingSteps(script, trace, open));
  // An answer may add another question, so the size is read again on each pass and an index is
  // used, which stays valid when the vector grows. For "restart accepted" the list holds one
  // callback at first, and answering it adds the second.
  for (std::size_t answered = 0; answered < open.size(); ++answered) {
    // The last trace entry is the question now waiting, since the run records nothing more until
    // it is answered. A trace with no question never enters the loop, so back() is not called on
    // an empty vector.
    const bool restarting = trace.back() == "ask Ready to Restart";
    // Moved out first, because the call can append to `open` and relocate the element that would
    // be running.
    auto answer = std::move(open[answered]);
    answer(restarting ? script.restartAnswer : script.installAnswer);
  }
  return trace;
}

TEST(UpdateOfferRun, DecisionTable) {
  const std::string install = "ask A new version of P is available! ";
  const std::string restart = "ask Ready to Restart";
  const auto newer = offer("0.0.2", true);
  const UpdateResult<InstallOutcome> installed = InstallOutcome::Installed;
  const UpdateResult<InstallOutcome> badSignature = fail(minisignError("InvalidSignature"));
  const Script scripts[] = {
      {"204 from the server",
       fail(upToDate()),
       true,
       installed,
       true,
       {R"(status {"status":"ERROR","error":"No updates available"})"}},
      {"check error",
       fail(releaseNotFound()),
       true,
       installed,
       true,
       {R"(status {"status":"ERROR","error":"Could not fetch a valid release JSON from the remote"})"}},
      {"not newer", offer("0.0.1", false), true, installed, true, {}},
      {"install declined", newer, false, installed, true, {install}},
      {"install fails",
       newer,
       true,
       badSignature,
       true,
       {install, "install 0.0.2", R"(status {"status":"ERROR","error":"Verify signature error: InvalidSignature"})"}},
      {"install abandoned", newer, true, InstallOutcome::Abandoned, true, {install, "install 0.0.2"}},
      {"installer started",
       newer,
       true,
       InstallOutcome::InstallerStarted,
       true,
       {install, "install 0.0.2", "end for the installer"}},
      {"restart declined", newer, true, installed, false, {install, "install 0.0.2", restart}},
      {"restart accepted", newer, true, installed, true, {install, "install 0.0.2", restart, "restart"}},
      {"no installer in the archive",
       newer,
       true,
       InstallOutcome::NothingToInstall,
       true,
       {install, "install 0.0.2", restart, "restart"}},
      // Said before the question, and nothing is downloaded.
      {"no route to install it",
       newer,
       true,
       installed,
       true,
       {R"(status {"status":"ERROR","error":"Unable to prepare the updater: no way"})"},
       fail(builderError("no way"))},
      {"no route, but not newer either", offer("0.0.1", false), true, installed, true, {}, fail(builderError("x"))},
      // Like an installer that restarts the program: no restart question.
      {"the package tools installed it",
       newer,
       true,
       InstallOutcome::PackageInstalled,
       false,
       {install, "install 0.0.2 with kestav-admin", "restart"},
       InstallRoute{InstallRouteKind::Package, "/usr/bin/kestav-admin", "kestav-admin", {}}},
  };
  for (const auto& script : scripts) EXPECT_EQ(run(script), script.trace) << script.name;
}

// The run returns while its question is open: nothing waits for the user.
TEST(UpdateOfferRun, AnOpenQuestionHoldsNoThread) {
  const Script script{"open", offer("0.0.2", true), true, InstallOutcome::Installed, false, {}};
  std::vector<std::string> trace;
  std::vector<std::function<void(bool)>> open;
  runUpdateOffer("P", tracingSteps(script, trace, open));
  // Just the first question has been recorded, although installAnswer is true: the script's
  // answers are not applied here, since this test calls the callback itself.
  EXPECT_EQ(trace, std::vector<std::string>{"ask A new version of P is available! "});
  ASSERT_EQ(open.size(), 1u);
  open[0](true);
  // The one call carried the run through the install to its second question, which is left open.
  EXPECT_EQ(trace.back(), "ask Ready to Restart");
}

}  // namespace
}  // namespace kestav::update
