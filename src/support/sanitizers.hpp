#pragma once
// What builds with AddressSanitizer (the `asan` preset) need from the program itself.
// The process ends with _Exit, which skips LeakSanitizer's check at exit, so the normal
// ends of the program ask for it explicitly.

namespace kestav::sanitizers {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddress = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddress = true;
#else
inline constexpr bool kAddress = false;
#endif
#else
inline constexpr bool kAddress = false;
#endif

// In a sanitized build: reports leaked memory and, when there is any, ends the process
// as LeakSanitizer does. Otherwise nothing.
void checkLeaks();

}  // namespace kestav::sanitizers
