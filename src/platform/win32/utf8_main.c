/* The Windows entry of programs that define only main(): the command line arrives
   as UTF-16 (-municode), and the portable code takes UTF-8 arguments. */
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv);

int wmain(int argc, wchar_t** wargv) {
  char** argv = calloc((size_t)argc + 1, sizeof *argv);
  if (argv == NULL) return 101;
  for (int i = 0; i < argc; ++i) {
    int size = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, NULL, 0, NULL, NULL);
    argv[i] = malloc(size > 0 ? (size_t)size : 1);
    if (argv[i] == NULL) return 101;
    argv[i][0] = '\0';
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, argv[i], size, NULL, NULL);
  }
  return main(argc, argv);
}
