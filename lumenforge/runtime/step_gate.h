// The step gate of compiled code: the full per-instruction step (watchdog and
// step budget, DRAM refresh, the APU flush, the IRQ poll, the deadline) does
// nothing at most instruction boundaries. The gate keeps the earliest master
// clock at which it could do something; before that, a compiled entry's step
// is one comparison.
//
// The gate only ever moves later when the full step has run, or where a
// compiled entry starts and the same question is asked afresh (see
// step_gate_enter). Anything that can make one of those events earlier than
// the gate knows (a new deadline, an IRQ poll, an instruction hook, the step
// budget, an I/O access, interpreted code, a changed master clock) closes it,
// so the next step is a full one. The same holds for the cycle hook's counting
// (see add_master_cycles): what it depends on (bridge depth, the board, the
// frame) only changes where the gate closes.
#pragma once
#include <cstdint>

#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/runtime/deadlines.h"
#include "lumenforge/runtime/dram_refresh.h"
#include "lumenforge/runtime/bridge_state.h"
#include "lumenforge/runtime/watchdog.h"

// step_gate_close (the next boundary runs the full step) is in the hot state.
// True when the full step can be left out at this boundary.
inline __attribute__((always_inline)) bool step_gate_open(const CpuState* cpu) { return cpu->master < g_step_gate_due; }
// The gate never stays open longer than this after a full step, so the
// watchdog keeps being looked at even when nothing else is due.
constexpr uint64_t kStepGateHorizon = 1u << 16;
// The earliest master clock at which the bridge's hook could flush the
// pending clocks, at the flush point the gate's opening found: they grow no
// faster than the master clock. Reached already, the next clock.
inline uint64_t step_gate_flush_due(const CpuState* cpu) {
  const uint64_t at = g_machine.runtime.step_gate.flush_at, p = g_bridge.pending_cycles;
  if (at == 0) return ~uint64_t(0);
  return cpu->master + (at > p ? at - p : 1);
}
// The full step with every part asked afresh (the gate was closed, or the
// CPU record is not the machine's): the instruction hook, the deadline, and
// the gate opened again. True when the deadline is due.
bool step_gate_full_step_asking(CpuState* cpu);
// The gate opened after a full step, everything asked afresh.
void step_gate_reopen(const CpuState* cpu);
// The full step at a boundary where the gate is not open: the watchdog (with
// the step budget and the DRAM refresh charge) when asked for, the
// instruction hook, the deadline, and the gate armed again. True when the
// deadline is due there (the step yields; the gate stays as it was).
inline bool step_gate_full_step(CpuState* cpu, bool watchdog) {
  // A gate that ran out (rather than being closed) left out the watchdog's
  // count of the instructions since the last full step: they count by their
  // time (none when the clock went back: a reset or a loaded state).
  if (watchdog) {
    const uint64_t last = g_machine.runtime.step_gate.full_step_master;
    WatchdogCheck(g_step_gate_due != 0 && cpu->master > last ? cpu->master - last : 0);
  }
  if (__builtin_expect(g_step_gate_due == 0 || cpu != &g_cpu, 0)) return step_gate_full_step_asking(cpu);
  // The gate ran out without being closed since it was opened: the hook is
  // the bridge's or none, with the flush point the opening found, and the
  // switches, the deadline and the cycle sink (left set) are as it found
  // them (whatever changes any of them closes the gate). So the hook's work
  // is done here as the hook does it, deadline_due answers false outside a
  // scheduler's bounce without looking further, and only the flush and the
  // refresh move the gate on (a deadline already reached, or an IRQ the
  // flush's catch-up raised, has it opened afresh).
  StepGateRecord& g = g_machine.runtime.step_gate;
  if (g.flush_counts) {
    if (g.flush_at != 0 && g_bridge.pending_cycles >= g.flush_at) bridge_boundary_flush(cpu);
    bridge_boundary_note(cpu);
  }
  if (g_bridge.sched_depth >= 1 && g_bridge.owner_depth >= 1 && deadline_due(cpu)) return true;
  const uint64_t m = cpu->master;
  g.full_step_master = m;
  if (__builtin_expect(g_step_gate_due == 0 || g.deadline <= m || (g_snes && g_snes->irq_flag), 0)) {
    step_gate_reopen(cpu);
    return false;
  }
  uint64_t due = m + kStepGateHorizon;
  const uint64_t flush = step_gate_flush_due(cpu), refresh = refresh_next_due();
  if (flush < due) due = flush;
  if (refresh < due) due = refresh;
  g_step_gate_due = g.deadline < due ? g.deadline : due;
  return false;
}
// Where a compiled entry starts (the boundary of its first instruction,
// which nothing has stepped yet): opens the gate only when the full step
// there would do nothing, the same test as after a full step with the
// watchdog's horizon counted from the last full step and the APU flush that
// the first step would make taken into account; else closes it.
void step_gate_enter(const CpuState* cpu);
// A compiled call site that calls a compiled entry directly hands its gate to
// that callee: nothing runs between the two but the call's own bus time, so
// a gate still open at the callee's entry holds there as it would for the
// caller's next instruction. The callee takes the hand-over first thing (it
// only counts at the very master clock it was given at).
inline __attribute__((always_inline)) void step_gate_hand_over(const CpuState* cpu) {
  g_hot.step_gate_handed = cpu->master + 1;
}
inline __attribute__((always_inline)) bool step_gate_take(const CpuState* cpu) {
  bool handed = g_hot.step_gate_handed == cpu->master + 1;
  g_hot.step_gate_handed = 0;
  return handed;
}
// Off: every step is a full one (the tests compare both ways).
void step_gate_enable(bool on);
