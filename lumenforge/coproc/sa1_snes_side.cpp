// SA-1, the SNES side: the window the cartridge front end routes here.
#include "lumenforge/coproc/sa1.h"
#include "lumenforge/cpu/interp_cpu.h"

namespace {

void write_ccnt(Sa1* s, uint8_t v) {
  Sa1Regs& r = s->reg;
  if (r.ccnt_reset && !(v & 0x20)) {
    interp_reset(s->core);
    s->core->PC = r.crv;
    s->core->PB = 0;
    s->core->DB = 0;
    s->core->waiting = 0;
    s->core->stopped = 0;
    r.ciwp = 0;
  }
  r.ccnt_message = v & 0x0F;
  r.ccnt_nmi = (v >> 4) & 1;
  r.ccnt_reset = (v >> 5) & 1;
  r.ccnt_wait = (v >> 6) & 1;
  r.ccnt_irq = (v >> 7) & 1;
  if (v & 0x80) r.cfr_irq = 1;
  if (v & 0x10) r.cfr_nmi = 1;
}

void write_register(Sa1* s, uint16_t a, uint8_t v) {
  Sa1Regs& r = s->reg;
  switch (a) {
    case 0x2200: write_ccnt(s, v); break;
    case 0x2201:
      r.sie_chdma = (v >> 5) & 1;
      r.sie_irq = (v >> 7) & 1;
      break;
    case 0x2202:
      if (v & 0x20) r.sfr_chdma = 0;
      if (v & 0x80) r.sfr_irq = 0;
      break;
    case 0x2203: r.crv = uint16_t((r.crv & 0xFF00) | v); break;
    case 0x2204: r.crv = uint16_t((r.crv & 0x00FF) | v << 8); break;
    case 0x2205: r.cnv = uint16_t((r.cnv & 0xFF00) | v); break;
    case 0x2206: r.cnv = uint16_t((r.cnv & 0x00FF) | v << 8); break;
    case 0x2207: r.civ = uint16_t((r.civ & 0xFF00) | v); break;
    case 0x2208: r.civ = uint16_t((r.civ & 0x00FF) | v << 8); break;
    case 0x2220:
    case 0x2221:
    case 0x2222:
    case 0x2223:
      r.mmc_bank[a - 0x2220] = v & 7;
      r.mmc_bit7[a - 0x2220] = v >> 7;
      break;
    case 0x2224: r.bmaps = v & 0x1F; break;
    case 0x2226: r.sbwe = v >> 7; break;
    case 0x2228: r.bwpa = v & 0x0F; break;
    case 0x2229: r.siwp = v; break;
    default:
      if (a >= 0x2231 && a <= 0x2237) sa1_write_dma_register(s, a, v);
      break;
  }
}

inline uint32_t snes_block_offset(const Sa1* s, uint16_t offset) {
  return (uint32_t(s->reg.bmaps) << 13) + (offset & 0x1FFF);
}

}  // namespace

uint8_t sa1_read(Sa1* s, uint8_t bank, uint16_t offset, uint8_t open_bus) {
  if (!s) return open_bus;
  sa1_settle(s);
  if (const uint8_t* page = sa1_rom_page(s, uint32_t(bank) << 16 | offset)) {
    // Plain ROM, the bulk of the SNES CPU's reads.
    s->last_bus = page[offset & 0xFFF];
    return s->last_bus;
  }
  s->last_bus = open_bus;
  uint8_t v;
  const bool low = !(bank & 0x40);
  if (low && offset >= 0x2200 && offset < 0x2400) {
    const Sa1Regs& r = s->reg;
    v = offset == 0x2300 ? uint8_t(r.scnt_nmi_vector << 4 | r.scnt_message | r.sfr_chdma << 5 |
                                   r.scnt_irq_vector << 6 | r.sfr_irq << 7)
                         : open_bus;
  } else if (low && offset >= 0x3000 && offset < 0x3800) {
    v = s->iram[offset & 0x7FF];
  } else if (low && offset >= 0x6000 && offset < 0x8000) {
    v = sa1_bwram_read_converted(s, snes_block_offset(s, offset));
  } else if (bank >= 0x40 && bank <= 0x4F) {
    v = sa1_bwram_read_converted(s, uint32_t(bank & 0xF) << 16 | offset);
  } else {
    v = sa1_rom_read(s, bank, offset, open_bus);
  }
  s->last_bus = v;
  return v;
}

void sa1_write(Sa1* s, uint8_t bank, uint16_t offset, uint8_t value) {
  if (!s) return;
  sa1_settle(s);
  s->last_bus = value;
  const bool low = !(bank & 0x40);
  if (low && offset >= 0x2200 && offset < 0x2400) {
    write_register(s, offset, value);
  } else if (low && offset >= 0x3000 && offset < 0x3800) {
    if (s->reg.siwp >> ((offset >> 8) & 7) & 1) s->iram[offset & 0x7FF] = value;
  } else if (low && offset >= 0x6000 && offset < 0x8000) {
    const uint32_t o = snes_block_offset(s, offset);
    if (sa1_bwram_writable(s, o)) sa1_bwram_write(s, o, value);
  } else if (bank >= 0x40 && bank <= 0x4F) {
    const uint32_t o = uint32_t(bank & 0xF) << 16 | offset;
    if (sa1_bwram_writable(s, o)) sa1_bwram_write(s, o, value);
  }
}

uint8_t sa1_read_synced(Sa1* s, uint8_t bank, uint16_t offset, uint32_t cpu_address, uint64_t target) {
  if (!s) return 0xFF;
  sa1_settle(s);
  sa1_set_cpu_address(s, cpu_address);
  sa1_catch_up(s, target);
  return sa1_read(s, bank, offset, 0xFF);
}

void sa1_write_synced(Sa1* s, uint8_t bank, uint16_t offset, uint8_t value, uint32_t cpu_address, uint64_t target) {
  if (!s) return;
  sa1_settle(s);
  sa1_set_cpu_address(s, cpu_address);
  sa1_catch_up(s, target);
  sa1_write(s, bank, offset, value);
}

bool sa1_rom_read_synced(Sa1* s, uint8_t bank, uint16_t offset, uint32_t cpu_address, uint64_t target,
                         uint8_t* out) {
  if (!s) return false;
  sa1_settle(s);
  // The SA-1 cannot change the ROM controller's setting, so the page its
  // catch-up leaves is the page looked up before it.
  const uint8_t* page = sa1_rom_page(s, uint32_t(bank) << 16 | offset);
  if (!page) return false;
  // A plain ROM byte lies in the ROM area.
  s->cpu_address = cpu_address & 0xFFFFFF;
  s->cpu_on_rom = 1;
  sa1_catch_up(s, target);
  s->last_bus = page[offset & 0xFFF];
  *out = s->last_bus;
  return true;
}

void sa1_sync(Sa1* s, uint32_t cpu_address, uint64_t target) {
  if (!s) return;
  sa1_settle(s);
  sa1_set_cpu_address(s, cpu_address);
  sa1_catch_up(s, target);
}

namespace {
// The read with time owed or catch-ups held back: the catch-up is held back
// too, with the byte as the bus value it leaves. The SA-1 cannot change the
// ROM controller's setting, so the byte does not depend on the catch-ups.
__attribute__((noinline)) int rom_read_now_long(Sa1* s, uint8_t bank, uint16_t offset, uint32_t cpu_address,
                                                uint64_t target) {
  const uint8_t* page = sa1_rom_page(s, uint32_t(bank) << 16 | offset);
  if (!page) return -1;
  const uint8_t v = page[offset & 0xFFF];
  const int n = s->owed_count;
  if (n == 0 && (target <= s->clock || !sa1_may_hold_back(s))) {
    sa1_set_cpu_address(s, cpu_address);
    sa1_catch_up(s, target);
    s->last_bus = v;
  } else if (n > 0 && target <= s->owed[n - 1].target) {
    // Nothing runs after the newest held-back catch-up: its bus value is this.
    s->owed_cpu_address = cpu_address;
    s->owed[n - 1].last_bus = v;
  } else {
    if (n == SA1_OWED_MAX) sa1_settle_owed(s);
    s->owed[s->owed_count++] = {target, cpu_address, v};
    s->owed_cpu_address = cpu_address;
  }
  return v;
}
}  // namespace

int sa1_rom_read_now(Sa1* s, uint8_t bank, uint16_t offset, uint32_t cpu_address, uint64_t target) {
  if (!s) return -1;
  // The common cases without a call: the page table current, nothing run
  // before the read (no time owed, or the newest held-back catch-up reaches
  // the target): the note and the bus value, on the chip or on that catch-up.
  if (__builtin_expect(s->rom_pages_key != sa1_rom_pages_key(s), 0))
    return rom_read_now_long(s, bank, offset, cpu_address, target);
  const uint8_t* page = s->rom_pages[(uint32_t(bank) << 4) | (offset >> 12)];
  if (!page) return -1;
  const uint8_t v = page[offset & 0xFFF];
  const int n = s->owed_count;
  if (n == 0) {
    if (__builtin_expect(s->clock < target, 0)) return rom_read_now_long(s, bank, offset, cpu_address, target);
    sa1_set_cpu_address(s, cpu_address);
    s->last_bus = v;
    return v;
  }
  Sa1Owed& newest = s->owed[n - 1];
  if (__builtin_expect(newest.target < target, 0)) return rom_read_now_long(s, bank, offset, cpu_address, target);
  s->owed_cpu_address = cpu_address;
  newest.last_bus = v;
  return v;
}

uint8_t* sa1_rom_pointer(Sa1* s, uint8_t bank, uint16_t offset) {
  if (!s) return nullptr;
  sa1_settle(s);
  if (uint8_t* page = sa1_rom_page(s, uint32_t(bank) << 16 | offset)) return page + (offset & 0xFFF);
  const bool low = !(bank & 0x40);
  if (low && offset >= 0x3000 && offset < 0x3800) return &s->iram[offset & 0x7FF];
  if (low && offset >= 0x6000 && offset < 0x8000)
    return s->bwram_size ? &s->bwram[sa1_wrap((uint32_t(s->reg.bmaps) << 13) | (offset & 0x1FFF), s->bwram_size)]
                         : nullptr;
  if (bank >= 0x40 && bank <= 0x4F)
    return s->bwram_size ? &s->bwram[sa1_wrap(uint32_t(bank - 0x40) << 16 | offset, s->bwram_size)] : nullptr;
  uint8_t v;
  if (sa1_vector_override(s, bank, offset, &v)) return nullptr;
  uint32_t o;
  if (s->rom_size && sa1_rom_offset(s, bank, offset, &o)) return &s->rom[o];
  return nullptr;
}
