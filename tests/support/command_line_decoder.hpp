#pragma once
// An independent decoder of Windows command lines, for tests of the encoder.

#include <string>
#include <string_view>
#include <vector>

namespace kestav::test {

// CommandLineToArgvW's rules, written out independently of the encoder: the
// program is read up to the next quote (or blank) without escapes; then 2n
// backslashes before a quote give n and the quote toggles quoting, 2n+1 give n and
// a literal quote, other backslashes are literal, and "" inside quotes is a quote.
inline std::vector<std::string> commandLineToArgv(std::string_view line) {
  std::vector<std::string> argv;
  std::size_t i = 0;
  const std::size_t n = line.size();
  const auto blank = [&](std::size_t k) { return line[k] == ' ' || line[k] == '\t'; };
  std::string program;
  if (i < n && line[i] == '"') {
    for (++i; i < n && line[i] != '"'; ++i) program += line[i];
    if (i < n) ++i;
  } else {
    for (; i < n && !blank(i); ++i) program += line[i];
  }
  argv.push_back(program);
  while (true) {
    while (i < n && blank(i)) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !blank(i))) {
      if (line[i] == '\\') {
        std::size_t count = 0;
        for (; i < n && line[i] == '\\'; ++i) ++count;
        if (i < n && line[i] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(count, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    argv.push_back(arg);
  }
  return argv;
}

}  // namespace kestav::test
