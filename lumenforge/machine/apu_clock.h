// The CPU side of CPU-APU clocking and port synchronisation: the timing mode,
// CPU master clock to APU time, the frame accounting of the APU's share, the
// catch-up of the machine's APU, the speculative step budget, the APU port
// hooks and the CPU overclock.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>

#include "lumenforge/machine/machine_record.h"

struct Apu;

// Timing mode: frame timing (default) or master-clock timing
// (LUMENFORGE_APU_MASTER_CLOCK=1).
bool apu_master_clock_mode();
void apu_master_clock_mode_set(bool on);
// Source of the CPU's master clock (default: CpuState.master when the runtime
// provides it, else 0). Null restores the default.
void apu_set_clock_hook(uint64_t (*fn)());
// Access-specific lead during a port access: by default the interpreter's
// access offset for the port being synchronised. A hook replaces that source;
// it returns true and sets *lead when it has one for the address.
void apu_set_access_lead_hook(bool (*fn)(uint16_t address, int64_t* lead));
// Number of CPU port accesses in progress (1 during a port write); each adds 4
// master clocks to the conversion.
void apu_set_port_accesses(uint8_t accesses_in_progress);

void apu_ticks_for_master(uint64_t* ticks, uint64_t* remainder);
uint64_t apu_sync_target(uint64_t ticks);
uint64_t apu_target_now();
uint64_t apu_frame_position();
// The frame position at another master clock of the same frame (no clock
// hook and no overclock: apu_frame_position_plain).
uint64_t apu_frame_position_at(uint64_t master);
// The frame position as a map of the master clock, for many clocks of the
// same frame: base + min(master - start, limit) x 17,088 / 357,368 (0 before
// start).
struct ApuFramePositionMap {
  uint64_t start, limit, base;
};
ApuFramePositionMap apu_frame_position_map();
inline uint64_t apu_frame_position_mapped(const ApuFramePositionMap& m, uint64_t master) {
  uint64_t d = master > m.start ? master - m.start : 0;
  if (d > m.limit) d = m.limit;
  return d * 17088 / 357368 + m.base;
}
// Whether the frame position is the CPU's master clock mapped as it stands:
// no clock hook, no overclock folding on this thread.
bool apu_frame_position_plain();
uint64_t cpu_master_clock();
int64_t apu_lead_clocks();   // LUMENFORGE_APU_LEAD
int64_t apu_kr_ticks();      // LUMENFORGE_APU_KR
int64_t apu_kw_ticks();      // LUMENFORGE_APU_KW
bool apu_refresh_at_beam();  // LUMENFORGE_REFRESH_AT_BEAM
double apu_touch_cycles_factor();  // LUMENFORGE_APU_TOUCH_CYCLES / 256, default 1

// Frame state (the frame run sets it).
bool frame_in_progress();
void apu_frame_state_get(uint64_t* frame_start_master, bool* in_progress);
void apu_frame_state_set(uint64_t frame_start_master, bool in_progress);
// The APU that CPU-side timing refers to (default: the machine's). Tests and
// tools without a machine bind their own; null restores the default.
void apu_timing_bind(Apu* apu);
Apu* apu_timing_apu();
// Frame start: records the start master clock, marks the frame in progress and
// moves the scaled base to the target of the last frame.
void apu_frame_begin(uint64_t master, uint32_t frame);
// Frame end (after the frame counter moved on): brings the APU to the frame
// boundary in the active timing mode, prints the timeout line on failure and
// clears the in-progress flag. Skipped while audio is suppressed.
void apu_frame_end(Apu* apu, uint64_t master, uint32_t frame_after);
// Clears the frame-timing bases (machine frame reset).
void apu_frame_timing_reset();
// The frame-scaled timing that machine snapshots carry: the master clock at the
// frame's start, the APU base of the frame, the APU target of its end and the
// last frame's advance (APU cycles).
struct ApuFrameTiming {
  uint64_t frame_start_master, apu_base, apu_target, apu_advance;
};
ApuFrameTiming apu_frame_timing_get();
void apu_frame_timing_set(const ApuFrameTiming& timing);

void apu_frame_scaling_enable();
bool apu_frame_scaling_enabled();
// In a frame, in the guest-clock form, with the plain frame position: the
// three questions frame_in_progress, !apu_master_clock_mode and
// apu_frame_position_plain in one call; *scaling is
// apu_frame_scaling_enabled.
bool apu_frame_guest_clock_plain(bool* scaling);
double apu_frame_ratio();

// A CPU port synchronisation in a frame with frame timing, first step: true
// when the APU has nothing to run up to the frame position (no APU, or
// apu_catch_up_settled, which leaves what a chunk leaves then); else false
// with *position the frame position to catch up to.
bool apu_frame_port_sync_settled(uint64_t* position);
// Catch-up of the APU to a frame-timing position (machine mutex held): in
// chunks, releasing the machine mutex between chunks.
bool apu_catch_up(uint64_t cpu_time);
bool apu_catch_up_apu(Apu* apu, uint64_t cpu_time);  // same, for a given APU
bool apu_catch_up_to(Apu* apu, uint64_t target, uint64_t budget);

// Speculative step budget. One step of an armed budget (inline: the
// interpreter asks before every instruction, and the budget is almost never
// armed); whether it is armed (inline: the APU catch-up after each writing
// instruction asks).
inline constexpr bool& g_budget_armed = g_machine.apu_clock.budget.armed;
inline bool step_budget_active() { return g_budget_armed; }
void step_budget_tick_armed();
inline void step_budget_tick() {
  if (__builtin_expect(g_budget_armed, 0)) step_budget_tick_armed();
}
void step_budget_arm(int32_t steps, jmp_buf* jump_back);
void step_budget_disarm();

// APU port hooks (ApuPortReadHook, ApuPortWriteHook: hardware_record.h).
uint8_t apu_port_read_hooks(uint16_t address, uint8_t value);
// Whether apu_port_read_hooks can answer other than the value it is given.
bool apu_port_read_hooks_active();
bool apu_port_write_hooks(uint16_t address, uint8_t value);
bool apu_port_read_hook_add(ApuPortReadHook hook);
bool apu_port_read_hook_remove(ApuPortReadHook hook);
bool apu_port_write_hook_add(ApuPortWriteHook hook);
bool apu_port_write_hook_remove(ApuPortWriteHook hook);

// CPU overclock (acts on threads whose overclock flag is set).
void overclock_set_thread(bool on);
bool overclock_thread();
void overclock_set_percent(uint32_t p);
uint32_t overclock_percent();
uint64_t overclock_scale(uint64_t cycles);
void overclock_fold_clock();
void overclock_mark();
void overclock_frame_end();
void overclock_stats(uint64_t* frames, uint64_t* boosted_frames, uint64_t* total_gained);
// The folding hook as installed into the machine (snes_set_clock_scale_hook).
uint64_t overclock_fold(uint64_t master);
// The clock references that folding lowers (the runtime installs them).
void overclock_set_clock_refs(uint64_t* master, uint64_t* insn_master, uint64_t* last_apu_touch);
void overclock_set_install_hook(void (*install)(bool on));

void state_extra_size_hook_set(size_t (*callback)());
size_t state_extra_size();

// LUMENFORGE_PHASE_MS: time spent in frame-end catch-ups.
bool apu_phase_ms_enabled();
void apu_phase_ms_query(double* ms, uint64_t* count);
