// Replaces the program named first by a copy of the file named second, as an update
// does, in a process of its own: the tests kill it part-way or run it on a full disk.
// On failure the error's text goes to standard error and the exit code is 1.
#include <cstdio>

#include "update/replace_executable.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: update-replace-executable <executable> <replacement>\n", stderr);
    return 2;
  }
  const auto replaced = kestav::update::replaceExecutable(argv[1], argv[2]);
  if (!replaced) {
    std::fprintf(stderr, "%s\n", replaced.error().text.c_str());
    return 1;
  }
  return 0;
}
