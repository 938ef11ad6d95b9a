// GoogleTest tests of the Win32 backend against the real Win32 API (run under Wine by
// tests/win/test_conformance.py): window geometry, icon and title-bar theme, DPI
// awareness, posted tasks, task dialogs, the apartment of link opening, processes and
// command lines, file moves, file drops, and the resources of the built shell.
//
//   win-conformance.exe [GoogleTest options] <path of the built shell exe>
// WebView2Loader.dll beside it must be the test stand-in. KESTAV_EXPECTED_SCALE names
// the scale the runner gave the system. The program is also the child its process
// tests start (--echo, --echo-units, --uncaptured, --inherited).
#include <windows.h>
#include <commctrl.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/attributes_from_settings.hpp"
#include "app/policy_from_settings.hpp"
#include "backends/common/geometry.hpp"
#include "backends/common/icon.hpp"
#include "backends/win32/dpi.hpp"
#include "backends/win32/file_drop.hpp"
#include "backends/win32/processes.hpp"
#include "backends/win32/text.hpp"
#include "backends/win32/win32_platform.hpp"
#include "backends/win32/window.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"
#include "support/thread_check.hpp"
#include "support/windows_command.hpp"
#include "window_attribute_cases.hpp"
#include "window_attribute_parity.hpp"

namespace kestav::conformance {
namespace {

using platform::win32::utf8;
using platform::win32::wide;

// Runs the thread's messages until `done` or until `seconds` have passed.
bool pumpUntil(const std::function<bool()>& done, double seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  MSG message;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

// ---- DPI awareness -------------------------------------------------------------------

void dpiAwareness() {
  using Calls = std::vector<std::string>;
  const auto run = [](bool context, bool contextV2Works, bool shcore, bool aware) {
    Calls calls;
    platform::win32::DpiAwarenessFunctions functions;
    if (context) {
      functions.setProcessDpiAwarenessContext = [&calls, contextV2Works](DPI_AWARENESS_CONTEXT value) -> BOOL {
        const bool v2 = value == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2;
        calls.push_back(v2                                                 ? "context v2"
                        : value == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE ? "context v1"
                                                                           : "context ?");
        return !v2 || contextV2Works;
      };
    }
    if (shcore) {
      functions.setProcessDpiAwareness = [&calls](int value) -> HRESULT {
        calls.push_back("shcore " + std::to_string(value));
        return S_OK;
      };
    }
    if (aware) {
      functions.setProcessDpiAware = [&calls]() -> BOOL {
        calls.push_back("aware");
        return TRUE;
      };
    }
    platform::win32::declareDpiAware(functions);
    return calls;
  };
  EXPECT_TRUE(run(true, true, true, true) == Calls{"context v2"}) << "DPI: version 2 context when it is accepted";
  EXPECT_EQ(run(true, false, true, true), (Calls{"context v2", "context v1"}))
      << "DPI: version 1 after version 2 failed";
  EXPECT_TRUE(run(false, false, true, true) == Calls{"shcore 2"})
      << "DPI: shcore per-monitor awareness without contexts";
  EXPECT_TRUE(run(false, false, false, true) == Calls{"aware"}) << "DPI: plain awareness as the last resort";
  EXPECT_TRUE(run(false, false, false, false).empty()) << "DPI: nothing when nothing exists";

  // The real process, after makePlatform(): per-monitor aware (Wine refuses version 2).
  using GetContext = DPI_AWARENESS_CONTEXT WINAPI();
  using Awareness = DPI_AWARENESS WINAPI(DPI_AWARENESS_CONTEXT);
  HMODULE user = GetModuleHandleW(L"user32.dll");
  auto* getContext =
      reinterpret_cast<GetContext*>(reinterpret_cast<void*>(GetProcAddress(user, "GetThreadDpiAwarenessContext")));
  auto* awareness = reinterpret_cast<Awareness*>(
      reinterpret_cast<void*>(GetProcAddress(user, "GetAwarenessFromDpiAwarenessContext")));
  if (getContext && awareness) {
    EXPECT_TRUE(awareness(getContext()) == DPI_AWARENESS_PER_MONITOR_AWARE) << "DPI: the process is per-monitor aware";
  }
}

// ---- a window -------------------------------------------------------------------------

struct Recorder final : platform::WindowHandler {
  std::vector<std::string> messages;
  std::vector<platform::PhysicalSize> sizes;
  int closeRequests = 0;
  platform::CloseDecision closeDecision = platform::CloseDecision::Hold;
  bool destroyedReported = false;
  std::vector<platform::FileDrop> drops;
  std::vector<Theme> themes;

  void messageReceived(std::string_view url, std::string_view, std::string_view body,
                       std::unique_ptr<platform::MessageReply>) override {
    messages.push_back(std::string(url) + " " + std::string(body));
  }
  bool downloadAllowed(const platform::DownloadSource&) override { return false; }
  bool signInAllowed(const platform::SignInChallenge&) override { return false; }
  bool topLevelNavigationAllowed(const platform::TopLevelNavigation&) override { return true; }
  bool navigationStarting(std::string_view) override { return true; }
  platform::CloseDecision closeRequested() override {
    ++closeRequests;
    return closeDecision;
  }
  void destroyed() override { destroyedReported = true; }
  void resized(platform::PhysicalSize size) override { sizes.push_back(size); }
  void moved(platform::PhysicalPosition) override {}
  void focusChanged(bool) override {}
  void scaleChanged(double, platform::PhysicalSize) override {}
  void themeChanged(Theme theme) override { themes.push_back(theme); }
  void fileDrop(const platform::FileDrop& drop) override { drops.push_back(drop); }
  void engineFailed(std::string_view description) override {
    ADD_FAILURE() << "the web view starts"
                  << ": " << description;
  }
  std::optional<std::chrono::milliseconds> loadFailed(std::string_view, platform::LoadFailure) override {
    return std::nullopt;
  }
  void documentLoaded() override {}
  void pageProcessEnded(std::string_view) override {}
};

std::vector<std::uint8_t> iconColour(HICON icon, unsigned size, HBITMAP ICONINFO::*which, WORD bits) {
  ICONINFO info{};
  std::vector<std::uint8_t> pixels;
  if (!GetIconInfo(icon, &info)) return pixels;
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof header.bmiHeader;
  header.bmiHeader.biWidth = static_cast<LONG>(size);
  header.bmiHeader.biHeight = -static_cast<LONG>(size);
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = bits;
  header.bmiHeader.biCompression = BI_RGB;
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } withPalette{header.bmiHeader, {}};
  const std::size_t row = bits == 32 ? size * 4 : (size + 31) / 32 * 4;
  pixels.resize(row * size);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, info.*which, 0, size, pixels.data(), reinterpret_cast<BITMAPINFO*>(&withPalette), DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return pixels;
}

// Frame recalculations a window is asked for (what a frame refresh sends it), counted
// by a window procedure put before its own.
struct FrameWatch {
  static inline WNDPROC original = nullptr;
  static inline int recalculations = 0;
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCALCSIZE && wparam) ++recalculations;
    return CallWindowProcW(original, window, message, wparam, lparam);
  }
  explicit FrameWatch(HWND window) : window_(window) {
    original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FrameWatch::procedure)));
  }
  ~FrameWatch() { SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original)); }
  FrameWatch(const FrameWatch&) = delete;
  FrameWatch& operator=(const FrameWatch&) = delete;

 private:
  HWND window_;
};

// A switch of the system's app mode while the window is open: reported, and the frame
// drawn anew at once (the title bar would keep its old colour until the window is next
// activated).
void themeSwitch(platform::Window& window, HWND hwnd, const Recorder& handler) {
  const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  const FrameWatch watch(hwnd);
  for (const Theme theme : {Theme::Dark, Theme::Light}) {
    const DWORD light = theme == Theme::Light;
    RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &light, sizeof light);
    FrameWatch::recalculations = 0;
    SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    pumpUntil([] { return false; }, 0.1);
    const std::string name = theme == Theme::Dark ? "dark" : "light";
    EXPECT_TRUE(!handler.themes.empty() && handler.themes.back() == theme && window.theme().value() == theme)
        << "a switch to " + name + " app mode is reported";
    EXPECT_TRUE(FrameWatch::recalculations > 0) << "a switch to " + name + " app mode draws the frame anew";
  }
  // The same mode again changes nothing, so the frame is left alone.
  FrameWatch::recalculations = 0;
  SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  EXPECT_TRUE(handler.themes.size() == 2 && FrameWatch::recalculations == 0) << "an unchanged app mode changes nothing";
  RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
}

void windowAndWebView(platform::Platform& desktop, const Settings& settings) {
  Recorder handler;
  platform::WindowOptions options;
  options.attributes = app::windowAttributes(settings.mainWindow);
  options.policy = app::webViewPolicy(settings.mainWindow);
  options.pageUrl = settings.consolePageUrl().text();
  options.language = "en-US";
  options.documentScript = "/* document script */";
  auto created = desktop.createWindow(options, handler);
  EXPECT_TRUE(created.ok()) << "a window with its web view is created"
                            << ": " << (created ? "" : created.error().text);
  if (!created) return;
  auto& window = static_cast<platform::win32::Win32WebWindow&>(**created);
  HWND hwnd = window.handle();
  // Before the web view exists: kept, and run once the first document is on its way.
  window.evaluate("/* evaluated early */");
  std::string log;
  const auto readLog = [&log] {
    if (const char* path = std::getenv("KESTAV_STANDIN_LOG")) {
      std::ifstream file(path);
      log.assign(std::istreambuf_iterator<char>(file), {});
    }
    return log.find("/* evaluated early */") != std::string::npos;
  };
  pumpUntil([] { return false; }, 0.5);  // the asynchronous centring move, among others
  pumpUntil(readLog, 5);
  // The web view starts on a blank document: the script must wait for the console's.
  const auto executed = log.find("/* evaluated early */");
  const auto lineEnd = log.find('\n', executed);
  const std::string inDocument = "\"document\":\"" + options.pageUrl + "\"";
  EXPECT_TRUE(executed != std::string::npos &&
              log.substr(executed, lineEnd - executed).find(inDocument) != std::string::npos)
      << "a script evaluated before the web view exists runs in the console's document"
      << ": " << (executed == std::string::npos ? "never run" : log.substr(executed, lineEnd - executed));

  // A minimised window's web view is invisible, a restored one visible again.
  const auto visibility = [&log] {
    std::vector<std::string> values;
    for (auto at = log.find("\"event\":\"visible\""); at != std::string::npos;
         at = log.find("\"event\":\"visible\"", at + 1)) {
      values.push_back(log.compare(log.find("\"value\":", at) + 8, 4, "true") == 0 ? "shown" : "hidden");
    }
    return values;
  };
  ShowWindow(hwnd, SW_MINIMIZE);
  pumpUntil([] { return false; }, 0.3);
  ShowWindow(hwnd, SW_RESTORE);
  pumpUntil([] { return false; }, 0.3);
  readLog();
  EXPECT_EQ(visibility(), (std::vector<std::string>{"shown", "hidden", "shown"}))
      << "the web view is hidden while the window is minimised"
      << ": " << ([&] {
           std::string seen;
           for (const auto& value : visibility()) seen += value + " ";
           return seen;
         }());

  wchar_t className[64] = {};
  GetClassNameW(hwnd, className, 64);
  EXPECT_TRUE(std::wstring(className) == L"Window Class") << "the window class is \"Window Class\"";
  EXPECT_TRUE(window.title().value() == "KESTAV管理端") << "the title is the product name";
  EXPECT_TRUE(IsWindowVisible(hwnd) && window.isDecorated().value() && window.isResizable().value())
      << "visible, decorated and resizable";
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  EXPECT_TRUE((style & WS_MINIMIZEBOX) && (style & WS_MAXIMIZEBOX)) << "minimise and maximise buttons";

  // 1440 x 900 logical pixels at the monitor's scale, centred on the whole monitor. The
  // runner sets the system's scale and says which it set.
  const double scale = platform::win32::scaleOf(platform::win32::dpiOfWindow(hwnd));
  if (const char* set = std::getenv("KESTAV_EXPECTED_SCALE")) {
    EXPECT_EQ(scale, std::strtod(set, nullptr)) << "the window has the system's scale";
  }
  const auto expected = backends::toPhysical(1440, 900, scale);
  const auto client = window.innerSize().value();
  EXPECT_TRUE(client == expected) << "the client area is 1440 x 900 logical pixels"
                                  << ": " << (std::to_string(client.width) + " x " + std::to_string(client.height));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& m = monitor.rcMonitor;
  const auto outer = window.outerPosition().value();
  EXPECT_EQ(outer.x, m.left + (m.right - m.left - static_cast<LONG>(client.width)) / 2) << "centred: outer x";
  EXPECT_EQ(outer.y, m.top + (m.bottom - m.top - static_cast<LONG>(client.height)) / 2) << "centred: outer y";
  const auto inner = window.innerPosition().value();
  EXPECT_TRUE(inner.x >= outer.x && inner.y >= outer.y) << "the client area sits right of and below the centre";

  // The small icon from the RGBA pixels; no large icon of the window's own.
  auto* small = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0));
  EXPECT_TRUE(small != nullptr) << "the window has a small icon";
  EXPECT_TRUE(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0) == 0) << "the window has no large icon of its own";
  if (small) {
    const auto bits = backends::toWindowsIconBits(backends::defaultWindowIcon(), 32, 32);
    EXPECT_TRUE(iconColour(small, 32, &ICONINFO::hbmColor, 32) == bits.bgra)
        << "icon colours: red and blue swapped, alpha kept";
    EXPECT_TRUE(iconColour(small, 32, &ICONINFO::hbmMask, 1) == bits.mask)
        << "icon mask: transparent where alpha < 255";
  }

  // The web view arrives in callbacks; the document script was handed over first.
  EXPECT_TRUE(pumpUntil([&] { return handler.messages.empty() && !handler.destroyedReported; }, 1))
      << "no early reports";

  themeSwitch(window, hwnd, handler);

  // Resizing reports the new client size.
  SetWindowPos(hwnd, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(
      pumpUntil([&] { return !handler.sizes.empty() && handler.sizes.back() == window.innerSize().value(); }, 2))
      << "a resize reports the client size";

  // The user's close request goes to the handler: held, then carried out.
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  pumpUntil([&] { return handler.closeRequests == 1; }, 2);
  EXPECT_TRUE(handler.closeRequests == 1 && IsWindow(hwnd)) << "a held close request keeps the window";
  handler.closeDecision = platform::CloseDecision::Close;
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(pumpUntil([&] { return handler.destroyedReported; }, 2) && !IsWindow(hwnd))
      << "a close request carried out destroys the window and reports it";
}

// ---- task dialogs -------------------------------------------------------------------------

struct DialogPlan {
  std::wstring title;
  std::function<void(HWND)> act;
};
std::vector<DialogPlan> dialogPlans;

void CALLBACK answerDialogs(HWND, UINT, UINT_PTR, DWORD) {
  for (auto it = dialogPlans.begin(); it != dialogPlans.end(); ++it) {
    // Each dialog runs on a thread of its own: it is ready once shown, with its buttons.
    if (HWND dialog = FindWindowW(nullptr, it->title.c_str()); dialog && IsWindowVisible(dialog)) {
      auto act = std::move(it->act);
      dialogPlans.erase(it);
      act(dialog);
      return;
    }
  }
}

void dialogs(platform::Platform& desktop) {
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, answerDialogs);
  std::vector<std::string> answers;
  const auto ask = [&](std::string title, std::optional<std::pair<std::string, std::string>> labels = std::nullopt) {
    // Questions are shown from a posted task, as the core does.
    desktop.post([&desktop, &answers, title, labels] {
      platform::Question question{title, "Do it?", platform::DialogLevel::Info, labels};
      desktop.showQuestion(question, nullptr,
                           [&answers, title](bool yes) { answers.push_back(title + (yes ? ":yes" : ":no")); });
    });
  };

  dialogPlans.push_back({L"click yes", [](HWND d) { PostMessageW(d, TDM_CLICK_BUTTON, IDYES, 0); }});
  ask("click yes");
  EXPECT_TRUE(pumpUntil([&] { return answers.size() == 1; }) && answers.back() == "click yes:yes")
      << "a click on Yes answers yes";

  // Cancellation is allowed and answers no. Wine's task dialog honours it for the close
  // box only (it ignores Esc without a Cancel button); on Windows Esc takes the same path.
  dialogPlans.push_back({L"close box", [](HWND d) { PostMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0); }});
  ask("close box");
  EXPECT_TRUE(pumpUntil([&] { return answers.size() == 2; }) && answers.back() == "close box:no")
      << "cancelling (the close box) answers no";

  std::wstring labelsSeen;
  dialogPlans.push_back({L"labels", [&labelsSeen](HWND d) {
                           EnumChildWindows(
                               d,
                               [](HWND child, LPARAM seen) -> BOOL {
                                 wchar_t text[64] = {};
                                 GetWindowTextW(child, text, 64);
                                 *reinterpret_cast<std::wstring*>(seen) += std::wstring(text) + L"|";
                                 return TRUE;
                               },
                               reinterpret_cast<LPARAM>(&labelsSeen));
                           PostMessageW(d, TDM_CLICK_BUTTON, IDNO, 0);
                         }});
  ask("labels", std::pair<std::string, std::string>{"Install now", "Later"});
  EXPECT_TRUE(pumpUntil([&] { return answers.size() == 3; }) && answers.back() == "labels:no")
      << "the second of two labels answers no";
  EXPECT_TRUE(labelsSeen.find(L"Install now|") != std::wstring::npos &&
              labelsSeen.find(L"Later|") != std::wstring::npos)
      << "the buttons carry the page's labels"
      << ": " << utf8(labelsSeen);

  // A question asked while another is open gets a dialog of its own, on a thread of its
  // own: the inner dialog's modal loop does not run inside the outer one's (still open
  // when the inner one appears) or inside the UI thread's, and each gets its own answer.
  DWORD outerThread = 0, innerThread = 0;
  bool outerOpen = false;
  dialogPlans.push_back({L"outer", [&](HWND outer) {
                           outerThread = GetWindowThreadProcessId(outer, nullptr);
                           dialogPlans.push_back({L"inner", [&, outer](HWND inner) {
                                                    innerThread = GetWindowThreadProcessId(inner, nullptr);
                                                    outerOpen = IsWindowVisible(outer) != FALSE;
                                                    PostMessageW(inner, TDM_CLICK_BUTTON, IDYES, 0);
                                                    PostMessageW(outer, TDM_CLICK_BUTTON, IDNO, 0);
                                                  }});
                           ask("inner");
                         }});
  ask("outer");
  const bool bothAnswered = pumpUntil([&] { return answers.size() == 5; });
  const std::set<std::string> lastTwo =
      bothAnswered ? std::set<std::string>{answers[3], answers[4]} : std::set<std::string>{};
  EXPECT_EQ(lastTwo, (std::set<std::string>{"inner:yes", "outer:no"}))
      << "a question asked during another: each answered"
      << ": " << (bothAnswered ? answers[3] + ", " + answers[4] : "");
  const DWORD ui = GetCurrentThreadId();
  EXPECT_TRUE(outerOpen && outerThread != 0 && innerThread != 0 && innerThread != outerThread && outerThread != ui &&
              innerThread != ui)
      << "a question asked during another: its dialog loop runs inside no other"
      << ": "
      << ("outer " + std::string(outerOpen ? "open" : "closed") + " on " +
          (outerThread == ui ? "the UI thread" : std::to_string(outerThread)) + ", inner on " +
          (innerThread == ui ? "the UI thread" : std::to_string(innerThread)));
  KillTimer(nullptr, timer);
}

// ---- processes and command lines -------------------------------------------------------

const std::vector<std::string> kTrickyArguments = {
    "plain",
    "",
    " ",
    "with space",
    "with\ttab",
    "quote\"inside",
    "\"",
    "\\",
    R"(trailing\)",
    R"(trailing space and backslash \)",
    R"(\\server\share\dir with space\)",
    R"(a\"b)",
    R"(a\\"b)",
    R"("""C:\Program Files\App\pkg.msi""")",
    ", /passive, /promptrestart;",
    R"(, /passive, /l*v, """C:\Temp\a b\install.log""", /promptrestart;)",
    "管理端 更新",
    "$env:SYSTEMROOT\\System32\\msiexec.exe"};

void commandLines(platform::Platform& system, const std::filesystem::path& self) {
  // The encoder against the system's own decoder.
  const std::string line = windows_command::commandLine(R"(C:\Program Files\App\App.exe)", kTrickyArguments);
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(wide(line).c_str(), &count);
  std::vector<std::string> decoded;
  for (int i = 1; i < count; ++i) decoded.push_back(utf8(argv[i]));
  LocalFree(argv);
  EXPECT_TRUE(decoded == kTrickyArguments) << "CommandLineToArgvW gives back every argument";
  std::vector<std::string> oneEach;
  for (const auto& arg : kTrickyArguments) {
    const std::string quoted = windows_command::quoteArgument(arg, windows_command::Quoting::Always);
    LPWSTR* single = CommandLineToArgvW(wide("p.exe " + quoted).c_str(), &count);
    oneEach.push_back(count == 2 ? utf8(single[1]) : "<split>");
    LocalFree(single);
  }
  EXPECT_TRUE(oneEach == kTrickyArguments) << "the always-quoted form stays one argument";

  // A real child process: found by name in the executable's folder, arguments intact,
  // its output captured.
  auto ran = system.runProcess(
      self.stem(),
      [] {
        std::vector<std::string> args{"--echo"};
        args.insert(args.end(), kTrickyArguments.begin(), kTrickyArguments.end());
        return args;
      }(),
      true);
  std::string expected;
  for (const auto& arg : kTrickyArguments) expected += "[" + arg + "]\n";
  const bool intact = ran.ok() && ran->exitCode == 3 && ran->output == expected;
  EXPECT_TRUE(intact) << "a child gets its arguments intact and exits 3"
                      << ": "
                      << (intact ? ""
                          : ran  ? "exit " + std::to_string(ran->exitCode) + ", output:\n" + ran->output
                                 : ran.error().text);
  // Without a console window of its own, a child still gets the shell's standard handles:
  // it writes into the file this program's standard output is for the call.
  const auto outputFile = std::filesystem::temp_directory_path() / "kestav-conformance-uncaptured.txt";
  SECURITY_ATTRIBUTES inheritableFile{sizeof inheritableFile, nullptr, TRUE};
  HANDLE file = CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritableFile, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE ownOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  std::fflush(stdout);
  SetStdHandle(STD_OUTPUT_HANDLE, file);
  auto uncaptured = system.runProcess(self.stem(), {"--uncaptured"}, false);
  SetStdHandle(STD_OUTPUT_HANDLE, ownOutput);
  CloseHandle(file);
  std::string written;
  {
    std::ifstream in(outputFile, std::ios::binary);
    written.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::error_code kept;  // Wine may close the child's copy of the handle a moment later
  std::filesystem::remove(outputFile, kept);
  EXPECT_TRUE(uncaptured.ok() && uncaptured->exitCode == 0 && uncaptured->output.empty())
      << "an uncaptured child runs to its end";
  EXPECT_EQ(written, "uncaptured child: wrote to its parent's standard output\r\n")
      << "an uncaptured child writes into its parent's standard output";
  auto missing = system.runProcess("no-such-program-anywhere", {}, true);
  EXPECT_TRUE(!missing.ok()) << "a program found nowhere fails to start";

  // An argument with a lone surrogate (WTF-8 here) reaches the child as the same units.
  auto units = system.runProcess(self.stem(),
                                 {"--echo-units",
                                  "a\xED\xA0\x80"
                                  "b"},
                                 true);
  EXPECT_TRUE(units.ok() && units->output == "0061 d800 0062 \n")
      << "a lone surrogate goes to a child unchanged"
      << ": " << (units ? units->output : units.error().text);

  // A child gets its standard handles, not every inheritable handle of the shell.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  char value[32];
  std::snprintf(value, sizeof value, "%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(event)));
  auto inherited = system.runProcess(self.stem(), {"--inherited", value}, true);
  EXPECT_TRUE(inherited.ok() && inherited->output == "closed\n")
      << "a child inherits no other handle of the shell"
      << ": " << (inherited ? inherited->output : inherited.error().text);
  CloseHandle(event);
}

// ---- links: the shell call in a single-threaded apartment --------------------------------

std::string apartmentOfThisThread() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  const HRESULT hr = CoGetApartmentType(&type, &qualifier);
  return hr == CO_E_NOTINITIALIZED                        ? "none"
         : FAILED(hr)                                     ? "?"
         : type == APTTYPE_STA || type == APTTYPE_MAINSTA ? "sta"
                                                          : "mta";
}

// Points this program's import of `function` from `module` at `replacement`; returns
// what it pointed at, or nullptr when the program does not import it.
void* redirectImport(const char* module, const char* function, void* replacement) {
  auto* base = reinterpret_cast<std::uint8_t*>(GetModuleHandleW(nullptr));
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name; ++entry) {
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), module) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++addresses) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD protection = 0;
      VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, PAGE_READWRITE, &protection);
      void* previous = reinterpret_cast<void*>(addresses->u1.Function);
      addresses->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, protection, &protection);
      return previous;
    }
  }
  return nullptr;
}

// What each ShellExecuteW call of the backend saw: its thread and apartment.
struct ShellCall {
  DWORD thread;
  std::string apartment;
};
std::mutex shellCallsMutex;
std::vector<ShellCall> shellCalls;
decltype(&ShellExecuteW) systemShellExecute = nullptr;

HINSTANCE WINAPI observedShellExecute(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder,
                                      INT show) {
  {
    std::lock_guard lock(shellCallsMutex);
    shellCalls.push_back({GetCurrentThreadId(), apartmentOfThisThread()});
  }
  return systemShellExecute(owner, verb, file, parameters, folder, show);
}

// The platform's open, in each kind of thread that may call it, with the apartment seen
// from inside the system call: always a single-threaded one, entered and left for the
// call where the thread had none, on a thread of its own where the thread is
// multi-threaded (it cannot change), and the caller's thread as it was afterwards.
void openApartments(platform::Platform& system, const std::filesystem::path& self) {
  systemShellExecute = reinterpret_cast<decltype(&ShellExecuteW)>(
      redirectImport("shell32.dll", "ShellExecuteW", reinterpret_cast<void*>(&observedShellExecute)));
  EXPECT_TRUE(systemShellExecute != nullptr) << "the backend's shell call can be observed";
  if (systemShellExecute == nullptr) return;
  // A program of the table with its argument: this program, which echoes it and ends.
  const platform::OpenRequest request{"opened", "--echo opened", utf8(self.wstring())};
  struct Seen {
    bool opened = false;
    DWORD caller = 0;
    std::string after;
  };
  const auto openOn = [&](const std::function<void()>& enter, const std::function<void()>& leave) {
    Seen seen;
    std::thread([&] {
      enter();
      seen.caller = GetCurrentThreadId();
      seen.opened = system.open(request).ok();
      seen.after = apartmentOfThisThread();
      leave();
    }).join();
    return seen;
  };
  const auto lastCall = [] {
    std::lock_guard lock(shellCallsMutex);
    return shellCalls.empty() ? ShellCall{0, "not called"} : shellCalls.back();
  };

  // The UI thread, in the single-threaded apartment the platform entered at start.
  const bool fromUi = system.open(request).ok();
  const ShellCall ui = lastCall();
  EXPECT_TRUE(fromUi && ui.thread == GetCurrentThreadId() && ui.apartment == "sta" && apartmentOfThisThread() == "sta")
      << "a link opened on the UI thread: in its own apartment"
      << ": " << ui.apartment;

  const Seen plain = openOn([] {}, [] {});
  const ShellCall inPlain = lastCall();
  EXPECT_TRUE(plain.opened && inPlain.thread == plain.caller && inPlain.apartment == "sta" && plain.after == "none")
      << "a link opened on a worker: in an apartment entered and left for the call"
      << ": " << (inPlain.apartment + " / " + plain.after);

  const Seen multi = openOn([] { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }, [] { CoUninitialize(); });
  const ShellCall inMulti = lastCall();
  EXPECT_TRUE(multi.opened && inMulti.thread != multi.caller && inMulti.apartment == "sta" && multi.after == "mta")
      << "a link opened on a multi-threaded worker: in an apartment on a thread of its own"
      << ": " << (inMulti.apartment + " / " + multi.after);
  redirectImport("shell32.dll", "ShellExecuteW", reinterpret_cast<void*>(systemShellExecute));
}

// A posted message as its JSON form: every character comes back, a U+0000 and a lone
// surrogate included; anything but one string literal is refused whole.
void jsonStrings() {
  using platform::win32::jsonStringValue;
  struct Case {
    std::wstring json;
    std::optional<std::wstring> text;
  };
  const Case cases[] = {
      {LR"("plain")", L"plain"},
      {L" \"x\"\r\n", L"x"},
      {LR"("a\u0000b")", std::wstring(L"a\0b", 3)},
      {LR"("\"\\\/\b\f\n\r\t")", L"\"\\/\b\f\n\r\t"},
      {LR"("\ud83d\ude00 \uD800")", L"\xD83D\xDE00 \xD800"},
      {L"\"\xD83D\xDE00\"", L"\xD83D\xDE00"},
      {LR"("")", L""},
      {LR"({"a":"b"})", std::nullopt},
      {L"1.2", std::nullopt},
      {L"null", std::nullopt},
      {LR"("a" "b")", std::nullopt},
      {LR"("a"b")", std::nullopt},
      {LR"("open)", std::nullopt},
      {LR"("\)", std::nullopt},
      {LR"("\x41")", std::nullopt},
      {LR"("\u12G4")", std::nullopt},
      {LR"("\u12")", std::nullopt},
      {L"\"a\tb\"", std::nullopt},
      {L"\"", std::nullopt},
  };
  int wrong = 0;
  std::string first;
  for (const Case& item : cases) {
    if (jsonStringValue(item.json) == item.text) continue;
    if (wrong++ == 0) first = utf8(item.json);
  }
  EXPECT_TRUE(wrong == 0) << "a message's JSON form gives back its whole text, or nothing"
                          << ": " << first;
}

void fileMoves(platform::Platform& system) {
  const auto folder = std::filesystem::temp_directory_path() / "kestav-conformance";
  std::filesystem::create_directories(folder);
  const auto from = folder / "new.msi", to = folder / "App.msi";
  std::ofstream(from) << "new";
  std::ofstream(to) << "old";
  const auto moved = system.moveFile(from, to);
  std::string content;
  {
    std::ifstream in(to);
    content.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_TRUE(moved.ok() && content == "new" && !std::filesystem::exists(from))
      << "a move replaces the file at the target";
  const auto gone = system.moveFile(from, to);
  EXPECT_TRUE(!gone.ok() && gone.error().text.find("(os error 2)") != std::string::npos)
      << "a failed move says why"
      << ": " << (gone ? "" : gone.error().text);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

void systemFacts(platform::Platform& system) {
  wchar_t name[32] = {};
  LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, 32, LOCALE_ALLOW_NEUTRAL_NAMES);
  EXPECT_TRUE(system.uiLanguage() == utf8(name) && !system.uiLanguage().empty()) << "the UI language by its locale name"
                                                                                 << ": " << system.uiLanguage();
  PWSTR local = nullptr;
  SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local);
  EXPECT_TRUE(system.localDataDir() == std::filesystem::path(local)) << "the local application-data folder";
  CoTaskMemFree(local);
  EXPECT_TRUE(system.tempDir().is_absolute()) << "the temporary folder is absolute";
  EXPECT_TRUE(system.environmentVariable("SYSTEMROOT").has_value()) << "SYSTEMROOT is read";
  EXPECT_TRUE(!system.environmentVariable("KESTAV_SURELY_UNSET").has_value()) << "a missing variable is none";
}

// The title bar follows the system's app mode, and high contrast wins over dark.
void titleBarTheme() {
  using platform::win32::systemTheme;
  const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  const auto appsUseLight = [key](DWORD light) {
    RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &light, sizeof light);
  };
  appsUseLight(0);
  EXPECT_TRUE(systemTheme() == Theme::Dark) << "dark app mode: a dark title bar";
  HIGHCONTRASTW contrast{sizeof contrast, HCF_HIGHCONTRASTON, nullptr};
  // Not every system lets a program switch high contrast (Wine 8 does not).
  if (SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof contrast, &contrast, 0)) {
    EXPECT_TRUE(systemTheme() == Theme::Light) << "high contrast: no dark title bar";
    contrast.dwFlags = 0;
    SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof contrast, &contrast, 0);
  }
  appsUseLight(1);
  EXPECT_TRUE(systemTheme() == Theme::Light) << "light app mode: a light title bar";
  RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
  EXPECT_TRUE(systemTheme() == Theme::Light) << "no app mode set: a light title bar";
}

// ---- file drops ------------------------------------------------------------------------------

// A drag's data: files (CF_HDROP) or, with no files, nothing the shell takes.
class DragData final : public platform::win32::ComObject<IDataObject, IID_IDataObject> {
 public:
  explicit DragData(std::wstring files) : files_(std::move(files)) {}
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    const std::size_t bytes = (files_.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + bytes);
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(header + 1, files_.c_str(), bytes);
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return !files_.empty() && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  std::wstring files_;  // each path ended by a NUL
};

void fileDrops() {
  std::vector<platform::FileDrop> reports;
  platform::win32::ComPtr<platform::win32::FileDropTarget> target;
  *target.put() =
      new platform::win32::FileDropTarget([&reports](const platform::FileDrop& d) { reports.push_back(d); });
  platform::win32::ComPtr<IDataObject> files, text;
  static constexpr wchar_t kFiles[] = L"C:\\data\\report.csv\0C:\\data\\管理端 folder\0";
  *files.put() = new DragData(std::wstring(kFiles, std::size(kFiles) - 1));
  *text.put() = new DragData(L"");

  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  target->DragEnter(files.get(), 0, POINTL{10, 10}, &effect);
  target->DragLeave();
  effect = DROPEFFECT_COPY;
  target->DragEnter(files.get(), 0, POINTL{10, 10}, &effect);
  target->Drop(files.get(), 0, POINTL{10, 10}, &effect);
  const std::vector<std::string> paths{"C:\\data\\report.csv", "C:\\data\\管理端 folder"};
  EXPECT_TRUE(reports.size() == 4 && reports[0].kind == platform::FileDropKind::Hovered && reports[0].paths == paths &&
              reports[1].kind == platform::FileDropKind::Cancelled &&
              reports[2].kind == platform::FileDropKind::Hovered &&
              reports[3].kind == platform::FileDropKind::Dropped && reports[3].paths == paths)
      << "file drags report hover, cancel and drop with the paths";
  EXPECT_TRUE(effect == DROPEFFECT_COPY) << "the drop is taken by the shell, never by the page";

  effect = DROPEFFECT_COPY;
  target->DragEnter(text.get(), 0, POINTL{1, 1}, &effect);
  target->DragLeave();
  EXPECT_TRUE(reports.size() == 4 && effect == DROPEFFECT_NONE) << "a drag without files is not reported";
}

// ---- resources of the built shell ------------------------------------------------------------

void resources(const std::filesystem::path& shell) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(shell.c_str(), &ignored);
  std::vector<std::uint8_t> block(size);
  EXPECT_TRUE(size > 0 && GetFileVersionInfoW(shell.c_str(), 0, size, block.data())) << "the shell has a version block";
  if (size == 0) return;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length);
  EXPECT_TRUE(fixed && fixed->dwFileVersionMS == 0x00000000 && fixed->dwFileVersionLS == 0x00010000 &&
              fixed->dwProductVersionMS == 0 && fixed->dwProductVersionLS == 0x00010000)
      << "file and product version 0.0.1.0";
  EXPECT_TRUE(fixed && fixed->dwFileType == VFT_APP && fixed->dwFileOS == VOS_NT_WINDOWS32) << "an application for NT";
  DWORD* translation = nullptr;
  VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length);
  EXPECT_TRUE(translation && length >= 4 && LOWORD(*translation) == 0x0000 && HIWORD(*translation) == 0x04b0)
      << "translation: language neutral, Unicode";
  for (const auto& [name, value] :
       std::vector<std::pair<std::wstring, std::string>>{{L"FileDescription", "KESTAV管理端"},
                                                         {L"FileVersion", "0.0.1"},
                                                         {L"ProductVersion", "0.0.1"},
                                                         {L"ProductName", "KESTAV管理端"}}) {
    wchar_t* text = nullptr;
    VerQueryValueW(block.data(), (L"\\StringFileInfo\\000004b0\\" + name).c_str(), reinterpret_cast<void**>(&text),
                   &length);
    EXPECT_TRUE(text && utf8(text) == value)
        << "version string " + utf8(name) << ": " << (text ? utf8(text) : "missing");
  }

  HMODULE module = LoadLibraryExW(shell.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  HRSRC manifest = module ? FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST) : nullptr;
  std::string text;
  if (manifest) {
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
    text.assign(bytes, SizeofResource(module, manifest));
  }
  for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"", "type=\"win32\"",
                           "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\""}) {
    EXPECT_TRUE(text.find(part) != std::string::npos) << std::string("manifest: ") + part;
  }
  HRSRC group = module ? FindResourceW(module, MAKEINTRESOURCEW(32512), RT_GROUP_ICON) : nullptr;
  std::vector<int> sizes;
  if (group) {
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, group)));
    const int count = bytes[4] | (bytes[5] << 8);
    for (int i = 0; i < count; ++i) sizes.push_back(bytes[6 + i * 14] == 0 ? 256 : bytes[6 + i * 14]);
  }
  EXPECT_EQ(sizes, (std::vector<int>{32, 16, 24, 48, 64, 256})) << "icon group 32512: 32, 16, 24, 48, 64, 256";
  if (module) FreeLibrary(module);
}

// ---- posting from other threads ----------------------------------------------------------------

void posting(platform::Platform& loop) {
  std::vector<int> seen;
  bool allOnUi = true;
  std::thread worker([&] {
    for (int i = 0; i < 2000; ++i) {
      loop.post([&, i] {
        allOnUi = allOnUi && onUiThread();
        seen.push_back(i);
        if (i == 1999) loop.quit(0);
      });
    }
  });
  const int code = loop.run();
  worker.join();
  bool ordered = seen.size() == 2000;
  for (int i = 0; ordered && i < 2000; ++i) ordered = seen[static_cast<std::size_t>(i)] == i;
  EXPECT_TRUE(code == 0 && ordered && allOnUi) << "tasks posted from a worker run on the UI thread in order";
}

// What every test uses: the product's settings and the backend, made once before the
// tests run (the backend declares the process's DPI awareness and records the UI thread).
struct Backend {
  Settings settings;
  std::unique_ptr<platform::Platform> platform;
  std::filesystem::path shell;  // the built shell, whose resources are read
};
Backend* backend = nullptr;

TEST(Win32Backend, DeclaresDpiAwarenessTheBestWayTheSystemOffers) { dpiAwareness(); }
TEST(Win32Backend, MakesTheWindowAndItsWebView) { windowAndWebView(*backend->platform, backend->settings); }
TEST(Win32Backend, AppliesEveryWindowAttributeOrRefusesIt) {
  windowAttributeParity(*backend->platform, backend->settings);
}
TEST(Win32Backend, AsksQuestionsInTaskDialogs) { dialogs(*backend->platform); }
TEST(Win32Backend, StartsProcessesWithTheirArgumentsIntact) {
  commandLines(*backend->platform, platform::win32::executablePath().value());
}
TEST(Win32Backend, OpensLinksInASingleThreadedApartment) {
  openApartments(*backend->platform, platform::win32::executablePath().value());
}
TEST(Win32Backend, ReadsAPostedMessagesJsonForm) { jsonStrings(); }
TEST(Win32Backend, MovesFilesReplacingTheTarget) { fileMoves(*backend->platform); }
TEST(Win32Backend, ReadsTheSystemsFacts) { systemFacts(*backend->platform); }
TEST(Win32Backend, FollowsTheAppModeInTheTitleBar) { titleBarTheme(); }
TEST(Win32Backend, ReportsFileDrops) { fileDrops(); }
TEST(Win32Backend, TheBuiltShellCarriesItsResources) { resources(backend->shell); }
// The thread rules are checked in the backend: a window made off the UI thread ends the
// process, naming the function (the test runs in a child process of its own).
TEST(Win32BackendDeathTest, AWindowMadeOffTheUiThreadEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        parity::QuietHandler handler([](std::string_view) {});
        platform::WindowOptions options;
        options.attributes = app::windowAttributes(backend->settings.mainWindow);
        options.policy = app::webViewPolicy(backend->settings.mainWindow);
        options.pageUrl = "about:blank";
        std::thread([&] { (void)backend->platform->createWindow(options, handler); }).join();
      },
      "UI thread only: createWindow");
}

// Last: it runs the event loop until quit(), which ends it for good.
TEST(Win32Backend, RunsTasksPostedFromAWorkerOnTheUiThreadInOrder) { posting(*backend->platform); }

}  // namespace
}  // namespace kestav::conformance

int wmain(int argc, wchar_t** argv) {
  using namespace kestav;
  if (argc >= 2 && std::wstring(argv[1]) == L"--echo") {
    // The child of the process checks: every argument between brackets, split the
    // standard way (the C runtime's own splitting differs for "" inside quotes).
    _setmode(_fileno(stdout), _O_BINARY);  // line ends as written
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 2; i < count; ++i) std::printf("[%s]\n", platform::win32::utf8(args[i]).c_str());
    LocalFree(args);
    return 3;
  }
  if (argc >= 2 && (std::wstring(argv[1]) == L"--echo-units" || std::wstring(argv[1]) == L"--inherited")) {
    _setmode(_fileno(stdout), _O_BINARY);
  }
  if (argc >= 2 && std::wstring(argv[1]) == L"--echo-units") {
    // Every UTF-16 unit of each argument, in hex: lone surrogates included.
    for (int i = 2; i < argc; ++i) {
      for (const wchar_t* unit = argv[i]; *unit; ++unit) std::printf("%04x ", static_cast<unsigned>(*unit));
      std::printf("\n");
    }
    return 0;
  }
  if (argc >= 2 && std::wstring(argv[1]) == L"--uncaptured") {
    // A child whose output is not captured: it writes into the standard output it was
    // handed, the parent's own.
    std::printf("uncaptured child: wrote to its parent's standard output\n");
    return 0;
  }
  if (argc >= 3 && std::wstring(argv[1]) == L"--inherited") {
    // Whether the handle value the parent names is open in this process.
    DWORD flags = 0;
    const auto value = static_cast<std::uintptr_t>(std::wcstoull(argv[2], nullptr, 16));
    std::printf("%s\n", GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? "open" : "closed");
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::printf("usage: win-conformance [GoogleTest options] <shell exe>\n");
    return 2;
  }
  auto settings = makeSettings();
  auto desktop = platform::makePlatform();
  if (!settings || !desktop) {
    std::printf("set-up failed: %s\n", !settings ? settings.error().text.c_str() : desktop.error().text.c_str());
    return 1;
  }
  conformance::Backend made{std::move(*settings), std::move(*desktop), argv[1]};
  conformance::backend = &made;
  return RUN_ALL_TESTS();
}
