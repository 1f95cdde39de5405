// Idle-wait detectors and fast paths of the bridge's run loop.
#include "lumenforge/runtime/idle_wait.h"

#include <cstddef>
#include <cstring>

#include "lumenforge/audio/apu.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/runtime/deadlines.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/cpu/interp_options.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/runtime/dram_refresh.h"
#include "lumenforge/runtime/idle_rewrite_replay.h"

namespace {

constexpr uint64_t K = 0x9E3779B97F4A7C15ull;

// The title's loops, installed into the machine.
constexpr IdleTitleLoops& s_loops = g_machine.runtime.bridge.idle.loops;

// The "[yield_diag]" lines printed so far: one log per process.
struct IdleWaitDiag {
  int yield_lines;
};
IdleWaitDiag s_diag = {};

inline uint32_t pc24(const InterpCpu* ic) { return ((uint32_t)ic->PB << 16) | ic->PC; }

inline void fill_record(IdleHistoryRecord* r, const InterpCpu* ic, uint64_t step) { idle_fill_record(r, ic, step); }

bool same_state(const IdleHistoryRecord* a, const IdleHistoryRecord* b) {
  return a->regs[0] == b->regs[0] && a->regs[1] == b->regs[1] && a->regs[2] == b->regs[2] &&
         a->write_count == b->write_count;
}

inline uint64_t record_bucket(const IdleHistoryRecord* r) { return idle_record_bucket(r); }

// Ends the run at the current PC with a reason (APU catch-up; the registers
// go back at the run's end).
void end_at(InterpCpu* ic, CpuState* cpu, uint8_t reason, bool* end) {
  bridge_set_resume_pc(pc24(ic), reason, ic->S);
  bridge_apu_catch_up(cpu);
  *end = true;
}

void unwind_at(InterpCpu* ic, CpuState* cpu, uint32_t pc, uint8_t reason, bool from_deadline, bool* end) {
  bridge_arm_unwind(pc, g_bridge.depth - 1, from_deadline, reason, ic->S);
  bridge_apu_catch_up(cpu);
  *end = true;
}

void advance_machine(CpuState* cpu) {
  if (!g_snes) return;
  snes_catch_up(g_snes, cpu->master);
  if (g_snes->cart) cart_sync_coprocessors(g_snes->cart, cpu->master);
}

void add_time(CpuState* cpu, uint32_t cycles, uint64_t clocks) {
  cpu->cycles += cycles;
  cpu->master += clocks;
  g_bridge.pending_cycles += clocks;
}

// The loop's code is looked at once per installed rule set.
bool flag_wait_code_matches(uint8_t pb, uint16_t lda) {
  int8_t& code = g_machine.runtime.bridge.idle.flag_wait_code;
  if (code == 0) {
    code = snes_peek(pb, lda) == 0xA5 && snes_peek(pb, (uint16_t)(lda + 1)) == s_loops.flag_dp &&
                   snes_peek(pb, (uint16_t)(lda + 2)) == 0xF0 && snes_peek(pb, (uint16_t)(lda + 3)) == 0xFC
               ? 1
               : -1;
  }
  return code == 1;
}

// Detector 2: the title's LDA dp / BEQ wait for its NMI handler's flag
// (LDA at the loop PC, A5 dp; BEQ two bytes on, F0 FC; the loop is left four
// bytes on), while the title's vertical IRQ line is armed.
bool d9_fast_path(InterpCpu* ic, CpuState* cpu, bool* end) {
  if (!s_loops.flag_wait_pc) return false;
  const uint8_t pb = (uint8_t)(s_loops.flag_wait_pc >> 16);
  const uint16_t kLda = (uint16_t)s_loops.flag_wait_pc, kBeq = (uint16_t)(kLda + 2), kD9Exit = (uint16_t)(kLda + 4);
  if (ic->PB != pb || (ic->PC != kLda && ic->PC != kBeq)) return false;
  if (interp_opt_no_d9ff() || !g_snes) return false;
  if (ic->i != 0 || ic->m != 1 || ic->e != 0) return false;
  if (!g_snes->virq_enable || g_snes->vtime != s_loops.flag_wait_irq_line) return false;
  if (!flag_wait_code_matches(pb, kLda)) return false;
  for (;;) {
    if (ic->i == 0 && g_snes->irq_flag) {
      end_at(ic, cpu, RESUME_D9_IRQ, end);
      return true;
    }
    if (g_bridge.deadline != 0 && cpu->master >= g_bridge.deadline) {
      end_at(ic, cpu, RESUME_D9_DEADLINE, end);
      return true;
    }
    if (ic->PC == kBeq) {
      if (ic->z) {
        add_time(cpu, 3, 18);
        ic->PC = kLda;
      } else {
        // The BEQ is two bytes: falling through continues after it.
        add_time(cpu, 2, 12);
        ic->PC = kD9Exit;
      }
      advance_machine(cpu);
      cpu->insn_master = cpu->master;
      if (ic->PC == kD9Exit) return true;
      continue;
    }
    // LDA dp (8-bit).
    add_time(cpu, 3, 18);
    uint8_t b = g_ram[s_loops.flag_dp];
    ic->A = (uint16_t)((ic->A & 0xFF00) | b);
    ic->z = b == 0;
    ic->n = b >> 7;
    advance_machine(cpu);
    cpu->insn_master = cpu->master;
    if (ic->i == 0 && g_snes->irq_flag) {
      ic->PC = kBeq;
      end_at(ic, cpu, RESUME_D9_IRQ, end);
      return true;
    }
    if (g_bridge.deadline != 0 && cpu->master >= g_bridge.deadline) {
      ic->PC = kBeq;
      end_at(ic, cpu, RESUME_D9_DEADLINE, end);
      return true;
    }
    if (!ic->z) {
      add_time(cpu, 2, 12);
      ic->PC = kD9Exit;
      advance_machine(cpu);
      return true;
    }
    add_time(cpu, 3, 18);
    advance_machine(cpu);
    ic->PC = kLda;
  }
}

// Detector 3: fast-forward of a $4212 VBlank poll.
void vblank_fast_forward(InterpCpu* ic, CpuState* cpu) {
  if (s_loops.vblank_poll_count == 0) return;  // no listed poll: nothing to look at
  if (ic->i != 0 || g_bridge.deadline != 0 || !g_snes || interp_opt_no_vblank_ff()) return;
  if (!cart_allows_poll_skip(g_snes->cart)) return;
  uint32_t pc = pc24(ic);
  bool listed = false;
  for (uint32_t k = 0; k < s_loops.vblank_poll_count; k++)
    if (s_loops.vblank_poll_pcs[k] == pc) {
      listed = true;
      break;
    }
  if (!listed) return;
  if (interp_opt_vff_log())
    fprintf(stderr, "[VFF] entry f=%d pc=%06X m=%llu intra=%llu v=%u h=%u beamML=%llu apu_pend=%llu\n", (int)g_frame,
            pc, (unsigned long long)cpu->master, (unsigned long long)(cpu->master % SNES_CLOCKS_PER_FRAME), g_snes->v, g_snes->h,
            (unsigned long long)g_snes->master, (unsigned long long)g_bridge.pending_cycles);
  if (g_frame <= 10 || g_snes->hirq_enable) return;
  uint8_t op = snes_peek(ic->PB, ic->PC);
  uint64_t w;
  uint16_t next;
  if (op == 0xAF && snes_peek(ic->PB, (uint16_t)(ic->PC + 1)) == 0x12 &&
      snes_peek(ic->PB, (uint16_t)(ic->PC + 2)) == 0x42) {
    w = 48;
    next = (uint16_t)(ic->PC + 4);
  } else if (op == 0xAD && snes_peek(ic->PB, (uint16_t)(ic->PC + 1)) == 0x12 &&
             snes_peek(ic->PB, (uint16_t)(ic->PC + 2)) == 0x42) {
    w = 42;
    next = (uint16_t)(ic->PC + 3);
  } else {
    return;
  }
  overclock_fold_clock();
  uint64_t r = cpu->master % SNES_CLOCKS_PER_FRAME;
  uint32_t v = g_snes->v;
  uint8_t nop = snes_peek(ic->PB, next);
  uint64_t target = 0;
  uint32_t vt = g_snes->vtime;
  if (nop == 0x10 && v >= 1 && v <= 224) {
    if (g_snes->virq_enable && v < vt && vt < 225) {
      uint64_t line = (uint64_t)vt * 1364;
      if (r >= line || line - r - 1 < w) return;
      target = cpu->master + w * ((line - r - 1) / w);
    } else {
      if (306900 < r + w) return;
      target = cpu->master + w * ((306899 - r + w) / w);
    }
  } else if (nop == 0x30 && v >= 225 && v <= 261) {
    if (g_snes->virq_enable && vt >= v && vt <= 261) return;
    if (SNES_CLOCKS_PER_FRAME - r < w) return;
    target = cpu->master + w * ((SNES_CLOCKS_PER_FRAME - r) / w);
  } else {
    return;
  }
  if (cpu->master >= target) return;
  if (interp_opt_vff_log())
    fprintf(stderr, "[VFF] fire f=%d pc=%06X m=%llu v=%u h=%u d=%llu target=%llu skip=%llu\n", (int)g_frame, pc,
            (unsigned long long)cpu->master, g_snes->v, g_snes->h, (unsigned long long)(target - cpu->master),
            (unsigned long long)target, (unsigned long long)(target - cpu->master));
  g_bridge.pending_cycles += target - cpu->master;
  bridge_apu_flush_pending(cpu);
  cpu->master = target;
  snes_run_to_plain(g_snes, target);
  cart_sync_coprocessors(g_snes->cart, target);
  overclock_mark();
  // The skipped span is beam time: its DRAM refresh stalls are inside it
  // already, so the refresh charge starts again from here.
  refresh_mark();
}

// Puts the step's record in its slot and lists it under its bucket.
void history_store(IdleRun* run, const IdleHistoryRecord* cur, int slot, uint64_t bucket) {
  run->history[slot] = *cur;
  idle_slot_list(run, slot, bucket);
}

// The records of the bucket (mask) that hold cur's state within 256 steps
// with no poll-relevant read since: seen, and the last of them marked by an
// earlier sighting (null: none). Every matching slot is looked at, so the
// third sighting decides even while the oldest copy is still held.
struct Sighting {
  bool seen;
  const IdleHistoryRecord* marked;
  bool same_state;  // a record holds the state, poll reads aside
};
Sighting sighting(const IdleRun* run, const IdleHistoryRecord* cur, uint64_t mask) {
  Sighting r = {false, nullptr, false};
  for (uint64_t rest = mask; rest; rest &= rest - 1) {
    const IdleHistoryRecord* h = &run->history[__builtin_ctzll(rest)];
    if (h->step == 0 || cur->step <= h->step || cur->step - h->step > 256) continue;
    if (!same_state(h, cur)) continue;
    r.same_state = true;
    if (h->poll_reads != cur->poll_reads) continue;
    r.seen = true;
    if (h->quiescent_repeat != 0) r.marked = h;
  }
  return r;
}

// Detector 4: the same state seen again within 256 steps with no
// poll-relevant read in between.
__attribute__((noinline)) void state_history(IdleRun* run, InterpCpu* ic, CpuState* cpu, uint64_t* step_io,
                                             bool* end) {
  const uint64_t step = *step_io;
  IdleHistoryRecord cur;
  fill_record(&cur, ic, step);
  const uint64_t bucket = record_bucket(&cur);
  if (run->edge_pending.armed) idle_edge_note(run, &cur);
  uint64_t mask = run->bucket_mask[bucket];
  // (Every replay looks at the APU: the deferred APU cycles are run before it.)
  // A state seen before: the first sighting again marks the new record, a
  // state already marked once ends the run. Loops over watched PCs are
  // replayed from the first slot (in slot order) that holds the state (the
  // watch list is empty unless a tool fills it).
  if (watch_count() > 0) {
    const IdleHistoryRecord* first = nullptr;
    for (uint64_t rest = mask; rest && !first; rest &= rest - 1) {
      const IdleHistoryRecord* h = &run->history[__builtin_ctzll(rest)];
      if (h->step == 0 || cur.step <= h->step || cur.step - h->step > 256 || !same_state(h, &cur)) continue;
      first = h;
    }
    if (first) {
      bridge_apu_settle_flush();
      IdleReplayResult r = idle_replay(run, ic, cpu, first, &cur, step_io, end);
      if (r == REPLAY_ENDED || r == REPLAY_CONTINUE) return;
    }
  }
  const Sighting seen = sighting(run, &cur, mask);
  const IdleHistoryRecord* marked = seen.marked;
  if (marked) {
    // A loop that nothing outside the CPU can change: the run ends, and the
    // scheduler lets the time pass. Whether its last pass read nothing but
    // work RAM and ROM, which only the CPU changes here, goes with it.
    g_bridge.quiescent_flag = true;
    g_bridge.quiescent_still = cur.nonmem_reads == marked->nonmem_reads && idle_memory_stays_put(g_snes);
    bridge_apu_catch_up(cpu);
    bridge_set_resume_pc(cur.pc, RESUME_QUIESCENT, ic->S);
    *end = true;
    return;
  }
  if (seen.seen) cur.quiescent_repeat = 1;
  // A wait for the NMI flag (RDNMI read since the last record).
  if (watch_count() == 0 && cur.nmi_flag_reads != run->nmi_flag_reads_seen) {
    run->nmi_flag_reads_seen = cur.nmi_flag_reads;
    bridge_apu_settle_flush();
    IdleReplayResult r = idle_replay_nmi_wait(run, ic, cpu, &cur, step_io, end);
    if (r == REPLAY_ENDED || r == REPLAY_CONTINUE) return;
  }
  // A wait on HVBJOY (its read since the last record).
  if (watch_count() == 0 && cur.hvbjoy_reads != run->hvbjoy_reads_seen) {
    run->hvbjoy_reads_seen = cur.hvbjoy_reads;
    bridge_apu_settle_flush();
    IdleReplayResult r = idle_replay_hvbjoy_wait(run, ic, cpu, &cur, step_io, end);
    if (r == REPLAY_ENDED || r == REPLAY_CONTINUE) return;
  }
  // A wait on the APU ports (a port read since the last record).
  if (watch_count() == 0 && cur.apu_port_reads != run->apu_port_reads_seen) {
    run->apu_port_reads_seen = cur.apu_port_reads;
    bridge_apu_settle_flush();
    IdleReplayResult r = idle_replay_port_wait(run, ic, cpu, &cur, step_io, end);
    if (r == REPLAY_ENDED || r == REPLAY_CONTINUE) return;
  }
  // A loop that writes the same PPU registers each pass.
  if (idle_rewrite_look(run, cpu, &cur, step_io)) {
    idle_record_load(idle_rewrite_resume(run), ic);
    return;
  }
  history_store(run, &cur, (int)(step % 64), bucket);
}

// cur's sightings in its bucket (mask) for a step that is not looked at in
// full: marks cur when seen; false when the step needs the full look.
bool mark_sighting(const IdleRun* run, IdleHistoryRecord* cur, uint64_t mask) {
  const Sighting seen = sighting(run, cur, mask);
  if (seen.marked || (seen.same_state && watch_count() > 0)) return false;
  if (seen.seen) cur->quiescent_repeat = 1;
  return true;
}

}  // namespace

bool idle_record_look(IdleRun* run, const InterpCpu* ic, uint32_t pc, uint64_t step) {
  IdleHistoryRecord cur;
  idle_fill_record_at(&cur, ic, pc, step);
  const uint64_t bucket = record_bucket(&cur);
  if (!mark_sighting(run, &cur, run->bucket_mask[bucket])) return false;
  history_store(run, &cur, (int)(step % 64), bucket);
  return true;
}

bool idle_record_look_in_place(IdleRun* run, int slot) {
  return mark_sighting(run, &run->history[slot], run->bucket_mask[run->slot_bucket[slot]]);
}

namespace {

bool same_poll(const IdlePollRecord* p, const InterpCpu* ic) {
  return p->a == ic->A && p->x == ic->X && p->y == ic->Y && p->s == ic->S && p->d == ic->D && p->db == ic->DB &&
         p->c == ic->c && p->z == ic->z && p->v == ic->v && p->n == ic->n && p->i == ic->i && p->dflag == ic->d &&
         p->m == ic->m && p->xflag == ic->x && p->e == ic->e && p->write_count == g_bridge_poll.write_count &&
         p->nonmem_reads == g_bridge_poll.nonmem_reads;
}

void store_poll(IdlePollRecord* p, const InterpCpu* ic, uint64_t step) {
  p->pc = pc24(ic);
  p->a = ic->A;
  p->x = ic->X;
  p->y = ic->Y;
  p->s = ic->S;
  p->d = ic->D;
  p->db = ic->DB;
  p->c = ic->c;
  p->z = ic->z;
  p->v = ic->v;
  p->n = ic->n;
  p->i = ic->i;
  p->dflag = ic->d;
  p->m = ic->m;
  p->xflag = ic->x;
  p->e = ic->e;
  p->write_count = g_bridge_poll.write_count;
  p->nonmem_reads = g_bridge_poll.nonmem_reads;
  p->step = step;
  p->used = true;
}

}  // namespace

bool idle_opt_quiescent_nested() { return interp_opt_quiescent_nested_wait(); }

void idle_record_load(const IdleHistoryRecord* r, InterpCpu* ic) {
  memcpy(&ic->A, r->regs, kIdleRegisterBytes);
}

bool idle_record_i(const IdleHistoryRecord* r) {
  return reinterpret_cast<const uint8_t*>(r->regs)[offsetof(InterpCpu, i) - offsetof(InterpCpu, A)] != 0;
}

void idle_wait_set_title_loops(const IdleTitleLoops* loops) {
  s_loops = loops ? *loops : IdleTitleLoops{};
  if (!s_loops.vblank_poll_pcs) s_loops.vblank_poll_count = 0;
  g_machine.runtime.bridge.idle.flag_wait_code = 0;
  g_idle_title_loops_listed = s_loops.flag_wait_pc != 0 || s_loops.vblank_poll_count != 0;
}

void idle_run_init_full(IdleRun* run, int mode, bool vector_mode) {
  run->history_clean = false;
  idle_run_init(run, mode, vector_mode);
}

void idle_run_init(IdleRun* run, int mode, bool vector_mode) {
  // Every run starts here, most of them in call mode, which never writes the
  // history: it is cleared only when a scheduler-mode run may have.
  if (!run->history_clean) {
    memset(run->bucket_mask, 0, sizeof run->bucket_mask);
    memset(run->slot_bucket, kIdleNoBucket, sizeof run->slot_bucket);
    for (auto& h : run->history) h.step = 0;
    run->history_clean = true;
  }
  for (auto& p : run->polls) p.used = false;
  run->poll_next = 0;
  run->vector_mode = vector_mode;
  run->mode = mode;
  run->prev_opcode = 0;
  run->prev_pc = 0;
  run->have_prev = false;
  run->state_history = bridge_state_history_on();
  run->record_steps = run->state_history && g_snes;
  run->nmi_flag_reads_seen = g_bridge_poll.nmi_flag_reads;
  run->hvbjoy_reads_seen = g_bridge_poll.hvbjoy_reads;
  run->apu_port_reads_seen = g_bridge_poll.apu_port_reads;
  run->stood_in = false;
  for (auto& e : run->edge_passes) e.used = false;
  run->edge_next = 0;
  run->edge_pending.armed = false;
  idle_rewrite_run_start(run);
  idle_record_guard_refresh(run);
}

bool idle_nested_quiescent(IdleRun* run, InterpCpu* ic, CpuState* cpu) {
  bool fire = false;
  if (idle_opt_quiescent_nested() && !run->vector_mode && g_bridge.depth > 1 && g_bridge.sched_depth > 0 &&
      g_bridge.yield_pc == 0 && g_snes) {
    bool irq = ic->i == 0 && run->prev_opcode != 0x58 && machine_irq_line();
    bool dl = g_bridge.deadline != 0 && cpu->master >= g_bridge.deadline;
    if (irq || dl) {
      bridge_arm_unwind(pc24(ic), g_bridge.depth - 1, true, RESUME_DEADLINE, ic->S);
      bridge_apu_catch_up(cpu);
      fire = true;
    }
  }
  return fire;
}

namespace {

void scheduler_detectors(IdleRun* run, InterpCpu* ic, CpuState* cpu, uint64_t* step, bool* end) {
  if (!g_snes) return;
  if (g_idle_title_loops_listed) {
    bridge_apu_settle_flush();
    if (d9_fast_path(ic, cpu, end) && *end) return;
    vblank_fast_forward(ic, cpu);
  }
  if (run->state_history && !idle_record_only(run, ic, *step)) state_history(run, ic, cpu, step, end);
}

}  // namespace

void idle_scheduler_detectors_full(IdleRun* run, InterpCpu* ic, CpuState* cpu, uint64_t* step, bool* end) {
  run->history_clean = false;
  *end = false;
  run->stood_in = false;
  scheduler_detectors(run, ic, cpu, step, end);
  // The look may have moved the previous step (a replay), armed or taken an
  // edge hand-over and noted poll counts.
  idle_record_guard_refresh(run);
}

uint8_t idle_yield_flag_byte() { return snes_peek(0x00, g_bridge.yield_flag_addr); }

void idle_poll_detectors(IdleRun* run, InterpCpu* ic, CpuState* cpu, uint64_t step, bool* end) {
  *end = false;
  bool sched = run->mode == INTERP_MODE_SCHEDULER;
  bool yield_mode = run->mode != INTERP_MODE_CALL && !sched;
  uint32_t pc = pc24(ic);
  // Poll gate.
  bool gate = !interp_opt_no_pollgate() && !sched &&
              (yield_mode || (g_bridge.sched_depth >= 1 && g_bridge.depth >= 2 &&
                              (g_bridge.yield_pc != 0 || idle_opt_quiescent_nested())));
  if (gate) {
    if (run->have_prev && (run->prev_pc >> 16) == (pc >> 16) && (run->prev_pc & 0xFFFF) > (pc & 0xFFFF) &&
        (run->prev_pc & 0xFFFF) - (pc & 0xFFFF) <= 64) {
      IdlePollRecord* found = nullptr;
      for (auto& p : run->polls)
        if (p.used && p.pc == pc) found = &p;
      if (found && step - found->step <= 256 && same_poll(found, ic)) {
        if (yield_mode) end_at(ic, cpu, RESUME_STABLE_POLL, end);
        else unwind_at(ic, cpu, pc, RESUME_STABLE_POLL, false, end);
        return;
      }
      if (found) {
        store_poll(found, ic, step);
      } else {
        store_poll(&run->polls[run->poll_next], ic, step);
        run->poll_next = (run->poll_next + 1) & 3;
      }
    }
    uint8_t op = snes_peek(ic->PB, ic->PC);
    if (op == 0xF0 && ic->z) {
      int8_t off = (int8_t)snes_peek(ic->PB, (uint16_t)(ic->PC + 1));
      static const uint8_t kPat[8] = {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42};
      bool match = off < 0;
      for (int k = 0; k < 8 && match; k++)
        if (snes_peek(ic->PB, (uint16_t)(ic->PC - 8 + k)) != kPat[k]) match = false;
      if (match) {
        uint32_t target = (pc & 0xFF0000) | (uint16_t)(ic->PC + 2 + off);
        if (yield_mode) {
          ic->PC = (uint16_t)target;
          end_at(ic, cpu, RESUME_JOYPAD_WAIT, end);
        } else {
          unwind_at(ic, cpu, target, RESUME_JOYPAD_WAIT, false, end);
        }
        return;
      }
    }
  }
  // Yield-flag wait.
  if (yield_mode && g_bridge.yield_pc != 0 && (pc & 0x7FFFFF) == (g_bridge.yield_pc & 0x7FFFFF)) {
    uint8_t flag = idle_yield_flag_byte();
    if (snes_peek(ic->PB, ic->PC) == 0xAD && snes_peek(ic->PB, (uint16_t)(ic->PC + 1)) == (g_bridge.yield_flag_addr & 0xFF) &&
        snes_peek(ic->PB, (uint16_t)(ic->PC + 2)) == (g_bridge.yield_flag_addr >> 8) &&
        snes_peek(ic->PB, (uint16_t)(ic->PC + 3)) == 0xD0 && snes_peek(ic->PB, (uint16_t)(ic->PC + 4)) == 0xFB &&
        flag != g_bridge.yield_want) {
      ic->m = 1;
      ic->DB = ic->PB;
    }
    if (interp_opt_yield_diag()) {
      if (step > 16 && flag != g_bridge.yield_want && s_diag.yield_lines < 64) {
        s_diag.yield_lines++;
        fprintf(stderr, "[yield_diag] pc=$%06X flag=$%02X want=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X z=%u\n", pc,
                flag, g_bridge.yield_want, ic->m, ic->x, ic->DB, ic->S, ic->A, ic->z);
      }
    } else if (flag == g_bridge.yield_want) {
      end_at(ic, cpu, RESUME_YIELD_FLAG, end);
      return;
    }
    if (step > 16) {
      *end = true;
      return;
    }
  }
  // Nested hand-off.
  if (run->mode == INTERP_MODE_CALL && g_bridge.sched_depth > 0 && g_bridge.depth > 1 && g_bridge.yield_pc != 0 &&
      (pc & 0x7FFFFF) == (g_bridge.yield_pc & 0x7FFFFF)) {
    uint8_t flag = idle_yield_flag_byte();
    if (flag == g_bridge.yield_want) {
      bridge_arm_unwind(pc, g_bridge.depth - 1, false, RESUME_NESTED_HANDOFF, ic->S);
      if (run->ibr_lines)
        fprintf(stderr, "[ibr] nested yield hand-off -> $%06X sp=$%04X flag=$%02X owner_depth=%d\n", pc, ic->S, flag,
                g_bridge.owner_depth);
      *end = true;
      return;
    }
  }
}

