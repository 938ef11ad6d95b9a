#pragma once
// A tiny check reporter for the Win32 conformance program: one line per check,
// and the number of failures as the exit code.

#include <cstdio>
#include <string>

namespace kestav::conformance {

inline int& failures() {
  static int count = 0;
  return count;
}

inline void check(bool passed, const std::string& what, const std::string& detail = "") {
  if (!passed) ++failures();
  std::printf("%s %s%s%s\n", passed ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
  std::fflush(stdout);
}

template <class A, class B>
void checkEqual(const A& actual, const B& expected, const std::string& what) {
  check(actual == expected, what,
        actual == expected ? "" : "got " + std::to_string(actual) + ", expected " + std::to_string(expected));
}

}  // namespace kestav::conformance
