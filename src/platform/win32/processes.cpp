#include "platform/win32/processes.hpp"

#include <windows.h>

#include <mutex>

#include "platform/win32/text.hpp"
#include "platform/win32/win32_platform.hpp"
#include "support/windows_command.hpp"

namespace kestav::platform::win32 {
namespace {

// Process creation hands inheritable handles to the child: a capture pipe being set
// up for one child must not leak into another started at the same moment.
std::mutex creationMutex;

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

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output ? output : GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = output ? output : GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(found->c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &info)) {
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
  return std::move(started)
      .and_then([](Started child) { return waitFor(child.process); })
      .transform([&](int code) { return ProcessResult{code, std::move(output)}; });
}

}  // namespace kestav::platform::win32
