/*
 * Answers the beam scheduler's interface with fixed values and empty bodies: no state is kept, so
 * calls may come in any order and setters change no later answer.
 */
#include "lumenforge/machine/beam_scheduler.h"

void beam_run_frame() {}
void beam_scheduler_reset() {}
void beam_rerender_field(BeamRerenderLineFn, void*) {}
void beam_rerender_field_plain() {}
const char* beam_state_envelope_name() { return "beam-frame-state-v1"; }
int beam_state_accept(const uint8_t*, size_t, uint32_t) { return 0; }
// Writes nothing, and beam_state_load reads nothing, so the pair leaves the stream position in
// step.
void beam_state_save(StateStream*) {}
void beam_state_load(StateStream*) {}
void beam_state_after_load(uint32_t) {}
// Both pointers must be non-null, unlike those of beam_slice_deadlines.
void beam_state_get(uint32_t* resume_pc, uint8_t* waiting) { *resume_pc = 0; *waiting = 0; }
void beam_state_set(uint32_t, bool) {}
bool beam_state_block_valid(const BeamFrameStateBlock*) { return false; }
void beam_hooks_set(const BeamSchedulerHooks*) {}
void beam_slice_deadlines(uint64_t* a, uint64_t* b) { if (a) *a = 0; if (b) *b = 0; }
uint32_t beam_last_trace_pc() { return 0; }
void beam_overclock_set_percent(uint32_t) {}
// Stays 100 whatever beam_overclock_set_percent was given.
uint32_t beam_overclock_percent() { return 100; }
void beam_overclock_stats(uint64_t* f, uint64_t* b, uint64_t* g) { *f = 0; *b = 0; *g = 0; }
// Callers must be ready for null.
GameInfo* beam_game_info_build(const char*, const char*) { return nullptr; }
bool beam_exact() { return false; }
bool beam_reset_clock() { return false; }
bool beam_irq_as_slice() { return true; }
void beam_set_switches_for_test(int, int, int) {}
