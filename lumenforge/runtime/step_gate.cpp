// When the full step of compiled code runs next (see step_gate.h).
#include "lumenforge/runtime/step_gate.h"

#include "lumenforge/audio/apu.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/runtime/deadlines.h"
#include "lumenforge/runtime/interp_bridge.h"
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
// The gate never stays open longer than this after a full step, so the
// watchdog keeps being looked at even when nothing else is due.
constexpr uint64_t kHorizon = 1u << 16;
inline uint64_t earlier(uint64_t a, uint64_t b) { return a < b ? a : b; }

// The earliest master clock at which the bridge's hook could flush the
// pending clocks as the opening found its flush point: they grow no faster
// than the master clock. Reached already, the next clock.
inline uint64_t flush_due(const CpuState* cpu) {
  const uint64_t at = s_gate.flush_at, p = g_bridge.pending_cycles;
  if (at == 0) return ~uint64_t(0);
  return cpu->master + (at > p ? at - p : 1);
}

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
  uint64_t due = horizon_from + kHorizon;
  s_gate.flush_counts = hook != nullptr;
  s_gate.flush_at = hook ? bridge_flush_at() : 0;
  if (hook) {
    // The flush falls due one clock ahead at the earliest, also when it is
    // owed already; at an entry that case closes the gate (and so, to be
    // safe, does a flush due exactly one clock ahead).
    uint64_t flush = flush_due(cpu);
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

void step_gate_rearm(const CpuState* cpu) {
  s_gate.full_step_master = cpu->master;
  // The gate ran out without being closed since it was last opened: the
  // switches, the hooks, the flush point, the deadline and the cycle sink
  // (left set) are as that opening found them (whatever changes them closes
  // the gate; a deadline already reached, or an IRQ the full step's catch-up
  // raised, is asked again), so only the flush and the refresh move on.
  if (g_step_gate_due != 0 && s_gate.deadline > cpu->master && cpu == &g_cpu && !(g_snes && g_snes->irq_flag)) {
    const uint64_t due = earlier(earlier(cpu->master + kHorizon, flush_due(cpu)), refresh_next_due());
    g_step_gate_due = earlier(due, s_gate.deadline);
    return;
  }
  open_until_due(cpu, cpu->master, false);
}

bool step_gate_full_step(CpuState* cpu, bool watchdog) {
  if (watchdog) WatchdogCheck();
  if (g_step_gate_due == 0) {
    instruction_boundary_hook(cpu);
    if (deadline_due(cpu)) return true;
  } else {
    // The gate ran out: the hook is the bridge's or none, with the flush
    // point the opening found (what changes either closes the gate), so the
    // hook's work is done here as it would do it; and deadline_due answers
    // false outside a scheduler's bounce without looking further.
    if (s_gate.flush_counts) {
      if (s_gate.flush_at != 0 && g_bridge.pending_cycles >= s_gate.flush_at) bridge_boundary_flush(cpu);
      bridge_boundary_note(cpu);
    }
    if (g_bridge.sched_depth >= 1 && g_bridge.owner_depth >= 1 && deadline_due(cpu)) return true;
  }
  step_gate_rearm(cpu);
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
