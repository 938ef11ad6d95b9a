/* The Windows entry of programs that define only main(): the command line arrives
   as UTF-16 (-municode), and the portable code takes UTF-8 arguments. An argument
   with a lone surrogate (possible in a Windows command line) is kept as WTF-8, the
   surrogate encoded like a code point, so that a restart hands it on unchanged. */
#include <windows.h>
#include <stdlib.h>

int main(int argc, char** argv);

static int isHigh(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
static int isLow(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

/* At most 3 bytes per UTF-16 unit, plus the terminator. */
static char* wtf8(const wchar_t* text) {
  size_t units = wcslen(text);
  char* out = malloc(units * 3 + 1);
  if (out == NULL) return NULL;
  char* at = out;
  for (size_t i = 0; i < units; ++i) {
    unsigned long point = text[i];
    if (isHigh(text[i]) && isLow(text[i + 1])) {
      point = 0x10000 + (((unsigned long)text[i] - 0xD800) << 10) + ((unsigned long)text[i + 1] - 0xDC00);
      ++i;
    }
    if (point < 0x80) {
      *at++ = (char)point;
    } else if (point < 0x800) {
      *at++ = (char)(0xC0 | (point >> 6));
      *at++ = (char)(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      *at++ = (char)(0xE0 | (point >> 12));
      *at++ = (char)(0x80 | ((point >> 6) & 0x3F));
      *at++ = (char)(0x80 | (point & 0x3F));
    } else {
      *at++ = (char)(0xF0 | (point >> 18));
      *at++ = (char)(0x80 | ((point >> 12) & 0x3F));
      *at++ = (char)(0x80 | ((point >> 6) & 0x3F));
      *at++ = (char)(0x80 | (point & 0x3F));
    }
  }
  *at = '\0';
  return out;
}

int wmain(int argc, wchar_t** wargv) {
  char** argv = calloc((size_t)argc + 1, sizeof *argv);
  if (argv == NULL) return 101;
  for (int i = 0; i < argc; ++i) {
    argv[i] = wtf8(wargv[i]);
    if (argv[i] == NULL) return 101;
  }
  return main(argc, argv);
}
