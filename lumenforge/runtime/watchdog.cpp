// The frame watchdog.
#include "lumenforge/runtime/watchdog.h"

#include <cstdio>
#include <ctime>

#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/runtime/dram_refresh.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/runtime/recomp_runtime.h"

namespace {
// The frame's clock, the limit and the jump point: the machine's.
constexpr WatchdogRecord& s_wd = g_machine.runtime.watchdog;
}  // namespace

void watchdog_arm() {
  s_wd.mark = clock();
  s_wd.armed = true;
  s_wd.tripped = false;
  s_wd.ticks = 0;
  recomp_stack_clear();
}

bool watchdog_tripped() { return s_wd.tripped; }
void watchdog_set_limit(double seconds) { s_wd.limit = seconds > 0 ? seconds : 5.0; }
double watchdog_limit() { return s_wd.limit; }

void watchdog_look() {
  s_wd.ticks = 0;
  const double elapsed = double(clock() - s_wd.mark) / double(CLOCKS_PER_SEC);
  if (elapsed <= s_wd.limit) return;
  const int mode = g_snes && g_snes->ram ? g_snes->ram[0x100] : 0;
  fprintf(stderr,
          "\n=== WATCHDOG: Frame %d exceeded %.1fs ===\nGame mode: %d | WatchdogCheck calls: %d\n"
          "Call stack (most recent first):\n",
          int(g_frame), elapsed, mode, 0);
  const int depth = recomp_stack_depth();
  for (int k = 0; k < depth; k++) {
    RecompFrameView v;
    if (recomp_stack_frame_view(depth - 1 - k, &v)) fprintf(stderr, "  [%d] %s\n", k, v.name ? v.name : "?");
  }
  if (depth == 0)
    fprintf(stderr, "  (empty \xE2\x80\x94 last was %s)\n", g_current_function ? g_current_function : "(none)");
  fputc('\n', stderr);
  stack_balance_report();
  s_wd.armed = false;
  s_wd.tripped = true;
  // The jump abandons every run level between here and the frame runner:
  // clear their nesting state so that the next frame starts clean (the frame
  // runner clears its own after the jump); the APU cycles they deferred run
  // first, as the levels' ends would run them.
  bridge_apu_settle_flush();
  bridge_clear_levels();
  // Compiled code keeps the flags in their bytes and packs P only where an
  // instruction uses it; the CPU record is left as the jump finds it, for the
  // frame's end, snapshots and states to see: P in step with the flags.
  g_cpu.P = cpu_state_pack_p(&g_cpu);
  longjmp(s_wd.env, 1);
}
