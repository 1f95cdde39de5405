// The hot state of guest execution: the few process-wide values that compiled
// code reads inline at every instruction (and the interpreter at every step),
// kept together in one record at a fixed address so that each read is one
// load. The names before the record stay as aliases of its fields.
//
//   step_gate_due      the step gate: below this master clock a compiled
//                      entry's full per-instruction step can do nothing
//                      (runtime/step_gate.h)
//   paced_cycle_sink   while the gate is open: the counter bus time goes to
//                      directly, or null (runtime/paced_bus.h, add_master_cycles)
//   paced_cycle_hook   otherwise: the function told of bus time
//   instruction_trace  the trace of compiled instruction boundaries, or null
//   cycle_watch_state  LUMENFORGE_CYC_WATCH: -1 not read yet, 0 off, 1 a range
//                      is set (runtime/deadlines.h, instruction_trace_hook)
//   current_function   the name of the running compiled entry ("(none)")
//   step_gate_handed   a compiled call site's open gate, handed to the callee
//                      it calls next: the master clock at the call + 1, or 0
//                      (runtime/step_gate.h)
//   interp_pc          24-bit address of the instruction the interpreter is
//                      executing (its opcode byte)
//   paced_plain_wram_writes  stores of compiled code to work RAM may take the
//                      inline way: nothing watches or logs them (no write
//                      filter, window watch, write log, address watch, pace
//                      log or title hook on work-RAM writes); set by the
//                      general store, cleared wherever one of those is
//                      installed (runtime/paced_bus.h)
//
// Everything here belongs to the guest's thread.
#pragma once
#include <cstdint>

struct CpuState;

typedef void (*CycleHookFn)(CpuState* cpu, uint64_t clocks);
typedef void (*InstructionTraceFn)(uint32_t pc24, uint8_t m, uint8_t x);

struct HotState {
  uint64_t step_gate_due;
  uint64_t* paced_cycle_sink;
  CycleHookFn paced_cycle_hook;
  InstructionTraceFn instruction_trace;
  int cycle_watch_state;
  uint32_t interp_pc;
  const char* current_function;
  uint64_t step_gate_handed;
  bool paced_plain_wram_writes;
};

extern HotState g_hot;

inline constexpr uint64_t& g_step_gate_due = g_hot.step_gate_due;
inline constexpr uint64_t*& g_paced_cycle_sink = g_hot.paced_cycle_sink;
inline constexpr CycleHookFn& g_paced_cycle_hook = g_hot.paced_cycle_hook;
inline constexpr InstructionTraceFn& g_instruction_trace = g_hot.instruction_trace;
inline constexpr int& g_cycle_watch_state = g_hot.cycle_watch_state;
inline constexpr uint32_t& g_interp_pc = g_hot.interp_pc;
inline constexpr const char*& g_current_function = g_hot.current_function;
inline constexpr bool& g_paced_plain_wram_writes = g_hot.paced_plain_wram_writes;

// The next boundary runs the full step; bus time goes through the cycle hook
// again until then.
inline void step_gate_close() {
  g_hot.step_gate_due = 0;
  g_hot.paced_cycle_sink = nullptr;
}
