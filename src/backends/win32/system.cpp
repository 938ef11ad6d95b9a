// The system facilities of the Win32 backend: opening links, processes, files,
// well-known folders, the user's language and the environment.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "backends/win32/apartment.hpp"
#include "backends/win32/processes.hpp"
#include "backends/win32/text.hpp"
#include "backends/win32/win32_platform.hpp"

namespace kestav::platform::win32 {

Status Win32Platform::open(const OpenRequest& request) {
  // No owner window, the verb "open", no working folder, shown normally.
  const std::wstring quoted = wide(request.quotedPath);
  const std::wstring program = request.program ? wide(*request.program) : std::wstring();
  INT_PTR result = 0;
  DWORD error = ERROR_SUCCESS;
  inSingleThreadedApartment([&] {
    SetLastError(ERROR_SUCCESS);
    result = reinterpret_cast<INT_PTR>(
        request.program ? ShellExecuteW(nullptr, L"open", program.c_str(), quoted.c_str(), nullptr, SW_SHOW)
                        : ShellExecuteW(nullptr, L"open", quoted.c_str(), nullptr, nullptr, SW_SHOW));
    error = GetLastError();
  });
  if (result <= 32) return fail(osError(error));
  return {};
}

Status Win32Platform::startProcess(const std::filesystem::path& program, const std::vector<std::string>& args) {
  return startProgram(program, args);
}

Result<ProcessResult> Win32Platform::runProcess(const std::filesystem::path& program,
                                                const std::vector<std::string>& args, bool captureOutput) {
  return runProgram(program, args, captureOutput);
}

Status Win32Platform::moveFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return fail(osError(GetLastError()));
  return {};
}

std::filesystem::path Win32Platform::tempDir() const {
  // The answer is the length written, or the size needed when the buffer is too small.
  std::wstring buffer(MAX_PATH + 1, L'\0');
  DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  while (length >= buffer.size()) {
    buffer.resize(length + 1);
    length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  buffer.resize(length);
  std::filesystem::path folder(buffer);
  // A relative answer is taken relative to the current folder.
  std::error_code ec;
  auto absolute = std::filesystem::absolute(folder, ec);
  return ec ? folder : absolute;
}

std::optional<std::filesystem::path> Win32Platform::localDataDir() const {
  CoTaskString folder;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, folder.put())) || folder.text == nullptr) {
    return std::nullopt;
  }
  return std::filesystem::path(folder.text);
}

std::string Win32Platform::uiLanguage() const {
  wchar_t name[32] = {};
  const LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  if (LCIDToLocaleName(locale, name, 32, LOCALE_ALLOW_NEUTRAL_NAMES) == 0) return "en-US";
  return utf8(name);
}

std::optional<std::string> Win32Platform::environmentVariable(std::string_view name) const {
  const std::wstring key = wide(name);
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(key.c_str(), value.data(), size));
  return strictUtf8(value);
}

}  // namespace kestav::platform::win32
