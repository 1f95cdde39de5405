// The rewrite replay (idle_rewrite_replay.h).
//
// A pass that starts from the same registers, reads only ROM and work RAM
// and writes nothing but PPU registers leaves everything it reads as it was:
// the next pass runs the same instructions with the same times and writes
// the same values. What the writes do to the PPU (ports, counters, address
// latches, the picture history and the journal) is left to the PPU itself:
// the replay makes each write again through the bridge's bus at the start of
// its step, with the beam where the interpreter has it, and does what the
// run loop does around a writing step (the APU catch-up, the step count's
// restart). The rest of each step is the captured one: its time, cycles, open
// bus, the refresh charge and the APU's share.
#include "lumenforge/runtime/idle_rewrite_replay.h"

#include <cstring>

#include "lumenforge/cpu/interp_options.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/dma.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/machine/title_hooks.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/runtime/deadlines.h"
#include "lumenforge/runtime/dram_refresh.h"
#include "lumenforge/runtime/interp_bridge.h"

namespace {

constexpr IdleRewrite*& s_capture = g_machine.runtime.bridge.replay.rewrite_capture;

bool same_regs(const uint64_t a[3], const uint64_t b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// The idle replays made so far: a replay inside the pass would leave steps
// out of the step ring that the capture takes.
uint64_t replays_made() {
  uint64_t stats[4];
  interp_idle_replay_stats(stats);
  return stats[0];
}

constexpr int32_t kWatchLooks = 16;

void head_of(IdleRewriteHead* h, const IdleHistoryRecord* r) {
  memcpy(h->regs, r->regs, sizeof h->regs);
  h->write_count = r->write_count;
  h->poll_reads = r->poll_reads;
  h->nonmem_reads = r->nonmem_reads;
  h->step = r->step;
  h->pc = r->pc;
}

void watch_again(IdleRewrite* w) {
  w->state = IDLE_REWRITE_WATCHING;
  w->head.pc = IDLE_REWRITE_NO_HEAD;
  w->countdown = 1;
}

// (No head: the looks go by at their first test.)
void give_up(IdleRewrite* w) {
  w->state = IDLE_REWRITE_GIVEN_UP;
  w->head.pc = IDLE_REWRITE_NO_HEAD;
  if (s_capture == w) s_capture = nullptr;
}

// A PPU register of the system banks ($2100-$2133), which the loop may write
// again and again: no write there reaches the CPU's memory, the APU, DMA or
// the interrupts.
bool ppu_register(uint32_t address) {
  const uint8_t bank = uint8_t(address >> 16);
  const uint16_t o = uint16_t(address);
  return (bank & 0x40) == 0 && o >= 0x2100 && o <= 0x2133;
}

// Opcodes whose step is not an ordinary one of the loop: calls (which may be
// bounced into compiled code), interrupts, WAI and STP.
bool plain_opcode(uint8_t op) {
  return op != 0x20 && op != 0x22 && op != 0xFC && op != 0x00 && op != 0x02 && op != 0xCB && op != 0xDB;
}

// Takes the ring's steps first..last (the run loop's counts) into the pass.
bool take_steps(IdleRun* run, uint64_t first, uint64_t last) {
  IdleRewrite* w = &run->rewrite;
  for (uint64_t s = first; s <= last; s++) {
    const IdleHistoryRecord& h = run->history[s % 64];
    if (h.step != s || s >= 64 || w->step_count >= IDLE_REWRITE_STEPS) return false;
    IdleRewriteStep& e = w->steps[w->step_count++];
    e.ring = run->steps[s % 64];
    e.record = h;
    e.count = uint32_t(s);
    e.writes = 0;
    if (e.ring.live_reads != 0 || !plain_opcode(snes_peek(uint8_t(h.pc >> 16), uint16_t(h.pc)))) return false;
  }
  return true;
}

// What the replay needs of the machine: nothing that looks at each
// instruction, no title loops (their fast paths pass time outside the step
// ring), no interrupt that can come, no HDMA (its stalls and writes land
// between instructions), no coprocessor, a deadline to stop at.
bool replay_allowed(const IdleRun* run, const CpuState* cpu) {
  Snes* s = g_snes;
  if (!s || !s->dma || run->diag_on || run->vector_mode || run->mode != INTERP_MODE_SCHEDULER ||
      g_machine.runtime.bridge.idle.title_loops_listed ||
      pre_opcode_hook_count() > 0 || watch_count() > 0 || interp_opt_wlog_state() || step_budget_active() ||
      instruction_trace_get() || g_title_hooks.interp_step || g_bridge.aot_resume_count > 0 ||
      g_bridge.deadline == 0 || cpu->master >= g_bridge.deadline || cpu != &g_cpu)
    return false;
  if (cart_has_coprocessor(s->cart) || s->hirq_enable || s->virq_enable || s->irq_flag || machine_irq_line())
    return false;
  for (const DmaChannel& ch : s->dma->ch)
    if (ch.hdma_enabled) return false;
  return true;
}

// Replays the held pass from its head (the step about to run) to the run's
// deadline. Each step as the run loop makes it: the writes at its start (the
// bus catches the beam up to there), its time and cycles, the refresh
// charge, the open bus, the APU's share and its catch-up at the threshold,
// and after a writing step the catch-up the run loop makes there.
void replay_to_deadline(IdleRun* run, CpuState* cpu, uint64_t* step) {
  IdleRewrite* w = &run->rewrite;
  const uint64_t threshold = bridge_apu_flush_threshold();
  // The steps that write nothing from each position on (to the pass's end),
  // with their clocks and cycles.
  uint32_t quiet[IDLE_REWRITE_STEPS];
  uint64_t quiet_master[IDLE_REWRITE_STEPS], quiet_cycles[IDLE_REWRITE_STEPS];
  for (uint32_t j = w->step_count; j-- > 0;) {
    const IdleRewriteStep& e = w->steps[j];
    const bool more = j + 1 < w->step_count;
    quiet[j] = quiet_master[j] = quiet_cycles[j] = 0;
    if (e.writes != 0) continue;
    quiet[j] = 1 + (more ? quiet[j + 1] : 0);
    quiet_master[j] = e.ring.master + (more ? quiet_master[j + 1] : 0);
    quiet_cycles[j] = e.ring.cycles + (more ? quiet_cycles[j + 1] : 0);
  }
  uint32_t k = 0, write = 0;
  uint64_t n = 0;
  // The beam's quiet stretch (snes_catch_up_quiet) at the writing steps: the
  // pass writes only PPU registers, which move no beam event, so while the
  // beam stands where the last quiet move left it, a move short of the
  // stretch's end is made here; the bus's catch-up at the write then finds
  // the beam at the step's start. Off the stretch the bus walks as always.
  Snes* const snes = g_snes;
  uint64_t beam_until = 0, beam_master = 0;
  uint16_t beam_h = 0, beam_v = 0;
  // The pass writes PPU registers only (idle_rewrite_note_write): the bus's
  // narrow way for them, unless the register-write diagnostic prints each.
  const bool narrow = !interp_opt_regwrite_diag();
  // (The run loop's test of the deadline before each step.)
  while (!(cpu->master > g_bridge.deadline - 1)) {
    const IdleRewriteStep& e = w->steps[k];
    if (quiet[k] > 1) {
      // Steps that write nothing go at once while each starts before the
      // deadline, none passes a refresh point (each catch-up the quick one,
      // which leaves what the last one leaves) and the APU's share stays
      // short of its threshold: the same sums as step by step.
      const uint32_t r = quiet[k];
      const uint64_t m = cpu->master, to = m + quiet_master[k];
      const uint64_t last_start = to - w->steps[k + r - 1].ring.master;
      if (!(last_start > g_bridge.deadline - 1) && to < g_refresh.quiet_until && m >= g_refresh.last &&
          g_bridge.pending_cycles + quiet_master[k] < threshold) {
        cpu->cycles += quiet_cycles[k];
        cpu->master = to;
        refresh_catch_up();
        cpu->insn_master = cpu->master;
        cpu->open_bus = w->steps[k + r - 1].ring.open_bus;
        g_bridge.pending_cycles += quiet_master[k];
        n += r;
        k += r;
        if (k == w->step_count) k = write = 0;
        continue;
      }
    }
    // The step's figures held here: the bus and the beam it reaches store
    // through pointers, so the step's record would be read again after each.
    const uint8_t writes = e.writes, open_bus = e.ring.open_bus;
    const uint64_t step_master = e.ring.master;
    const uint32_t step_cycles = e.ring.cycles;
    if (writes != 0) {
      const uint64_t m = cpu->master;
      if (m < beam_until && m > snes->master && snes->master == beam_master && snes->h == beam_h &&
          snes->v == beam_v) {
        snes_quiet_move(snes, m);
      } else if (!snes_catch_up_quiet(snes, m, &beam_until)) {
        beam_until = 0;
      }
      beam_master = snes->master;
      beam_h = snes->h;
      beam_v = snes->v;
      bridge_bus_instruction_begin();
      for (uint32_t j = 0; j < writes; j++, write++) {
        const IdleRewriteWrite& x = w->writes[write];
        if (narrow) bridge_write_ppu(cpu, x.address, x.value, x.wide != 0);
        else if (x.wide) bridge_write16(cpu, x.address, x.address + 1, x.value, false);
        else bridge_write8(cpu, x.address, uint8_t(x.value));
      }
      bridge_bus_instruction_end();
    }
    cpu->cycles += step_cycles;
    cpu->master += step_master;
    refresh_catch_up();
    cpu->insn_master = cpu->master;
    cpu->open_bus = open_bus;
    g_bridge.pending_cycles += step_master;
    if (g_bridge.pending_cycles >= threshold) bridge_apu_catch_up_deferring(cpu);
    if (writes != 0) bridge_apu_catch_up_deferring(cpu);
    n++;
    if (++k == w->step_count) k = write = 0;
  }
  bridge_count_replayed(n);
  bridge_note_idle_replay(n, false, true);
  const IdleRewriteStep& last = w->steps[(k + w->step_count - 1) % w->step_count];
  run->prev_pc = last.record.pc;
  run->prev_opcode = snes_peek(uint8_t(last.record.pc >> 16), uint16_t(last.record.pc));
  g_bridge_bus.bus_transfers = last.ring.bus_transfers;
  g_bridge_bus.bus_master = last.ring.bus_master;
  w->resume_at = k;
  *step = w->steps[k].count;
  run->stood_in = true;
  cpu->insn_master = cpu->master;
  snes_catch_up(g_snes, cpu->master);
}

}  // namespace

void idle_rewrite_reset(IdleRun* run) {
  IdleRewrite* w = &run->rewrite;
  if (s_capture == w) s_capture = nullptr;
  watch_again(w);
}

void idle_rewrite_note_write(uint32_t address, uint16_t value, bool wide) {
  IdleRewrite* w = s_capture;
  const bool ok = ppu_register(address) && (!wide || ppu_register(address + 1));
  if (!ok || w->write_count >= IDLE_REWRITE_WRITES) {
    give_up(w);
    return;
  }
  w->writes[w->write_count++] = {address & 0xFFFFFF, value, uint8_t(wide ? 1 : 0)};
  w->writes_open++;
}

void idle_rewrite_segment_end(IdleRun* run, uint64_t step) {
  IdleRewrite* w = &run->rewrite;
  // A segment ends with the step that wrote: all of the segment's writes are
  // that step's (none: a write the bus did not show, such as a work-RAM one).
  if (w->writes_open == 0 || !take_steps(run, w->next_step, step)) {
    give_up(w);
    return;
  }
  w->steps[w->step_count - 1].writes = uint8_t(w->writes_open);
  w->writes_open = 0;
  w->next_step = 0;
}

bool idle_rewrite_look_at(IdleRun* run, CpuState* cpu, const IdleHistoryRecord* cur, uint64_t* step) {
  IdleRewrite* w = &run->rewrite;
  IdleRewriteHead& h = w->head;
  if (w->state != IDLE_REWRITE_WATCHING) w->countdown = kWatchLooks;
  if (w->state == IDLE_REWRITE_GIVEN_UP) return false;
  if (w->state == IDLE_REWRITE_CAPTURING) {
    if (cur->pc != h.pc || !same_regs(cur->regs, h.regs)) return false;
    // The head again: the pass is whole when it reached it as often after the
    // last write, with every write shown, no read outside ROM and work RAM
    // and the run loop's count running on as the step ring's.
    s_capture = nullptr;
    const bool whole = w->writes_open == 0 && w->step_count > 0 && cur->step == h.step &&
                       cur->write_count - h.write_count == w->write_count && cur->poll_reads == h.poll_reads &&
                       cur->nonmem_reads == h.nonmem_reads && g_bridge.host_context_count == w->host_contexts &&
                       replays_made() == w->replays &&
                       (cur->step == 0 || take_steps(run, 0, cur->step - 1)) &&
                       uint64_t(w->step_count) < bridge_step_cap();
    watch_again(w);
    if (!whole || !replay_allowed(run, cpu)) return false;
    replay_to_deadline(run, cpu, step);
    return true;
  }
  // Watching: the head seen again with the same registers, written since,
  // and nothing read but ROM and work RAM: the pass from here is captured.
  if (cur->pc == h.pc && same_regs(h.regs, cur->regs) && h.step == cur->step && h.write_count != cur->write_count &&
      h.poll_reads == cur->poll_reads && h.nonmem_reads == cur->nonmem_reads && !s_capture &&
      replay_allowed(run, cpu)) {
    head_of(&h, cur);
    w->state = IDLE_REWRITE_CAPTURING;
    w->next_step = cur->step;
    w->host_contexts = g_bridge.host_context_count;
    w->replays = replays_made();
    w->step_count = w->write_count = w->writes_open = 0;
    s_capture = w;
    return false;
  }
  // (The head's PC and first word in another state, before the count ran out.)
  if (w->countdown > 0) return false;
  head_of(&h, cur);
  w->countdown = kWatchLooks;
  return false;
}
