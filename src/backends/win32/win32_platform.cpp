#include "backends/win32/win32_platform.hpp"

#include <ole2.h>

#include "backends/win32/dpi.hpp"
#include "backends/win32/message_channel.hpp"
#include "backends/win32/text.hpp"
#include "backends/win32/window.hpp"
#include "support/thread_check.hpp"

namespace kestav::platform {
namespace {
// Static initialisation runs on the thread that starts the process.
const DWORD processMainThread = GetCurrentThreadId();
}  // namespace

Result<std::unique_ptr<Platform>> makePlatform() {
  if (GetCurrentThreadId() != processMainThread) return fail("the event loop must be created on the main thread");
  // Once per process, before the first window exists.
  win32::declareDpiAware(win32::systemDpiAwarenessFunctions());
  // A single-threaded apartment with OLE: the web engine and drag and drop need it.
  if (const HRESULT hr = OleInitialize(nullptr); FAILED(hr)) {
    return fail("cannot initialise COM: " + win32::systemMessage(static_cast<DWORD>(hr)));
  }
  auto platform = std::make_unique<win32::Win32Platform>();
  return platform->start().transform([&] { return std::unique_ptr<Platform>(std::move(platform)); });
}

namespace win32 {
namespace {
constexpr UINT kTaskMessage = WM_APP + 1;
constexpr const wchar_t* kTaskWindowClass = L"Posted Tasks";
}  // namespace

Result<std::filesystem::path> executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return fail(systemMessage(GetLastError()));
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);
  }
}

Win32Platform::Win32Platform() : executable_(executablePath()) { recordUiThread(); }

Win32Platform::~Win32Platform() {
  answers_->close();
  if (tasks_) DestroyWindow(tasks_);
}

Status Win32Platform::start() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = taskProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kTaskWindowClass;
  if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return fail("cannot register the task window: " + osError(GetLastError()));
  }
  // A window, not the thread's queue: modal loops (a dialog's) dispatch window
  // messages but drop thread messages, and tasks must keep running inside them.
  tasks_ =
      CreateWindowExW(0, kTaskWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
  if (tasks_ == nullptr) return fail("cannot create the task window: " + osError(GetLastError()));
  SetWindowLongPtrW(tasks_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return {};
}

void Win32Platform::post(std::function<void()> task) {
  std::lock_guard lock(queueMutex_);
  queue_.push_back(std::move(task));
  if (!wakePosted_) wakePosted_ = PostMessageW(tasks_, kTaskMessage, 0, 0) != FALSE;
}

LRESULT CALLBACK Win32Platform::taskProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kTaskMessage) {
    if (auto* self = reinterpret_cast<Win32Platform*>(GetWindowLongPtrW(window, GWLP_USERDATA))) self->runNextTask();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void Win32Platform::runNextTask() {
  std::function<void()> task;
  {
    std::lock_guard lock(queueMutex_);
    wakePosted_ = false;
    if (queue_.empty()) return;
    task = std::move(queue_.front());
    queue_.pop_front();
    // One task per message, the next one announced before this one runs: when the
    // task opens a dialog, the dialog's loop runs the later tasks in their order.
    if (!queue_.empty()) wakePosted_ = PostMessageW(tasks_, kTaskMessage, 0, 0) != FALSE;
  }
  task();
}

int Win32Platform::run() {
  requireUiThread();
  MSG message{};
  while (true) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);  // WM_QUIT
    if (got == -1) return 1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void Win32Platform::quit(int exitCode) {
  requireUiThread();
  // Once exit has been decided it is not revoked.
  if (quitting_) return;
  quitting_ = true;
  PostQuitMessage(exitCode);
}

Result<std::unique_ptr<Window>> Win32Platform::createWindow(const WindowOptions& options, WindowHandler& handler) {
  requireUiThread();
  return Win32WebWindow::create(options, handler);
}

std::string_view Win32Platform::messageChannelScript() const { return messageChannelScriptWithSecret(); }

}  // namespace win32
}  // namespace kestav::platform
