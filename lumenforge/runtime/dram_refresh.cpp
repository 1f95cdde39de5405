// The DRAM refresh charge of compiled code.
#include "lumenforge/runtime/dram_refresh.h"

#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/snes.h"

namespace {

// DRAM refresh charge.
uint64_t g_refresh_last = 0;
uint64_t g_refresh_pending = 0;
uint64_t g_refresh_point = 0;
uint64_t g_refresh_base = 0;

}  // namespace

void refresh_catch_up() {
  uint64_t& m = g_cpu.master;
  const uint64_t last = g_refresh_last;
  if (last == 0 || m < last) {
    g_refresh_last = m;
    return;
  }
  if (snes_dram_refresh_at_beam() && g_snes) {
    if (m - last < 5586945) {
      if (last != g_refresh_base || g_refresh_point == 0) {
        g_refresh_point = snes_next_refresh_time(g_snes, last);
        g_refresh_base = last;
      }
      while (m >= g_refresh_point) {
        g_refresh_point = snes_next_refresh_time(g_snes, g_refresh_point);
        m += 40;
      }
      g_refresh_base = m;
    }
  } else {
    uint64_t c = m + g_refresh_pending - last;
    if (c > 5588307) {
      g_refresh_pending = 0;
    } else if (c > 1363) {
      g_refresh_pending = c % 1364;
      m += 40 * (c / 1364);
    } else {
      g_refresh_pending = c;
    }
  }
  g_refresh_last = m;
}

void refresh_mark() {
  g_refresh_last = g_cpu.master;
  step_gate_close();
}

uint64_t refresh_next_due() {
  const uint64_t m = g_cpu.master;
  const uint64_t last = g_refresh_last;
  if (last == 0 || m < last) return 0;
  if (snes_dram_refresh_at_beam() && g_snes) {
    if (last != g_refresh_base || g_refresh_point == 0) return 0;
    return g_refresh_point;
  }
  // The charge falls due once m + pending - last passes 1,363.
  return last + 1364 - (g_refresh_pending < 1364 ? g_refresh_pending : 1363);
}

void refresh_state_get(uint64_t* pending, uint64_t* last) {
  if (pending) *pending = g_refresh_pending;
  if (last) *last = g_refresh_last;
}

void refresh_state_set(uint64_t pending, uint64_t last) {
  step_gate_close();
  g_refresh_pending = pending;
  g_refresh_last = last;
  g_refresh_point = 0;
  g_refresh_base = 0;
}
