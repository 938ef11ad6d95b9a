/*
 * Runs LeakSanitizer's check on request when GCC's macro or Clang's __has_feature reports
 * AddressSanitizer; in other builds checkLeaks() is empty.
 */
#include "support/sanitizers.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define KESTAV_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTAV_LEAK_CHECK 1
#endif
#endif

#ifdef KESTAV_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace kestav::sanitizers {

void checkLeaks() {
#ifdef KESTAV_LEAK_CHECK
  __lsan_do_leak_check();
#endif
}

}  // namespace kestav::sanitizers
