// The test program's allocator: plain malloc, except that once armed the n-th
// allocation after arming throws std::bad_alloc (once), so the tests can make any
// step of a plain-interface operation run out of memory; armed by size instead,
// every allocation of at least that size throws. Only the arming thread's
// allocations count: a worker the code under test runs (the replay writer's
// disk thread) allocates whenever the scheduler lets it, and must not take the
// failure meant for the step the test drives.
#include <cstdlib>
#include <new>

#include "mods_fixture.h"

namespace {
thread_local long g_countdown = 0;
thread_local size_t g_fail_from = 0;
}

void* operator new(std::size_t size) {
  if (g_countdown > 0 && --g_countdown == 0) throw std::bad_alloc();
  if (g_fail_from && size >= g_fail_from) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace modstest {
void fail_allocation(long nth) { g_countdown = nth > 0 ? nth : 0; }
bool allocation_failed() { return g_countdown <= 0; }
void fail_allocations_from(size_t bytes) { g_fail_from = bytes; }
}  // namespace modstest
