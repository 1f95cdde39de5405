// The step gate of compiled code: the full per-instruction step (watchdog and
// step budget, DRAM refresh, the APU flush, the IRQ poll, the deadline) does
// nothing at most instruction boundaries. The gate keeps the earliest master
// clock at which it could do something; before that, a compiled entry's step
// is one comparison.
//
// The gate only ever moves later when the full step has run. Anything that can
// make one of those events earlier than the gate knows (a new deadline, an IRQ
// poll, an instruction hook, the step budget, an I/O access, interpreted code,
// a changed master clock) closes it, so the next step is a full one. The same
// holds for the cycle hook's counting (see add_master_cycles): what it depends
// on (bridge depth, the board, the frame) only changes where the gate closes.
#pragma once
#include <cstdint>

#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/runtime/cpu_state.h"

// step_gate_close (the next boundary runs the full step) is in the hot state.
// True when the full step can be left out at this boundary.
inline __attribute__((always_inline)) bool step_gate_open(const CpuState* cpu) { return cpu->master < g_step_gate_due; }
// After a full step: the earliest master clock of the next event.
void step_gate_rearm(const CpuState* cpu);
// Off: every step is a full one (the tests compare both ways).
void step_gate_enable(bool on);
