// The title layer's exit reports (see title_exit.h).
#include "src/title/title_exit.h"

#include <cstdlib>
#include <mutex>
#include <utility>

namespace {
constexpr int kMaxReports = 32;
void (*g_reports[kMaxReports])() = {};
int g_count = 0;
std::mutex g_lock;

// The report in slot i, taken out of it (null once run or forgotten).
void (*take(int i))() {
  std::lock_guard<std::mutex> hold(g_lock);
  void (*report)() = g_reports[i];
  g_reports[i] = nullptr;
  return report;
}

// One exit handler per slot: atexit takes no argument.
template <int I>
void run_slot() {
  if (void (*report)() = take(I)) report();
}
template <int... I>
constexpr void (*const kSlotHandlers[])() = {run_slot<I>...};
template <int... I>
constexpr auto slot_handlers(std::integer_sequence<int, I...>) {
  return kSlotHandlers<I...>;
}
const auto kHandlers = slot_handlers(std::make_integer_sequence<int, kMaxReports>());
}  // namespace

void title_exit_register(void (*report)()) {
  int slot;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    for (int i = 0; i < g_count; i++)
      if (g_reports[i] == report) return;
    if (g_count >= kMaxReports) return;
    slot = g_count++;
    g_reports[slot] = report;
  }
  atexit(kHandlers[slot]);
}

void title_exit_set_stopper(void (*stop)()) { title_exit_register(stop); }

void title_exit_run() {
  int n;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    n = g_count;
  }
  for (int i = n - 1; i >= 0; i--) kHandlers[i]();
}
