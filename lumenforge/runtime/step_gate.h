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
#include "lumenforge/runtime/cpu_state.h"

// step_gate_close (the next boundary runs the full step) is in the hot state.
// True when the full step can be left out at this boundary.
inline __attribute__((always_inline)) bool step_gate_open(const CpuState* cpu) { return cpu->master < g_step_gate_due; }
// After a full step: the earliest master clock of the next event.
void step_gate_rearm(const CpuState* cpu);
// The full step at a boundary where the gate is not open: the watchdog (with
// the step budget and the DRAM refresh charge) when asked for, the
// instruction hook, the deadline, and the gate armed again. True when the
// deadline is due there (the step yields; the gate stays as it was).
bool step_gate_full_step(CpuState* cpu, bool watchdog);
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
