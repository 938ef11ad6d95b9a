#pragma once
// Hands the pages the C library's allocator holds free back to the system. It keeps
// what is freed in its arenas (one per thread that has allocated: the UI thread, every
// worker, the engine's own threads) and gives back only the free top of each, so the
// free pages in between, left by each document's short-lived allocations among longer
// ones, stay resident and add up over thousands of documents. A no-op where the C
// library has no such call.

#include <chrono>

namespace kestav {

// At most once per `interval` (any thread; calls in between do nothing): the walk takes
// every arena's lock in turn.
void returnFreeMemory(std::chrono::seconds interval = std::chrono::seconds(30));

}  // namespace kestav
