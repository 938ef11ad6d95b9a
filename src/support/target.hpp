#pragma once
// The processor this build runs on, as the update server's `{{arch}}` names it.

#include <string_view>

namespace kestav {

constexpr std::string_view targetArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#elif defined(__arm__) || defined(_M_ARM)
  return "arm";
#else
  return "";
#endif
}

}  // namespace kestav
