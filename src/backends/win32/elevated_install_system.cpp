#include "backends/win32/elevated_install_system.hpp"

#include <windows.h>
// after windows.h
#include <msi.h>
#include <msiquery.h>
#include <sddl.h>
#include <userenv.h>
#include <wtsapi32.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "backends/win32/processes.hpp"
#include "backends/win32/text.hpp"
#include "support/random.hpp"

namespace kestav::platform::win32 {
namespace fs = std::filesystem;
namespace {

// The system and the administrators, full control, for this folder and all below it;
// "P": inherited entries (such as a parent's grant to users) do not apply.
constexpr wchar_t kAdministratorsOnly[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

Failure<Error> lastError(std::string_view what) { return fail(std::string(what) + ": " + osError(GetLastError())); }

struct Handle {
  HANDLE value = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE h) : value(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (value && value != INVALID_HANDLE_VALUE) CloseHandle(value);
  }
  bool valid() const { return value && value != INVALID_HANDLE_VALUE; }
};

struct MsiHandle {
  MSIHANDLE value = 0;
  ~MsiHandle() {
    if (value) MsiCloseHandle(value);
  }
};

// The value of `name` in an environment block ("NAME=value\0...\0\0"), names compared
// without case as Windows does.
std::wstring blockValue(const wchar_t* block, std::wstring_view name) {
  for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    if (text.size() > name.size() && text[name.size()] == L'=' &&
        CompareStringOrdinal(text.data(), static_cast<int>(name.size()), name.data(), static_cast<int>(name.size()),
                             TRUE) == CSTR_EQUAL) {
      return std::wstring(text.substr(name.size() + 1));
    }
  }
  return {};
}

class Environment {
 public:
  explicit Environment(HANDLE token) {
    if (!CreateEnvironmentBlock(&block_, token, FALSE)) block_ = nullptr;
  }
  ~Environment() {
    if (block_) DestroyEnvironmentBlock(block_);
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  void* block() const { return block_; }
  std::wstring value(std::wstring_view name) const {
    return block_ ? blockValue(static_cast<const wchar_t*>(block_), name) : std::wstring();
  }

 private:
  void* block_ = nullptr;
};

// Acts with the rights of a session's user until it goes out of scope.
class Impersonation {
 public:
  explicit Impersonation(HANDLE token) : active_(ImpersonateLoggedOnUser(token) != 0) {}
  ~Impersonation() {
    if (active_) RevertToSelf();
  }
  Impersonation(const Impersonation&) = delete;
  Impersonation& operator=(const Impersonation&) = delete;
  bool active() const { return active_; }

 private:
  bool active_;
};

class WindowsElevatedInstallSystem final : public ElevatedInstallSystem {
 public:
  WindowsElevatedInstallSystem(fs::path productFolder, fs::path shellName, fs::path privateFolder)
      : productFolder_(std::move(productFolder)),
        shellName_(std::move(shellName)),
        privateFolder_(std::move(privateFolder)) {}
  ~WindowsElevatedInstallSystem() override {
    for (auto& [id, token] : tokens_) CloseHandle(token);
  }

  std::vector<OperatorSession> operatorSessions() override {
    // The sessions Terminal Services lists, and the console's, which a system without
    // that service (or a failed listing) still has.
    std::vector<DWORD> ids;
    WTS_SESSION_INFOW* info = nullptr;
    DWORD count = 0;
    if (WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &info, &count)) {
      for (DWORD i = 0; i < count; ++i) ids.push_back(info[i].SessionId);
      WTSFreeMemory(info);
    } else {
      note("the sessions cannot be listed: " + osError(GetLastError()));
    }
    const DWORD console = WTSGetActiveConsoleSessionId();
    if (console != 0xFFFFFFFF && std::find(ids.begin(), ids.end(), console) == ids.end()) ids.push_back(console);

    std::vector<OperatorSession> sessions;
    for (const DWORD id : ids) {
      HANDLE token = nullptr;
      if (!WTSQueryUserToken(id, &token)) continue;  // nobody logged on there
      const std::wstring temp = Environment(token).value(L"TEMP");
      if (temp.empty()) {
        CloseHandle(token);
        continue;
      }
      if (auto old = tokens_.find(id); old != tokens_.end()) CloseHandle(old->second);
      tokens_[id] = token;
      sessions.push_back({id, fs::path(temp)});
    }
    return sessions;
  }

  Result<fs::path> createPrivateFolder() override {
    if (!privateFolder_.empty()) return privateFolder_;
    const fs::path root = productFolder_ / L"updates";
    if (auto made = createAdministratorsFolder(root, true); !made) return fail(made.error());
    for (int attempt = 0; attempt < 16; ++attempt) {
      const fs::path folder = root / wide("run-" + random::alphanumeric(8));
      auto made = createAdministratorsFolder(folder, false);
      if (made) return folder;
      std::error_code ec;
      if (!fs::exists(folder, ec)) return fail(made.error());
    }
    return fail("no new folder could be made in " + utf8(root.wstring()));
  }

  Status takeFile(const OperatorSession& session, const fs::path& from, const fs::path& to) override {
    const auto token = tokens_.find(session.id);
    if (token == tokens_.end()) return fail("no user in session " + std::to_string(session.id));
    Handle source;
    {
      Impersonation user(token->second);
      if (!user.active()) return lastError("the session's user cannot be impersonated");
      // Deleted once copied, so that the same package is never taken twice; opened
      // without sharing, so that nobody changes it while it is copied.
      source.value =
          CreateFileW(from.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    }
    if (!source.valid()) return lastError("cannot open " + utf8(from.wstring()));
    Handle target(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target.valid()) return lastError("cannot create " + utf8(to.wstring()));
    char buffer[64 * 1024];
    DWORD read = 0;
    while (ReadFile(source.value, buffer, sizeof buffer, &read, nullptr) && read > 0) {
      DWORD written = 0;
      if (!WriteFile(target.value, buffer, read, &written, nullptr) || written != read) {
        return lastError("cannot write " + utf8(to.wstring()));
      }
    }
    return {};
  }

  Result<std::vector<std::uint8_t>> readFile(const fs::path& file) override {
    Handle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return lastError("cannot open " + utf8(file.wstring()));
    std::vector<std::uint8_t> bytes;
    char buffer[64 * 1024];
    DWORD read = 0;
    while (ReadFile(handle.value, buffer, sizeof buffer, &read, nullptr) && read > 0) {
      bytes.insert(bytes.end(), buffer, buffer + read);
    }
    return bytes;
  }

  Result<std::string> packageVersion(const fs::path& package) override {
    MsiHandle database, view, record;
    if (MsiOpenDatabaseW(package.c_str(), MSIDBOPEN_READONLY, &database.value) != ERROR_SUCCESS ||
        MsiDatabaseOpenViewW(database.value, L"SELECT `Value` FROM `Property` WHERE `Property` = 'ProductVersion'",
                             &view.value) != ERROR_SUCCESS ||
        MsiViewExecute(view.value, 0) != ERROR_SUCCESS || MsiViewFetch(view.value, &record.value) != ERROR_SUCCESS) {
      return fail(std::string("it is no Windows Installer package with a ProductVersion"));
    }
    wchar_t value[64] = {};
    DWORD size = 64;
    if (MsiRecordGetStringW(record.value, 1, value, &size) != ERROR_SUCCESS) {
      return fail(std::string("its ProductVersion cannot be read"));
    }
    return utf8(value);
  }

  Result<std::string> installedVersion() override {
    const fs::path shell = productFolder_ / shellName_;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(shell.c_str(), &ignored);
    if (size == 0) return lastError("no version resource in " + utf8(shell.wstring()));
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(shell.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed) {
      return lastError("no version resource in " + utf8(shell.wstring()));
    }
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS));
  }

  Result<int> install(const fs::path& package, const fs::path& log) override {
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return lastError("no system folder");
    const fs::path msiexec = fs::path(system) / L"msiexec.exe";
    auto ran =
        runProgram(msiexec, {"/i", utf8(package.wstring()), "/qn", "/norestart", "/l*v", utf8(log.wstring())}, false);
    if (!ran) return fail(ran.error());
    return ran->exitCode;
  }

  Status startShell(const OperatorSession& session) override {
    const auto token = tokens_.find(session.id);
    if (token == tokens_.end()) return fail("no user in session " + std::to_string(session.id));
    const Environment environment(token->second);
    const fs::path shell = productFolder_ / shellName_;
    std::wstring commandLine = L"\"" + shell.wstring() + L"\"";
    std::wstring desktop = L"winsta0\\default";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = desktop.data();
    PROCESS_INFORMATION process{};
    if (!CreateProcessAsUserW(token->second, shell.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                              CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, environment.block(),
                              productFolder_.c_str(), &startup, &process)) {
      return lastError("cannot start " + utf8(shell.wstring()));
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    note("started " + utf8(shell.wstring()) + " in session " + std::to_string(session.id));
    return {};
  }

  void note(std::string_view line) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    const fs::path log = productFolder_ / L"updates" / L"update-task.log";
    Handle file(CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (!file.valid()) return;
    SYSTEMTIME now{};
    GetSystemTime(&now);
    char stamp[32];
    const int stampLength = std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02uT%02u:%02u:%02uZ ", now.wYear, now.wMonth,
                                          now.wDay, now.wHour, now.wMinute, now.wSecond);
    std::string text(stamp, stampLength > 0 ? static_cast<std::size_t>(stampLength) : 0);
    text.append(line).append("\r\n");
    DWORD written = 0;
    WriteFile(file.value, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }

 private:
  fs::path productFolder_;
  fs::path shellName_;
  fs::path privateFolder_;  // given: the folder this copy of the program runs from
  std::map<DWORD, HANDLE> tokens_;
};

}  // namespace

Status createAdministratorsFolder(const fs::path& folder, bool mayExist) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdministratorsOnly, SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return lastError("no access list");
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const BOOL made = CreateDirectoryW(folder.c_str(), &attributes);
  const DWORD error = GetLastError();
  LocalFree(descriptor);
  if (made) return {};
  // An existing folder is kept only where only administrators could have made it: the
  // product's folder, which the package installs below Program Files.
  if (mayExist && error == ERROR_ALREADY_EXISTS) return {};
  SetLastError(error);
  return lastError("cannot create " + utf8(folder.wstring()));
}

std::unique_ptr<ElevatedInstallSystem> makeElevatedInstallSystem(const fs::path& productFolder,
                                                                 const fs::path& shellName,
                                                                 const fs::path& privateFolder) {
  return std::make_unique<WindowsElevatedInstallSystem>(productFolder, shellName, privateFolder);
}

namespace {

fs::path runningProgram() {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length == 0) return {};
    if (length < self.size()) {
      self.resize(length);
      return fs::path(self);
    }
    self.resize(self.size() * 2);
  }
}

// The folders of earlier runs, with their packages and logs; the task runs one at a time.
void removeEarlierRuns(const fs::path& productFolder) {
  std::error_code ec;
  for (fs::directory_iterator it(productFolder / L"updates", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec) && it->path().filename().wstring().starts_with(L"run-")) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
}

}  // namespace

int elevatedInstallMain(const std::vector<std::string>& args, const fs::path& shellName,
                        const std::function<int(ElevatedInstallSystem&)>& run) {
  const fs::path program = runningProgram();
  if (program.empty()) return elevated_exit::kCannotRun;
  if (args.size() == 2 && args[0] == "--product") {
    // The copy: its folder is the private one its parent made.
    auto system = makeElevatedInstallSystem(fs::path(wide(args[1])), shellName, program.parent_path());
    return run(*system);
  }
  const fs::path productFolder = program.parent_path();
  removeEarlierRuns(productFolder);
  auto system = makeElevatedInstallSystem(productFolder, shellName, {});
  auto folder = system->createPrivateFolder();
  if (!folder) {
    system->note("no private folder: " + folder.error().text);
    return elevated_exit::kCannotRun;
  }
  const fs::path copy = *folder / program.filename();
  if (!CopyFileW(program.c_str(), copy.c_str(), TRUE)) {
    system->note("cannot copy " + utf8(program.wstring()) + ": " + osError(GetLastError()));
    return elevated_exit::kCannotRun;
  }
  // Not waited for: this program's own file must be free for Windows Installer to replace.
  if (auto started = startProgram(copy, {"--product", utf8(productFolder.wstring())}); !started) {
    system->note("cannot run " + utf8(copy.wstring()) + ": " + started.error().text);
    return elevated_exit::kCannotRun;
  }
  return 0;
}

}  // namespace kestav::platform::win32
