// The 24-bit system bus, the B-bus and work RAM.
#include "lumenforge/machine/bus.h"

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/dma.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/machine/machine_links.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/machine/title_hooks.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/machine/apu_clock.h"


namespace {

// Banks $7E/$7F, the low mirror and the WMDATA port: the byte is stored as
// given (the work-RAM write filter is the compiled-code bus's, paced_bus.cpp),
// then the write watch and the game's write hook see it.
inline void wram_store(Snes* s, uint32_t offset, uint8_t value, const char* watch) {
  // The old byte has to be fetched before the store overwrites it, because the game's hook
  // receives both the old and the new value.
  uint8_t old = s->ram[offset];
  s->ram[offset] = value;
  if (SnesWriteWatch w = snes_write_watch()) w(offset, value, watch);
  game_hook_wram_write8(offset, old, value);
}

}  // namespace

bool snes_memsel() { return g_machine.console.memsel; }
void snes_set_memsel(bool on) { g_machine.console.memsel = on; }

// Decoding runs from the narrowest claim to the widest: work RAM banks, then the I/O windows of
// the system banks (bit 6 of the bank clear, $00-$3F and $80-$BF), and whatever is left goes to
// the cartridge. A null machine or missing work RAM reads 0.
uint8_t snes_read(Snes* s, uint32_t address) {
  if (!s) return 0;
  uint8_t bank = uint8_t(address >> 16);
  uint16_t offset = uint16_t(address);
  // The 17-bit mask keeps bit 0 of the bank as bit 16 of the index, so $7F0010 reads ram[$10010]
  // and $7E0010 reads ram[$00010].
  if (bank == 0x7E || bank == 0x7F) return s->ram ? s->ram[address & 0x1FFFF] : 0;
  if (!(bank & 0x40)) {
    if (offset < 0x2000) return s->ram ? s->ram[offset] : 0;
    if (offset >= 0x2100 && offset <= 0x21FF) return bbus_read(s, offset);
    if (offset == 0x4016 || offset == 0x4017 || (offset >= 0x4200 && offset <= 0x421F))
      return cpu_reg_read(s, offset, machine_cpu_open_bus());
    if (offset >= 0x4300 && offset <= 0x437F) return dma_read(s->dma, offset);
  }
  return cart_read(s->cart, bank, offset);
}

void snes_write(Snes* s, uint32_t address, uint8_t value) {
  if (!s) return;
  uint8_t bank = uint8_t(address >> 16);
  uint16_t offset = uint16_t(address);
  if (bank == 0x7E || bank == 0x7F) {
    if (s->ram) wram_store(s, address & 0x1FFFF, value, "snes_write");
  } else if (!(bank & 0x40)) {
    if (offset < 0x2000) {
      if (s->ram) wram_store(s, offset, value, "snes_write_mirror");
    } else if (offset >= 0x2100 && offset <= 0x21FF) {
      bbus_write(s, offset, value);
    } else if (offset == 0x4016 || (offset >= 0x4200 && offset <= 0x421F)) {
      cpu_reg_write(s, offset, value);
    } else if (offset >= 0x4300 && offset <= 0x437F) {
      dma_write(s->dma, offset, value);
      // The S-DD1 is told of the DMA register write as well, after the DMA unit has taken it.
      if (s->cart && s->cart->type == CART_SDD1 && s->cart->sdd1) s->cart->ops.sdd1.note_dma_register(s->cart->sdd1, offset, value);
    }
  }
  // Unlike snes_read, which returns at the first match, a write handled above still goes on to the
  // cartridge; its board type decides whether the address means anything there.
  cart_write(s->cart, bank, offset, value);
}

// Only the low byte of the address selects the register. The APU's four ports repeat through
// $2140-$217F, so $2147 reads port 3, and registers above $2180 read 0.
uint8_t bbus_read(Snes* s, uint16_t address) {
  if (!s) return 0;
  uint8_t r = uint8_t(address);
  if (r < 0x40) return s->ppu ? ppu_read(s->ppu, r) : 0;
  if (r < 0x80) {
    uint16_t port_address = uint16_t(0x2100 | r);
    // The lock spans the sync, the port sample, the hooks and the logging, so they stay one step.
    // The sync must come before the sample, and the log and statistics record the byte after the
    // hooks, which is the one the CPU receives.
    machine_lock();
    apu_port_sync_at(port_address);
    uint8_t v = s->apu ? apu_output_port(s->apu, r & 3) : 0;
    v = apu_port_read_hooks(port_address, v);
    apu_port_log(port_address, 'R', v);
    audio_stats_cpu_port_read(r & 3, v);
    machine_unlock();
    return v;
  }
  if (r == 0x80) {
    uint8_t v = s->ram ? s->ram[s->wram_port & 0x1FFFF] : 0;
    // The port address advances after each access, even without work RAM, and wraps from $1FFFF to
    // 0. bbus_write moves the same counter, so mixed reads and writes share one position.
    s->wram_port = (s->wram_port + 1) & 0x1FFFF;
    return v;
  }
  return 0;
}

void bbus_write(Snes* s, uint16_t address, uint8_t value) {
  if (!s) return;
  uint8_t r = uint8_t(address);
  if (r < 0x40) {
    if (s->ppu) ppu_write(s->ppu, r, value);
  } else if (r < 0x80) {
    apu_port_write(uint16_t(0x2100 | r), value);
  } else if (r == 0x80) {
    if (s->ram) wram_store(s, s->wram_port & 0x1FFFF, value, "wmdata");
    s->wram_port = (s->wram_port + 1) & 0x1FFFF;
  } else if (r == 0x81) {
    // $2181-$2183 each replace one part of the 17-bit port address and keep the rest: writing $34,
    // $12 and $01 in turn gives $11234. Only bit 0 of the last byte counts.
    s->wram_port = (s->wram_port & 0x1FF00) | value;
  } else if (r == 0x82) {
    s->wram_port = (s->wram_port & 0x100FF) | uint32_t(value) << 8;
  } else if (r == 0x83) {
    s->wram_port = (s->wram_port & 0x0FFFF) | uint32_t(value & 1) << 16;
  }
}

// The excluded window holds registers whose reads change state, such as $2180, which would advance
// the work RAM port. A null g_snes is handled by snes_read, which returns 0.
uint8_t snes_peek(uint8_t bank, uint16_t offset) {
  if (!(bank & 0x40) && offset >= 0x2000 && offset < 0x6000) return 0;
  return snes_read(g_snes, uint32_t(bank) << 16 | offset);
}

namespace {
// Kept out of line so that the local whose address is passed on does not burden the short path in
// snes_peek_chip_board.
__attribute__((noinline)) uint8_t peek_chip_board_full(uint8_t bank, uint16_t offset) {
  uint8_t v;
  if (g_snes && g_snes->cart && cart_sa1_peek(g_snes->cart, bank, offset, &v)) return v;
  return snes_peek(bank, offset);
}
}  // namespace

uint8_t snes_peek_chip_board(uint8_t bank, uint16_t offset) {
  // An SA-1 board's plain ROM byte (the bulk of the peeks, one an
  // instruction) without a frame: the chip's read, which does nothing when it
  // answers -1; the full way then reads as before.
  Cart* c = g_snes ? g_snes->cart : nullptr;
  if (c && c->type == CART_SA1 && c->sa1 && c->ops.sa1.read_synced && c->ops.sa1.rom_read_now && !(bank & 0x40) &&
      offset >= 0x8000) {
    // The result is held as an int so that the "no answer" value -1 stays distinct from a ROM byte
    // of $FF.
    const int v = c->ops.sa1.rom_read_now(c->sa1, bank, offset, c->cpu_access_address,
                                                c->clock_source ? *c->clock_source : 0);
    if (v >= 0) return uint8_t(v);
  }
  return peek_chip_board_full(bank, offset);
}

uint16_t snes_peek16(uint8_t bank, uint16_t offset) {
  return uint16_t(snes_peek(bank, offset) | snes_peek(bank, uint16_t(offset + 1)) << 8);
}

// Re-reads the instruction with snes_peek, works out the address its last cycle touches, and
// returns the speed of that region. Registers are taken as they stand at the call. Instructions
// that end on an internal cycle cost 6.
uint32_t snes_last_access_speed(uint32_t pc24, uint32_t next_pc24) {
  const uint8_t b = uint8_t(pc24 >> 16);
  const uint16_t p = uint16_t(pc24);
  const uint8_t op = snes_peek(b, p);
  const uint8_t dp = snes_peek(b, uint16_t(p + 1));
  const uint16_t w = snes_peek16(b, uint16_t(p + 1));
  const uint8_t lb = snes_peek(b, uint16_t(p + 3));
  uint16_t D, X, Y, S;
  uint8_t DB;
  machine_cpu_regs(&D, &DB, &X, &Y, &S);
  // The 16-bit cast makes direct-page addresses wrap inside bank $00 instead of carrying into bank
  // $01.
  const uint16_t da = uint16_t(D + dp);
  auto speed = [](uint32_t a24) { return snes_access_speed(uint8_t(a24 >> 16), uint16_t(a24)); };
  auto at = [](uint8_t bank, uint16_t off) { return uint32_t(bank) << 16 | off; };
  // bank:offset plus an index, carrying out of the 16-bit offset into the bank.
  auto carry = [](uint8_t bank, uint16_t base, uint16_t index) {
    // With bank $7E, base $FFFF and index 2 this gives $7F0001, where the 16-bit sums passed to
    // the plain form would stay in the same bank.
    uint32_t full = (uint32_t(bank) << 16) + base + index;
    return full & 0xFFFFFF;
  };
  const uint8_t hi = op >> 4, lo = op & 0xF;
  const bool even = (hi & 1) == 0;
  switch (op) {
    case 0x00:
    // Both opcodes end on a vector fetch from the top of bank $00; speed depends only on the
    // region, so one address serves for both.
    case 0x02: return speed(0x00FFE7);
    case 0x09: case 0x29: case 0x49: case 0x69: case 0x89: case 0xA0: case 0xA2: case 0xA9:
    case 0xC0: case 0xC9: case 0xE0: case 0xE9: case 0x42: case 0x4C: case 0x5C:
      return speed(at(b, uint16_t(p + 1)));
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x90: case 0xB0: case 0xD0: case 0xF0:
      // A branch that was not taken ends on its operand fetch, which is recognised by the next
      // instruction lying two bytes on. A taken one ends on an internal cycle.
      if (next_pc24 == ((pc24 & 0xFF0000) | uint16_t(p + 2))) return speed(at(b, uint16_t(p + 1)));
      return 6;
    case 0x08: case 0x0B: case 0x20: case 0x22: case 0x28: case 0x2B: case 0x40: case 0x48: case 0x4B:
    case 0x5A: case 0x62: case 0x68: case 0x6B: case 0x7A: case 0x8B: case 0xAB: case 0xD4: case 0xDA:
    case 0xF4: case 0xFA:
      // RTS ($60) is absent from this stack group because it ends on an internal cycle and so
      // reaches the final 6.
      return speed(at(0, S));
    case 0x04: case 0x14: case 0x24: case 0x64: case 0x84: case 0x86: case 0xA4: case 0xA6: case 0xC4: case 0xE4:
      return speed(at(0, da));
    case 0x34: case 0x74: case 0x94: case 0xB4: return speed(at(0, uint16_t(da + X)));
    case 0x96: case 0xB6: return speed(at(0, uint16_t(da + Y)));
    case 0x0C: case 0x1C: case 0x2C: case 0x8C: case 0x8E: case 0x9C: case 0xAC: case 0xAE: case 0xCC: case 0xEC:
      return speed(at(DB, w));
    case 0x3C: case 0xBC: case 0x9E: return speed(carry(DB, w, X));
    case 0xBE: return speed(carry(DB, w, Y));
    case 0x6C: case 0xDC: return speed(at(0, uint16_t(w + 1)));
    case 0x7C: case 0xFC: return speed(at(b, uint16_t(w + X + 1)));
    default: break;
  }
  // The remaining opcodes follow the regular grid: the low nibble picks the addressing mode and an
  // odd high nibble picks the indexed form. $A5 reads D+dp, while $B5 adds X.
  switch (lo) {
    case 0x5:
    case 0x6: return even ? speed(at(0, da)) : speed(at(0, uint16_t(da + X)));
    case 0xD:
    case 0xE: return even ? speed(at(DB, w)) : speed(carry(DB, w, X));
    case 0x9:
      if (!even) return speed(carry(DB, w, Y));
      break;
    case 0xF:
      if (even) return speed(at(lb, w));
      return speed(((uint32_t(lb) << 16) + w + X) & 0xFFFFFF);
    case 0x1:
      if (even) return speed(at(DB, snes_peek16(0, uint16_t(da + X))));
      return speed(carry(DB, snes_peek16(0, da), Y));
    case 0x2:
      if (!even) return speed(at(DB, snes_peek16(0, da)));
      break;
    case 0x3:
      if (even) return speed(at(0, uint16_t(S + dp)));
      return speed(carry(DB, snes_peek16(0, uint16_t(S + dp)), Y));
    case 0x7: {
      // The long pointer is three bytes in bank $00, with the target bank last; the odd rows then
      // add Y with carry into that bank.
      uint8_t bank = snes_peek(0, uint16_t(da + 2));
      uint16_t base = snes_peek16(0, da);
      if (even) return speed(at(bank, base));
      return speed(carry(bank, base, Y));
    }
    default: break;
  }
  return 6;
}
