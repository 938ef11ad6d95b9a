// Stands in for PowerShell where Wine's own is a stub that runs nothing. It carries out
// the documented meaning of the one kind of command the update route gives it:
//
//   powershell [-NoProfile] [-WindowStyle <style>] <command words...>
//
// The words after the options are joined with spaces into one command, which is read as
// PowerShell reads it: statements separated by ";", each `Start-Process` with -FilePath
// (or the first positional value), -ArgumentList (or the second; a comma-separated
// array, joined with spaces for the command line) and the switch -Wait. Double-quoted
// strings follow Windows PowerShell's rules (about_Quoting_Rules, about_Special_Characters):
// the typographic quotes U+201C, U+201D and U+201E count as double quotes, a doubled
// quote is one, a backtick escapes the next character (`n and the like are control
// characters), "$" starts a variable ($env:NAME gives the variable's value, an unset
// name nothing). Anything else ($( ), ${ }, other commands) is refused with exit code 1,
// as PowerShell refuses a command it cannot run.
//
// Each started program is appended to $KESTAV_RECORDER_LOG as one JSON line
// {"program": <powershell>, "started": <file>, "commandLine": ..., "waited": bool,
//  "exitCode": <code when waited>, "consoleWindow": whether this program has one}.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "record_text.hpp"

namespace {

using kestav::wintest::appendToLog;
using kestav::wintest::quoted;
using kestav::wintest::utf8;
using kestav::wintest::variable;

bool same(const std::wstring& a, const wchar_t* b) { return _wcsicmp(a.c_str(), b) == 0; }

[[noreturn]] void refuse(const std::wstring& why) {
  std::fwprintf(stderr, L"powershell stand-in: %ls\n", why.c_str());
  std::exit(1);
}

// PowerShell's double quotes: the ASCII one and the typographic U+201C, U+201D, U+201E.
bool isDoubleQuote(wchar_t c) { return c == L'"' || c == L'\u201C' || c == L'\u201D' || c == L'\u201E'; }
bool isNameCharacter(wchar_t c) { return std::iswalnum(c) || c == L'_' || c == L'?'; }

// A variable at `i` (just after its "$"): an environment variable ($env:NAME) gives its
// value; any other name is one nobody set, which PowerShell reads as nothing (its own
// automatic variables, $HOME and the like, would give other text, as wrong for a path).
// A "$" before anything else is a "$". `i` moves past what was read.
std::wstring expandVariable(const std::wstring& text, std::size_t& i) {
  if (i < text.size() && (text[i] == L'(' || text[i] == L'{')) refuse(L"$( ) and ${ } are not understood");
  if (i < text.size() && (text[i] == L'$' || text[i] == L'^')) {
    ++i;  // $$ and $^: the last command's tokens, none in a new session
    return {};
  }
  const auto name = [&] {
    const std::size_t start = i;
    while (i < text.size() && isNameCharacter(text[i])) ++i;
    return text.substr(start, i - start);
  };
  std::wstring first = name();
  if (first.empty()) return L"$";
  if (i >= text.size() || text[i] != L':') return {};
  ++i;
  const std::wstring second = name();
  // "$C:\x" and the like: PowerShell refuses a drive or scope without a name.
  if (second.empty()) refuse(L"variable reference is not valid: ':' is not followed by a name");
  return same(first, L"env") ? variable(second) : std::wstring();
}

// The double-quoted string whose opening quote is at `i`, as PowerShell reads it: a
// doubled quote is one quote, a backtick escapes the next character (`0 `a `b `f `n
// `r `t `v are control characters), variables are expanded. `i` moves past its end.
std::wstring readString(const std::wstring& text, std::size_t& i) {
  static const std::wstring kEscaped = L"0abfnrtv";
  static const std::wstring kControls{L'\0', L'\a', L'\b', L'\f', L'\n', L'\r', L'\t', L'\v'};
  std::wstring value;
  for (++i;;) {
    if (i >= text.size()) refuse(L"a string is not closed");
    const wchar_t c = text[i];
    if (isDoubleQuote(c)) {
      if (i + 1 < text.size() && isDoubleQuote(text[i + 1])) {
        value += text[i + 1];
        i += 2;
        continue;
      }
      ++i;
      return value;
    }
    if (c == L'`' && i + 1 < text.size()) {
      const auto escape = kEscaped.find(text[i + 1]);
      value += escape == std::wstring::npos ? text[i + 1] : kControls[escape];
      i += 2;
    } else if (c == L'$') {
      ++i;
      value += expandVariable(text, i);
    } else {
      value += c;
      ++i;
    }
  }
}

// One token of a statement: a word or string value, or a comma.
struct Token {
  std::wstring text;
  bool comma = false;
  bool parameter = false;  // a bare word starting with "-"
};

std::vector<std::vector<Token>> statements(const std::wstring& command) {
  std::vector<std::vector<Token>> result(1);
  std::size_t i = 0;
  while (i < command.size()) {
    const wchar_t c = command[i];
    if (c == L' ' || c == L'\t') {
      ++i;
    } else if (c == L';') {
      result.emplace_back();
      ++i;
    } else if (c == L',') {
      result.back().push_back({L"", true, false});
      ++i;
    } else {
      // A word: bare text, strings and variables run together until a space, ";" or ",".
      std::wstring value;
      const bool parameter = c == L'-';
      while (i < command.size() && !std::wcschr(L" \t;,", command[i])) {
        if (isDoubleQuote(command[i])) {
          value += readString(command, i);
        } else if (command[i] == L'$') {
          ++i;
          value += expandVariable(command, i);
        } else {
          value += command[i++];
        }
      }
      result.back().push_back({value, false, parameter});
    }
  }
  return result;
}

// The value at `i`: one value, or several joined by commas (an array).
std::vector<std::wstring> value(const std::vector<Token>& tokens, std::size_t& i) {
  std::vector<std::wstring> values;
  for (;;) {
    if (i >= tokens.size() || tokens[i].comma) refuse(L"a value is missing");
    values.push_back(tokens[i++].text);
    if (i < tokens.size() && tokens[i].comma) {
      ++i;
      continue;
    }
    return values;
  }
}

void startProcess(const std::vector<Token>& tokens) {
  std::optional<std::wstring> file;
  std::vector<std::wstring> arguments;
  bool wait = false;
  int positional = 0;
  for (std::size_t i = 1; i < tokens.size();) {
    const Token& token = tokens[i];
    if (token.parameter && same(token.text, L"-Wait")) {
      wait = true;
      ++i;
    } else if (token.parameter && same(token.text, L"-FilePath")) {
      file = value(tokens, ++i).front();
    } else if (token.parameter && same(token.text, L"-ArgumentList")) {
      arguments = value(tokens, ++i);
    } else if (token.parameter) {
      refuse(L"Start-Process parameter not understood: " + token.text);
    } else if (positional++ == 0 && !file) {
      file = value(tokens, i).front();
    } else {
      arguments = value(tokens, i);
    }
  }
  if (!file) refuse(L"Start-Process without a file");
  std::wstring line = L"\"" + *file + L"\"";
  for (const auto& argument : arguments) line += L" " + argument;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(file->c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
    refuse(L"cannot start " + *file);
  }
  std::string record = "{\"program\":\"powershell\",\"started\":" + quoted(utf8(file->c_str())) +
                       ",\"commandLine\":" + quoted(utf8(line.c_str())) + ",\"waited\":" + (wait ? "true" : "false") +
                       ",\"consoleWindow\":" + (GetConsoleWindow() != nullptr ? "true" : "false");
  if (wait) {
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    record += ",\"exitCode\":" + std::to_string(code);
  }
  appendToLog(record + "}\n");
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
}

}  // namespace

int wmain() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  int i = 1;
  for (; i < count; ++i) {
    const std::wstring option = argv[i];
    if (same(option, L"-NoProfile")) continue;
    if (same(option, L"-WindowStyle") && i + 1 < count) {
      ++i;
      continue;
    }
    break;
  }
  std::wstring command;
  for (; i < count; ++i) command += (command.empty() ? L"" : L" ") + std::wstring(argv[i]);
  for (const auto& statement : statements(command)) {
    if (statement.empty()) continue;
    if (!same(statement.front().text, L"Start-Process")) refuse(L"command not understood: " + statement.front().text);
    startProcess(statement);
  }
  return 0;
}
