// Run under Wine with the arguments "ä 日本" and "": a Windows program's main() must
// get them back as UTF-8, the empty one kept (restarting with the same arguments
// depends on both).
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const char* expected = "\xC3\xA4 \xE6\x97\xA5\xE6\x9C\xAC";
  if (argc != 3 || std::strcmp(argv[1], expected) != 0 || argv[2][0] != '\0') {
    std::fprintf(stderr, "arguments arrived as %d:", argc);
    for (int i = 1; i < argc; ++i) std::fprintf(stderr, " [%s]", argv[i]);
    std::fprintf(stderr, "\n");
    return 1;
  }
  return 0;
}
