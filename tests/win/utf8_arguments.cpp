// Run under Wine with the arguments "ä 日本" and "": a Windows program's main() must
// get them back as UTF-8, the empty one kept (restarting with the same arguments
// depends on both).
// With "--lone" it starts itself again with an argument holding a lone surrogate, which
// must arrive as WTF-8 (the surrogate encoded like a code point), not replaced.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--lone") == 0) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) +
                        L"\" --check-lone a\xD800"
                        L"b";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) return 2;
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    return static_cast<int>(code);
  }
  if (argc == 3 && std::strcmp(argv[1], "--check-lone") == 0) {
    if (std::strcmp(argv[2],
                    "a\xED\xA0\x80"
                    "b") == 0)
      return 0;
    std::fprintf(stderr, "the lone surrogate arrived as:");
    for (const char* c = argv[2]; *c; ++c) std::fprintf(stderr, " %02x", static_cast<unsigned char>(*c));
    std::fprintf(stderr, "\n");
    return 1;
  }
  const char* expected = "\xC3\xA4 \xE6\x97\xA5\xE6\x9C\xAC";
  if (argc != 3 || std::strcmp(argv[1], expected) != 0 || argv[2][0] != '\0') {
    std::fprintf(stderr, "arguments arrived as %d:", argc);
    for (int i = 1; i < argc; ++i) std::fprintf(stderr, " [%s]", argv[i]);
    std::fprintf(stderr, "\n");
    return 1;
  }
  return 0;
}
