#include "password.hpp"

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace kestav::release {
namespace {

constexpr std::string_view kNoTerminal =
    "the secret key is protected by a password and there is no terminal to ask it on; "
    "name an environment variable that holds it with --password-env";

#ifdef _WIN32

Result<std::string> askOnTerminal(std::string_view prompt) {
  HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    return fail(std::string(kNoTerminal));
  }
  DWORD written = 0;
  WriteConsoleA(output, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
  SetConsoleMode(input, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
  std::wstring line;
  wchar_t buffer[256];
  DWORD read = 0;
  while (ReadConsoleW(input, buffer, 256, &read, nullptr) && read > 0) {
    line.append(buffer, read);
    if (line.find(L'\n') != std::wstring::npos) break;
  }
  SetConsoleMode(input, mode);
  WriteConsoleA(output, "\r\n", 2, &written, nullptr);
  CloseHandle(input);
  CloseHandle(output);
  while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), text.data(), size, nullptr, nullptr);
  return text;
}

#else

Result<std::string> askOnTerminal(std::string_view prompt) {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return fail(std::string(kNoTerminal));
  termios saved{};
  const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
  if (!isTerminal) {
    ::close(tty);
    return fail(std::string(kNoTerminal));
  }
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  // Quiet before the prompt: input typed after the prompt must not be flushed away.
  ::tcsetattr(tty, TCSAFLUSH, &quiet);
  (void)!::write(tty, prompt.data(), prompt.size());
  std::string line;
  char c = 0;
  while (::read(tty, &c, 1) == 1 && c != '\n') line += c;
  ::tcsetattr(tty, TCSAFLUSH, &saved);
  ::close(tty);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

#endif

}  // namespace

Result<std::string> readPassword(std::string_view prompt, const std::optional<std::string>& environmentVariable) {
  if (environmentVariable) {
    const char* value = std::getenv(environmentVariable->c_str());
    if (value == nullptr) return fail("the environment variable " + *environmentVariable + " is not set");
    return std::string(value);
  }
  return askOnTerminal(prompt);
}

}  // namespace kestav::release
