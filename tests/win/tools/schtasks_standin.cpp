// Stands in for the Task Scheduler tool where Wine's falls short: Wine's schtasks registers
// a definition (/Create /XML), but keeps no action of it and answers /QUERY and /RUN with
// success without doing anything. This carries out what Windows documents for the three
// uses the product has:
//
//   schtasks /Create /TN <name> /XML <file> [/F]   keeps the definition (UTF-16 or UTF-8)
//   schtasks /QUERY /TN <name>                     exit 0 when <name> is registered, else 1
//   schtasks /RUN /TN <name>                       starts the definition's Exec action (its
//                                                  Command, environment variables expanded,
//                                                  and Arguments) without waiting; exit 0,
//                                                  or 1 when <name> is not registered
//
// Definitions are kept in %SystemRoot%\Tasks-standin. With $KESTAV_SCHTASKS_RUN_EXIT set,
// /RUN exits with that code without starting anything (the scheduler refused to run it).
// Each call is appended to $KESTAV_RECORDER_LOG as {"program", "args", "started"}.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "record_text.hpp"

namespace {

using kestav::wintest::appendToLog;
using kestav::wintest::quoted;
using kestav::wintest::utf8;
using kestav::wintest::variable;

std::wstring store(const std::wstring& name) { return variable(L"SystemRoot") + L"\\Tasks-standin\\" + name + L".xml"; }

std::string readBytes(const std::wstring& path) {
  std::string bytes;
  if (FILE* f = _wfopen(path.c_str(), L"rb")) {
    char buffer[4096];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, read);
    std::fclose(f);
  }
  return bytes;
}

// The definition's text: UTF-16LE after its byte-order mark, else UTF-8.
std::wstring definitionText(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
  }
  const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
  return text;
}

// The text of the first <element>, its XML escapes undone; empty when there is none.
std::wstring element(const std::wstring& xml, const std::wstring& name) {
  const std::wstring open = L"<" + name + L">", close = L"</" + name + L">";
  const size_t start = xml.find(open);
  if (start == std::wstring::npos) return {};
  const size_t end = xml.find(close, start);
  std::wstring text = xml.substr(start + open.size(), end - start - open.size());
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    bool replaced = false;
    for (const auto& [escape, c] : {std::pair<const wchar_t*, wchar_t>{L"&amp;", L'&'},
                                    {L"&lt;", L'<'},
                                    {L"&gt;", L'>'},
                                    {L"&quot;", L'"'},
                                    {L"&apos;", L'\''}}) {
      if (text.compare(i, wcslen(escape), escape) == 0) {
        out += c;
        i += wcslen(escape) - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i];
  }
  return out;
}

std::wstring expanded(const std::wstring& text) {
  const DWORD size = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  std::wstring out(size, L'\0');
  out.resize(ExpandEnvironmentStringsW(text.c_str(), out.data(), size) - 1);
  return out;
}

void record(int count, LPWSTR* argv, const std::string& started) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string line = "{\"program\":" + quoted(utf8(self)) + ",\"args\":[";
  for (int i = 1; i < count; ++i) line += (i > 1 ? "," : "") + quoted(utf8(argv[i]));
  line += "],\"started\":" + (started.empty() ? std::string("null") : quoted(started)) + "}\n";
  appendToLog(line);
}

std::wstring option(int count, LPWSTR* argv, const wchar_t* name) {
  for (int i = 1; i + 1 < count; ++i) {
    if (_wcsicmp(argv[i], name) == 0) return argv[i + 1];
  }
  return {};
}

}  // namespace

int wmain() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (count < 2) return 1;
  const std::wstring verb = argv[1], name = option(count, argv, L"/TN");
  const std::wstring kept = store(name);
  if (_wcsicmp(verb.c_str(), L"/Create") == 0) {
    record(count, argv, "");
    const std::string definition = readBytes(option(count, argv, L"/XML"));
    if (definition.empty() || name.empty()) return 1;
    CreateDirectoryW((variable(L"SystemRoot") + L"\\Tasks-standin").c_str(), nullptr);
    FILE* f = _wfopen(kept.c_str(), L"wb");
    if (!f) return 1;
    std::fwrite(definition.data(), 1, definition.size(), f);
    std::fclose(f);
    return 0;
  }
  const bool registered = GetFileAttributesW(kept.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (_wcsicmp(verb.c_str(), L"/QUERY") == 0) {
    record(count, argv, "");
    return registered ? 0 : 1;
  }
  if (_wcsicmp(verb.c_str(), L"/RUN") != 0 || !registered) {
    record(count, argv, "");
    return 1;
  }
  const std::wstring refused = variable(L"KESTAV_SCHTASKS_RUN_EXIT");
  if (!refused.empty()) {
    record(count, argv, "");
    return _wtoi(refused.c_str());
  }
  const std::wstring xml = definitionText(readBytes(kept));
  std::wstring command = expanded(element(xml, L"Command"));
  if (command.size() >= 2 && command.front() == L'"' && command.back() == L'"') {
    command = command.substr(1, command.size() - 2);
  }
  std::wstring line = L"\"" + command + L"\"";
  const std::wstring arguments = expanded(element(xml, L"Arguments"));
  if (!arguments.empty()) line += L" " + arguments;
  record(count, argv, utf8(command.c_str()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  // A task runs apart from whoever asked for it: no console, no handles of the caller.
  if (!CreateProcessW(command.c_str(), line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                      &startup, &child)) {
    return 1;
  }
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return 0;
}
