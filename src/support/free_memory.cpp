#include "support/free_memory.hpp"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestav {

void returnFreeMemory(std::chrono::seconds interval) {
#if defined(__GLIBC__)
  using Clock = std::chrono::steady_clock;
  static std::atomic<Clock::rep> last{0};
  const auto now = Clock::now().time_since_epoch().count();
  auto previous = last.load();
  if (previous != 0 && now - previous < Clock::duration(interval).count()) return;
  if (!last.compare_exchange_strong(previous, now)) return;  // another thread does it
  malloc_trim(0);
#else
  (void)interval;
#endif
}

void limitArenas(int arenas) {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, arenas);
#else
  (void)arenas;
#endif
}

}  // namespace kestav
