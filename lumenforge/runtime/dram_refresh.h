// The DRAM refresh charge of compiled code: 40 master clocks per line that the
// CPU's clock passes, at the beam's refresh points or by line count.
#pragma once
#include <cstdint>

#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/runtime/cpu_state.h"

// The charge's state (RefreshState, runtime_record.h) is the machine's.
inline constexpr RefreshState& g_refresh = g_machine.runtime.refresh;

void refresh_catch_up_full();
// Inside the quiet stretch a call only notes the clock; the time it adds to
// pending (line-count form) or the base it moves (beam form) is brought in by
// refresh_settle where either is next read.
inline void refresh_catch_up() {
  const uint64_t m = g_cpu.master;
  if (m < g_refresh.quiet_until && m >= g_refresh.last) {
    g_refresh.last = m;
    return;
  }
  refresh_catch_up_full();
}
// pending and base as the quiet calls since the anchor leave them.
inline void refresh_settle() {
  if (g_refresh.quiet_until) {
    if (g_refresh.beam_form) g_refresh.base = g_refresh.last;
    else g_refresh.pending += g_refresh.last - g_refresh.anchor;
  }
  g_refresh.anchor = g_refresh.last;
}
// The earliest master clock at which refresh_catch_up would add time (0: at
// the next call). Inside the quiet stretch that is where the stretch ends:
// the calls there only note the clock, which moves neither the point nor
// the count's due time.
uint64_t refresh_next_due_full();
inline uint64_t refresh_next_due() {
  if (g_refresh.quiet_until && g_cpu.master >= g_refresh.last) return g_refresh.quiet_until;
  return refresh_next_due_full();
}
void refresh_mark();
// The next call takes the full path (the machine or the charge's form changed).
inline void refresh_quiet_drop() {
  refresh_settle();
  g_refresh.quiet_until = 0;
}
void refresh_state_get(uint64_t* pending, uint64_t* last);
void refresh_state_set(uint64_t pending, uint64_t last);
