// The replay of a loop that rewrites PPU registers: each pass writes the same
// values to the same registers and reads nothing but ROM and work RAM (a
// result screen written again and again). One pass is captured as the
// interpreter runs it (its steps from the step ring and the history, its bus
// writes from the bridge's bus); the passes after it are replayed step by
// step to the run's deadline, each write made again through the bus at its
// step, as the interpreter makes it.
#pragma once
#include <cstdint>

#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/runtime/cpu_state.h"

// A run starts: nothing watched, nothing captured.
void idle_rewrite_reset(IdleRun* run);

// A look at a loop head (the state history's record cur): watches for the
// head coming round after writes, captures the pass from there, and replays
// the passes once the capture is whole. True: the replay stood in (*step is
// the run loop's count at the step it goes on with; the run's deadline is
// reached, and the run loop ends the run there).
bool idle_rewrite_look(IdleRun* run, InterpCpu* ic, CpuState* cpu, const IdleHistoryRecord* cur, uint64_t* step);

// The run loop's count restarts after the writing step `step` (while a pass
// is being captured: its segment's steps are taken from the step ring).
void idle_rewrite_segment_end(IdleRun* run, uint64_t step);
inline bool idle_rewrite_capturing(const IdleRun* run) { return run->rewrite.state == IDLE_REWRITE_CAPTURING; }

// A bus write by the interpreter while a pass is captured (wide: a 16-bit
// write made in one call).
void idle_rewrite_note_write(uint32_t address, uint16_t value, bool wide);
inline void idle_rewrite_bus_write(uint32_t address, uint16_t value, bool wide) {
  if (__builtin_expect(g_machine.runtime.bridge.replay.rewrite_capture != nullptr, 0))
    idle_rewrite_note_write(address, value, wide);
}
