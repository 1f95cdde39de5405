// Deadlines, yields and the unwind protocol; the schedulers' queries; the
// host-call wrapper; pre-opcode hooks and the watch list.
#include "lumenforge/runtime/deadlines.h"

#include <cstdlib>
#include <cstring>

#include "lumenforge/runtime/aot_resume.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/cpu/interp_options.h"
#include "lumenforge/runtime/recomp_runtime.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/machine/machine_record.h"

namespace {

// The IRQ poll, the pre-opcode hooks and the watch list: the machine's.
constexpr DeadlineRecord& s_dl = g_machine.runtime.deadlines;

// After a change of the hooks, the watch list or the trace.
void step_extras_refresh() { s_dl.step_extras = interp_step_extras_worked_out(); }

// The deadline diagnostics' lines and the warning of a full hook table: one
// report per process.
struct DeadlineDiag {
  int suppressed = 0;
  int fired = 0;
  bool hook_full_warned = false;
};
constinit DeadlineDiag s_diag;

// One bit for each low 16 bits of an address, the bank dropped: $008123 is word $204, bit 35. A
// set bit therefore only says that a hook may sit here, and the table has the final word.
inline void bitmap_set(uint32_t pc) { s_dl.hook_bitmap[(pc & 0xFFFF) >> 6] |= 1ull << (pc & 63); }
inline void bitmap_clear(uint32_t pc) { s_dl.hook_bitmap[(pc & 0xFFFF) >> 6] &= ~(1ull << (pc & 63)); }

}  // namespace

// ---- Compiled code ----
bool deadline_due(CpuState* cpu) {
  if (!cpu) return false;
  // A deadline of 0 means none is armed. Otherwise it is reached as soon as master equals it, not
  // one clock later.
  bool passed = g_bridge.deadline != 0 && cpu->master >= g_bridge.deadline;
  // With no scheduler or no owner there is nobody to unwind to, so a passed deadline is at most
  // reported, for the first 8 times. The IRQ note is left untouched on this path.
  if (g_bridge.sched_depth < 1 || g_bridge.owner_depth < 1) {
    if (passed && interp_opt_deadline_diag() && s_diag.suppressed < 8) {
      s_diag.suppressed++;
      fprintf(stderr, "[deadline_diag] past deadline but suppressed: sched_depth=%d bounce_owner_depth=%d master=%llu deadline=%llu\n",
              g_bridge.sched_depth, g_bridge.owner_depth, (unsigned long long)cpu->master,
              (unsigned long long)g_bridge.deadline);
    }
    return false;
  }
  bool fire = passed;
  if (!fire && s_dl.irq_poll) {
    // The note counts only at the very clock it was made, and is used up by this look whether or
    // not an IRQ follows. A later boundary needs a new note before the poll is asked again.
    bool noted = s_dl.noted && s_dl.noted_master == cpu->master;
    s_dl.noted = false;
    if (noted && g_snes && cpu->i == 0) {
      if (g_snes->irq_flag) {
        fire = true;
      } else {
        // The poll answers with a master clock, 0 for none. At master 5000 an answer of 4990 or
        // 5000 fires, while 5001 does not.
        uint64_t t = s_dl.irq_poll();
        if (t != 0 && cpu->master >= t) fire = true;
      }
    }
  }
  if (!fire) return false;
  // Stays set until yield_now takes it, which is how the unwind learns that a deadline caused it.
  g_bridge.deadline_hit = true;
  if (interp_opt_deadline_diag() && s_diag.fired < 4) {
    s_diag.fired++;
    fprintf(stderr,
            "[deadline_diag] FIRED master=%llu deadline=%llu sched=%d bounce=%d S=%04X X=%04X Y=%04X DB=%02X D=%04X "
            "PB=%02X m=%u x=%u\n",
            (unsigned long long)cpu->master, (unsigned long long)g_bridge.deadline, g_bridge.sched_depth,
            g_bridge.owner_depth, cpu->S, cpu->X, cpu->Y, cpu->DB, cpu->D, cpu->PB, cpu->m, cpu->x);
  }
  return true;
}

void bridge_arm_unwind(uint32_t pc, int owner_depth, bool from_deadline, uint8_t reason, uint16_t s) {
  // The ring entry is written first because it records the resume address about to be replaced, or
  // 0 when no unwind was active.
  bridge_resume_ring_write(g_bridge.unwind_active ? g_bridge.unwind_resume_pc : 0, pc & 0xFFFFFF, s, reason,
                           RESUME_KIND_UNWIND_ARM);
  g_bridge.unwind_active = true;
  g_bridge.unwind_resume_pc = pc & 0xFFFFFF;
  g_bridge.unwind_owner_depth = owner_depth;
  g_bridge.unwind_from_deadline = from_deadline;
}

int yield_now(CpuState* cpu, uint32_t pc) {
  pc &= 0xFFFFFF;
  InterpRange tr = interp_opt_trap_yield();
  if (interp_range_contains(tr, pc)) {
    fprintf(stderr, "[trap-yield] f%d resume=$%06X S=$%04X func=%s deadline=%d depth=%d\n", (int)g_frame, pc,
            cpu ? cpu->S : 0, g_current_function ? g_current_function : "?", g_bridge.deadline_hit ? 1 : 0,
            g_bridge.owner_depth);
    fflush(stderr);
  }
  // yield_if_scheduled sets yield_recorded to skip this record. The mark holds for one yield only,
  // so it is cleared at once and the next direct yield_now records again.
  if (!g_bridge.yield_recorded) aot_resume_record_yield(pc);
  g_bridge.yield_recorded = false;
  pending_return_take(nullptr, nullptr);
  // deadline_hit is passed on here and cleared just after. In the other order each unwind would be
  // armed as not coming from a deadline.
  bridge_arm_unwind(pc, g_bridge.owner_depth, g_bridge.deadline_hit, RESUME_YIELD_PRIMITIVE, cpu ? cpu->S : 0);
  g_bridge.deadline_hit = false;
  return YIELD_UNWIND;
}

int yield_if_scheduled(CpuState* cpu, uint32_t pc) {
  // 0 tells the caller to go on: outside a bridge in scheduler mode nothing is armed and no state
  // changes.
  if (g_bridge.depth <= 0 || !g_bridge.sched_mode) return 0;
  g_bridge.yield_recorded = true;
  return yield_now(cpu, pc);
}

int unwind_flag() { return g_bridge.unwind_active ? 1 : 0; }

bool unwind_to_owner_due() {
  if (g_bridge.owner_depth <= 0) return false;
  int depth = recomp_stack_depth();
  // With no frame index for the owner, or no frame above the owner's own, there is nothing left to
  // unwind. Index 3 at depth 4 is such a case.
  if (g_bridge.owner_stack_len < 0 || g_bridge.owner_stack_len + 1 >= depth) return true;
  RecompFrameView base;
  if (!recomp_stack_frame_view(g_bridge.owner_stack_len, &base)) return true;
  // Frames above the owner's count as part of it when they were entered with the same S. With the
  // owner at index 3 and depth 6, frames 4 and 5 must both match frame 3, and one other S keeps
  // the unwind going.
  for (int i = g_bridge.owner_stack_len + 1; i < depth; i++) {
    RecompFrameView v;
    if (!recomp_stack_frame_view(i, &v) || v.entry_s != base.entry_s) return false;
  }
  return true;
}

bool return_leaves_owner(uint16_t return_s, uint16_t s) {
  if (g_bridge.owner_depth <= 0 || g_bridge.owner_stack_len < 0 || !g_bridge.call_active) return false;
  if (g_bridge.owner_stack_len >= recomp_stack_depth()) return false;
  RecompFrameView base;
  if (!recomp_stack_frame_view(g_bridge.owner_stack_len, &base)) return false;
  // The difference is taken as signed 16 bits, so the order holds across a wrap of S. From entry S
  // $1FF0, a return to $1FF3 gives 3 and lies above the owner, while $1FF0 or $1FEE does not.
  if ((int16_t)(uint16_t)(return_s - base.entry_s) <= 0) return false;
  return !bridge_exit_passed(s) || return_s == g_bridge.exit_s;
}

void instruction_trace_slow(CpuState* cpu, uint16_t pc) {
  uint32_t pc24 = ((uint32_t)cpu->PB << 16) | pc;
  if (g_instruction_trace) {
    bridge_apu_settle_flush();
    g_instruction_trace(pc24, cpu->m, cpu->x);
  }
  InterpRange r = interp_opt_cyc_watch();
  // A negative state means the range has not been looked at yet. The first pass settles it to 1 or
  // 0, where lo above hi stands for an empty range.
  if (g_cycle_watch_state < 0) g_cycle_watch_state = r.lo <= r.hi ? 1 : 0;
  if (interp_range_contains(r, pc24))
    fprintf(stderr, "[acyc] f=%d pc=$%06X start=%llu\n", (int)g_frame, pc24, (unsigned long long)cpu->master);
}

void instruction_trace_set(InstructionTraceFn fn) {
  g_instruction_trace = fn;
  // Both steps are needed: the extras are worked out again with the new callback, and the closed
  // gate sends the next boundary through the full step.
  step_extras_refresh();
  step_gate_close();
}

uint64_t deadline_next_due(const CpuState* cpu) {
  (void)cpu;
  // The diagnostics report a passed deadline even where it cannot fire.
  if (interp_opt_deadline_diag()) return 0;
  uint64_t due = ~uint64_t(0);
  if (g_bridge.sched_depth < 1 || g_bridge.owner_depth < 1) return due;
  if (g_bridge.deadline != 0) due = g_bridge.deadline;
  if (s_dl.irq_poll && g_snes) {
    // A raised IRQ fires as soon as I is clear, which compiled code may do
    // at any instruction.
    if (g_snes->irq_flag) return 0;
    uint64_t t = s_dl.irq_poll();
    // The earlier of the two wins: deadline 5000 with a poll answer of 4200 gives 4200. An answer
    // of 0 leaves the deadline alone.
    if (t != 0 && t < due) due = t;
  }
  return due;
}

// ---- Schedulers ----
void bridge_set_deadline(uint64_t master) {
  g_bridge.deadline = master;
  // A gate opened against the old deadline could run past an earlier new one, so the next boundary
  // has to ask again.
  step_gate_close();
}
void bridge_set_irq_poll(IrqPollFn fn) {
  step_gate_close();
  s_dl.irq_poll = fn;
  // A note made for the former poll must not trigger a call of the new one.
  s_dl.noted = false;
}
uint32_t bridge_sched_resume_pc() { return g_bridge.sched_resume_pc; }
bool bridge_take_wai() {
  // Reading uses the flag up: a second call without a new WAI returns false.
  bool v = g_bridge.wai_flag;
  g_bridge.wai_flag = false;
  return v;
}
bool bridge_take_quiescent() {
  bool v = g_bridge.quiescent_flag;
  g_bridge.quiescent_flag = false;
  return v;
}
bool bridge_quiescent_still() { return g_bridge.quiescent_still; }
bool bridge_in_scheduler() { return g_bridge.sched_depth > 0; }
bool bridge_idle() {
  return g_bridge.depth == 0 && g_bridge.sched_depth == 0 && g_bridge.owner_depth == 0 && !g_bridge.unwind_active;
}

void bridge_reset() {
  step_gate_close();
  g_bridge.depth = 0;
  g_bridge.sched_depth = 0;
  g_bridge.owner_depth = 0;
  // -1 marks that no owner frame exists, since 0 is a valid frame index. The deadline, the
  // scheduler's resume address and the WAI and quiescent flags are not reset here.
  g_bridge.owner_stack_len = -1;
  g_bridge.exit_s = 0;
  g_bridge.call_active = false;
  g_bridge.sched_mode = false;
  g_bridge.yield_pc = 0;
  g_bridge.yield_flag_addr = 0;
  g_bridge.yield_want = 0;
  g_bridge.unwind_owner_depth = 0;
  g_bridge.unwind_active = false;
  g_bridge.unwind_resume_pc = 0;
  g_bridge.unwind_from_deadline = false;
  g_bridge.deadline_hit = false;
  g_bridge.aot_resume_count = 0;
  g_bridge.interp_pc = 0;
}

void bridge_set_resume_pc(uint32_t pc, uint8_t reason, uint16_t s) {
  bridge_resume_ring_write(g_bridge.sched_resume_pc, pc & 0xFFFFFF, s, reason, RESUME_KIND_SET);
  g_bridge.sched_resume_pc = pc & 0xFFFFFF;
}

void bridge_set_resume_pc_external(uint32_t pc, uint16_t s) { bridge_set_resume_pc(pc, RESUME_EXTERNAL, s); }

void bridge_host_call(CpuState* cpu, void (*callback)(void*), void* data) {
  bridge_apu_catch_up(cpu);
  // The whole bridge state is copied before the reset, so the callback starts with an idle bridge
  // and may enter guest code without seeing the outer call's depths or unwind.
  BridgeState saved = g_bridge;
  bool saved_active = g_interp_active;
  PreOpcodeHookRequest saved_req = s_dl.request;
  bridge_reset();
  g_bridge.aot_resume_note = 0xFFFFFFFFu;
  g_interp_active = false;
  s_dl.request = {0, false, false};
  host_call_bridge(callback, data);
  // Restoring the saved state over a bridge still in progress would lose its depths and any armed
  // unwind, so the process stops here.
  if (!bridge_idle()) {
    fprintf(stderr, "[interp_bridge] host context returned with an unfinished guest bridge\n");
    fflush(stderr);
    abort();
  }
  // What was saved comes back: the fields bridge_reset owns, the AOT resume
  // note and stack. The rest stays as the callback left it.
  const BridgeState left = g_bridge;
  g_bridge = saved;
  g_bridge.yield_recorded = left.yield_recorded;
  g_bridge.deadline = left.deadline;
  g_bridge.sched_resume_pc = left.sched_resume_pc;
  g_bridge.wai_flag = left.wai_flag;
  g_bridge.quiescent_flag = left.quiescent_flag;
  g_bridge.quiescent_still = left.quiescent_still;
  g_bridge.pending_cycles = left.pending_cycles;
  g_bridge.host_context_count = left.host_context_count;
  g_interp_active = saved_active;
  s_dl.request = saved_req;
  // Added after the callback's own count was taken over, so host calls nested inside it stay
  // counted.
  g_bridge.host_context_count++;
  // The callback ran guest-visible work (hooks, deadlines, switches) the step
  // gate's last opening did not see: its next boundary looks again in full.
  step_gate_close();
}

// ---- Pre-opcode hooks ----
bool pre_opcode_hook_add(uint32_t pc, PreOpcodeHookFn hook) {
  if (!hook) return false;
  // Bit 23 is dropped, so a bank and its mirror share a hook: $808123 and $008123 are the same
  // entry. Several different hooks may sit at one address, and adding the same pair again succeeds
  // without a second entry.
  uint32_t p = pc & 0x7FFFFF;
  for (int k = 0; k < s_dl.hook_count; k++)
    if (s_dl.hooks[k].pc == p && s_dl.hooks[k].fn == hook) return true;
  if (s_dl.hook_count >= PRE_OPCODE_HOOK_MAX) return false;
  s_dl.hooks[s_dl.hook_count++] = {p, hook};
  step_extras_refresh();
  bitmap_set(p);
  return true;
}

bool pre_opcode_hook_remove(uint32_t pc, PreOpcodeHookFn hook) {
  uint32_t p = pc & 0x7FFFFF;
  for (int k = 0; k < s_dl.hook_count; k++) {
    if (s_dl.hooks[k].pc == p && s_dl.hooks[k].fn == hook) {
      // Closing the gap keeps the other hooks in the order they were added, which is the order
      // they run in.
      memmove(&s_dl.hooks[k], &s_dl.hooks[k + 1], sizeof(PreOpcodeHook) * (size_t)(s_dl.hook_count - k - 1));
      s_dl.hook_count--;
      step_extras_refresh();
      // The bit is shared by all banks. After removing a hook at $018123 it must stay while one at
      // $028123 remains, or that hook would no longer be dispatched.
      bool still = false;
      for (int j = 0; j < s_dl.hook_count; j++)
        if ((s_dl.hooks[j].pc & 0xFFFF) == (p & 0xFFFF)) still = true;
      if (!still) bitmap_clear(p);
      return true;
    }
  }
  return false;
}

void pre_opcode_hook_set(uint32_t pc, PreOpcodeHookFn hook) {
  // A null hook empties the whole table, whatever pc says. The bitmap is cleared with it, so no
  // stale bits remain.
  if (!hook) {
    s_dl.hook_count = 0;
    step_extras_refresh();
    memset(s_dl.hook_bitmap, 0, sizeof s_dl.hook_bitmap);
    return;
  }
  uint32_t p = pc & 0x7FFFFF;
  for (int k = 0; k < s_dl.hook_count; k++)
    if (s_dl.hooks[k].pc == p) {
      // Replaces the first hook at this address instead of adding one; the count and the bitmap
      // stay as they are.
      s_dl.hooks[k].fn = hook;
      return;
    }
  if (s_dl.hook_count >= PRE_OPCODE_HOOK_MAX) {
    if (!s_diag.hook_full_warned) {
      s_diag.hook_full_warned = true;
      fprintf(stderr, "[interp_bridge] pre-opcode hook table full (%d); pc=$%06X ignored\n", PRE_OPCODE_HOOK_MAX,
              pc & 0xFFFFFF);
    }
    return;
  }
  s_dl.hooks[s_dl.hook_count++] = {p, hook};
  step_extras_refresh();
  bitmap_set(p);
}

void pre_opcode_hook_resume_at(uint32_t pc) {
  // Only leaves a request behind. The loop that called the hook reads it once the hook returns,
  // and clears both flags before each hook.
  s_dl.request.resume_pc = pc & 0xFFFFFF;
  s_dl.request.resume_requested = true;
  s_dl.request.return_requested = false;
}

void pre_opcode_hook_resume_and_return(uint32_t pc) {
  s_dl.request.resume_pc = pc & 0xFFFFFF;
  s_dl.request.resume_requested = true;
  s_dl.request.return_requested = true;
}

bool pre_opcode_hook_bitmap_test(uint32_t pc) {
  return (s_dl.hook_bitmap[(pc & 0xFFFF) >> 6] >> (pc & 63)) & 1;
}


bool pre_opcode_hook_dispatch(CpuState* cpu, uint32_t pc, bool* fired, PreOpcodeHookFn exclude) {
  if (fired) *fired = false;
  if (!pre_opcode_hook_bitmap_test(pc)) return false;
  // A hook may run guest code that dispatches hooks itself. The saved request keeps the inner
  // flags from reaching an outer loop that has yet to read its own.
  PreOpcodeHookRequest saved = s_dl.request;
  uint32_t p = pc & 0x7FFFFF;
  bool resumed = false;
  uint32_t resume_pc = 0;
  for (int k = 0; k < s_dl.hook_count; k++) {
    if (s_dl.hooks[k].pc != p || s_dl.hooks[k].fn == exclude) continue;
    // Compiled code works on the flag bytes, so P is packed afresh for a hook that reads it. The N
    // flag also goes along as bit 7 of the last argument.
    cpu->P = cpu_state_pack_p(cpu);
    s_dl.request.resume_requested = false;
    s_dl.request.return_requested = false;
    s_dl.hooks[k].fn(cpu, pc & 0xFFFFFF, cpu->n ? 128 : 0);
    if (fired) *fired = true;
    if (s_dl.request.resume_requested) {
      resumed = true;
      resume_pc = s_dl.request.resume_pc;
      // The first hook that asks for a resume ends the round, and later hooks at this address do
      // not run.
      break;
    }
  }
  s_dl.request = saved;
  // Of the hook's request only the address outlives the restore. The caller learns from the return
  // value that it applies.
  if (resumed) s_dl.request.resume_pc = resume_pc;
  return resumed;
}

bool pre_opcode_hooks_run(CpuState* cpu, uint32_t pc, uint32_t* resume_pc, bool* return_requested) {
  if (s_dl.hook_count == 0) return false;
  uint32_t p = pc & 0x7FFFFF;
  for (int k = 0; k < s_dl.hook_count; k++) {
    if (s_dl.hooks[k].pc != p) continue;
    s_dl.request.resume_requested = false;
    s_dl.request.return_requested = false;
    s_dl.hooks[k].fn(cpu, pc & 0xFFFFFF, 0);
    if (s_dl.request.resume_requested) {
      // Both outputs may be null. They are written only when a hook asks for a resume, so the
      // caller must not read them after false.
      if (resume_pc) *resume_pc = s_dl.request.resume_pc;
      if (return_requested) *return_requested = s_dl.request.return_requested;
      return true;
    }
  }
  return false;
}

// ---- Watch list ----
bool watch_pc_add(uint32_t pc) {
  uint32_t p = pc & 0x7FFFFF;
  for (int k = 0; k < s_dl.watch_count; k++)
    if (s_dl.watch[k] == p) return true;
  // The list holds 8 addresses. An address already listed still succeeds when it is full, because
  // the search comes first.
  if (s_dl.watch_count >= 8) return false;
  s_dl.watch[s_dl.watch_count++] = p;
  step_extras_refresh();
  return true;
}

void watch_reset() {
  s_dl.watch_count = 0;
  s_dl.watch_in_list = false;
  // Worked out after the count is cleared, so that the empty list is what it sees.
  step_extras_refresh();
}

bool watch_pc_contains(uint32_t pc) {
  // Masked like the stored entries, so $C08000 finds a watch added as $408000.
  uint32_t p = pc & 0x7FFFFF;
  for (int k = 0; k < s_dl.watch_count; k++)
    if (s_dl.watch[k] == p) return true;
  return false;
}

