// The Windows process entry: the command line as UTF-8 arguments for the shell.
#include <windows.h>
#include <shellapi.h>

#include "main.hpp"
#include "platform/win32/text.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  std::vector<std::string> arguments;
  int count = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) arguments.push_back(kestav::platform::win32::utf8(argv[i]));
    LocalFree(argv);
  }
  kestav::runShell(std::move(arguments));
}
