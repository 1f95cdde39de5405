// The replay detector of the state history: a loop that contains a watched PC
// and repeats the same states without a poll read outside the watch list is
// not interpreted again; its recorded steps are replayed (time, cycles, open
// bus, the APU's share) up to the deadline, the idle IRQ cap or the step cap,
// and the registers of the loop position reached are loaded.
#include <algorithm>
#include <cstring>

#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/cpu/interp_options.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/apu_port_reads.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/dma.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/machine/hvbjoy_timing.h"
#include "lumenforge/machine/title_hooks.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/runtime/deadlines.h"
#include "lumenforge/runtime/dram_refresh.h"
#include "lumenforge/runtime/idle_wait.h"
#include "lumenforge/runtime/interp_bridge.h"

namespace {

// How this machine's replays run and who is told of them.
constexpr IdleReplaySettings& s_settings = g_machine.runtime.bridge.replay;

// The idle IRQ cap: the scheduler's next IRQ time while the IRQ flag is clear.
uint64_t idle_irq_cap() {
  if (!interp_opt_idle_poll_irq_cap()) return 0;
  IrqPollFn poll = bridge_irq_poll();
  if (!poll || g_snes->irq_flag) return 0;
  return poll();
}

// Where a replay of a loop that runs with interrupts on stops for the IRQ:
// at the scheduler's IRQ time (*cap, also *stop_at), or, where no scheduler
// tells it, a pass and a margin short of the beam's next IRQ point (no IRQ
// point on the way: no stop, *stop_at 0). False when the IRQ is due or that
// close: the interpreter runs on.
bool irq_stop(Snes* s, const CpuState* cpu, uint64_t pass_clocks, uint64_t* stop_at, uint64_t* cap) {
  *stop_at = *cap = 0;
  if (s->irq_flag) return false;
  *cap = idle_irq_cap();
  if (*cap != 0) {
    *stop_at = *cap;
  } else {
    uint64_t irq_at = 0;
    if (snes_irq_offset_scan(s, s->master, &irq_at)) {
      const uint64_t margin = pass_clocks + 64;
      if (irq_at <= s->master + margin) return false;
      *stop_at = irq_at - margin;
    }
  }
  return *stop_at == 0 || cpu->master < *stop_at;
}

bool hdma_to_ports(const Snes* snes) {
  if (!snes->dma) return false;
  for (const DmaChannel& ch : snes->dma->ch)
    if (ch.hdma_enabled && !ch.terminated && ch.bbad >= 0x7D && ch.bbad <= 0x83) return true;
  return false;
}

// HDMA the beam runs (not the frame driver's walkers): its transfers at each
// line's HDMA point and at the start of a field stall the CPU.
bool beam_hdma_on(const Snes* snes) {
  if (snes->beam_hdma_off || !snes->dma) return false;
  for (const DmaChannel& ch : snes->dma->ch)
    if (ch.hdma_enabled) return true;
  return false;
}

// HDMA writing to work RAM through its port or to the APU ports: what a loop
// reads, or the sound program, changes under it.
bool hdma_into_memory_or_ports(const Snes* snes) {
  if (!snes->dma) return false;
  for (const DmaChannel& ch : snes->dma->ch)
    if (ch.hdma_enabled && ((ch.bbad >= 0x40 && ch.bbad <= 0x43) || (ch.bbad >= 0x80 && ch.bbad <= 0x83)))
      return true;
  return false;
}

// The master clock at which the beam next does HDMA work: this line's HDMA
// point, the next picture line's, or the start of the next field.
uint64_t next_hdma_point(Snes* s) {
  if (s->v <= 224 && s->h < 1104) return s->master + (1104 - s->h);
  if (s->v < 224) return s->master + snes_clocks_until_line(s, int(s->v) + 1) + 1104;
  return s->master + snes_clocks_until_line(s, 0);
}

// The end of the span in which HVBJOY answers what it answered at a read
// made at last_read (at or before now): what it shows changes only where the
// beam starts a line (V-blank) or crosses an H-blank edge (dot 1024 as it is
// read from the beam, dots 4 and 1097 where it is read at its place inside
// the instruction). Read from the beam, the auto-joypad read's busy flag
// (joypad) is up from dot 1 of line 225 for 4,224 clocks (to dot 132 of line
// 228). 0 when such a point lies after last_read and up to now.
uint64_t hvbjoy_steady_until(Snes* s, uint64_t last_read, uint64_t now, bool in_instruction, bool joypad) {
  int64_t h;
  int v;
  bool short_line;
  snes_beam_at(s, now, &h, &v, &short_line);
  const int64_t len = short_line ? SNES_CLOCKS_SHORT_LINE : SNES_CLOCKS_PER_LINE;
  int64_t edges[4] = {0, 1024, 4, 1097};
  int count = 2;
  if (in_instruction) count = 4;
  else if (joypad && v == 225) edges[count++] = 1;
  else if (joypad && v == 228) edges[count++] = 132;
  int64_t prev = 0, next = len;
  for (int x = 0; x < count; x++) {
    const int64_t e = edges[x];
    if (e <= h) prev = std::max(prev, e);
    else if (e < next) next = e;
  }
  if (now - last_read > uint64_t(h - prev)) return 0;
  return now + uint64_t(next - h);
}

// The beam after a run of replayed steps, where the interpreter's catch-up
// after each of them leaves it: a catch-up stops at an IRQ point, so the beam
// stands where the last step's catch-up leaves it after all the others.
void beam_follow(uint64_t before_last, uint64_t now) {
  for (int guard = 0; guard < 1024 && g_snes->master < before_last; guard++) {
    const uint64_t was = g_snes->master;
    snes_catch_up(g_snes, before_last);
    if (g_snes->master == was) break;
  }
  snes_catch_up(g_snes, now);
}

constexpr uint64_t kUnseen = ~uint64_t(0);

bool same_regs(const uint64_t a[3], const uint64_t b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// The pass an edge read of value leads into from the pre-read record pre, at
// position k of the loop held from base on (null: none found yet).
const IdleEdgePass* edge_pass_for(const IdleRun* run, uint64_t base, uint64_t period, uint64_t k,
                                  const IdleHistoryRecord& pre, uint8_t value) {
  const IdleStepRing& now = run->steps[(base + k) % 64];
  for (const IdleEdgePass& e : run->edge_passes) {
    if (!e.used || e.period != period || e.value != value || e.from_pc != pre.pc || e.from_writes != pre.write_count ||
        !same_regs(e.from_regs, pre.regs))
      continue;
    const IdleStepRing& r = e.steps[k];
    if (r.live_reads != 1 || r.live_value != value || r.live_addr != now.live_addr || r.live_timing != now.live_timing)
      continue;
    bool aligned = true;
    for (uint64_t j = 0; j < period && aligned; j++) aligned = e.records[j].pc == run->history[(base + j) % 64].pc;
    if (aligned) return &e;
  }
  return nullptr;
}

// Puts the pass in place of the loop's records (same positions, same steps).
void edge_pass_enter(IdleRun* run, uint64_t base, const IdleEdgePass& e) {
  for (uint64_t j = 0; j < e.period; j++) {
    IdleHistoryRecord r = e.records[j];
    r.step = base + j;
    run->history[(base + j) % 64] = r;
    run->steps[(base + j) % 64] = e.steps[j];
  }
}

// Replays the loop of period steps from slot on until master reaches stop_at
// (0: no such stop), the deadline or the step cap; *replayed counts the steps.
// With step_hook the title's step hook sees every replayed instruction, and
// the one the run stops at by its deadline, as the interpreter shows them,
// and the replayed instructions count as interpreted ones.
// With live_reads each step's APU port or HVBJOY read is made again at its
// time; the replay stops before the first step whose read answers otherwise
// and hands that read over to the interpreter.
IdleReplayResult replay_loop(IdleRun* run, InterpCpu* ic, CpuState* cpu, const IdleHistoryRecord* slot,
                             uint64_t period, uint64_t stop_at, uint64_t irq_cap, uint64_t* step, bool* end,
                             uint64_t* replayed, bool step_hook = false, bool live_reads = false) {
  const uint64_t deadline = g_bridge.deadline, step_cap = bridge_step_cap();
  const Cart* cart = g_snes->cart;
  const bool feeds_apu = apu_frame_scaling_enabled() || !cart || cart->type != CART_SA1 || !frame_in_progress();
  const uint64_t threshold = bridge_apu_flush_threshold();
  // A hook that looks at none of the loop's instructions is shown none of
  // them (the edge passes a replay goes on in run at the same PCs).
  bool hooked = false;
  for (uint64_t j = 0; step_hook && j < period && !hooked; j++)
    hooked = game_hook_interp_step_looks_at(run->history[(slot->step + j) % 64].pc);
  // With the beam running HDMA, whole passes end short of its next HDMA point
  // and the steps around it are caught up one by one, so that its stall lands
  // on the clock after the same instruction as when interpreted.
  const bool hdma_events = beam_hdma_on(g_snes);
  // The run stops at the first of: the IRQ cap, the deadline, the step cap.
  const uint64_t stop_time = stop_at != 0 && stop_at < deadline ? stop_at : deadline;
  // The step count goes on from *step; an edge the replay goes on through
  // restarts it, as the interpreter restarts it at a read that answers
  // otherwise: the replay's n - n0 steps since then count towards the cap,
  // which n reaches at n_cap.
  uint64_t first = *step, n0 = 0;
  uint64_t n_cap = first < step_cap ? step_cap - first : 0;
  const uint64_t base = slot->step;
  uint64_t k = 0;  // n % period
  uint64_t n = 0;
  bool changed = false;  // a read answered otherwise
  // One whole pass of the loop at a time while, all through it, no stop, no
  // refresh point and no APU flush can come: the same sums as step by step.
  uint64_t pass_master = 0, pass_cycles = 0;
  for (uint64_t j = 0; j < period; j++) {
    pass_master += run->steps[(base + j) % 64].master;
    pass_cycles += run->steps[(base + j) % 64].cycles;
  }
  const uint8_t pass_open_bus = run->steps[(base + period - 1) % 64].open_bus;
  // The master clock after the last step but one: the beam follows the
  // interpreter's catch-up after each instruction.
  uint64_t before_last = cpu->master;
  const IdleStepRing* last_entry = &run->steps[(base + period - 1) % 64];
  // A wait on HVBJOY alone goes whole passes too, up to where a read could
  // answer otherwise; last_read is the start of the step that read last.
  bool hvbjoy_loop = live_reads;
  const bool hvbjoy_in_instruction = live_reads && snes_hvbjoy_read_in_instruction();
  uint64_t last_read = 0, tail = 0, irq_point = 0;
  for (uint64_t j = period; j-- > 0 && hvbjoy_loop;) {
    const IdleStepRing& e = run->steps[(base + j) % 64];
    tail += e.master;
    if (e.live_reads && last_read == 0) last_read = cpu->master - tail;
    if (e.live_reads && (e.live_addr & 0xFFFF) != 0x4212) hvbjoy_loop = false;
  }
  // A wait on an APU port read once a pass goes whole passes up to the read
  // whose answer the SPC700 may change (apu_port_reads_ahead makes the reads
  // before it); that read's catch-up is made then too, and it owes nothing.
  const bool port_loop = live_reads && !hvbjoy_loop && feeds_apu && !interp_opt_noapu();
  uint64_t caught_up_read_at = 0;
  // HVBJOY reads made before known_until answer known_value: no point at
  // which the answer can change lies between the last read and there.
  uint64_t known_until = 0;
  int known_value = -1;
  for (;; n++) {
    if (k == 0) known_until = 0;
    if (k == 0 && !s_settings.every_step && (!live_reads || hvbjoy_loop || (port_loop && apu_port_reads_ahead_may_run())) &&
        n + period <= n_cap && pass_master > 0 && cpu->master >= g_refresh.last) {
      // The passes that end before the stop, the next refresh point and (when
      // the APU is fed) the flush threshold, all at once: the refresh marks
      // only move on between refresh points, so one catch-up at the end
      // leaves what one after each pass leaves.
      const uint64_t m0 = cpu->master;
      uint64_t passes = (n_cap - n) / period;
      uint64_t steady = ~0ull, reads = 0;
      int value = -1;  // what every read of the passes answers
      uint32_t read_addr = 0;
      // The clocks from the last read of a pass to the pass's end that may
      // lie at or after steady: read from the beam, HVBJOY answers as the
      // beam stands at the reading step's start; at its place inside the
      // instruction, somewhere in the step.
      uint64_t read_slack = 0;
      if (live_reads) {
        // The pass as it stands (a kept pass after an edge may have taken the
        // loop's place): each read answers what the last one did, and none
        // goes past an IRQ point, where the beam stops until the next read.
        pass_master = pass_cycles = 0;
        tail = 0;
        for (uint64_t j = period; j-- > 0;) {
          const IdleStepRing& e = run->steps[(base + j) % 64];
          pass_master += e.master;
          pass_cycles += e.cycles;
          if (!e.live_reads) continue;
          if (reads++ == 0) {
            tail = pass_master;
            read_slack = hvbjoy_in_instruction ? tail - e.master : tail;
          }
          if (value >= 0 && value != e.live_value) value = -2;
          if (value == -1) value = e.live_value;
          read_addr = e.live_addr;
        }
        if (port_loop)
          steady = reads == 1 && value >= 0 ? ~0ull : 0;
        else
          steady = value >= 0 ? hvbjoy_steady_until(g_snes, last_read, m0, hvbjoy_in_instruction,
                                                    g_snes->auto_joypad_enable != 0)
                              : 0;
        if (steady != 0 && !port_loop) {
          // (The IRQ settings stand while the loop runs: the next point is
          // looked for again only once the replay has passed it.)
          if (irq_point < m0 && !snes_irq_offset_scan(g_snes, g_snes->master, &irq_point)) irq_point = ~0ull;
          steady = std::min(steady, irq_point);
          known_until = steady;
          known_value = value;
        }
      }
      const uint64_t ends[3] = {stop_time, g_refresh.quiet_until, hdma_events ? next_hdma_point(g_snes) : ~0ull};
      // (The passes that end before the first of them end before each.)
      const uint64_t first_end = *std::min_element(ends, ends + 3);
      passes = first_end > m0 ? std::min(passes, (first_end - m0 - 1) / pass_master) : 0;
      // The passes whose reads are all made before steady.
      if (!hvbjoy_loop) read_slack = 0;
      if (steady != ~0ull) passes = steady > m0 ? std::min(passes, (steady - m0 - 1 + read_slack) / pass_master) : 0;
      // A port wait's reads are made ahead up to the one whose answer the
      // SPC700 may change. Each read settles what is owed: no flush comes
      // between them while neither the first read's share nor a pass reaches
      // the threshold.
      uint64_t read_at = 0;  // clocks into the pass of its port read
      if (port_loop && passes > 0) {
        const uint64_t p0 = g_bridge.pending_cycles;
        for (uint64_t j = 0; j < period && !run->steps[(base + j) % 64].live_reads; j++)
          read_at += run->steps[(base + j) % 64].master;
        if (threshold <= std::max(p0 + read_at, pass_master)) passes = 0;
        if (passes > 0) {
          const ApuPortReadsDone made = apu_port_reads_ahead(
              {cpu->master, m0 + read_at, p0 + read_at, pass_master, passes, uint16_t(read_addr), uint8_t(value)});
          passes = made.reads;
          if (made.next_caught_up) caught_up_read_at = m0 + passes * pass_master + read_at;
        }
      }
      // The APU is fed at its threshold: whole passes up to the pass in
      // which the pending clocks reach it, that pass step by step with the
      // catch-up after the step that reaches it, as the interpreter does,
      // and so on while the passes last.
      const IdleStepRing* const last_step = &run->steps[(base + period - 1) % 64];
      bool moved = false;
      const auto count_reads = [&](uint64_t times, uint64_t last_read_at) {
        // The reads as the bus makes them, answering the same each time.
        bridge_live_read_count(read_addr, uint8_t(value), times);
        g_io_counters.io_accesses += 256 * times;
        if (port_loop) g_io_counters.apu_port_accesses += 256 * times;
        cart_note_access(g_snes->cart, uint8_t(read_addr >> 16), uint16_t(read_addr));
        step_gate_close();
        last_read = last_read_at;
      };
      while (passes > 0) {
        const uint64_t p0 = g_bridge.pending_cycles;
        // (A port wait's reads take what is owed up to them: they never meet it.)
        const uint64_t free_passes =
            !feeds_apu || port_loop ? passes : threshold > p0 ? (threshold - p0 - 1) / pass_master : 0;
        const uint64_t whole = std::min(passes, free_passes);
        const uint64_t at0 = cpu->master;
        if (whole > 0 && hooked) {
          // The title's hook sees each step as it would start (n is a whole
          // number of passes here; the run's very first step was shown before).
          uint32_t pcs[64];
          uint16_t as[64];
          uint64_t clocks[64];
          for (uint64_t q = 0; q < period; q++) {
            const uint32_t at = (uint32_t)((base + q) % 64);
            pcs[q] = run->history[at].pc;
            memcpy(&as[q], run->history[at].regs, sizeof as[q]);
            clocks[q] = run->steps[at].master;
          }
          uint64_t t = at0;
          for (uint64_t pass = 0; pass < whole; pass++)
            for (uint64_t q = 0; q < period; q++) {
              if (n > 0 || pass > 0 || q > 0) {
                cpu->master = t;
                game_hook_interp_step(pcs[q], as[q]);
              }
              t += clocks[q];
            }
        }
        if (whole > 0) {
          cpu->cycles += whole * pass_cycles;
          cpu->master = at0 + whole * pass_master;
          // (The last port read took what was owed up to it.)
          if (port_loop) g_bridge.pending_cycles = pass_master - read_at;
          else if (feeds_apu) g_bridge.pending_cycles += whole * pass_master;
          n += whole * period;
          if (reads > 0) count_reads(whole * reads, cpu->master - tail);
          moved = true;
        }
        passes -= whole;
        if (passes == 0) break;
        // The pass in which the APU is caught up.
        for (uint64_t q = 0; q < period; q++) {
          const uint32_t at = (uint32_t)((base + q) % 64);
          const IdleStepRing& e = run->steps[at];
          if (hooked && (n > 0 || q > 0)) {
            uint16_t a;
            memcpy(&a, run->history[at].regs, sizeof a);
            game_hook_interp_step(run->history[at].pc, a);
          }
          const uint64_t step_start = cpu->master;
          cpu->cycles += e.cycles;
          cpu->master += e.master;
          if (e.live_reads) count_reads(1, step_start);
          g_bridge.pending_cycles += e.master;
          if (g_bridge.pending_cycles >= threshold) bridge_apu_catch_up(cpu);
        }
        n += period;
        passes--;
        moved = true;
      }
      if (moved) {
        before_last = cpu->master - last_step->master;
        last_entry = last_step;
        refresh_catch_up();
        cpu->open_bus = pass_open_bus;
        // The steps after these are caught up one by one.
        if (hdma_events) beam_follow(before_last, cpu->master);
      }
    }
    if (cpu->master >= stop_time || n >= n_cap) break;
    const uint32_t at = (uint32_t)((base + k) % 64);
    // The step as it runs now (an edge's reading step runs from the state
    // before the edge), and the record the title's hook is shown.
    const IdleStepRing* e = &run->steps[at];
    const IdleHistoryRecord* shown = &run->history[at];
    IdleHistoryRecord before_edge;
    bool edge = false;
    if (live_reads && e->live_reads) {
      // The read comes first. At an edge (another answer) the loop goes on
      // in the pass that answer leads into, when the interpreter has found
      // it before from this state; otherwise the reading step is the
      // interpreter's (the title's hook sees it there), and what it finds
      // is kept.
      if (caught_up_read_at != 0 && cpu->master == caught_up_read_at) g_bridge.pending_cycles = 0;
      caught_up_read_at = 0;
      // (Read from the beam, HVBJOY answers as the beam stands at the step's
      // start; at its place inside the instruction, somewhere in the step.)
      const uint64_t read_by = hvbjoy_in_instruction ? cpu->master + e->master : cpu->master;
      const bool known = read_by < known_until && e->live_value == known_value;
      const uint8_t v = known ? e->live_value : bridge_live_read_again(cpu, e->live_addr, e->live_timing);
      if (known) {
        // The bus's count of the read it stands for.
        g_io_counters.io_accesses += 256;
        cart_note_access(g_snes->cart, uint8_t(e->live_addr >> 16), uint16_t(e->live_addr));
        step_gate_close();
      } else if (v != e->live_value) {
        known_until = 0;
        if (s_settings.probe.fn) s_settings.probe.fn(s_settings.probe.user, cpu, nullptr);
        // (What the APU ports answer comes from the sound program and seldom
        // repeats: there another answer always hands over.)
        const bool beam_edge = (e->live_addr & 0xFFFF) == 0x4212;
        const IdleEdgePass* next = beam_edge ? edge_pass_for(run, base, period, k, *shown, v) : nullptr;
        if (!next) {
          IdleEdgePending& p = run->edge_pending;
          p.armed = beam_edge;
          p.value = v;
          p.from_pc = shown->pc;
          memcpy(p.from_regs, shown->regs, sizeof p.from_regs);
          p.from_writes = shown->write_count;
          p.next_pc = run->history[(base + (k + 1) % period) % 64].pc;
          p.live_reads = g_bridge_poll.hvbjoy_reads + g_bridge_poll.apu_port_reads;
          p.read_step = p.next_step = kUnseen;
          bridge_live_read_hand_over(e->live_addr, v, cpu->master);
          changed = true;
          break;
        }
        if (hooked) {
          before_edge = *shown;
          shown = &before_edge;
        }
        edge_pass_enter(run, base, *next);
        e = &next->read;
        edge = true;
      }
      bridge_live_read_count(e->live_addr, v);
      last_read = cpu->master;
    }
    if (hooked && n > 0) {  // the first one was shown before the replay began
      uint16_t a;
      memcpy(&a, shown->regs, sizeof a);  // A leads the register block
      game_hook_interp_step(shown->pc, a);
    }
    last_entry = e;
    before_last = cpu->master;
    cpu->cycles += e->cycles;
    cpu->master += e->master;
    refresh_catch_up();
    cpu->open_bus = e->open_bus;
    if (hdma_events) {
      // What follows an interpreted instruction: the beam (an HDMA stall
      // moves the clock on) and the refresh charge the next instruction
      // starts with.
      cpu->insn_master = cpu->master;
      snes_catch_up(g_snes, cpu->master);
      refresh_catch_up();
    }
    if (feeds_apu) {
      g_bridge.pending_cycles += e->master;
      if (g_bridge.pending_cycles >= threshold) bridge_apu_catch_up(cpu);
    }
    if (edge) {
      // What the run loop does after a read that answered otherwise.
      bridge_apu_catch_up(cpu);
      first = 0;
      n0 = n + 1;
      n_cap = n0 + step_cap;
    }
    if (++k == period) k = 0;
  }
  if (step_hook) bridge_count_replayed(n);
  // Why it stopped, in the order the interpreter looks: the IRQ cap; (with
  // the step hook) the step cap, then the instruction is shown to the hook;
  // the deadline; the step cap.
  enum { AT_IRQ, AT_DEADLINE, AT_STEP_CAP, AT_READ_CHANGE } stop;
  if (changed) {
    stop = AT_READ_CHANGE;
  } else if (stop_at != 0 && cpu->master >= stop_at) {
    stop = AT_IRQ;
  } else if (step_hook && n >= n_cap) {
    stop = AT_STEP_CAP;
  } else {
    if (hooked && n > 0) {
      const IdleHistoryRecord& h = run->history[(base + k) % 64];
      uint16_t a;
      memcpy(&a, h.regs, sizeof a);
      game_hook_interp_step(h.pc, a);
    }
    stop = cpu->master >= deadline ? AT_DEADLINE : AT_STEP_CAP;
  }
  bridge_note_idle_replay(n, stop == AT_IRQ && irq_cap != 0 && cpu->master >= irq_cap, step_hook);
  if (n > 0) {
    // The instruction before the one the run goes on with, and the bus
    // account it left.
    const uint32_t last_pc = run->history[(base + (n - 1) % period) % 64].pc;
    run->prev_pc = last_pc;
    run->prev_opcode = snes_peek((uint8_t)(last_pc >> 16), (uint16_t)last_pc);
    g_bridge_bus.bus_transfers = last_entry->bus_transfers;
    g_bridge_bus.bus_master = last_entry->bus_master;
  }
  idle_record_load(&run->history[(slot->step + n % period) % 64], ic);
  *step = first + (n - n0);
  if (n > 0) run->stood_in = true;
  *replayed = n;
  cpu->insn_master = cpu->master;
  beam_follow(before_last, cpu->master);
  if (g_snes->cart) cart_sync_coprocessors(g_snes->cart, cpu->master);
  if (stop != AT_DEADLINE) {
    if (s_settings.probe.fn) s_settings.probe.fn(s_settings.probe.user, cpu, ic);
    return REPLAY_CONTINUE;
  }
  bridge_set_resume_pc(((uint32_t)ic->PB << 16) | ic->PC, RESUME_DEADLINE, ic->S);
  bridge_apu_catch_up(cpu);
  if (s_settings.probe.fn) s_settings.probe.fn(s_settings.probe.user, cpu, ic);
  *end = true;
  return REPLAY_ENDED;
}

}  // namespace

void idle_replay_whole_passes(bool on) { s_settings.every_step = !on; }
bool idle_replay_whole_passes_on() { return !s_settings.every_step; }
void idle_replay_set_probe(const IdleReplayProbe* probe) {
  s_settings.probe = probe ? *probe : IdleReplayProbe{nullptr, nullptr};
}

IdleReplayResult idle_replay(IdleRun* run, InterpCpu* ic, CpuState* cpu, const IdleHistoryRecord* slot,
                             IdleHistoryRecord* cur, uint64_t* step, bool* end) {
  if (cur->poll_reads_unwatched != slot->poll_reads_unwatched || cur->nonmem_reads != slot->nonmem_reads)
    return REPLAY_NOT_DONE;
  const uint64_t period = cur->step - slot->step;
  if (period < 1 || period > 64) return REPLAY_NOT_DONE;
  // The loop's records must all be held, and one of its PCs watched.
  bool watched = false, runs_with_irqs = false;
  for (uint64_t k = 0; k < period; k++) {
    const IdleHistoryRecord* h = &run->history[(slot->step + k) % 64];
    if (h->step != slot->step + k) return REPLAY_NOT_DONE;
    watched = watched || watch_pc_contains(h->pc);
    runs_with_irqs = runs_with_irqs || !idle_record_i(h);
  }
  if (!watched) return REPLAY_NOT_DONE;
  // A sighting marks the record even from further back than a replay goes:
  // the state's first slot is often its oldest copy, and a record marked
  // there is the one the next pass finds.
  if (slot->replay_repeat < 1) {
    cur->replay_repeat = 1;
    return REPLAY_MARKED;
  }
  if (period > 32) return REPLAY_NOT_DONE;
  if (g_bridge.deadline == 0 || !g_snes || !cart_allows_poll_skip(g_snes->cart) || hdma_to_ports(g_snes))
    return REPLAY_NOT_DONE;
  const bool irq_enabled = g_snes->hirq_enable || g_snes->virq_enable;
  const uint64_t cap = irq_enabled ? idle_irq_cap() : 0;
  if (ic->i == 0 && irq_enabled && cap == 0) return REPLAY_NOT_DONE;
  const bool stop_at_irq = runs_with_irqs && irq_enabled;
  if (stop_at_irq && (cap == 0 || cpu->master >= cap)) return REPLAY_NOT_DONE;

  uint64_t replayed = 0;
  return replay_loop(run, ic, cpu, slot, period, stop_at_irq ? cap : 0, stop_at_irq ? cap : 0, step, end, &replayed);
}

// A polling loop in the step history: the latest held record of the same
// state whose reads since then outside ROM were all of the one polled
// register, the loop's period, its clocks and whether it runs with IRQs on.
namespace {
struct PollLoop {
  const IdleHistoryRecord* slot;
  uint64_t period, clocks;
  bool runs_with_irqs;
  bool after_edge;  // found from the record after a read handed over at an edge
};
}  // namespace

// True with *loop filled when it may be replayed (false: there is no such
// loop, or it cannot be replayed: HDMA into work RAM or the APU ports, a
// coprocessor, no deadline).
// polled counts the loop's reads of the register it waits on; they are its
// only reads outside memory, and its only polls when the register is one
// (is_poll: HVBJOY and the APU ports are, RDNMI is not).
static bool find_poll_loop(IdleRun* run, IdleHistoryRecord* cur, uint64_t IdleHistoryRecord::*polled, bool is_poll,
                           PollLoop* loop) {
  const IdleHistoryRecord* slot = nullptr;
  for (uint64_t p = 1; p <= 32 && p <= cur->step; p++) {
    const IdleHistoryRecord* h = &run->history[(cur->step - p) % 64];
    if (h->step != cur->step - p || h->write_count != cur->write_count || h->regs[0] != cur->regs[0] ||
        h->regs[1] != cur->regs[1] || h->regs[2] != cur->regs[2])
      continue;
    const uint64_t reads = cur->*polled - h->*polled;
    const uint64_t polls = is_poll ? reads : 0;
    if (reads == 0 || cur->nonmem_reads - h->nonmem_reads != reads || cur->poll_reads - h->poll_reads != polls ||
        cur->poll_reads_unwatched - h->poll_reads_unwatched != polls)
      return false;
    slot = h;
    break;
  }
  if (!slot) return false;
  const IdleEdgePending& pending = run->edge_pending;
  *loop = PollLoop{slot, cur->step - slot->step, 0, false, pending.armed && pending.next_step == slot->step};
  for (uint64_t k = 0; k < loop->period; k++) {
    const IdleHistoryRecord* h = &run->history[(slot->step + k) % 64];
    if (h->step != slot->step + k) return false;
    loop->runs_with_irqs = loop->runs_with_irqs || !idle_record_i(h);
    loop->clocks += run->steps[(slot->step + k) % 64].master;
  }
  // The loop is replayed from its first sighting: the replay reads as the
  // loop would, so a loop that is about to end ends where it would. HDMA's
  // stalls land after the same instructions as when interpreted (the replay
  // catches the beam up around its points); HDMA into work RAM or the APU
  // ports would change what the loop or the sound program sees.
  Snes* s = g_snes;
  return g_bridge.deadline != 0 && cart_allows_poll_skip(s->cart) && s->dma && !hdma_into_memory_or_ports(s);
}

// The instruction trace sees the last instruction a replay stood for.
static void trace_last_replayed(IdleRun* run, InterpCpu* ic, uint64_t base, uint64_t period, uint64_t replayed) {
  InstructionTraceFn trace = instruction_trace_get();
  if (!trace || replayed == 0) return;
  const IdleHistoryRecord& last = run->history[(base + (replayed - 1) % period) % 64];
  InterpCpu regs = *ic;
  idle_record_load(&last, &regs);
  trace(last.pc, regs.m, regs.x);
}

bool idle_memory_stays_put(const Snes* s) {
  return s && cart_allows_poll_skip(s->cart) && !hdma_into_memory_or_ports(s);
}

// A loop replayed with live reads makes at most one of them per instruction.
static bool reads_once_a_step(const IdleRun* run, const PollLoop& loop) {
  for (uint64_t k = 0; k < loop.period; k++)
    if (run->steps[(loop.slot->step + k) % 64].live_reads > 1) return false;
  return true;
}

// Replays a loop whose reads are made again live, up to the IRQ cap (when
// the loop runs with interrupts on) or the earlier also_stop_at (0: none).
static IdleReplayResult replay_live_reads(IdleRun* run, InterpCpu* ic, CpuState* cpu, const PollLoop& loop,
                                          uint64_t also_stop_at, uint64_t* step, bool* end) {
  if (!reads_once_a_step(run, loop)) return REPLAY_NOT_DONE;
  if (loop.after_edge) {
    // Kept: the pass the edge's answer leads into from the state before it.
    IdleEdgePending& p = run->edge_pending;
    IdleEdgePass& e = run->edge_passes[run->edge_next];
    run->edge_next = (run->edge_next + 1) % 4;
    e.used = true;
    e.value = p.value;
    e.from_pc = p.from_pc;
    memcpy(e.from_regs, p.from_regs, sizeof e.from_regs);
    e.from_writes = p.from_writes;
    e.period = loop.period;
    e.read = p.read;
    for (uint64_t j = 0; j < loop.period; j++) {
      e.records[j] = run->history[(loop.slot->step + j) % 64];
      e.steps[j] = run->steps[(loop.slot->step + j) % 64];
    }
  }
  run->edge_pending.armed = false;
  Snes* s = g_snes;
  uint64_t stop_at = 0, cap = 0;
  if (loop.runs_with_irqs && (s->hirq_enable || s->virq_enable) && !irq_stop(s, cpu, loop.clocks, &stop_at, &cap))
    return REPLAY_NOT_DONE;
  // Interrupts off with an H/V IRQ on: the IRQ points pass untaken, but the
  // beam's catch-ups stop at them as the interpreter's steps leave it, which
  // a replay (even one stopped short of the point) does not follow; the
  // interpreter steps the loop.
  if (!loop.runs_with_irqs && (s->hirq_enable || s->virq_enable)) return REPLAY_NOT_DONE;
  if (also_stop_at && (stop_at == 0 || also_stop_at < stop_at)) stop_at = also_stop_at;
  const uint64_t period = loop.period, base = loop.slot->step;
  uint64_t replayed = 0;
  const IdleReplayResult r =
      replay_loop(run, ic, cpu, loop.slot, period, stop_at, cap, step, end, &replayed, true, true);
  trace_last_replayed(run, ic, base, period, replayed);
  return r;
}

// Replays the loop up to stop_at (or the IRQ cap); the instruction trace sees
// the last replayed instruction, and the replayed steps' reads count as if
// they had run.
static IdleReplayResult replay_poll_loop(IdleRun* run, InterpCpu* ic, CpuState* cpu, IdleHistoryRecord* cur,
                                         const PollLoop& loop, uint64_t stop_at, uint64_t cap, uint64_t* step,
                                         bool* end, uint64_t IdleHistoryRecord::*polled, uint64_t BridgePollCounters::*counted) {
  const IdleHistoryRecord before = *loop.slot;
  const uint64_t period = loop.period;
  const uint64_t loop_reads = cur->*polled - before.*polled;
  uint64_t replayed = 0;
  const IdleReplayResult r = replay_loop(run, ic, cpu, loop.slot, period, stop_at, cap, step, end, &replayed, true);
  trace_last_replayed(run, ic, before.step, period, replayed);
  const IdleHistoryRecord& at = run->history[(before.step + replayed % period) % 64];
  const uint64_t passes = replayed / period;
  const uint64_t reads = passes * loop_reads + (at.*polled - before.*polled);
  g_bridge_poll.*counted += reads;
  g_bridge_poll.nonmem_reads += reads;
  // (The polls of the register, where it is one: as many as its reads.)
  g_bridge_poll.poll_reads += passes * (cur->poll_reads - before.poll_reads) + (at.poll_reads - before.poll_reads);
  g_bridge_poll.poll_reads_unwatched += passes * (cur->poll_reads_unwatched - before.poll_reads_unwatched) +
                                        (at.poll_reads_unwatched - before.poll_reads_unwatched);
  g_io_counters.io_accesses += 256 * reads;
  return r;
}

IdleReplayResult idle_replay_nmi_wait(IdleRun* run, InterpCpu* ic, CpuState* cpu, IdleHistoryRecord* cur,
                                      uint64_t* step, bool* end) {
  Snes* s = g_snes;
  if (!s || s->nmi_flag || s->nmi_latch) return REPLAY_NOT_DONE;
  // Whatever looks at each instruction (opcode hooks, the step budget,
  // per-step diagnostics and coverage) sees every one interpreted; the
  // title's step hook is shown the replayed ones.
  if (run->diag_on || pre_opcode_hook_count() > 0 || interp_opt_wlog_state() || step_budget_active())
    return REPLAY_NOT_DONE;
  PollLoop loop;
  if (!find_poll_loop(run, cur, &IdleHistoryRecord::nmi_flag_reads, false, &loop)) return REPLAY_NOT_DONE;
  const bool irq_enabled = s->hirq_enable || s->virq_enable;
  const uint64_t cap = irq_enabled ? idle_irq_cap() : 0;
  if (ic->i == 0 && irq_enabled && cap == 0) return REPLAY_NOT_DONE;
  // The flag rises when the beam reaches line 225; the loop resumes one period
  // and a margin before it.
  const uint64_t rise = s->master + snes_clocks_until_line(s, 225), margin = loop.clocks + 64;
  if (rise <= margin || cpu->master >= rise - margin) return REPLAY_NOT_DONE;
  uint64_t stop_at = rise - margin;
  if (loop.runs_with_irqs && irq_enabled) {
    if (cpu->master >= cap) return REPLAY_NOT_DONE;
    if (cap < stop_at) stop_at = cap;
  }
  const IdleReplayResult r =
      replay_poll_loop(run, ic, cpu, cur, loop, stop_at, loop.runs_with_irqs && irq_enabled ? cap : 0, step, end,
                       &IdleHistoryRecord::nmi_flag_reads, &BridgePollCounters::nmi_flag_reads);
  run->nmi_flag_reads_seen = g_bridge_poll.nmi_flag_reads;
  return r;
}

IdleReplayResult idle_replay_hvbjoy_wait(IdleRun* run, InterpCpu* ic, CpuState* cpu, IdleHistoryRecord* cur,
                                         uint64_t* step, bool* end) {
  Snes* s = g_snes;
  if (!s || run->diag_on || pre_opcode_hook_count() > 0 || interp_opt_wlog_state() || step_budget_active() ||
      g_bridge.aot_resume_count > 0)
    return REPLAY_NOT_DONE;
  // The beam must stand at the CPU's clock. Where HVBJOY is read at its
  // place inside the instruction, the auto-joypad read (its busy bit) is not
  // replayed through.
  const bool in_instruction = snes_hvbjoy_read_in_instruction();
  if (s->master != cpu->master ||
      (in_instruction && (s->auto_joypad_busy != 0 || (s->auto_joypad_enable && s->v >= 224 && s->v <= 231))))
    return REPLAY_NOT_DONE;
  PollLoop loop;
  if (!find_poll_loop(run, cur, &IdleHistoryRecord::hvbjoy_reads, true, &loop)) return REPLAY_NOT_DONE;
  // What HVBJOY shows changes at the H-blank edges, line ends and the ends
  // of the busy flag: each read is made again at its time, and the first one
  // that answers otherwise (the edge passed) is the interpreter's.
  const uint64_t joypad = in_instruction && s->auto_joypad_enable ? s->master + snes_clocks_until_line(s, 224) : 0;
  const IdleReplayResult r = replay_live_reads(run, ic, cpu, loop, joypad, step, end);
  if (r == REPLAY_NOT_DONE) return r;  // refused before replaying
  run->hvbjoy_reads_seen = g_bridge_poll.hvbjoy_reads;
  return r;
}

IdleReplayResult idle_replay_port_wait(IdleRun* run, InterpCpu* ic, CpuState* cpu, IdleHistoryRecord* cur,
                                       uint64_t* step, bool* end) {
  Snes* s = g_snes;
  // The reads are made again through the machine's own catch-up, which maps
  // the CPU clock to APU time by the frame position alone: not with the
  // master-clock mapping (it places a read inside its instruction), not
  // outside a frame. Abandoned compiled frames may resume at any PC.
  if (!s || !s->apu || run->diag_on || pre_opcode_hook_count() > 0 || interp_opt_wlog_state() ||
      step_budget_active() || apu_master_clock_mode() || !frame_in_progress() || g_bridge.aot_resume_count > 0)
    return REPLAY_NOT_DONE;
  PollLoop loop;
  if (!find_poll_loop(run, cur, &IdleHistoryRecord::apu_port_reads, true, &loop)) return REPLAY_NOT_DONE;
  const IdleReplayResult r = replay_live_reads(run, ic, cpu, loop, 0, step, end);
  if (r == REPLAY_NOT_DONE) return r;  // refused before replaying
  run->apu_port_reads_seen = g_bridge_poll.apu_port_reads;
  return r;
}

void idle_edge_note(IdleRun* run, const IdleHistoryRecord* cur) {
  IdleEdgePending& p = run->edge_pending;
  if (!p.armed || p.next_step != kUnseen) return;
  const uint64_t reads = cur->hvbjoy_reads + cur->apu_port_reads;
  if (p.read_step == kUnseen) {
    // The reading instruction, about to run from the state before the edge.
    if (reads != p.live_reads || cur->pc != p.from_pc || cur->write_count != p.from_writes ||
        !same_regs(cur->regs, p.from_regs))
      p.armed = false;
    else
      p.read_step = cur->step;
    return;
  }
  // The record after it: the read answered and nothing else ran.
  if (reads != p.live_reads + 1 || cur->pc != p.next_pc || cur->write_count != p.from_writes) {
    p.armed = false;
    return;
  }
  p.read = run->steps[p.read_step % 64];
  p.next_step = cur->step;
}
