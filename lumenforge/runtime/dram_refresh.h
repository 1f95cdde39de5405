// The DRAM refresh charge of compiled code: 40 master clocks per line that the
// CPU's clock passes, at the beam's refresh points or by line count.
#pragma once
#include <cstdint>

#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/runtime/cpu_state.h"

// The charge's state. Between last and quiet_until no call can add time: a
// call there only moves the marks on (by the form the charge took when
// quiet_until was set), which refresh_catch_up does inline.
struct RefreshState {
  uint64_t last, pending, point, base;
  uint64_t quiet_until;  // 0: the next call takes the full path
  bool beam_form;        // the form quiet_until was found in
};
extern RefreshState g_refresh;

void refresh_catch_up_full();
inline void refresh_catch_up() {
  const uint64_t m = g_cpu.master;
  if (m < g_refresh.quiet_until && m >= g_refresh.last) {
    if (g_refresh.beam_form) g_refresh.base = m;
    else g_refresh.pending += m - g_refresh.last;
    g_refresh.last = m;
    return;
  }
  refresh_catch_up_full();
}
// The earliest master clock at which refresh_catch_up would add time (0: at
// the next call).
uint64_t refresh_next_due();
void refresh_mark();
// The next call takes the full path (the machine or the charge's form changed).
inline void refresh_quiet_drop() { g_refresh.quiet_until = 0; }
void refresh_state_get(uint64_t* pending, uint64_t* last);
void refresh_state_set(uint64_t pending, uint64_t last);
