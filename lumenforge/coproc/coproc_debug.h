// Diagnostics switches of the coprocessors: environment variables read once per
// process, and per-message line budgets.
#pragma once
#include <atomic>

// True when the variable is set to anything (read once per call site's cache).
bool coproc_env_set(const char* name, int* cache);
// True when the variable is non-empty and does not begin with '0'.
bool coproc_env_on(const char* name, int* cache);

// A budget of lines for one message: take() is true while lines remain.
struct CoprocLineBudget {
  std::atomic<int> left;
  explicit CoprocLineBudget(int lines) : left(lines) {}
  bool take() { return left.fetch_sub(1, std::memory_order_relaxed) > 0; }
};
