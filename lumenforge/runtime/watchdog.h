// The frame watchdog: compiled code checks it before every guest instruction
// (and the speculative step budget with it); a frame that runs longer than the
// limit in processor time prints the recompiled call stack, clears the bridge's
// run levels and long-jumps back to the frame runner's jump point.
#pragma once
#include <csetjmp>

#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/runtime/dram_refresh.h"

// Jump point of the watchdog: the frame runner sets it before the game's
// run-frame operation; a tripped watchdog long-jumps here (the machine's,
// with the rest of the watchdog's state in g_machine.runtime.watchdog).
inline constexpr jmp_buf& g_watchdog_env = g_machine.runtime.watchdog.env;

// The look at the clock, one in 10,000 checks: past the limit it reports
// the frame and abandons it.
__attribute__((noinline, cold)) void watchdog_look();
// The fewest master clocks one instruction takes: its opcode read at 6 and
// one internal cycle.
constexpr uint64_t kWatchdogFewestClocks = 12;
// Called before every compiled guest instruction whose step gate is closed
// (with the step budget's tick and the DRAM refresh charge). After a step
// gate that ran out, the instructions it left out were never counted: clocks
// is the master-clock time since the last call, and each
// kWatchdogFewestClocks of it counts as one instruction (0: this one alone),
// so the clock is looked at after about 10,000 instructions however long the
// gate stays open.
inline void WatchdogCheck(uint64_t clocks = 0) {
  step_budget_tick();
  if (step_budget_active()) return;
  refresh_catch_up();
  WatchdogRecord& wd = g_machine.runtime.watchdog;
  if (g_frame == 0 || !wd.armed) return;
  const uint64_t n = clocks / kWatchdogFewestClocks;
  if (__builtin_expect(n > 1, 0)) {
    wd.ticks = n >= 10000 - wd.ticks ? 10000 : wd.ticks + (uint32_t)n;
  } else {
    ++wd.ticks;
  }
  if (wd.ticks < 10000) return;
  watchdog_look();
}
// Starts the frame's clock (and clears the recompiled call stack).
void watchdog_arm();
bool watchdog_tripped();
// Limit in seconds of processor time (5.0; tests may lower it).
void watchdog_set_limit(double seconds);
double watchdog_limit();
