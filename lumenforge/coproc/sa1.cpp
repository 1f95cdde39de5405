// SA-1 lifecycle, interrupts, PC hooks and the catch-up against the master
// clock (one SA-1 cycle per two master cycles).
#include "lumenforge/coproc/sa1.h"

#include <cstdlib>
#include <cstring>

#include "lumenforge/coproc/sa1_bus.h"
#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/cpu/interp_exec.h"
#include "lumenforge/diag/coverage_capture.h"

namespace {

static_assert(offsetof(Sa1Regs, cie_timer) == offsetof(Sa1Regs, cie_irq) + 1 &&
                  offsetof(Sa1Regs, cie_dma) == offsetof(Sa1Regs, cie_irq) + 2 &&
                  offsetof(Sa1Regs, cie_nmi) == offsetof(Sa1Regs, cie_irq) + 3,
              "the SA-1's four interrupt enables are adjacent");

bool will_execute(const Sa1* s, bool nmi, bool irq) {
  const InterpCpu* c = s->core;
  if (c->stopped || nmi || c->nmi_pending) return false;
  const bool irq_waiting = irq || c->irq_pending;
  if (c->waiting && !(irq_waiting && c->i)) return false;
  if (irq_waiting && !c->i) return false;
  return true;
}

void call_hooks(Sa1* s) {
  const uint32_t pc = uint32_t(s->core->PB) << 16 | s->core->PC;
  for (int i = 0; i < s->hook_count; i++) {
    if (s->hook_addresses[i] != pc) continue;
    Sa1PcHookEvent e{pc, s->clock, s->iram, s->bwram, 2048, s->bwram_size, s->core->X};
    s->hook(s->hook_user, &e);
    return;
  }
}

}  // namespace

Sa1* sa1_new(uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size) {
  Sa1* s = static_cast<Sa1*>(calloc(1, sizeof(Sa1)));
  if (!s) return nullptr;
  s->rom = rom;
  s->rom_size = rom ? rom_size : 0;
  s->bwram = bwram;
  s->bwram_size = bwram ? bwram_size : 0;
  s->core = interp_create(s, sa1_bus_read, sa1_bus_write);
  if (!s->core) {
    free(s);
    return nullptr;
  }
  sa1_core_prepare(s->core);
  interp_set_brk_report(s->core, false);
  sa1_reset(s);
  return s;
}

void sa1_free(Sa1* s) {
  if (!s) return;
  interp_free(s->core);
  free(s);
}

void sa1_reset(Sa1* s) {
  if (!s) return;
  sa1_settle(s);
  std::memset(&s->reg, 0, sizeof s->reg);
  std::memset(s->iram, 0, sizeof s->iram);
  s->clock = 0;
  s->instructions = 0;
  s->timer_h = 0;
  s->timer_v = 0;
  s->type2_row = 0;
  s->type1_active = 0;
  s->taking = 0;
  s->extra_cycles = 0;
  sa1_set_cpu_address(s, 0);
  interp_reset(s->core);
  interp_set_brk_report(s->core, false);
  s->last_bus = 0xFF;  // after the core's vector fetch, which reads through the bus
  s->reg.ccnt_reset = 1;
  for (int i = 0; i < 4; i++) s->reg.mmc_bank[i] = uint8_t(i);
  s->reg.bwpa = 15;
  s->reg.vbd_length = 16;
}

void sa1_note_cpu_address(Sa1* s, uint32_t a) {
  if (!s) return;
  sa1_settle(s);
  sa1_set_cpu_address(s, a);
}

namespace {

// The timers' common case inline: no match to look for and no line ends.
inline void timers_advance(Sa1* s, uint64_t n) {
  const Sa1Regs& r = s->reg;
  if (!(r.tmc_hen | r.tmc_ven | r.tmc_linear) && s->timer_v < 262 && s->timer_h + n < 1364) {
    s->timer_h = uint32_t(s->timer_h + n);
    return;
  }
  sa1_timers_advance(s, n);
}

// The interpreter's steps with the SA-1's bus called directly (the core has
// no 16-bit paths). The catch-up makes the ROM page table current before its
// first step; nothing a step reaches changes the ROM controller's setting.
struct Sa1Bus {
  static SA1_BUS_INLINE uint8_t read8(InterpCpu* c, uint32_t a) {
    return sa1_bus_read_with<true>(static_cast<Sa1*>(c->owner), a);
  }
  static SA1_BUS_INLINE void write8(InterpCpu* c, uint32_t a, uint8_t v) {
    sa1_bus_write_inline(static_cast<Sa1*>(c->owner), a, v);
  }
  // A 16-bit operand from one plain ROM page: the two fetches' waits and bus
  // value in one access.
  static SA1_BUS_INLINE bool fetch16(InterpCpu* c, uint16_t* out) {
    Sa1* s = static_cast<Sa1*>(c->owner);
    const uint16_t pc = c->PC;
    if ((pc & 0xFFF) == 0xFFF) return false;
    const uint32_t a = uint32_t(c->PB) << 16 | pc;
    const uint8_t* page = s->rom_pages[a >> 12];
    if (!page) return false;
    s->extra_cycles += 2u * s->cpu_on_rom;
    const uint8_t lo = page[a & 0xFFF], hi = page[(a & 0xFFF) + 1];
    s->last_bus = hi;
    c->PC = uint16_t(pc + 2);
    *out = uint16_t(lo | hi << 8);
    return true;
  }
  static SA1_BUS_INLINE bool has_read16(InterpCpu*) { return false; }
  static SA1_BUS_INLINE bool has_write16(InterpCpu*) { return false; }
  static SA1_BUS_INLINE bool read16(InterpCpu*, uint32_t, uint32_t, uint16_t*) { return false; }
  static SA1_BUS_INLINE bool write16(InterpCpu*, uint32_t, uint32_t, uint16_t, bool) {
    return false;
  }
};

// True while the full loop's step would do nothing but the core's step and
// the time: the core runs (not held, not waiting by CCNT), no interrupt
// source is active, and none can become active before one of the SA-1's own
// writes that set quiet_break (CIE, CIC, TMC, a DMA's end): a timer match
// raises CFR bit 6 only while TMC enables one, and CFR bits 4 and 7 come from
// the SNES side, which cannot act during a catch-up. Hooks and cost records
// are the caller's to rule out.
inline bool quiet(const Sa1* s) {
  const Sa1Regs& r = s->reg;
  if (r.ccnt_reset || r.ccnt_wait) return false;
  if (r.cie_nmi && r.cfr_nmi && !r.nmi_delivered) return false;
  if ((r.cie_timer && r.cfr_timer) || (r.cie_dma && r.cfr_dma) || (r.cie_irq && r.cfr_irq)) return false;
  return !(r.cie_timer && (r.tmc_hen || r.tmc_ven));
}

// Steps while quiet() holds, up to the target or the first step that set
// quiet_break (true then): the core's step and the time, nothing else.
__attribute__((noinline)) bool quiet_steps(Sa1* s, uint64_t target) {
  InterpCpu* c = s->core;
  while (s->clock < target) {
    s->extra_cycles = 0;
    uint32_t cycles = interp_core::Exec<Sa1Bus>::step(c);
    if (cycles < 1) cycles = 1;
    const uint64_t spent = uint64_t(cycles + s->extra_cycles) * 2;
    s->clock += spent;
    timers_advance(s, spent);
    s->instructions++;
    if (s->quiet_break) return true;
  }
  return false;
}

// The catch-ups of owed, in order (one set-up for all of them).
__attribute__((noinline)) void run_owed(Sa1* s, const Sa1Owed* owed, int count) {
  Sa1Regs& r = s->reg;
  InterpCpu* c = s->core;
  const bool costs = tier2_capture_enabled();
  // The same steps as interp_step makes through the core's callbacks.
  const bool own_bus = sa1_core_on_own_bus(s);
  // Steps while quiet() holds leave out what the full step would find
  // nothing to do for: the interrupt inputs stay low, none is being taken.
  const bool may_be_quiet = own_bus && !costs && !s->hook;
  bool in_quiet = false;
  sa1_rom_pages_ready(s);
  for (int k = 0; k < count; k++) {
    const uint64_t target = owed[k].target;
    sa1_set_cpu_address(s, owed[k].cpu_address);
    while (s->clock < target) {
      bool nmi = false, irq = false;
      if (!in_quiet && may_be_quiet && quiet(s)) {
        in_quiet = true;
        s->taking = 0;
        c->irq_pending = 0;
        s->quiet_break = 0;
      }
      if (in_quiet) {
        in_quiet = !quiet_steps(s, target);
        continue;
      }
      if (r.ccnt_reset || r.ccnt_wait) {
        s->clock += 2;
        timers_advance(s, 2);
        continue;
      }
      s->taking = 0;
      // The four enable bits in one test: with none set no source is seen.
      uint32_t enabled;
      std::memcpy(&enabled, &r.cie_irq, sizeof enabled);
      if (!enabled) {
        c->irq_pending = 0;
      } else if (r.cie_nmi && r.cfr_nmi && !r.nmi_delivered) {
        s->taking = 1;
        r.nmi_delivered = 1;
        c->nmi_pending = 1;
        nmi = true;
      } else if ((r.cie_timer && r.cfr_timer) || (r.cie_dma && r.cfr_dma) || (r.cie_irq && r.cfr_irq)) {
        s->taking = 2;
        c->irq_pending = 1;
        irq = true;
      } else {
        // The IRQ input follows its sources: once the program acknowledged
        // them, an IRQ left raised would be taken through the ROM's vector.
        c->irq_pending = 0;
      }
      s->extra_cycles = 0;
      uint32_t pc24 = 0;
      uint8_t mx = 0, e = 0;
      if (s->hook && will_execute(s, nmi, irq)) {
        call_hooks(s);
        sa1_rom_pages_ready(s);  // (a hook may have reached the SNES side)
      }
      if (costs) {
        pc24 = uint32_t(c->PB) << 16 | c->PC;
        mx = uint8_t(c->m << 1 | c->x);
        e = c->e;
      }
      uint32_t cycles = own_bus ? interp_core::Exec<Sa1Bus>::step(c) : interp_step(c);
      if (cycles < 1) cycles = 1;
      if (costs) tier2_cost_record(1, pc24, mx, e, cycles);
      const uint64_t spent = uint64_t(cycles + s->extra_cycles) * 2;
      s->clock += spent;
      timers_advance(s, spent);
      s->instructions++;
      s->taking = 0;
    }
    if (owed[k].last_bus >= 0) s->last_bus = uint8_t(owed[k].last_bus);
  }
}

}  // namespace

// The catch-up proper; sa1_run_to only decides whether anything is owed, which
// most of its calls (one per SNES access) find is not the case.
void sa1_run_owed(Sa1* s, uint64_t target) {
  const Sa1Owed one = {target, s->cpu_address, -1};
  run_owed(s, &one, 1);
}

void sa1_settle_owed(Sa1* s) {
  // Taken out first: a PC hook may reach the chip's operations meanwhile.
  Sa1Owed owed[SA1_OWED_MAX];
  const int count = s->owed_count;
  std::memcpy(owed, s->owed, sizeof(Sa1Owed) * size_t(count));
  s->owed_count = 0;
  run_owed(s, owed, count);
  sa1_set_cpu_address(s, s->owed_cpu_address);
}

// The interpreter's cost records keep their order with the CPU's, and a PC hook
// sees the chip caught up after every CPU instruction, as the rest of the machine
// stands then (setting hooks settles what was held).
bool sa1_may_hold_back(const Sa1* s) { return !s->hook && !tier2_capture_enabled(); }

void sa1_sync_later(Sa1* s, uint32_t cpu_address, uint64_t target) {
  if (!s) return;
  const int n = s->owed_count;
  // A target the chip has reached (or will have, by the newest held-back
  // catch-up) runs nothing: only the note is left.
  if (n == 0 ? target <= s->clock : target <= s->owed[n - 1].target) {
    if (n == 0) sa1_set_cpu_address(s, cpu_address);
    else s->owed_cpu_address = cpu_address;
    return;
  }
  // Asked when a hold-back would begin: neither switch changes while one is held.
  if (n == 0 && !sa1_may_hold_back(s)) {
    sa1_sync(s, cpu_address, target);
    return;
  }
  if (n == SA1_OWED_MAX) sa1_settle_owed(s);
  s->owed[s->owed_count++] = {target, cpu_address, -1};
  s->owed_cpu_address = cpu_address;
}

void sa1_run_to(Sa1* s, uint64_t target) {
  if (!s) return;
  sa1_settle(s);
  sa1_catch_up(s, target);
}

bool sa1_irq_line(Sa1* s) {
  if (!s) return false;
  // Without an enable the SA-1 cannot raise the line (only the SNES writes SIE).
  if (!(s->reg.sie_irq | s->reg.sie_chdma)) return false;
  sa1_settle(s);
  return (s->reg.sie_irq && s->reg.sfr_irq) || (s->reg.sie_chdma && s->reg.sfr_chdma);
}

uint64_t sa1_clock(Sa1* s) {
  sa1_settle(s);
  return s ? s->clock : 0;
}
uint64_t sa1_instruction_count(Sa1* s) {
  sa1_settle(s);
  return s ? s->instructions : 0;
}

int sa1_set_pc_hooks(Sa1* s, const uint32_t* addresses, int count, Sa1PcHook callback, void* user) {
  sa1_settle(s);
  if (!s || count > 4) return 0;
  if (!callback) {
    s->hook = nullptr;
    s->hook_user = nullptr;
    s->hook_count = 0;
    return 1;
  }
  if (!addresses || count <= 0) return 0;
  for (int i = 0; i < count; i++)
    if (addresses[i] > 0xFFFFFF) return 0;
  std::memcpy(s->hook_addresses, addresses, sizeof(uint32_t) * size_t(count));
  s->hook = callback;
  s->hook_user = user;
  s->hook_count = count;
  return 1;
}
