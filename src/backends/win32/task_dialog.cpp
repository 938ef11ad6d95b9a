// Questions as task dialogs of the common controls (version 6, as the manifest asks).
#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "backends/win32/system_function.hpp"
#include "backends/win32/text.hpp"
#include "backends/win32/win32_platform.hpp"
#include "backends/win32/window.hpp"
#include "support/thread_check.hpp"

namespace kestav::platform::win32 {
namespace {

using TaskDialogFunction = HRESULT WINAPI(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Looked up when needed: without the version 6 controls it does not exist, and the
// question is then answered "no" instead of the program failing to start.
TaskDialogFunction* taskDialogIndirect() {
  return systemFunction<TaskDialogFunction>(L"comctl32.dll", "TaskDialogIndirect");
}

PCWSTR iconFor(const std::optional<DialogLevel>& level) {
  switch (level.value_or(DialogLevel::Info)) {
    case DialogLevel::Warning: return TD_WARNING_ICON;
    case DialogLevel::Error: return TD_ERROR_ICON;
    case DialogLevel::Info: break;
  }
  return TD_INFORMATION_ICON;
}

// Shows the question on the calling thread and returns the answer.
bool askOnThisThread(const Question& question, HWND parent) {
  const std::wstring title = wide(question.title);
  const std::wstring content = wide(question.message);
  std::wstring affirmative, negative;
  TASKDIALOG_BUTTON buttons[2]{};

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = parent;
  // Esc and the close box cancel, which answers "no".
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | (parent ? TDF_POSITION_RELATIVE_TO_WINDOW : 0);
  config.pszWindowTitle = title.c_str();
  config.pszContent = content.c_str();
  config.pszMainIcon = iconFor(question.level);
  if (question.buttonLabels) {
    affirmative = wide(question.buttonLabels->first);
    negative = wide(question.buttonLabels->second);
    buttons[0] = {IDYES, affirmative.c_str()};
    buttons[1] = {IDNO, negative.c_str()};
    config.pButtons = buttons;
    config.cButtons = 2;
    config.nDefaultButton = IDYES;
  } else {
    config.dwCommonButtons = TDCBF_YES_BUTTON | TDCBF_NO_BUTTON;
  }
  int pressed = 0;
  auto* show = taskDialogIndirect();
  return show != nullptr && SUCCEEDED(show(&config, &pressed, nullptr, nullptr)) && pressed == IDYES;
}

// One question on its own thread: the answer goes back to the UI thread.
struct QuestionRun {
  Question question;
  HWND parent;
  std::shared_ptr<AnswerPost> answers;
  std::function<void(bool)> answered;
};

DWORD WINAPI runQuestion(void* data) {
  std::unique_ptr<QuestionRun> run(static_cast<QuestionRun*>(data));
  const bool yes = askOnThisThread(run->question, run->parent);
  run->answers->post([answered = std::move(run->answered), yes] { answered(yes); });
  return 0;
}

}  // namespace

void AnswerPost::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (platform_) platform_->post(std::move(task));
}

void AnswerPost::close() {
  std::lock_guard lock(mutex_);
  platform_ = nullptr;
}

void Win32Platform::showQuestion(const Question& question, Window* owner, std::function<void(bool)> answered) {
  requireUiThread();
  // Taken now: the owner may be gone by the time the dialog returns. The dialog runs
  // its modal loop on a thread of its own, so none nests in the UI thread's loop; the
  // system ties the two threads' input together while the window owns the dialog.
  HWND parent = owner ? static_cast<Win32WebWindow*>(owner)->handle() : nullptr;
  auto run = std::make_unique<QuestionRun>(QuestionRun{question, parent, answers_, std::move(answered)});
  HANDLE thread = CreateThread(nullptr, 0, runQuestion, run.get(), 0, nullptr);
  if (thread == nullptr) {
    run->answered(false);
    return;
  }
  run.release();  // the thread's now
  CloseHandle(thread);
}

}  // namespace kestav::platform::win32
