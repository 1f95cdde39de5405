// The interpreter bridge: where compiled entries and the interpreter floor
// meet. Each entry is an interp_enter level that interprets on a private
// InterpCpu, keeps the machine and the APU in step, and bounces calls of
// routines that have a compiled entry back into compiled code. The InterpCpu
// is loaded from the CpuState where the level's run starts and written back
// where it ends; in between the registers go out to the CpuState and back only
// around what reads or changes it (hooks, compiled code). Log tag "[ibr]".
#pragma once
#include <cstdint>

#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/cpu/interp_trace.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/runtime/bridge_state.h"

// interp_enter / interp_run results.
constexpr int INTERP_ABANDONED = 0;
constexpr int INTERP_FINISHED = 1;  // n + 2: a compiled callee returned SKIP_n

// interp_enter modes.
constexpr int INTERP_MODE_CALL = 0;
constexpr int INTERP_MODE_SCHEDULER = -2;  // any other value: yield-flag mode with that polling PC

// Resume reasons and kinds, edge kinds and the rings: interp_trace.h.

// g_bridge and g_interp_active: bridge_state.h.

int interp_enter(CpuState* cpu, uint32_t pc, uint16_t exit_s, uint32_t* first_target_out, uint32_t* exit_pc_out,
                 int mode, uint16_t flag_addr, uint8_t flag_want, bool restart_after_bounce,
                 const uint32_t* stop_list, int stop_count, bool vector_mode);
int interp_resume_thread(CpuState* cpu, uint32_t pc);
// Ends at the handler's RTI, reporting the PC it pulled as the resume PC.
int interp_run_vector(CpuState* cpu, uint32_t handler);
int interp_run_until(CpuState* cpu, uint32_t pc, uint16_t exit_s, const uint32_t* stop_list, int count);
int interp_yield_wait(CpuState* cpu, uint32_t pc, uint32_t poll_pc, uint16_t flag_addr, uint8_t want);

int bridge_call(CpuState* cpu, uint32_t target);
int bridge_call_delta(CpuState* cpu, uint32_t target, uint32_t site, int delta, uint32_t* exit_pc_out);
int bridge_call_keep_s(CpuState* cpu, uint32_t target, uint32_t site, uint16_t s_after);
int bridge_call_checked(CpuState* cpu, uint32_t target, uint32_t site);
int bridge_bail(CpuState* cpu, uint32_t pc, uint32_t site, uint16_t entry_s, uint8_t hrv);
int bridge_bail_scoped(CpuState* cpu, uint32_t pc, uint32_t site, uint16_t entry_s, uint8_t hrv, bool site_is_target);
int bridge_bail_plain(CpuState* cpu, uint32_t pc);
int bridge_call_jsr(CpuState* cpu, uint32_t target, uint32_t site);
int bridge_call_site(CpuState* cpu, uint32_t site, uint16_t entry_s, uint8_t hrv);

uint32_t bridge_mode_bits(const CpuState* cpu);
bool bridge_exit_passed(uint16_t s);

// Counters: bridge uses, interpreted cycles and instructions (execution share),
// step-cap give-ups (the callee's remaining code was not run).
uint64_t bridge_use_count();
// Starts the bridge use count again (coverage capture's table reset).
void bridge_use_count_reset();
// Clears every run level of the bridge (a watchdog trip abandons them): the
// nesting, the interpreter-active flag, the deadline and IRQ poll, the
// recompiled call stack and the latches.
void bridge_clear_levels();
// Installs the bridge's link record on the machine (machine_links_set): the
// interpreter's access placement and whether a bridge run is executing.
void interp_bridge_link_machine();
void bridge_execution_share(uint64_t* interpreted_cycles, uint64_t* interpreted_instructions, int* frame);
uint64_t bridge_step_cap_count();
// Over coverage capture's discovery sites: their number, the sum of their
// yielded hits and the sum of their sequence numbers (each out may be null).
void coverage_site_totals(int* count, uint64_t* yielded, uint64_t* sequence_sum);
// Instructions that an idle replay stood in for, counted as the bridge's steps.
void bridge_count_replayed(uint64_t instructions);
// One idle replay done: the instructions it replayed, whether it stopped at
// the idle IRQ cap, and whether they were also counted as interpreted
// (bridge_count_replayed).
void bridge_note_idle_replay(uint64_t instructions, bool stopped_at_irq, bool counted_as_interpreted);
// The idle-loop replay's counters, in this order: replays, replays stopped at
// an IRQ latch, instructions replayed, steps (interpreted plus replayed).
void interp_idle_replay_stats(uint64_t counters[4]);
void bridge_counters_reset();  // tests (also restarts the once-only reports)
// The step cap (LUMENFORGE_INTERP_STEP_CAP, at least 1,000; 2,000,000 default);
// tests may lower it (0 restores the option's value).
void bridge_set_step_cap(uint32_t cap);
uint64_t bridge_step_cap();  // the cap in force
// The callback told of each bounce into compiled code (target, M, X), before
// the compiled entry runs; null removes it.
void bridge_set_bounce_callback(BridgeBounceFn fn);

// Call-site names "interp@$%06X" (never removed; "interp@(table full)" when
// the 4,096-slot table is full).
const char* bridge_call_site_name(uint32_t pc24);
void bridge_call_site_names_reset();  // tests

// Writes a resume-ring entry with the current frame, depth and sched_depth.
void bridge_resume_ring_write(uint32_t old_pc, uint32_t new_pc, uint16_t s, uint8_t reason, uint8_t kind);
// Records an edge with the current frame.
