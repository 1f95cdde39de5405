// When the full step of compiled code runs next (see step_gate.h).
#include "lumenforge/runtime/step_gate.h"

#include "lumenforge/audio/apu.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/runtime/deadlines.h"
#include "lumenforge/machine/machine_links.h"
#include "lumenforge/runtime/paced_bus.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/runtime/dram_refresh.h"

static bool s_enabled = true;

void step_gate_enable(bool on) {
  s_enabled = on;
  step_gate_close();
}

namespace {
// The gate never stays open longer than this, so the watchdog keeps being
// looked at even when nothing else is due.
constexpr uint64_t kHorizon = 1u << 16;
inline uint64_t earlier(uint64_t a, uint64_t b) { return a < b ? a : b; }
}  // namespace

void step_gate_rearm(const CpuState* cpu) {
  InstructionHookFn hook = paced_instruction_hook();
  // An instruction hook of somebody else's, or a counted step budget, wants
  // every boundary; so does a refresh kept on another clock than this one,
  // and the instruction trace or cycle watch (instruction_trace_hook answers
  // from the open gate).
  if (!s_enabled || (hook && hook != bridge_instruction_hook) || step_budget_active() ||
      machine_cpu_master_ptr() != &cpu->master || g_instruction_trace || g_cycle_watch_state) {
    step_gate_close();
    return;
  }
  uint64_t due = cpu->master + kHorizon;
  due = earlier(due, refresh_next_due());
  if (hook) due = earlier(due, bridge_flush_next_due(cpu));
  due = earlier(due, deadline_next_due(cpu));
  g_step_gate_due = due;
  g_paced_cycle_sink = paced_cycle_hook() == bridge_cycle_hook ? bridge_cycle_sink() : nullptr;
}
