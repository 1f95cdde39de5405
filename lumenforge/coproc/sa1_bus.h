// The SA-1's own bus, its common paths inline: for the bus callbacks and for
// the SA-1's copy of the interpreter's steps (sa1.cpp), which calls them
// directly.
#pragma once
#include <cstdint>

#include "lumenforge/coproc/sa1.h"
#include "lumenforge/cpu/interp_cpu.h"

// The bus paths are forced inline into every access of the SA-1's steps. A
// sanitizer build leaves that to the compiler: forced, its instrumented copy of
// the steps takes clang over half an hour to compile.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SA1_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SA1_SANITIZED_BUILD 1
#endif
#ifdef SA1_SANITIZED_BUILD
#define SA1_BUS_INLINE inline
#else
#define SA1_BUS_INLINE inline __attribute__((always_inline))
#endif

// The paths kept out of line: everything but plain ROM and I-RAM for reads,
// the register block for writes.
uint8_t sa1_bus_read_other(Sa1* s, uint32_t address24);
void sa1_bus_write_register(Sa1* s, uint16_t address, uint8_t value);
// True while the core's callbacks are the SA-1's own bus (they always are,
// unless a test puts others in), so its steps may call that bus directly.
inline bool sa1_core_on_own_bus(const Sa1* s) {
  const InterpCpu* c = s->core;
  return c->owner == s && c->read8 == sa1_bus_read && c->write8 == sa1_bus_write && !c->read16 && !c->write16;
}

inline bool sa1_iram_address(uint32_t a) {
  const uint32_t page = a & 0xF800;
  return !(a & 0x400000) && (page == 0x3000 || page == 0);
}

// kPagesReady: the caller made the ROM page table current (sa1_rom_pages_ready)
// and nothing the read can reach changes the ROM controller's setting (only
// the SNES side writes it), so the table is read without its check.
template <bool kPagesReady>
SA1_BUS_INLINE uint8_t sa1_bus_read_with(Sa1* s, uint32_t a) {
  a &= 0xFFFFFF;
  uint8_t v;
  if (!kPagesReady) sa1_rom_pages_ready(s);
  if (const uint8_t* page = s->rom_pages[(a >> 12) & 0xFFF]) {
    // Plain ROM, the bulk of the program's fetches.
    if (s->cpu_on_rom) s->extra_cycles += 1;
    v = page[a & 0xFFF];
  } else if (sa1_iram_address(a)) {
    // I-RAM ($0000-$07FF and $3000-$37FF of banks $00-$3F and $80-$BF): no
    // wait and never a vector.
    v = s->iram[a & 0x7FF];
  } else if (!(a & 0x400000) && uint16_t(uint16_t(a) - 0x2306) < 5) {
    // MR, the arithmetic result ($2306-$230A): no wait and no side effect.
    v = uint8_t(s->reg.mr >> (8 * (uint16_t(a) - 0x2306)));
  } else {
    v = sa1_bus_read_other(s, a);
  }
  s->last_bus = v;
  return v;
}
SA1_BUS_INLINE uint8_t sa1_bus_read_inline(Sa1* s, uint32_t a) {
  return sa1_bus_read_with<false>(s, a);
}

SA1_BUS_INLINE void sa1_bus_write_inline(Sa1* s, uint32_t a, uint8_t v) {
  a &= 0xFFFFFF;
  s->last_bus = v;
  const uint8_t bank = uint8_t(a >> 16);
  const uint16_t off = uint16_t(a);
  if (!(bank & 0x40)) {
    if ((off >= 0x3000 && off < 0x3800) || off < 0x0800) {
      if (s->reg.ciwp >> ((off >> 8) & 7) & 1) s->iram[off & 0x7FF] = v;
      return;
    }
    if (off >= 0x2200 && off < 0x2400) {
      // The multiplicand and the multiplier's low byte only store their byte.
      if (off == 0x2251) s->reg.ma = int16_t((uint16_t(s->reg.ma) & 0xFF00) | v);
      else if (off == 0x2252) s->reg.ma = int16_t((uint16_t(s->reg.ma) & 0x00FF) | v << 8);
      else if (off == 0x2253) s->reg.mb = uint16_t((s->reg.mb & 0xFF00) | v);
      else if (off >= 0x2209 && off <= 0x225B) sa1_bus_write_register(s, off, v);
      return;
    }
    if (off >= 0x6000 && off < 0x8000) {
      s->extra_cycles += 1;
      const uint32_t o = (uint32_t(s->reg.bmap) << 13) + (off & 0x1FFF);
      if (s->reg.bmap_bitmap) sa1_bitmap_write(s, o, v);
      else if (sa1_bwram_writable(s, o)) sa1_bwram_write(s, o, v);
      return;
    }
  }
  if (bank >= 0x40 && bank <= 0x5F) {
    s->extra_cycles += 1;
    const uint32_t o = uint32_t(bank - 0x40) << 16 | off;
    if (sa1_bwram_writable(s, o)) sa1_bwram_write(s, o, v);
    return;
  }
  if (bank >= 0x60 && bank <= 0x6F) {
    s->extra_cycles += 1;
    sa1_bitmap_write(s, uint32_t(bank - 0x60) << 16 | off, v);
    return;
  }
  if (s->cpu_on_rom && sa1_rom_area(a)) s->extra_cycles += 1;
}
