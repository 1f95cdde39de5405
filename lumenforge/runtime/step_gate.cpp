// When the full step of compiled code runs next (see step_gate.h).
#include "lumenforge/runtime/step_gate.h"

#include "lumenforge/audio/apu.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/runtime/deadlines.h"
#include "lumenforge/runtime/bridge_state.h"
#include "lumenforge/runtime/paced_bus.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/dram_refresh.h"
#include "lumenforge/runtime/watchdog.h"

namespace {
// Whether the gate may open and the last full step: the machine's.
constexpr StepGateRecord& s_gate = g_machine.runtime.step_gate;
}  // namespace

void step_gate_enable(bool on) {
  s_gate.enabled = on;
  step_gate_close();
}

namespace {
inline uint64_t earlier(uint64_t a, uint64_t b) { return a < b ? a : b; }

// Opens the gate up to the earliest master clock at which the full step could
// do something, the watchdog's horizon counted from horizon_from; closes it
// where nothing may be left out. at_entry: no full step has run at this
// boundary, so an APU flush already owed there keeps it closed (after a full
// step the flush has just run).
void open_until_due(const CpuState* cpu, uint64_t horizon_from, bool at_entry) {
  // (The hook and the machine's CPU record read straight from the records:
  // this runs at every entry from the floor and after every full step.)
  InstructionHookFn hook = g_machine.runtime.paced.instruction_hook;
  // An instruction hook of somebody else's, or a counted step budget, wants
  // every boundary; so does a refresh kept on another clock than this one,
  // and the instruction trace or cycle watch (instruction_trace_hook answers
  // from the open gate).
  if (!s_gate.enabled || g_instruction_trace || g_cycle_watch_state || (hook && hook != bridge_instruction_hook) ||
      step_budget_active() || cpu != &g_cpu) {
    step_gate_close();
    return;
  }
  uint64_t due = horizon_from + kStepGateHorizon;
  s_gate.flush_counts = hook != nullptr;
  s_gate.flush_at = hook ? bridge_flush_at() : 0;
  if (hook) {
    // The flush falls due one clock ahead at the earliest, also when it is
    // owed already; at an entry that case closes the gate (and so, to be
    // safe, does a flush due exactly one clock ahead).
    uint64_t flush = step_gate_flush_due(cpu);
    if (at_entry && flush <= cpu->master + 1 && g_bridge.pending_cycles != 0) {
      step_gate_close();
      return;
    }
    due = earlier(due, flush);
  }
  due = earlier(due, refresh_next_due());
  s_gate.deadline = deadline_next_due(cpu);
  g_step_gate_due = earlier(due, s_gate.deadline);
  g_paced_cycle_sink = g_paced_cycle_hook == bridge_cycle_hook ? bridge_cycle_sink() : nullptr;
}
}  // namespace

void step_gate_reopen(const CpuState* cpu) { open_until_due(cpu, cpu->master, false); }

bool step_gate_full_step_asking(CpuState* cpu) {
  instruction_boundary_hook(cpu);
  if (deadline_due(cpu)) return true;
  s_gate.full_step_master = cpu->master;
  open_until_due(cpu, cpu->master, false);
  return false;
}

void step_gate_enter(const CpuState* cpu) {
  // A master clock behind the last full step (a reset, a loaded state) has
  // no horizon to count from.
  if (cpu->master < s_gate.full_step_master) {
    step_gate_close();
    return;
  }
  open_until_due(cpu, s_gate.full_step_master, true);
}
