#pragma once
// The C library's allocator and the memory it keeps. It keeps what is freed in its
// arenas (one per thread that has allocated, up to a limit: the UI thread, every
// worker, the engine's own threads) and gives back only the free top of each, so the
// free pages in between, left by short-lived allocations among longer ones, stay
// resident and add up; every new arena starts another such heap. No-ops where the C
// library has no such calls.

#include <chrono>

namespace kestav {

// Hands the free pages of every arena back to the system, at most once per `interval`
// (any thread; calls in between do nothing): the walk takes every arena's lock in turn.
void returnFreeMemory(std::chrono::seconds interval = std::chrono::seconds(30));

// Lets the allocator make at most `arenas` arenas, which threads beyond that share.
// Called first in `main`, before any thread starts: the worker pools grow to dozens of
// threads under bursts of requests on a busy machine, and each would otherwise keep
// an arena of its own for the rest of the run.
void limitArenas(int arenas);

}  // namespace kestav
