// The title layer's exit reports (see title_exit.h).
#include "src/title/title_exit.h"

#include <cstdlib>
#include <mutex>

namespace {
constexpr int kMaxReports = 32;
void (*g_reports[kMaxReports])() = {};
int g_count = 0;
bool g_atexit = false;
void (*g_stopper)() = nullptr;
std::mutex g_lock;

void run_at_exit() { title_exit_run(); }
}  // namespace

void title_exit_register(void (*report)()) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (int i = 0; i < g_count; i++)
    if (g_reports[i] == report) return;
  if (g_count < kMaxReports) g_reports[g_count++] = report;
  if (!g_atexit) {
    g_atexit = true;
    atexit(run_at_exit);
  }
}

void title_exit_set_stopper(void (*stop)()) { g_stopper = stop; }

void title_exit_run() {
  if (g_stopper) g_stopper();
  void (*reports[kMaxReports])();
  int n;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    n = g_count;
    for (int i = 0; i < n; i++) reports[i] = g_reports[i];
    g_count = 0;
  }
  for (int i = n - 1; i >= 0; i--) reports[i]();
}
