#include "backends/win32/processes.hpp"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "backends/win32/text.hpp"
#include "backends/win32/win32_platform.hpp"
#include "support/windows_command.hpp"

namespace kestav::platform::win32 {
namespace {

// Each child inherits only its standard handles (an explicit handle list); creation
// stays serialised so that a capture pipe's inheritable end exists for one child only.
std::mutex creationMutex;

bool inheritable(HANDLE handle) {
  DWORD flags = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetHandleInformation(handle, &flags) &&
         (flags & HANDLE_FLAG_INHERIT) != 0;
}

// The attribute list naming `handles` as the only ones the child inherits.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    if (handles_.empty()) return;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list);
      return;
    }
    list_ = list;
  }
  ~InheritedHandles() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

std::wstring systemFolder(UINT (*query)(LPWSTR, UINT)) {
  std::wstring folder(MAX_PATH, L'\0');
  const UINT length = query(folder.data(), static_cast<UINT>(folder.size()));
  folder.resize(length < folder.size() ? length : 0);
  return folder;
}

UINT systemDirectory(LPWSTR buffer, UINT size) { return GetSystemDirectoryW(buffer, size); }
UINT windowsDirectory(LPWSTR buffer, UINT size) { return GetWindowsDirectoryW(buffer, size); }

std::wstring pathVariable() {
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(L"PATH", value.data(), size));
  return value;
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

struct Started {
  HANDLE process = nullptr;
};

Result<Started> create(const std::filesystem::path& program, const std::vector<std::string>& args, HANDLE output) {
  const auto found = findProgram(program);
  if (!found) return fail(osError(ERROR_FILE_NOT_FOUND));
  std::wstring commandLine = wide(windows_command::commandLine(utf8(found->wstring()), args));

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.StartupInfo.hStdOutput = output ? output : GetStdHandle(STD_OUTPUT_HANDLE);
  startup.StartupInfo.hStdError = output ? output : GetStdHandle(STD_ERROR_HANDLE);
  std::vector<HANDLE> standard;
  for (HANDLE handle : {startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput, startup.StartupInfo.hStdError}) {
    if (inheritable(handle) && std::find(standard.begin(), standard.end(), handle) == standard.end()) {
      standard.push_back(handle);
    }
  }
  const bool inherit = !standard.empty();
  const InheritedHandles inherited(std::move(standard));
  if (inherit && inherited.list() == nullptr) return fail(osError(GetLastError()));
  startup.lpAttributeList = inherited.list();
  // The shell has no console, so a console program (PowerShell, schtasks) would get one
  // of its own, whose window flashes on the screen. The child keeps the handles above;
  // programs with windows of their own (Windows Installer) ignore the flag.
  const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(found->c_str(), commandLine.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr,
                      &startup.StartupInfo, &info)) {
    return fail(osError(GetLastError()));
  }
  CloseHandle(info.hThread);
  return Started{info.hProcess};
}

Result<int> waitFor(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  const bool read = GetExitCodeProcess(process, &code);
  const DWORD error = GetLastError();
  CloseHandle(process);
  if (!read) return fail(osError(error));
  return static_cast<int>(code);
}

}  // namespace

std::optional<std::filesystem::path> findProgram(const std::filesystem::path& program) {
  std::wstring executableFolder;
  if (auto executable = executablePath()) executableFolder = executable->parent_path().wstring();
  const auto candidates = windows_command::programSearchCandidates(
      utf8(program.wstring()), utf8(executableFolder), utf8(systemFolder(systemDirectory)),
      utf8(systemFolder(windowsDirectory)), utf8(pathVariable()));
  // A name with a directory is used as it is, found or not: the system says why not.
  if (candidates.size() == 1) return std::filesystem::path(wide(candidates.front()));
  for (const auto& candidate : candidates) {
    if (isFile(wide(candidate))) return std::filesystem::path(wide(candidate));
  }
  return std::nullopt;
}

Status startProgram(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::lock_guard lock(creationMutex);
  return create(program, args, nullptr).transform([](Started started) { CloseHandle(started.process); });
}

Result<ProcessResult> runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 bool captureOutput) {
  HANDLE readEnd = nullptr;
  Result<Started> started = fail("not started");
  {
    std::lock_guard lock(creationMutex);
    HANDLE writeEnd = nullptr;
    if (captureOutput) {
      SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
      if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return fail(osError(GetLastError()));
      SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    }
    started = create(program, args, writeEnd);
    // Only the child holds the write end now, so reading ends when the child does.
    if (writeEnd) CloseHandle(writeEnd);
  }
  // Read to the end before waiting: a child blocked on a full pipe would never end.
  std::string output;
  if (readEnd) {
    if (started) {
      char buffer[4096];
      DWORD count = 0;
      while (ReadFile(readEnd, buffer, sizeof buffer, &count, nullptr) && count > 0) output.append(buffer, count);
    }
    CloseHandle(readEnd);
  }
  return std::move(started).and_then([](Started child) { return waitFor(child.process); }).transform([&](int code) {
    return ProcessResult{code, std::move(output)};
  });
}

}  // namespace kestav::platform::win32
