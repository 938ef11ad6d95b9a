// The module dispatcher and the modules: every refusal text, and the answers of the
// commands this product carries out.

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "bridge/dispatcher.hpp"
#include "bridge/document_guard.hpp"
#include "bridge/texts.hpp"
#include "bridge_fixture.hpp"

namespace kestav::test {
namespace {

using bridge::texts::moduleNotEnabled;
using bridge::texts::notAllowed;

// Builds a Window request, whose real command sits one level down: manage("title") gives
// {"cmd":"manage","data":{"cmd":{"type":"title"}}}. A null label is left out of the message, while
// an empty one is sent, which lets a test tell the two apart.
json::Value manage(std::string_view type, json::Value label = nullptr) {
  json::Value data = {{"cmd", {{"type", type}}}};
  if (!label.is_null()) data["label"] = label;
  return {{"cmd", "manage"}, {"data", data}};
}

class Modules : public BridgeFixture {
 protected:
  // Sends one request and returns its answer. The page is emptied each time, so tables of cases
  // can run in one fixture.
  std::string answerFor(std::string_view module, json::Value message) {
    send(moduleRequest(module, std::move(message)));
    return onlyAnswer();
  }
};

TEST_F(Modules, RefusalTexts) {
  struct Case {
    const char* module;
    json::Value message;
    std::string expected;
  };
  // Commands that are refused outright need no valid fields: openDialog is turned down without
  // any, while askDialog, which is carried out, has its fields checked. A command named like its
  // module gets the text for a module that is not enabled. Module names are case-sensitive, and an
  // unknown module is refused before its message is looked at, as the plain string sent to Http
  // shows. An unknown App command lists the known ones; an unknown Window command gets a
  // permission text.
  const Case cases[] = {
      {"App", {{"cmd", "show"}}, notAllowed("app > show")},
      {"App", {{"cmd", "hide"}}, notAllowed("app > hide")},
      {"App", {{"cmd", "App"}}, moduleNotEnabled("App")},
      {"App",
       {{"cmd", "quit"}},
       "unknown variant `quit`, expected one of `getAppVersion`, `getAppName`, `getHostVersion`, `show`, `hide`"},
      {"App", {{"nocmd", 1}}, "missing field `cmd`"},
      {"App", "getAppVersion", "invalid type: string \"getAppVersion\", expected a command object"},
      {"Window", {{"cmd", "createWebview"}, {"options", json::Value::object()}}, notAllowed("window > create")},
      {"Window", manage("setTitle"), notAllowed("window > setTitle")},
      {"Window", manage("setFocus"), notAllowed("window")},
      {"Window", manage("__toggleMaximize"), notAllowed("window > maximize and window > unmaximize")},
      {"Window", manage("toggleMaximize"), notAllowed("window > maximize and window > unmaximize")},
      {"Window", manage("startDragging"), notAllowed("window > startDragging")},
      {"Window", manage("close"), notAllowed("window > close")},
      {"Window", manage("__toggleDevtools"), notAllowed("devtools")},
      {"Window", manage("print"), notAllowed("window > print")},
      {"Window", manage("Window"), moduleNotEnabled("Window")},
      {"Window", {{"cmd", "Window"}}, moduleNotEnabled("Window")},
      {"Window", {{"cmd", "frobnicate"}}, notAllowed("window")},
      {"Window", {{"cmd", "manage"}}, "missing field `data`"},
      {"Window", {{"cmd", "manage"}, {"data", {{"label", "main"}}}}, "missing field `cmd`"},
      {"Window",
       {{"cmd", "manage"}, {"data", {{"cmd", {{"type", "title"}}}, {"label", 3}}}},
       "invalid type: integer `3`, expected a string"},
      {"Shell", {{"cmd", "execute"}, {"program", "sh"}}, notAllowed("shell > execute or shell > sidecar")},
      {"Shell", {{"cmd", "stdinWrite"}}, notAllowed("shell > execute or shell > sidecar")},
      {"Shell", {{"cmd", "killChild"}}, notAllowed("shell > execute or shell > sidecar")},
      {"Shell", {{"cmd", "open"}}, "missing field `path`"},
      {"Shell",
       {{"cmd", "spawn"}},
       "unknown variant `spawn`, expected one of `execute`, `stdinWrite`, `killChild`, `open`"},
      {"Dialog", {{"cmd", "openDialog"}}, notAllowed("dialog > open")},
      {"Dialog", {{"cmd", "saveDialog"}}, notAllowed("dialog > save")},
      {"Dialog", {{"cmd", "messageDialog"}, {"message", "m"}}, notAllowed("dialog > message")},
      {"Dialog", {{"cmd", "confirmDialog"}, {"message", "m"}}, notAllowed("dialog > confirm")},
      {"Dialog", {{"cmd", "askDialog"}}, "missing field `message`"},
      {"Dialog",
       {{"cmd", "askDialog"}, {"message", "m"}, {"buttonLabels", {"a"}}},
       "invalid length 1, expected an array of two strings"},
      {"Notification", {{"cmd", "notification"}, {"options", {{"title", "t"}}}}, notAllowed("notification > all")},
      {"Event",
       {{"cmd", "listen"}, {"event", "a b"}, {"handler", 1}},
       "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."},
      {"Event",
       {{"cmd", "emit"}, {"event", "ok"}, {"windowLabel", "it's"}},
       "Window label must include only alphanumeric characters, `-`, `/`, `:` and `_`."},
      {"Event", {{"cmd", "listen"}, {"event", "ok"}}, "missing field `handler`"},
      {"Event",
       {{"cmd", "unlisten"}, {"event", "ok"}, {"eventId", "1"}},
       "invalid type: string \"1\", expected a non-negative integer"},
      {"Event", {{"cmd", "once"}}, "unknown variant `once`, expected one of `listen`, `unlisten`, `emit`"},
      {"Fs", {{"cmd", "readTextFile"}, {"path", "a"}}, moduleNotEnabled("Fs")},
      {"fs", {{"cmd", "readTextFile"}}, moduleNotEnabled("fs")},
      {"Path", {{"cmd", "resolvePath"}}, moduleNotEnabled("Path")},
      {"Http", "anything", moduleNotEnabled("Http")},
      {"", {{"cmd", "x"}}, moduleNotEnabled("")},
  };
  for (const auto& c : cases) {
    // A refusal goes to the error callback, so an answer with the right text on the success
    // callback would fail here.
    EXPECT_EQ(answerFor(c.module, c.message), rejection(c.expected)) << c.module << " " << json::dump(c.message);
  }
}

TEST_F(Modules, AModuleRequestWithoutMessageIsRefusedWithTheReadersText) {
  // Written out by hand because moduleRequest puts in a message every time.
  send({{"cmd", "host"}, {"callback", kCallback}, {"error", kError}, {"__hostModule", "App"}});
  EXPECT_EQ(onlyAnswer(), rejection("missing field `message`"));
}

TEST(RefusalFor, DecidesByTheErrorsKind) {
  using bridge::refusalFor;
  using json::unknownVariantError;
  // For an unknown variant, the name is compared with the module first: if they are equal, the
  // module is not enabled. Otherwise Window answers with a permission, window > center for center
  // but plain window for setFocus, and App passes the error's own text on. That text says
  // "expected" for a single choice and "expected one of" for several. Errors of another kind keep
  // their text.
  const struct {
    Error error;
    std::string_view module;
    std::string refusal;
  } cases[] = {
      {unknownVariantError("Os", {"App"}), "Os", moduleNotEnabled("Os")},
      {unknownVariantError("setFocus", {"a", "b"}), "Window", notAllowed("window")},
      {unknownVariantError("center", {"a"}), "Window", notAllowed("window > center")},
      {unknownVariantError("x", {"a"}), "App", "unknown variant `x`, expected `a`"},
      // A name holding a backtick counts up to it, as the page reads the text.
      {unknownVariantError("Os`x", {"App"}), "Os", moduleNotEnabled("Os")},
      // Only the kind decides: the same words in another error are just its text.
      {Error{"unknown variant `Os`, expected one of `App`"}, "Os", "unknown variant `Os`, expected one of `App`"},
      {Error{"missing field `cmd`"}, "Window", "missing field `cmd`"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusalFor(c.error, c.module), c.refusal) << c.error.text;
}

TEST_F(Modules, AppAndNotificationAnswers) {
  EXPECT_EQ(answerFor("App", {{"cmd", "getAppVersion"}}), resolution("0.0.1"));
  EXPECT_EQ(answerFor("App", {{"cmd", "getAppName"}}), resolution("KESTAV管理端"));
  EXPECT_EQ(answerFor("App", {{"cmd", "getHostVersion"}}), resolution("1.3.0"));
  // The request answers with a word and the query with a boolean, so the two refusals differ in
  // type.
  EXPECT_EQ(answerFor("Notification", {{"cmd", "requestNotificationPermission"}}), resolution("denied"));
  EXPECT_EQ(answerFor("Notification", {{"cmd", "isNotificationPermissionGranted"}}), resolution(false));
}

TEST_F(Modules, WindowQueriesAnswerFromTheWindowLayer) {
  // The answers are compared as script text, so the order of fields and the way numbers are
  // written count too. Sizes are in physical pixels: 2160 by 1350 at scale 1.5 is 1440 by 900 in
  // logical ones. Positions may be negative, as for the 1280-wide second monitor at x -1280,
  // directly left of the first. Missing values, such as a monitor's name, are null.
  const std::pair<const char*, json::Value> cases[] = {
      {"scaleFactor", 1.5},
      {"innerPosition", {{"x", 10}, {"y", 20}}},
      {"outerPosition", {{"x", 0}, {"y", -5}}},
      {"innerSize", {{"width", 2160}, {"height", 1350}}},
      {"outerSize", {{"width", 2180}, {"height", 1400}}},
      {"isFullscreen", false},
      {"isMinimized", false},
      {"isMaximized", true},
      {"isDecorated", true},
      {"isResizable", true},
      {"isVisible", true},
      {"title", "KESTAV管理端"},
      {"currentMonitor",
       {{"name", "HDMI-1"},
        {"size", {{"width", 3840}, {"height", 2160}}},
        {"position", {{"x", 0}, {"y", 0}}},
        {"scaleFactor", 1.5}}},
      {"primaryMonitor", nullptr},
      {"availableMonitors",
       {{{"name", "HDMI-1"},
         {"size", {{"width", 3840}, {"height", 2160}}},
         {"position", {{"x", 0}, {"y", 0}}},
         {"scaleFactor", 1.5}},
        {{"name", nullptr},
         {"size", {{"width", 1280}, {"height", 1024}}},
         {"position", {{"x", -1280}, {"y", 0}}},
         {"scaleFactor", 1.0}}}},
      {"theme", "dark"},
  };
  for (const auto& [type, expected] : cases) {
    EXPECT_EQ(answerFor("Window", manage(type)), resolution(expected)) << type;
  }
  // The answer text keeps field order and integer kinds.
  EXPECT_NE(answerFor("Window", manage("outerPosition")).find(R"({"x":0,"y":-5})"), std::string::npos);
}

TEST_F(Modules, WindowQueriesPickTheWindowByLabel) {
  auto& other = host.addWindow("other");
  // A size of its own, so the answer shows which window was asked.
  other.inner = platform::PhysicalSize{1, 2};
  EXPECT_EQ(answerFor("Window", manage("innerSize", "main")), resolution({{"width", 2160}, {"height", 1350}}));
  // An empty label means the requesting window, just like a missing one. An unknown label is an
  // error and does not fall back to it.
  EXPECT_EQ(answerFor("Window", manage("innerSize", "")), resolution({{"width", 2160}, {"height", 1350}}));
  EXPECT_EQ(answerFor("Window", manage("innerSize", "other")), resolution({{"width", 1}, {"height", 2}}));
  EXPECT_EQ(answerFor("Window", manage("innerSize", "gone")),
            rejection("webview not found: invalid label or it was closed"));
  EXPECT_TRUE(other.evaluations.empty());  // the answer goes to the requesting page
}

TEST_F(Modules, AFailingWindowQueryIsARuntimeError) {
  // A query that fails without throwing is rejected with the same prefix as one that throws.
  page.windowTitle = fail("the window has no title bar");
  EXPECT_EQ(answerFor("Window", manage("title")), rejection("runtime error: the window has no title bar"));
}

// Out of memory inside a command, on the worker or on the UI thread: that request is
// rejected, and the next one is served.
TEST_F(Modules, ACommandThatThrowsIsRejectedWithTheRuntimeErrorText) {
  // The URL passes the open pattern, so the command gets as far as the system call that throws.
  host.fakePlatform.openThrows = true;
  EXPECT_EQ(answerFor("Shell", {{"cmd", "open"}, {"path", "https://example.invalid/x"}}),
            rejection("runtime error: std::bad_alloc"));
  page.innerSizeThrows = true;
  EXPECT_EQ(answerFor("Window", manage("innerSize")), rejection("runtime error: window query failed"));
  // Both switches are still on; this request succeeds because it uses neither the opener nor the
  // window size.
  EXPECT_EQ(answerFor("App", {{"cmd", "getAppVersion"}}), resolution("0.0.1"));
}

TEST_F(Modules, AskDialogAsksOnBehalfOfTheRequestingWindow) {
  struct Case {
    json::Value message;
    std::string title;
    std::optional<platform::DialogLevel> level;
    std::optional<std::pair<std::string, std::string>> labels;
  };
  // A missing or null title becomes the product name. The type is read without regard to case, so
  // WARNING is Warning; an unknown one such as question becomes Info, while a missing one stays
  // nullopt. Button labels come as a pair or not at all.
  const Case cases[] = {
      {{{"cmd", "askDialog"}, {"message", "Proceed?"}}, "KESTAV管理端", std::nullopt, std::nullopt},
      {{{"cmd", "askDialog"}, {"message", "m"}, {"title", "T"}, {"type", "WARNING"}, {"buttonLabels", {"Go", "Stay"}}},
       "T",
       platform::DialogLevel::Warning,
       std::pair<std::string, std::string>{"Go", "Stay"}},
      {{{"cmd", "askDialog"}, {"message", "m"}, {"type", "Error"}},
       "KESTAV管理端",
       platform::DialogLevel::Error,
       std::nullopt},
      {{{"cmd", "askDialog"}, {"message", "m"}, {"type", "question"}, {"title", nullptr}},
       "KESTAV管理端",
       platform::DialogLevel::Info,
       std::nullopt},
  };
  for (const auto& c : cases) {
    host.questions.clear();
    // True just for the case with labels, so both a yes and a no travel back to the page.
    host.answer = c.labels.has_value();
    EXPECT_EQ(answerFor("Dialog", c.message), resolution(host.answer)) << json::dump(c.message);
    ASSERT_EQ(host.questions.size(), 1u);
    const auto& asked = host.questions[0];
    // The question carries the window and the document it was asked for, which ties it to the page
    // that sent the request.
    EXPECT_EQ(asked.ownerLabel, "main");
    EXPECT_EQ(asked.documentToken, kToken);
    EXPECT_EQ(asked.question.title, c.title);
    EXPECT_EQ(asked.question.message, c.message["message"].get<std::string>());
    EXPECT_EQ(asked.question.level, c.level);
    EXPECT_EQ(asked.question.buttonLabels, c.labels);
  }
}

// Module requests run on a worker; the answer reaches the page through the UI thread.
class QueuedModules : public BridgeFixture {
 protected:
  // In this mode tasks wait until the test calls runAll, so it can look at the state between
  // sending and answering.
  QueuedModules() : BridgeFixture(FakeAppServices::Mode::Queued) {}
};

TEST_F(QueuedModules, RunInTheBackgroundAndAnswerThroughTheUiThread) {
  send(moduleRequest("App", {{"cmd", "getAppVersion"}}));
  send(moduleRequest("Window", manage("setTitle")));
  EXPECT_EQ(host.background.size(), 2u);
  EXPECT_TRUE(page.evaluations.empty());
  host.runAll();
  // Answers in a row for one window reach it as one evaluation, each guarded to its document.
  ASSERT_EQ(page.evaluations.size(), 1u);
  EXPECT_EQ(
      page.evaluations[0].script,
      bridge::joinScripts({bridge::documentGuard(std::string(kToken), resolution("0.0.1")),
                           bridge::documentGuard(std::string(kToken), rejection(notAllowed("window > setTitle")))}));
}

TEST_F(QueuedModules, TheProductCommandAnswersAtOnce) {
  // greet is not a module request: it is answered within send, with no task queued and no runAll
  // needed.
  send(command("greet", {{"name", "x"}}));
  EXPECT_TRUE(host.background.empty());
  EXPECT_EQ(onlyAnswer(), resolution("Hello, x! You've been greeted from C++!"));
}

// An open question holds no worker: its task is done, later requests are answered,
// and the question's own answer comes when the user gives it.
TEST_F(QueuedModules, AnOpenQuestionHoldsNoWorker) {
  // The fake now keeps each question's callback in openQuestions instead of calling it.
  host.answerAtOnce = false;
  send(moduleRequest("Dialog", {{"cmd", "askDialog"}, {"message", "Proceed?"}}));
  host.runAll();
  EXPECT_TRUE(page.evaluations.empty());
  ASSERT_EQ(host.openQuestions.size(), 1u);
  send(moduleRequest("App", {{"cmd", "getAppVersion"}}));
  host.runAll();
  EXPECT_EQ(onlyAnswer(), resolution("0.0.1"));
  // No runAll follows: calling the callback is enough to bring the answer to the page. The page
  // was emptied by the check before, so this must be the one new script.
  host.openQuestions[0](true);
  EXPECT_EQ(onlyAnswer(), resolution(true));
}

TEST_F(QueuedModules, AnAnswerForAClosedWindowIsDropped) {
  send(moduleRequest("App", {{"cmd", "getAppVersion"}}));
  auto closed = host.findWindow("main");  // keeps `page` alive for the check
  // The window goes away after the request was queued but before its task runs, so the answer
  // finds no window with that label. It must be dropped without an error and without reaching the
  // old page.
  host.removeWindow("main");
  host.runAll();
  EXPECT_TRUE(page.evaluations.empty());
}

// An engine whose channel replies: each answer goes back through its message's reply, on
// the UI thread whichever thread answered, and nothing is evaluated for it.
class Replies : public BridgeFixture {
 protected:
  Replies() : BridgeFixture(FakeAppServices::Mode::Queued) {}
  static std::string reply(std::uint64_t id, const json::Value& value) {
    return std::to_string(id) + " " + json::dump(value);
  }
};

TEST_F(Replies, EveryAnswerGoesBackThroughItsMessagesReply) {
  sendWithReply(command("greet", {{"name", "x"}}));  // answered at once
  sendWithReply(moduleRequest("App", {{"cmd", "getAppVersion"}}));
  sendWithReply(moduleRequest("Window", manage("setTitle")));
  sendWithReply(moduleRequest("App", {{"cmd", "getAppVersion"}}), "https://elsewhere.invalid/");
  host.runAll();
  EXPECT_EQ(host.replies.sent,
            (std::vector<std::string>{reply(kCallback, "Hello, x! You've been greeted from C++!"),
                                      reply(kError, bridge::texts::scopeRefusal("main", "https://elsewhere.invalid/")),
                                      reply(kCallback, "0.0.1"), reply(kError, notAllowed("window > setTitle"))}));
  EXPECT_TRUE(page.evaluations.empty());
  EXPECT_EQ(host.replies.sentOffUiThread, 0);
  EXPECT_EQ(host.replies.released, 4);
  EXPECT_EQ(host.replies.releasedOffUiThread, 0);
}

TEST_F(Replies, MessagesWithoutAnAnswerLetTheirReplyGoUnsent) {
  sendWithReply(command("__initialized", {{"url", std::string(kConsoleUrl)}}));
  sendTextWithReply("not json");  // its console error is a script for its document, as ever
  host.runAll();
  EXPECT_TRUE(host.replies.sent.empty());
  EXPECT_EQ(host.replies.released, 2);
  ASSERT_EQ(page.evaluations.size(), 1u);
  EXPECT_EQ(page.evaluations[0].documentToken, std::string(kToken));
  EXPECT_NE(page.evaluations[0].script.find("console.error"), std::string::npos);
}

// The listener is in the page's table before the page has its id.
TEST_F(Replies, AListenScriptIsEvaluatedBeforeTheAnswerGoesBack) {
  sendWithReply(moduleRequest("Event", {{"cmd", "listen"}, {"event", "x"}, {"handler", 7}}));
  host.runAll();
  ASSERT_EQ(page.evaluations.size(), 1u);
  ASSERT_EQ(host.replies.sent.size(), 1u);
  EXPECT_EQ(host.replies.scriptsBefore[0], 1u);
  EXPECT_TRUE(host.replies.sent[0].starts_with(std::to_string(kCallback) + " "));
}

// A reply belongs to the UI thread to the end: one let go unanswered by a worker is
// let go there.
TEST_F(Replies, AnUnansweredReplyIsLetGoOnTheUiThread) {
  std::optional<bridge::Responder> unanswered;
  unanswered.emplace(host, "main", std::string(kToken), kCallback, kError, host.newReply());
  std::thread([&] { unanswered.reset(); }).join();  // the last copy goes on a worker
  EXPECT_EQ(host.replies.released, 0);
  host.runAll();
  EXPECT_EQ(host.replies.released, 1);
  EXPECT_EQ(host.replies.releasedOffUiThread, 0);
  EXPECT_TRUE(host.replies.sent.empty());
}

}  // namespace
}  // namespace kestav::test
