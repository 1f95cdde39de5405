// Deadlines and yields of compiled code inside a bounce, the unwind protocol
// that carries a yield back to the bridge level owning the bounce, the
// scheduler's queries, the host-call wrapper, and the pre-opcode hooks through
// which mods intercept interpreted code.
#pragma once
#include <cstdint>

#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/runtime/cpu_state.h"

// IrqPollFn, PreOpcodeHookFn and PRE_OPCODE_HOOK_MAX are in the runtime
// record, with the machine's IRQ poll, hooks and watch list
// (g_machine.runtime.deadlines).

// ---- Compiled code ----
bool deadline_due(CpuState* cpu);
int yield_now(CpuState* cpu, uint32_t pc);
int yield_if_scheduled(CpuState* cpu, uint32_t pc);
int unwind_flag();
bool unwind_to_owner_due();
bool return_leaves_owner(uint16_t return_s, uint16_t s);
// The trace of compiled code's instruction boundaries: the trace function and
// the cycle watch (LUMENFORGE_CYC_WATCH). Most runs have neither, so the check
// is inline. The step gate never opens while either is set (or the watch not
// yet looked up), so an open gate answers at once; setting a trace closes it.
void instruction_trace_slow(CpuState* cpu, uint16_t pc);
inline __attribute__((always_inline)) void instruction_trace_hook(CpuState* cpu, uint16_t pc) {
  if (__builtin_expect(g_step_gate_due == 0, 0) && (g_instruction_trace || g_cycle_watch_state))
    instruction_trace_slow(cpu, pc);
}
void instruction_trace_set(InstructionTraceFn fn);
// The earliest master clock at which deadline_due could answer true (0: at
// any boundary; ~0: never), for the step gate.
uint64_t deadline_next_due(const CpuState* cpu);
inline InstructionTraceFn instruction_trace_get() { return g_instruction_trace; }

// Arms an unwind (pc, owner depth, from_deadline, reason, S).
void bridge_arm_unwind(uint32_t pc, int owner_depth, bool from_deadline, uint8_t reason, uint16_t s);
// The IRQ-poll note taken by the per-instruction hook.
inline void deadline_note_master(uint64_t master) {
  g_machine.runtime.deadlines.noted = true;
  g_machine.runtime.deadlines.noted_master = master;
}

// ---- Schedulers and the machine ----
void bridge_set_deadline(uint64_t master);
void bridge_set_irq_poll(IrqPollFn fn);
inline IrqPollFn bridge_irq_poll() { return g_machine.runtime.deadlines.irq_poll; }
uint32_t bridge_sched_resume_pc();
bool bridge_take_wai();
bool bridge_take_quiescent();
// Whether the last run that ended quiescent spun in a loop that only an
// interrupt can move on (it read nothing but work RAM and ROM, and nothing
// beside the CPU changes them).
bool bridge_quiescent_still();
bool bridge_in_scheduler();
bool bridge_idle();
void bridge_reset();
void bridge_set_resume_pc(uint32_t pc, uint8_t reason, uint16_t s);
void bridge_set_resume_pc_external(uint32_t pc, uint16_t s);
void bridge_host_call(CpuState* cpu, void (*callback)(void*), void* data);

// ---- Pre-opcode hooks ----
bool pre_opcode_hook_add(uint32_t pc, PreOpcodeHookFn hook);
bool pre_opcode_hook_remove(uint32_t pc, PreOpcodeHookFn hook);
void pre_opcode_hook_set(uint32_t pc, PreOpcodeHookFn hook);
void pre_opcode_hook_resume_at(uint32_t pc);
void pre_opcode_hook_resume_and_return(uint32_t pc);
bool pre_opcode_hook_dispatch(CpuState* cpu, uint32_t pc, bool* fired, PreOpcodeHookFn exclude);
inline int pre_opcode_hook_count() { return g_machine.runtime.deadlines.hook_count; }
bool pre_opcode_hook_bitmap_test(uint32_t pc);
// The run loop's form: runs every hook registered for pc in table order;
// returns true with *resume_pc (and *return_requested) when one asked to
// resume elsewhere. The caller moves the registers into the CpuState before
// the hooks of a PC run and back after them.
bool pre_opcode_hooks_run(CpuState* cpu, uint32_t pc, uint32_t* resume_pc, bool* return_requested);

bool watch_pc_add(uint32_t pc);
void watch_reset();
bool watch_pc_contains(uint32_t pc);
// The watch list's size and whether the instruction being interpreted is on
// it (read on every interpreted instruction and poll read).
inline void watch_in_list_set(bool on) { g_machine.runtime.deadlines.watch_in_list = on; }
inline bool watch_in_list() { return g_machine.runtime.deadlines.watch_in_list; }
inline int watch_count() { return g_machine.runtime.deadlines.watch_count; }
// Whether a pre-opcode hook, a watched PC or the instruction trace is on, as
// one word the setters of the three keep (the run loop tests it once a step),
// and the same worked out from the three (for the run loop's assert).
inline uint8_t interp_step_extras() { return g_machine.runtime.deadlines.step_extras; }
inline uint8_t interp_step_extras_worked_out() {
  return (uint8_t)((pre_opcode_hook_count() > 0) | (watch_count() > 0) << 1 | (g_instruction_trace != nullptr) << 2);
}
