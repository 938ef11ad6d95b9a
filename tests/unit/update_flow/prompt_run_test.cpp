/*
 * Tests the prompt texts and the update run in which asking a question blocks until it has its
 * answer. PromptSteps supplies the outside effects, and the tests fill it with lambdas that return
 * scripted results and append to a trace. runCheckAndPrompt then goes from the check through the
 * questions and the install in a single call, so the trace is complete when it returns. The table
 * compares whole traces, which catches steps that are missing, extra or out of order.
 */
#include "update/prompt_run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestav::update {
namespace {

// The installed version is fixed at 0.0.1, which the expected messages below repeat. Fields the
// scripted steps do not read keep their defaults.
UpdateOffer offer(std::string version, bool newer, std::optional<std::string> notes = std::nullopt) {
  UpdateOffer result;
  result.shouldUpdate = newer;
  result.version = std::move(version);
  result.currentVersion = *SemVer::parse("0.0.1");
  result.body = std::move(notes);
  return result;
}

// The expected title ends in a space, and the line break within the notes is kept.
TEST(PromptTexts, InstallQuestionNamesBothVersionsAndTheNotes) {
  const auto question = installQuestion("KESTAV管理端", offer("0.0.2", true, "Faster start.\nFewer bugs."));
  EXPECT_EQ(question.title, "A new version of KESTAV管理端 is available! ");
  EXPECT_EQ(question.message,
            "KESTAV管理端 0.0.2 is now available -- you have 0.0.1.\n\nWould you like to install it now?"
            "\n\nRelease Notes:\nFaster start.\nFewer bugs.");
  EXPECT_EQ(question.level, platform::DialogLevel::Info);
  EXPECT_FALSE(question.buttonLabels);  // the system's Yes and No
}

// Missing notes leave the heading in place with nothing after its newline.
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

// Compares serialized text, so a change in key order fails as well. The inner quotes come out
// escaped and é does not.
TEST(StatusEvent, ErrorPayloadHasStatusFirstAndTheTextVerbatim) {
  EXPECT_EQ(json::dump(errorStatusEvent("No updates available")),
            R"({"status":"ERROR","error":"No updates available"})");
  EXPECT_EQ(json::dump(errorStatusEvent("Host API error: \"bad\" é")),
            R"({"status":"ERROR","error":"Host API error: \"bad\" é"})");
}

// One run with scripted outside steps; the trace says what the run did, in order.
struct Script {
  const char* name;
  // An error here ends the run with a status event before any question.
  UpdateResult<UpdateOffer> checked;
  bool installAnswer;
  // Read when the install question was accepted; other rows need a value but never use it.
  UpdateResult<InstallOutcome> installed;
  bool restartAnswer;
  // Expected steps in order. The run writes to its own trace, so the script stays constant.
  std::vector<std::string> trace;
};

std::vector<std::string> run(const Script& script) {
  std::vector<std::string> trace;
  PromptSteps steps;
  // Capturing by reference is enough, since the steps are called while runCheckAndPrompt is on the
  // stack and the locals are alive.
  steps.check = [&] { return script.checked; };
  steps.ask = [&](const platform::Question& question) {
    trace.push_back("ask " + question.title);
    // The title is what tells the two questions apart, so a changed restart title would pick the
    // install answer instead.
    return question.title == "Ready to Restart" ? script.restartAnswer : script.installAnswer;
  };
  steps.downloadAndInstall = [&](const UpdateOffer& accepted) {
    trace.push_back("install " + accepted.version);
    return script.installed;
  };
  steps.emitStatus = [&](const json::Value& status) { trace.push_back("status " + json::dump(status)); };
  steps.restart = [&] { trace.push_back("restart"); };
  runCheckAndPrompt("P", steps);
  return trace;
}

TEST(CheckAndPrompt, DecisionTable) {
  const std::string install = "ask A new version of P is available! ";
  const std::string restart = "ask Ready to Restart";
  const auto newer = offer("0.0.2", true);
  const UpdateResult<InstallOutcome> installed = InstallOutcome::Installed;
  const UpdateResult<InstallOutcome> badSignature = fail(minisignError("InvalidSignature"));
  // For "install fails" the trace holds the question, the attempt and the error status, with no
  // restart question. Abandoned stops after the attempt without a status, whereas NothingToInstall
  // still goes on to the restart question.
  const Script scripts[] = {
      {"204 from the server", fail(upToDate()), true, installed, true,
       {R"(status {"status":"ERROR","error":"No updates available"})"}},
      {"check error", fail(releaseNotFound()), true, installed, true,
       {R"(status {"status":"ERROR","error":"Could not fetch a valid release JSON from the remote"})"}},
      {"not newer", offer("0.0.1", false), true, installed, true, {}},
      {"install declined", newer, false, installed, true, {install}},
      {"install fails", newer, true, badSignature, true,
       {install, "install 0.0.2", R"(status {"status":"ERROR","error":"Verify signature error: InvalidSignature"})"}},
      {"install abandoned", newer, true, InstallOutcome::Abandoned, true, {install, "install 0.0.2"}},
      {"restart declined", newer, true, installed, false, {install, "install 0.0.2", restart}},
      {"restart accepted", newer, true, installed, true, {install, "install 0.0.2", restart, "restart"}},
      {"no installer in the archive", newer, true, InstallOutcome::NothingToInstall, true,
       {install, "install 0.0.2", restart, "restart"}},
  };
  for (const auto& script : scripts) EXPECT_EQ(run(script), script.trace) << script.name;
}

}  // namespace
}  // namespace kestav::update
