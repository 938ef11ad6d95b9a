// A recording stand-in for the programs the update routes start (PowerShell,
// Windows Installer, the Task Scheduler tool, an installer): appends one JSON line
// with its own path and its arguments, as CommandLineToArgvW gives them, to
// $KESTAV_RECORDER_LOG, and whether $KESTAV_RECORDER_CHECK_FILE exists at that
// moment, and whether it was given a console window (a console program started
// without one has none to flash). Exits with $KESTAV_RECORDER_EXIT_<FILE NAME IN
// CAPITALS> (default 0). With $KESTAV_RECORDER_COPY=<from>|<to> it first copies <from>
// over <to>, as another program would change a file at the moment this one starts.
//
//   recorder --launch NAME=VALUE... -- <program> [arguments...]
// instead runs <program> with those environment variables and exits with its exit
// code: Wine sets SYSTEMROOT, TEMP and TMP of a program started from Linux itself,
// but keeps what a Windows parent hands down. <program> gets no console, as a program
// the desktop starts.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "record_text.hpp"

namespace {

using kestav::wintest::appendToLog;
using kestav::wintest::quoted;
using kestav::wintest::utf8;
using kestav::wintest::variable;

}  // namespace

int launch(int count, LPWSTR* argv) {
  int i = 2;
  for (; i < count && std::wstring(argv[i]) != L"--"; ++i) {
    const std::wstring setting = argv[i];
    const auto equals = setting.find(L'=');
    SetEnvironmentVariableW(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str());
  }
  if (++i >= count) return 2;
  // The rest of this program's own command line, as it came.
  std::wstring line = GetCommandLineW();
  const std::wstring separator = L" -- ";
  line = line.substr(line.find(separator) + separator.size());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  // Without this program's console, as the desktop starts a program: a console program
  // the child starts then gets a console of its own, as it would on Windows.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                      &child)) {
    return 127;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  return static_cast<int>(code);
}

int wmain() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (count > 1 && std::wstring(argv[1]) == L"--launch") return launch(count, argv);
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring copy = variable(L"KESTAV_RECORDER_COPY");
  if (const auto bar = copy.find(L'|'); bar != std::wstring::npos) {
    CopyFileW(copy.substr(0, bar).c_str(), copy.substr(bar + 1).c_str(), FALSE);
  }
  std::string line = "{\"program\":" + quoted(utf8(self)) + ",\"args\":[";
  for (int i = 1; i < count; ++i) line += (i > 1 ? "," : "") + quoted(utf8(argv[i]));
  line += "],\"consoleWindow\":";
  line += GetConsoleWindow() != nullptr ? "true" : "false";
  const std::wstring checked = variable(L"KESTAV_RECORDER_CHECK_FILE");
  if (!checked.empty()) {
    line += std::string(",\"checkedFileExists\":") +
            (GetFileAttributesW(checked.c_str()) != INVALID_FILE_ATTRIBUTES ? "true" : "false");
  }
  line += "}\n";
  appendToLog(line);
  // The exit code this program was told to give, by its own file name.
  std::wstring name = self;
  name = name.substr(name.find_last_of(L"\\/") + 1);
  name = name.substr(0, name.find(L'.'));
  for (auto& c : name) c = static_cast<wchar_t>(towupper(c));
  const std::wstring code = variable(L"KESTAV_RECORDER_EXIT_" + name);
  return code.empty() ? 0 : _wtoi(code.c_str());
}
