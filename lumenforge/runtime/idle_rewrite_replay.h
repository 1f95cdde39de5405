// The replay of a loop that rewrites PPU registers: each pass writes the same
// values to the same registers and reads nothing but ROM and work RAM (a
// result screen written again and again). One pass is captured as the
// interpreter runs it (its steps from the step ring and the history, its bus
// writes from the bridge's bus); the passes after it are replayed step by
// step to the run's deadline, each write made again through the bus at its
// step, as the interpreter makes it.
#pragma once
#include <cstdint>

#include "lumenforge/machine/machine_record.h"
#include "lumenforge/runtime/cpu_state.h"

// Nothing watched, nothing captured.
void idle_rewrite_reset(IdleRun* run);
// A run starts: a capture (or a loop given up) of the run before is dropped.
inline void idle_rewrite_run_start(IdleRun* run) {
  if (run->rewrite.state != IDLE_REWRITE_WATCHING) idle_rewrite_reset(run);
}

// A look at a loop head (the state history's record cur): watches for a
// head coming round after writes, captures the pass from there, and replays
// the passes once the capture is whole. True: the replay stood in (*step is
// the run loop's count at the step it goes on with, idle_rewrite_resume the
// state that step starts from; the run's deadline is reached, and the run
// loop ends the run there). One head is watched at a time; another is taken
// every 16 looks that do not find it.
bool idle_rewrite_look_at(IdleRun* run, CpuState* cpu, const IdleHistoryRecord* cur, uint64_t* step);
inline bool idle_rewrite_look(IdleRun* run, CpuState* cpu, const IdleHistoryRecord* cur, uint64_t* step) {
  // (The first word of the registers holds A, X and Y.)
  IdleRewrite& w = run->rewrite;
  if (--w.countdown > 0 && (cur->pc != w.head.pc || cur->regs[0] != w.head.regs[0])) return false;
  return idle_rewrite_look_at(run, cpu, cur, step);
}
inline const IdleHistoryRecord* idle_rewrite_resume(const IdleRun* run) {
  return &run->rewrite.steps[run->rewrite.resume_at].record;
}

// The run loop's count restarts after the writing step `step` (while a pass
// is being captured: its segment's steps are taken from the step ring).
__attribute__((cold)) void idle_rewrite_segment_end(IdleRun* run, uint64_t step);
inline bool idle_rewrite_capturing(const IdleRun* run) {
  return __builtin_expect(run->rewrite.state == IDLE_REWRITE_CAPTURING, 0);
}

// A bus write by the interpreter while a pass is captured (wide: a 16-bit
// write made in one call).
void idle_rewrite_note_write(uint32_t address, uint16_t value, bool wide);
inline void idle_rewrite_bus_write(uint32_t address, uint16_t value, bool wide) {
  if (__builtin_expect(g_machine.runtime.bridge.replay.rewrite_capture != nullptr, 0))
    idle_rewrite_note_write(address, value, wide);
}
