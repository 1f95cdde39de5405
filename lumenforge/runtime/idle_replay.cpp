// The replay detector of the state history: a loop that contains a watched PC
// and repeats the same states without a poll read outside the watch list is
// not interpreted again; its recorded steps are replayed (time, cycles, open
// bus, the APU's share) up to the deadline, the idle IRQ cap or the step cap,
// and the registers of the loop position reached are loaded.
#include <cstring>

#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/cpu/interp_options.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/dma.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/runtime/deadlines.h"
#include "lumenforge/runtime/dram_refresh.h"
#include "lumenforge/runtime/idle_wait.h"
#include "lumenforge/runtime/interp_bridge.h"

namespace {

// The idle IRQ cap: the scheduler's next IRQ time while the IRQ flag is clear.
uint64_t idle_irq_cap() {
  if (!interp_opt_idle_poll_irq_cap()) return 0;
  IrqPollFn poll = bridge_irq_poll();
  if (!poll || g_snes->irq_flag) return 0;
  return poll();
}

bool hdma_to_ports(const Snes* snes) {
  if (!snes->dma) return false;
  for (const DmaChannel& ch : snes->dma->ch)
    if (ch.hdma_enabled && !ch.terminated && ch.bbad >= 0x7D && ch.bbad <= 0x83) return true;
  return false;
}

bool coprocessor_board(const Snes* snes) {
  const Cart* c = snes->cart;
  return c && (c->type == CART_SUPERFX || c->type == CART_CX4 || c->type == CART_SA1);
}

}  // namespace

IdleReplayResult idle_replay(IdleRun* run, InterpCpu* ic, CpuState* cpu, const IdleHistoryRecord* slot,
                             IdleHistoryRecord* cur, uint64_t* step, bool* end) {
  if (cur->poll_reads_unwatched != slot->poll_reads_unwatched || cur->nonmem_reads != slot->nonmem_reads)
    return REPLAY_NOT_DONE;
  const uint64_t period = cur->step - slot->step;
  if (period < 1 || period > 32) return REPLAY_NOT_DONE;
  // The loop's records must all be held, and one of its PCs watched.
  bool watched = false, runs_with_irqs = false;
  for (uint64_t k = 0; k < period; k++) {
    const IdleHistoryRecord* h = &run->history[(slot->step + k) % 64];
    if (h->step != slot->step + k) return REPLAY_NOT_DONE;
    watched = watched || watch_pc_contains(h->pc);
    runs_with_irqs = runs_with_irqs || !idle_record_i(h);
  }
  if (!watched) return REPLAY_NOT_DONE;
  if (slot->replay_repeat < 1) {
    cur->replay_repeat = 1;
    return REPLAY_MARKED;
  }
  if (g_bridge.deadline == 0 || !g_snes || coprocessor_board(g_snes) || hdma_to_ports(g_snes)) return REPLAY_NOT_DONE;
  const bool irq_enabled = g_snes->hirq_enable || g_snes->virq_enable;
  const uint64_t cap = irq_enabled ? idle_irq_cap() : 0;
  if (ic->i == 0 && irq_enabled && cap == 0) return REPLAY_NOT_DONE;
  const bool stop_at_irq = runs_with_irqs && irq_enabled;
  if (stop_at_irq && (cap == 0 || cpu->master >= cap)) return REPLAY_NOT_DONE;

  const uint64_t deadline = g_bridge.deadline, step_cap = bridge_step_cap();
  const Cart* cart = g_snes->cart;
  const bool feeds_apu = apu_frame_scaling_enabled() || !cart || cart->type != CART_SA1 || !frame_in_progress();
  enum { AT_IRQ, AT_DEADLINE, AT_STEP_CAP } stop;
  uint64_t n = 0;
  for (;; n++) {
    if (stop_at_irq && cpu->master >= cap) {
      stop = AT_IRQ;
      break;
    }
    if (cpu->master >= deadline) {
      stop = AT_DEADLINE;
      break;
    }
    if (*step + n >= step_cap) {
      stop = AT_STEP_CAP;
      break;
    }
    const IdleStepRing& e = run->steps[(slot->step + n % period) % 64];
    cpu->cycles += e.cycles;
    cpu->master += e.master;
    refresh_catch_up();
    cpu->open_bus = e.open_bus;
    if (feeds_apu) {
      g_bridge.pending_cycles += e.master;
      if (g_bridge.pending_cycles >= bridge_apu_flush_threshold()) bridge_apu_catch_up(cpu);
    }
  }
  idle_record_load(&run->history[(slot->step + n % period) % 64], ic);
  *step += n;
  cpu->insn_master = cpu->master;
  snes_catch_up(g_snes, cpu->master);
  if (g_snes->cart) cart_sync_coprocessors(g_snes->cart, cpu->master);
  if (stop != AT_DEADLINE) return REPLAY_CONTINUE;
  bridge_set_resume_pc(((uint32_t)ic->PB << 16) | ic->PC, RESUME_DEADLINE, ic->S);
  interp_to_cpu_state(ic, cpu);
  bridge_apu_catch_up(cpu);
  *end = true;
  return REPLAY_ENDED;
}
