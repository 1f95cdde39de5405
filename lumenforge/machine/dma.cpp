// DMA and HDMA.
#include "lumenforge/machine/dma.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/machine/machine_links.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/base/state_stream.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/base/env_switch.h"


// Moves bytes between guest memory (the A bus) and $2100-$21FF (the B bus) on eight channels, as
// general DMA and as HDMA. Register writes only fill channel fields; dma_mdmaen_write prices a
// general transfer, starts it with dma_start and finishes it through dma_step_byte before
// returning. HDMA channels are enabled by dma_start, load their tables in hdma_init_frame and send
// at most one unit per hdma_run_line. Both kinds share the channel fields, so HDMA ends a general
// transfer on a channel it takes over. The HDMA walker follows a channel's table with its own
// addresses and writes straight to the PPU.
const uint8_t DMA_UNIT_BYTES[8] = {1, 2, 2, 4, 4, 4, 2, 4};
// Added to bbad for each byte of a unit: mode 1 at bbad $18 alternates $2118 and $2119. Rows of
// two-byte and one-byte modes repeat up to four entries because general DMA steps its position
// through all four, whatever the unit size.
const uint8_t DMA_UNIT_OFFSETS[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}};

namespace {

// Warned once per process: the warning is a line of the one log, not machine state.
bool g_not_rom_warned = false;

// A switch read once: unset gives when_unset; a value beginning with "0" is off;
// any other value (even empty) is on.
int env_flag(const char* name, int* cache, int when_unset) {
  // A negative cache means not read yet; once it is filled, later changes to the environment have
  // no effect.
  if (*cache < 0) *cache = env_tristate(name, when_unset);
  return *cache;
}

bool dma_debug() {
  static int cache = -1;
  if (cache < 0) cache = env_default_off("LUMENFORGE_DMA_DEBUG") ? 1 : 0;
  return cache;
}

// After this, registers 0 to 11 and 15 read back $FF: mode 7 with the five single-bit flags set
// makes the control byte $FF. The memset also clears the running state, so no channel is active,
// enabled for HDMA or terminated.
void reset_channel(DmaChannel* c) {
  memset(c, 0, sizeof *c);
  c->bbad = 0xFF;
  c->a1t = 0xFFFF;
  c->a1b = 0xFF;
  c->das = 0xFFFF;
  c->dasb = 0xFF;
  c->a2a = 0xFFFF;
  c->nltr = 0xFF;
  c->unused = 0xFF;
  c->mode = 7;
  c->fixed = 1;
  c->decrement = 1;
  c->indirect = 1;
  c->from_b = 1;
  c->bit5 = 1;
}

inline uint32_t a_address(const DmaChannel* c) { return uint32_t(c->a1b) << 16 | c->a1t; }

// Loads the next HDMA table entry of a channel; returns its cost in clocks.
uint32_t hdma_load_entry(Dma* dma, DmaChannel* c) {
  Snes* snes = dma->snes;
  uint8_t count = snes_read(snes, uint32_t(c->a1b) << 16 | c->a2a);
  c->a2a++;
  c->nltr = count;
  // A zero count ends the channel's table; it stays terminated until the next frame start or until
  // HDMA is switched off and on again, since both load an entry anew.
  c->terminated = count == 0;
  uint32_t cost = 8;
  // An indirect entry has a two-byte data address behind its count, which brings the cost from 8
  // to 24 clocks. A zero count has no address read after it and costs 8 in either form.
  if (c->indirect && count) {
    uint8_t lo = snes_read(snes, uint32_t(c->a1b) << 16 | c->a2a);
    c->a2a++;
    uint8_t hi = snes_read(snes, uint32_t(c->a1b) << 16 | c->a2a);
    c->a2a++;
    c->das = uint16_t(lo | hi << 8);
    cost = 24;
  }
  // The first line of an entry transfers whether or not bit 7 of the count is set; the bit matters
  // only from the second line on.
  c->do_transfer = !c->terminated;
  return cost;
}

// HDMA takes a channel over from a general DMA running on it: the console ends
// that transfer at once, leaving its A address and byte count where they stand
// (the SuperFX demos that show their picture through HDMA need it).
inline void hdma_ends_general_dma(DmaChannel* c) {
  if (c->dma_active) {
    // dma->busy stays as it is: other channels may still be active, and dma_step_byte clears it
    // once it finds none.
    c->dma_active = 0;
    c->position = 0;
  }
}

void hdma_send_unit(Dma* dma, DmaChannel* c) {
  Snes* snes = dma->snes;
  int n = DMA_UNIT_BYTES[c->mode & 7];
  // The marker is 2 while HDMA bytes move and 1 while general DMA bytes do. The former value is
  // put back at the end, so an enclosing transfer keeps its own mark.
  uint8_t saved = g_dma_source_marker;
  g_dma_source_marker = 2;
  for (int j = 0; j < n; j++) {
    uint32_t src;
    // Indirect data is read through das, leaving a2a at the next table entry. Direct data lies in
    // the table itself, so reading it is what carries a2a to the next entry.
    if (c->indirect) {
      src = uint32_t(c->dasb) << 16 | c->das;
      c->das++;
    } else {
      src = uint32_t(c->a1b) << 16 | c->a2a;
      c->a2a++;
    }
    // The sum is cut to eight bits, so the B address stays in $2100-$21FF: bbad $FF with offset 1
    // gives $2100.
    uint16_t b = uint16_t(0x2100 | uint8_t(c->bbad + DMA_UNIT_OFFSETS[c->mode & 7][j]));
    if (c->from_b)
      snes_write(snes, src, bbus_read(snes, b));
    else
      bbus_write(snes, b, snes_read(snes, src));
  }
  g_dma_source_marker = saved;
}

}  // namespace

// Returns null when memory runs out. The zeroed channels are not yet in their reset state, which
// dma_reset sets.
Dma* dma_new(Snes* snes) {
  Dma* d = static_cast<Dma*>(calloc(1, sizeof(Dma)));
  if (d) d->snes = snes;
  return d;
}

void dma_free(Dma* dma) { free(dma); }

void dma_reset(Dma* dma) {
  if (!dma) return;
  for (auto& c : dma->ch) reset_channel(&c);
  dma->hdma_pending = 0;
  dma->countdown = 0;
  dma->busy = 0;
}

uint8_t dma_read(Dma* dma, uint16_t address) {
  if (!dma) return 0;
  // Bits 4 to 6 choose the channel and the low four bits the register: $4325 is register 5 of
  // channel 2, the low byte of das.
  const DmaChannel& c = dma->ch[(address >> 4) & 7];
  switch (address & 0xF) {
    case 0:
      return uint8_t((c.mode & 7) | c.fixed << 3 | c.decrement << 4 | c.bit5 << 5 | c.indirect << 6 | c.from_b << 7);
    case 1: return c.bbad;
    case 2: return uint8_t(c.a1t);
    case 3: return uint8_t(c.a1t >> 8);
    case 4: return c.a1b;
    case 5: return uint8_t(c.das);
    case 6: return uint8_t(c.das >> 8);
    case 7: return c.dasb;
    case 8: return uint8_t(c.a2a);
    case 9: return uint8_t(c.a2a >> 8);
    case 10: return c.nltr;
    case 11:
    case 15: return c.unused;
    default: return 0;
  }
}

void dma_write(Dma* dma, uint16_t address, uint8_t value) {
  if (!dma) return;
  int ch = (address >> 4) & 7;
  int r = address & 0xF;
  DmaChannel& c = dma->ch[ch];
  static int cfg_prints[3] = {0, 0, 0};
  switch (r) {
    case 0:
      c.mode = value & 7;
      c.fixed = (value >> 3) & 1;
      c.decrement = (value >> 4) & 1;
      c.bit5 = (value >> 5) & 1;
      c.indirect = (value >> 6) & 1;
      c.from_b = (value >> 7) & 1;
      break;
    case 1: c.bbad = value; break;
    case 2:
      c.a1t = uint16_t((c.a1t & 0xFF00) | value);
      if (dma_debug() && cfg_prints[0] < 40) {
        cfg_prints[0]++;
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_lo)=$%02X -> aAdr=$%04X\n", ch, r, value, c.a1t);
      }
      break;
    case 3:
      c.a1t = uint16_t((c.a1t & 0x00FF) | value << 8);
      if (dma_debug() && cfg_prints[1] < 40) {
        cfg_prints[1]++;
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_hi)=$%02X -> aAdr=$%04X\n", ch, r, value, c.a1t);
      }
      break;
    case 4: {
      uint8_t was = c.a1b;
      c.a1b = value;
      if (dma_debug() && cfg_prints[2] < 40) {
        cfg_prints[2]++;
        fprintf(stderr, "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", ch, r, value, was, value, c.a1t);
      }
      break;
    }
    // das has two uses: the byte count of a general DMA and the running data address of an
    // indirect HDMA, which hdma_load_entry overwrites with each nonzero entry.
    case 5: c.das = uint16_t((c.das & 0xFF00) | value); break;
    case 6: c.das = uint16_t((c.das & 0x00FF) | value << 8); break;
    case 7: c.dasb = value; break;
    case 8: c.a2a = uint16_t((c.a2a & 0xFF00) | value); break;
    case 9: c.a2a = uint16_t((c.a2a & 0x00FF) | value << 8); break;
    case 10: c.nltr = value; break;
    case 11:
    case 15: c.unused = value; break;
    default: break;
  }
}

// The value is a channel mask. With hdma set it only updates the enable flags and the pending
// mask; otherwise it arms general DMA, whose bytes move later in dma_step_byte.
void dma_start(Dma* dma, uint8_t value, bool hdma) {
  if (!dma) return;
  if (hdma) {
    for (int i = 0; i < 8; i++) {
      // Only a channel that goes from off to on becomes pending; one already running keeps its
      // place in the table. With channel 0 enabled, writing $03 makes only channel 1 pending. The
      // enable flag must be updated last, because the test needs its old value.
      uint8_t bit = uint8_t(1 << i);
      DmaChannel& c = dma->ch[i];
      if (!(value & bit))
        dma->hdma_pending &= uint8_t(~bit);
      else if (!c.hdma_enabled)
        dma->hdma_pending |= bit;
      c.hdma_enabled = (value & bit) ? 1 : 0;
    }
    return;
  }
  Snes* snes = dma->snes;
  Cart* cart = snes ? snes->cart : nullptr;
  if (!g_not_rom_warned && cart && (cart->type == CART_LOROM || cart->type == CART_DSP1)) {
    for (int i = 0; i < 8; i++) {
      const DmaChannel& c = dma->ch[i];
      if ((value >> i & 1) && !c.from_b && c.a1b >= 0x80 && c.a1t < 0x8000) {
        g_not_rom_warned = true;
        fprintf(stderr, "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge (%u bytes to $21%02X)\n",
                i, c.a1b, c.a1t, c.das ? unsigned(c.das) : 65536u, c.bbad);
        break;
      }
    }
  }
  if (dma_debug() && cart && cart->type == CART_SDD1) {
    static int prints = 0;
    if (prints < 20) {
      prints++;
      for (int i = 0; i < 8; i++) {
        const DmaChannel& c = dma->ch[i];
        if (value >> i & 1)
          fprintf(stderr, "[DMA_SDD1_ARM] ch%d mode=%d bAdr=$%02X src=%02X:%04X size=$%04X r4800=$%02X r4801=$%02X\n", i,
                  c.mode, c.bbad, c.a1b, c.a1t, c.das, cart->sdd1 ? cart->ops.sdd1.read_register(cart->sdd1, 0x4800) : 0,
                  cart->sdd1 ? cart->ops.sdd1.read_register(cart->sdd1, 0x4801) : 0);
      }
    }
  }
  if (dma_debug() && snes && snes->ppu && value) {
    static int prints = 0;
    for (int i = 0; i < 8 && prints < 50; i++) {
      const DmaChannel& c = dma->ch[i];
      if (!(value >> i & 1) || !(c.bbad == 0x18 || c.bbad == 0x19 || c.bbad == 0x21 || c.bbad == 0x22)) continue;
      prints++;
      fprintf(stderr, "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d dec=%d fromB=%d\n", i,
              c.mode, c.bbad, c.a1b, c.a1t, c.das, snes->ppu->vram_addr, c.fixed, c.decrement, c.from_b);
    }
  }
  for (int i = 0; i < 8; i++) {
    DmaChannel& c = dma->ch[i];
    // All eight flags are assigned, so a channel still active from before but absent from the mask
    // is dropped.
    c.dma_active = (value >> i) & 1;
    // The chip must know the source and length before the first byte, because dma_step_byte asks
    // it for each byte whether the channel is armed. Only transfers from banks $C0 and up towards
    // the B bus are announced.
    if (c.dma_active && cart && cart->sdd1 && !c.from_b && c.a1b >= 0xC0)
      cart->ops.sdd1.arm_dma(cart->sdd1, i, a_address(&c), c.das ? c.das : 65536u);
  }
  dma->busy = value != 0;
  if (value) dma->countdown += 16;
}

// Moves one byte of the lowest-numbered active channel, so a channel finishes before a higher one
// begins. The end is noticed one call late: the call that finds no active channel moves nothing
// and clears busy.
void dma_step_byte(Dma* dma, DmaChargeFn charge, int* last_channel) {
  if (!dma) return;
  int ch = -1;
  for (int i = 0; i < 8; i++)
    if (dma->ch[i].dma_active) {
      ch = i;
      break;
    }
  if (ch < 0) {
    dma->busy = 0;
    return;
  }
  Snes* snes = dma->snes;
  DmaChannel& c = dma->ch[ch];
  if (charge) {
    // Time is charged before the byte moves: 8 clocks when the channel differs from the last one,
    // then 8 per byte. Four bytes on one channel cost 8 + 32 = 40, the figure dma_mdmaen_write
    // computes as body.
    if (!last_channel || *last_channel != ch) charge(snes, 8);
    charge(snes, 8);
  }
  if (last_channel) *last_channel = ch;
  uint8_t saved = g_dma_source_marker;
  g_dma_source_marker = 1;
  uint16_t b = uint16_t(0x2100 | uint8_t(c.bbad + DMA_UNIT_OFFSETS[c.mode & 7][c.position & 3]));
  c.position = (c.position + 1) & 3;
  Cart* cart = snes ? snes->cart : nullptr;
  if (!c.from_b) {
    uint8_t v;
    // An armed channel takes its bytes from the chip instead of the bus; the A address and the
    // count still advance below as for any other byte.
    if (cart && cart->sdd1 && cart->ops.sdd1.dma_armed(cart->sdd1, ch)) {
      v = cart->ops.sdd1.dma_byte(cart->sdd1, ch);
      static int prints = 0;
      if (dma_debug() && prints < 30) {
        prints++;
        fprintf(stderr, "[SDD1_DMA] ch%d bAdr=$%02X val=$%02X\n", ch, b & 0xFF, v);
      }
    } else {
      v = snes_read(snes, a_address(&c));
    }
    if (dma_debug() && (b == 0x2121 || b == 0x2122)) {
      static int prints = 0;
      if (prints < 30) {
        prints++;
        fprintf(stderr, "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n", ch, b & 0xFF, v, c.a1b,
                c.a1t, a_address(&c));
      }
    }
    bbus_write(snes, b, v);
    if (b == 0x2104 && g_machine.dma.oam_observer) g_machine.dma.oam_observer(ch, v);
  } else {
    snes_write(snes, a_address(&c), bbus_read(snes, b));
  }
  g_dma_source_marker = saved;
  // This wait matters only to dma_tick, which takes 2 off per call: the call that moves the byte
  // and three that drain the 6 make four calls a byte.
  dma->countdown += 6;
  // Only the 16-bit offset steps, so $FFFF is followed by $0000 in the same bank.
  if (!c.fixed) c.a1t = uint16_t(c.decrement ? c.a1t - 1 : c.a1t + 1);
  // Counting down before the test makes a count of 0 wrap, so it moves 65,536 bytes, as
  // transfer_bytes reports.
  c.das--;
  if (c.das == 0) {
    c.position = 0;
    c.dma_active = 0;
    dma->countdown += 8;
  }
}

void dma_tick(Dma* dma) {
  if (!dma) return;
  // (The machine only adds even amounts; an odd countdown comes from a loaded
  // state, and its last clock must end the wait, not wrap it to ~4 billion.)
  if (dma->countdown > 0)
    dma->countdown = dma->countdown >= 2 ? dma->countdown - 2 : 0;
  else
    dma_step_byte(dma, nullptr, nullptr);
}

// Reports whether DMA was busy before the tick, so the call that clears busy still returns true.
bool dma_busy_tick(Dma* dma) {
  if (!dma) return false;
  bool was = dma->busy != 0;
  if (was) dma_tick(dma);
  return was;
}

void dma_run_all(Dma* dma, DmaChargeFn charge) {
  if (!dma) return;
  // The waits kept in countdown are thrown away before and after, because here time passes through
  // charge; left in place, they would delay a later dma_tick.
  dma->countdown = 0;
  int last = -1;
  while (dma->busy) dma_step_byte(dma, charge, &last);
  dma->countdown = 0;
}

// Returns the clocks spent: 18 once if any channel is enabled, plus each channel's entry load. One
// direct and one indirect channel with nonzero counts cost 18 + 8 + 24 = 50.
uint32_t hdma_init_frame(Dma* dma) {
  if (!dma) return 0;
  uint32_t cost = 0;
  bool any = false;
  for (int i = 0; i < 8; i++) {
    DmaChannel& c = dma->ch[i];
    if (!c.hdma_enabled) continue;
    any = true;
    hdma_ends_general_dma(&c);
    // The table is loaded here, so a pending mark must go, or the next hdma_run_line would start
    // the table over and send nothing on that line.
    dma->hdma_pending &= uint8_t(~(1 << i));
    c.a2a = c.a1t;
    cost += hdma_load_entry(dma, &c);
    c.position = 0;
  }
  return any ? cost + 18 : 0;
}

namespace {
// hdma_run_line's pass over the channels, some channel in HDMA mode.
__attribute__((noinline)) uint32_t hdma_run_channels(Dma* dma) {
  uint32_t cost = 0;
  bool counted = false;
  for (int i = 0; i < 8; i++) {
    DmaChannel& c = dma->ch[i];
    if (!c.hdma_enabled) continue;
    uint8_t bit = uint8_t(1 << i);
    // A channel enabled since the last pass only loads its first entry on this line; its first
    // unit goes out on the next one.
    if (dma->hdma_pending & bit) {
      hdma_ends_general_dma(&c);
      dma->hdma_pending &= uint8_t(~bit);
      c.a2a = c.a1t;
      cost += hdma_load_entry(dma, &c);
      c.position = 0;
      counted = true;
      continue;
    }
    // A finished channel costs nothing and is not counted, so with all tables ended the line costs
    // 0, without the 18. The test also comes before the takeover, so a finished channel leaves a
    // general DMA alone.
    if (c.terminated) continue;
    counted = true;
    hdma_ends_general_dma(&c);
    if (c.do_transfer) {
      hdma_send_unit(dma, &c);
      // Eight clocks per byte and eight for the channel: mode 1 costs 2 * 8 + 8 = 24.
      cost += DMA_UNIT_BYTES[c.mode & 7] * 8u + 8u;
    } else {
      cost += 8;
    }
    // The whole byte is decremented and bit 7 of the result decides the next line. $83 runs $82,
    // $81, $80 and sends on three lines; $03 sends once and waits two. $80 becomes $7F, so it
    // sends once and covers 128 lines.
    c.nltr--;
    c.do_transfer = (c.nltr & 0x80) ? 1 : 0;
    // The load comes after do_transfer is set because it overwrites that flag for the new entry.
    // Its base 8 clocks are already in the line's cost, so a direct entry adds 0 and an indirect
    // one 16.
    if ((c.nltr & 0x7F) == 0) cost += hdma_load_entry(dma, &c) - 8;
  }
  return counted ? cost + 18 : 0;
}
}  // namespace

uint32_t hdma_run_line(Dma* dma) {
  if (!dma) return 0;
  // (Most lines of most frames have no channel in HDMA mode: nothing runs
  // then, and the pass is left out.)
  uint8_t any = 0;
  for (const DmaChannel& c : dma->ch) any |= c.hdma_enabled;
  return any ? hdma_run_channels(dma) : 0;
}

// The mask is not part of the block dma_transfer_state moves; this pair of functions reads and
// sets it.
uint8_t hdma_pending_mask(Dma* dma) { return dma ? dma->hdma_pending : 0; }
void hdma_set_pending_mask(Dma* dma, uint8_t mask) {
  if (dma) dma->hdma_pending = mask;
}

// An estimate from the settings alone, reading no table: each enabled channel counts as sending on
// all 224 lines, and an indirect one as loading an address on each. One direct mode 1 channel
// gives 224 * 24 + 4160 = 9536.
uint32_t hdma_frame_cost(Dma* dma) {
  if (!dma) return 0;
  uint32_t per_line = 0;
  bool any = false;
  for (const auto& c : dma->ch) {
    if (!c.hdma_enabled) continue;
    any = true;
    per_line += c.indirect * 16u + DMA_UNIT_BYTES[c.mode & 7] * 8u + 8u;
  }
  return any ? 224 * per_line + 4160 : 0;
}

// Sends the current line's HDMA and then restores the channels and the pending mask, so the tables
// do not advance. What the bytes wrote over the bus remains, and the cost is dropped.
void hdma_replay_line(Dma* dma) {
  if (!dma) return;
  DmaChannel saved[8];
  memcpy(saved, dma->ch, sizeof saved);
  uint8_t pending = dma->hdma_pending;
  hdma_run_line(dma);
  memcpy(dma->ch, saved, sizeof saved);
  dma->hdma_pending = pending;
}

void dma_transfer_state(Dma* dma, StateStream* stream) {
  if (!dma) return;
  // The first 208 bytes are the raw memory of the channels, so reordering the fields of DmaChannel
  // changes the meaning of stored states. Bytes the block does not use are written as zero.
  uint8_t block[DMA_STATE_BYTES];
  memset(block, 0, sizeof block);
  memcpy(block, dma->ch, 208);
  memcpy(block + 210, &dma->countdown, 4);
  block[214] = dma->busy;
  state_transfer(stream, block, sizeof block);
  // The fields are taken over only after a good read, so a failed stream leaves the running DMA as
  // it was.
  if (state_stream_loading(stream) && !stream->failed) {
    memcpy(dma->ch, block, 208);
    memcpy(&dma->countdown, block + 210, 4);
    dma->busy = block[214];
  }
}

uint8_t dma_last_hdmaen() { return g_machine.dma.last_hdmaen; }
void dma_set_last_hdmaen(uint8_t value) { g_machine.dma.last_hdmaen = value; }
// Null removes an observer or the hook; the places that call them test the pointer first.
void dma_set_vram_observer(DmaVramObserver fn) { g_machine.dma.vram_observer = fn; }
void dma_set_oam_observer(DmaOamObserver fn) { g_machine.dma.oam_observer = fn; }
void dma_set_event_hook(DmaEventHook fn) { g_machine.dma.event_hook = fn; }
DmaEventHook dma_event_hook() { return g_machine.dma.event_hook; }

namespace {
// A channel's byte count as a transfer reads it (0 means 65,536).
inline uint32_t transfer_bytes(const DmaChannel& c) { return c.das ? c.das : 65536u; }
}  // namespace

// Runs a whole general DMA for one write of the channel mask and returns when it is finished. It
// works out the clocks first, then moves the bytes, then tells the event hook.
void dma_mdmaen_write(Snes* snes, uint8_t value) {
  if (!snes || !snes->dma) return;
  Dma* dma = snes->dma;
  static int align = -1, end_speed = -1;
  static bool lead_read = false;
  static int lead = 30;
  env_flag("LUMENFORGE_DMA_ALIGN", &align, 1);
  // Whole decimal numbers; anything else keeps the default.
  if (!lead_read) {
    lead = env_value_int(env_raw("LUMENFORGE_DMA_LEAD"), 30);
    lead_read = true;
  }
  if (end_speed < 0) {
    end_speed = env_value_int(env_raw("LUMENFORGE_DMA_END_SPEED"), 6);
    if (end_speed < 0) end_speed = 0;
  }
  if (value && snes_reg_trace_enabled()) {
    static int prints = 0;
    if (prints < 30) {
      prints++;
      for (int i = 0; i < 8; i++)
        if (value >> i & 1)
          fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", i, dma->ch[i].bbad, dma->ch[i].a1b,
                  dma->ch[i].a1t, dma->ch[i].das);
    }
  }
  // With HDMA taken from the beam (the frame driver sends a frame's HDMA after
  // the frame), no HDMA line point falls inside a transfer. The console's HDMA
  // ends a general DMA on its channel at the next line point or frame start; a
  // channel enabled for HDMA therefore ends its general DMA here before the
  // first byte, as the console does once an earlier channel's bytes pass such a
  // point (the SuperFX demos that show their picture through HDMA need it).
  const uint8_t written = value;
  if (snes->beam_hdma_off)
    for (int i = 0; i < 8; i++)
      if (dma->ch[i].hdma_enabled) value &= uint8_t(~(1 << i));
  uint64_t body = 0;
  // Matches what dma_step_byte charges: 8 clocks per byte and 8 per channel. Two channels of 2,048
  // bytes make 2 * 2049 * 8 = 32,784.
  for (int i = 0; i < 8; i++)
    if (value >> i & 1) body += (uint64_t(transfer_bytes(dma->ch[i])) + 1) * 8;
  uint64_t lead_in = 0, end_pad = 0, charge = 0;
  if (!align) {
    lead_in = 12;
    charge = body + 12;
  } else if (value) {
    uint64_t now = machine_cpu_master() + uint64_t(lead);
    uint64_t s = 0;
    if (snes->v == 0)
      s = snes->master - snes->h;
    else if (snes->v == 261)
      s = snes->master - snes->h + snes_line_length(snes, 261, snes->odd_field);
    if (s != 0) {
      // A start within the 18 clocks from r is moved to r + 12 or later. With s = 1000, r is 1012:
      // 1013 becomes 1025 and 1020 becomes 1026. Only the remainder of now by 8 is used
      // afterwards.
      uint64_t r = s + (s % 8) + 12;
      if (now >= r && now < r + 6)
        now += 12;
      else if (now >= r + 6 && now < r + 18)
        now += 6;
    }
    // Brings the start to a multiple of 8 after a wait of 9 to 16 clocks: a remainder of 3 waits
    // 13, and a remainder of 0 waits the full 16.
    lead_in = 16 - (now % 8);
    // Fills the total up to a multiple of end_speed, always adding at least 1. With end_speed 6,
    // body 40 and lead_in 13 make 53, so the pad is 1; a total of 54 gets 6. An end_speed of 0
    // means no pad and avoids dividing by zero.
    end_pad = end_speed > 0 ? uint64_t(end_speed) - ((body + lead_in) % uint64_t(end_speed)) : 0;
    charge = body + lead_in + end_pad;
  }
  static int dma_log = -1;
  if (env_flag("LUMENFORGE_DMA_LOG", &dma_log, 0))
    fprintf(stderr, "[dma] now=%llu ch=%02X body=%llu charge=%llu\n", (unsigned long long)machine_cpu_master(), value,
            (unsigned long long)body, (unsigned long long)charge);
  // The channels as the write found them, for the event hook after the transfer.
  const DmaEventHook event = g_machine.dma.event_hook;
  // The transfer changes a1t and das, so the hook needs this copy to report the starting values.
  // It is filled and read under the same condition, with the hook pointer taken once.
  DmaChannel armed[8];
  if (event && written) memcpy(armed, dma->ch, sizeof armed);
  if (g_machine.dma.vram_observer)
    for (int i = 0; i < 8; i++) {
      const DmaChannel& c = dma->ch[i];
      if ((value >> i & 1) && !c.from_b && (c.bbad == 0x18 || c.bbad == 0x19))
        g_machine.dma.vram_observer(i, uint32_t(c.a1b) << 16 | c.a1t, transfer_bytes(c));
    }
  // In the first branch time passes byte by byte, and lead_in, body and end_pad add up to charge.
  // In the other the full charge is made at once, before any byte moves, and the ticks only drain
  // countdown without charging more. A zero mask takes the second branch too and drops any active
  // channel.
  if (!snes->beam_hdma_off && value) {
    dma_start(dma, value, false);
    snes_charge(snes, lead_in);
    dma_run_all(dma, snes_charge);
    snes_charge(snes, end_pad);
  } else {
    snes_charge_direct(snes, charge);
    dma_start(dma, value, false);
    while (dma_busy_tick(dma)) {
    }
  }
  // The mask as written is used, so channels held back because of HDMA are reported as well.
  if (event && written)
    for (int i = 0; i < 8; i++)
      if (written >> i & 1) event(i, armed[i].bbad, armed[i].a1b, armed[i].a1t, transfer_bytes(armed[i]));
}

namespace {

// The host byte at a guest address, stepping the address within its bank.
// False (and the walker stops) when the address is not WRAM or ROM.
bool walker_fetch(HdmaWalker* w, uint32_t* address, const uint8_t** host, uint8_t* out) {
  const uint8_t* p = guest_host_pointer(*address);
  if (!guest_pointer_valid(p, 1)) {
    w->source = nullptr;
    return false;
  }
  // A SuperFX board's ROM and game-pak RAM have no host pointer (the chip owns
  // them), and a pointer into its ROM stands for an address without one (the
  // ROM's start): the byte is read there as the beam's HDMA reads it, through
  // the bus.
  const Cart* cart = g_snes->cart;
  if (cart->type == CART_SUPERFX && p >= cart->rom && p < cart->rom + cart->rom_size)
    *out = snes_read(g_snes, *address);
  else
    *out = *p;
  *address = (*address & 0xFF0000) | uint16_t(*address + 1);
  *host = guest_host_pointer(*address);
  return true;
}

}  // namespace

// Copies what it needs from the channel, so later register writes do not reach the walker and the
// walker never alters the channel. Beam HDMA is switched off even when the channel is refused;
// source then stays null and each step does nothing.
void hdma_walker_start(HdmaWalker* w, int channel) {
  if (!w) return;
  memset(w, 0, sizeof *w);
  snes_set_beam_hdma(false);
  if (!g_snes || !g_snes->dma || channel < 0 || channel > 7) return;
  const DmaChannel& c = g_snes->dma->ch[channel];
  if (!c.hdma_enabled) return;
  w->source_address = a_address(&c);
  w->source = guest_host_pointer(w->source_address);
  w->line_count = 0;
  w->flags = uint8_t(c.indirect << 6 | (c.mode & 7));
  w->bbad = c.bbad;
  w->indirect_bank = c.dasb;
}

// Does one line's work. With count $03 the first call loads the entry, sends a unit and leaves 2;
// the next two calls only count down, and the fourth loads the next entry. With bit 7 set, each of
// those lines sends.
void hdma_walker_step(HdmaWalker* w) {
  if (!w || !w->source) return;
  if ((w->line_count & 0x7F) && !(w->line_count & 0x80)) {
    w->line_count--;
    return;
  }
  const bool indirect = (w->flags >> 6) & 1;
  if ((w->line_count & 0x7F) == 0) {
    uint8_t count;
    if (!walker_fetch(w, &w->source_address, &w->source, &count)) return;
    w->line_count = count;
    // A zero count ends the table; a null source makes all later steps return at once.
    if (count == 0) {
      w->source = nullptr;
      return;
    }
    if (indirect) {
      uint8_t lo, hi;
      if (!walker_fetch(w, &w->source_address, &w->source, &lo)) return;
      if (!walker_fetch(w, &w->source_address, &w->source, &hi)) return;
      w->indirect_address = uint32_t(w->indirect_bank) << 16 | uint16_t(lo | hi << 8);
      w->indirect = guest_host_pointer(w->indirect_address);
    }
  }
  const int mode = w->flags & 7;
  Ppu* ppu = g_snes ? g_snes->ppu : nullptr;
  uint8_t saved = g_dma_source_marker;
  g_dma_source_marker = 2;
  for (int j = 0; j < DMA_UNIT_BYTES[mode]; j++) {
    uint8_t v;
    // Direct data is fetched through the table address, which thus ends up at the next entry;
    // indirect data has its own address and leaves the table's alone.
    bool ok = indirect ? walker_fetch(w, &w->indirect_address, &w->indirect, &v)
                       : walker_fetch(w, &w->source_address, &w->source, &v);
    if (!ok) break;
    // Without a PPU the bytes are still fetched, so the addresses advance the same way.
    if (ppu) ppu_write(ppu, uint8_t(w->bbad + DMA_UNIT_OFFSETS[mode][j]), v);
  }
  g_dma_source_marker = saved;
  // A failed fetch has set source to null, also when it was the indirect address that failed, so
  // the count is left alone for a stopped walker.
  if (w->source) w->line_count--;
}
