// Diagnostics switches of the coprocessors: environment variables read once per
// process, and per-message line budgets.
#pragma once
#include <atomic>

// The variable read from the environment: 1 when it is set (with
// non_empty_non_zero, only when it is non-empty and does not begin with '0'),
// else 0.
int coproc_env_read(const char* name, bool non_empty_non_zero);
// True when the variable is set to anything (read once per call site's cache;
// the cached answer is a load, for switches tested on every bus access).
inline bool coproc_env_set(const char* name, int* cache) {
  if (__builtin_expect(*cache < 0, 0)) *cache = coproc_env_read(name, false);
  return *cache == 1;
}
// True when the variable is non-empty and does not begin with '0'.
inline bool coproc_env_on(const char* name, int* cache) {
  if (__builtin_expect(*cache < 0, 0)) *cache = coproc_env_read(name, true);
  return *cache == 1;
}

// A budget of lines for one message: take() is true while lines remain.
struct CoprocLineBudget {
  std::atomic<int> left;
  explicit constexpr CoprocLineBudget(int lines) : left(lines) {}
  bool take() { return left.fetch_sub(1, std::memory_order_relaxed) > 0; }
};
