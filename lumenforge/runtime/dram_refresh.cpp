// The DRAM refresh charge of compiled code.
#include "lumenforge/runtime/dram_refresh.h"

#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/snes.h"

namespace {

// refresh_next_due's answer in the given form, the marks settled and the
// clock at or past the last call.
uint64_t next_due_in(bool beam_form) {
  if (beam_form) return g_refresh.last != g_refresh.base ? 0 : g_refresh.point;
  // The charge falls due once m + pending - last passes 1,363.
  return g_refresh.last + 1364 - (g_refresh.pending < 1364 ? g_refresh.pending : 1363);
}

// After a full charge (the clock at the last call, the marks settled): up
// to the next point (or until the line count would charge) nothing can be
// added.
void refresh_quiet_set(bool beam_form) {
  g_refresh.beam_form = beam_form;
  g_refresh.quiet_until = next_due_in(beam_form);
  g_refresh.anchor = g_refresh.last;
}

}  // namespace

void refresh_catch_up_full() {
  uint64_t& m = g_cpu.master;
  refresh_settle();
  const uint64_t last = g_refresh.last;
  g_refresh.quiet_until = 0;
  if (last == 0 || m < last) {
    g_refresh.last = m;
    return;
  }
  const bool beam_form = snes_dram_refresh_at_beam() && g_snes;
  if (beam_form) {
    if (m - last < 5586945) {
      if (last != g_refresh.base || g_refresh.point == 0) {
        g_refresh.point = snes_next_refresh_time(g_snes, last);
        g_refresh.base = last;
      }
      while (m >= g_refresh.point) {
        g_refresh.point = snes_next_refresh_time(g_snes, g_refresh.point);
        m += 40;
      }
      g_refresh.base = m;
    }
  } else {
    uint64_t c = m + g_refresh.pending - last;
    if (c > 5588307) {
      g_refresh.pending = 0;
    } else if (c > 1363) {
      // (Mostly one line's worth since the last charge: no division then.)
      const uint64_t lines = c < 2 * 1364 ? 1 : c / 1364;
      g_refresh.pending = c - 1364 * lines;
      m += 40 * lines;
    } else {
      g_refresh.pending = c;
    }
  }
  g_refresh.last = m;
  refresh_quiet_set(beam_form);
}

void refresh_mark() {
  refresh_settle();
  g_refresh.last = g_cpu.master;
  g_refresh.quiet_until = 0;
  step_gate_close();
}

uint64_t refresh_next_due_full() {
  refresh_settle();
  const uint64_t last = g_refresh.last;
  if (last == 0 || g_cpu.master < last) return 0;
  return next_due_in(snes_dram_refresh_at_beam() && g_snes);
}

void refresh_state_get(uint64_t* pending, uint64_t* last) {
  refresh_settle();
  if (pending) *pending = g_refresh.pending;
  if (last) *last = g_refresh.last;
}

void refresh_state_set(uint64_t pending, uint64_t last) {
  step_gate_close();
  g_refresh.pending = pending;
  g_refresh.last = last;
  g_refresh.point = 0;
  g_refresh.base = 0;
  g_refresh.quiet_until = 0;
  g_refresh.anchor = last;
}
