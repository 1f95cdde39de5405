// GSU core: the bus, time, instruction fetch with the cache, buffered RAM
// stores, pixel caches and plotting, and one instruction per gsu_run.
#include <cstring>

#include "lumenforge/coproc/gsu.h"

namespace {

// Cycles for one byte over the ROM or RAM bus: 5 when clsr is set, 6 when it is clear. A byte
// already in the cache is charged cache_cost instead.
inline uint32_t access_cost(const GsuState* g) { return g->clsr ? 5 : 6; }

void settle_pending(GsuState* g, uint32_t n);

// Time passes: pending ROM-buffer fetches and RAM stores count down.
inline void clock(GsuState* g, uint32_t n) {
  // The bitwise OR tests both countdowns in one branch, so time passes cheaply when nothing is
  // pending. Time spent is taken off debt, the budget that run_busy_stepped watches.
  if (g->rom_countdown | g->store_countdown) settle_pending(g, n);
  g->debt -= n;
}
inline uint32_t cache_cost(const GsuState* g) { return g->clsr ? 1 : 2; }
// The two ALT prefix bits as a number from 0 to 3; execute uses it to choose between the forms of
// an opcode.
inline int alt(const GsuState* g) { return (g->sfr >> 8) & 3; }

inline void set_flag(GsuState* g, uint16_t flag, bool on) {
  g->sfr = uint16_t((g->sfr & ~flag) | (on ? flag : 0));
}

// The written mark matters for two registers: step starts a ROM fetch after a marked R14 and skips
// its usual increment after a marked R15. Assigning to value directly bypasses both effects.
void write_reg(GsuState* g, int n, uint16_t v) {
  g->r[n].value = v;
  g->r[n].written = 1;
}

inline uint16_t sreg(const GsuState* g) { return g->r[g->sreg].value; }

void set_sz(GsuState* g, uint16_t v) {
  g->sfr = uint16_t((g->sfr & ~(GSU_SFR_S | GSU_SFR_Z)) | (v & 0x8000 ? GSU_SFR_S : 0) | (v == 0 ? GSU_SFR_Z : 0));
}

void gsu_write_dreg(GsuState* g, uint16_t v) { write_reg(g, g->dreg, v); }
void write_dreg_sz(GsuState* g, uint16_t v) {
  gsu_write_dreg(g, v);
  set_sz(g, v);
}

// Ends the effect of prefixes: source and destination fall back to R0. Prefix opcodes and branches
// return without calling this, so a prefix carries over to the next instruction.
void gsu_reset_prefix(GsuState* g) {
  g->sfr &= uint16_t(~(GSU_SFR_ALT1 | GSU_SFR_ALT2 | GSU_SFR_B));
  g->sreg = g->dreg = 0;
}

// Waits by passing exactly the cycles left, which makes settle_pending load rom_buffer before this
// returns. The wait is charged to debt like other time.
void gsu_finish_rom_fetch(GsuState* g) {
  if (g->rom_countdown) clock(g, g->rom_countdown);
}
void gsu_finish_ram_write(GsuState* g) {
  if (g->store_countdown) clock(g, g->store_countdown);
}

// A store still in the buffer is completed first, otherwise a load from the same address would
// return the old byte.
uint8_t ram_load(GsuState* g, uint16_t offset) {
  gsu_finish_ram_write(g);
  return gsu_bus_read(g, 0x700000u + (uint32_t(g->rambr) << 16) + offset);
}

// The buffer holds one byte, so a second store waits for the first. The byte reaches RAM only when
// the countdown ends in settle_pending, and the bank is taken from rambr at that moment.
void ram_store(GsuState* g, uint16_t offset, uint8_t v) {
  gsu_finish_ram_write(g);
  g->store_countdown = access_cost(g);
  g->store_address = offset;
  g->store_byte = v;
}

// The high byte is at the address with bit 0 flipped, not at the next address. A word at 3 takes
// its low byte from 3 and its high byte from 2.
uint16_t ram_load16(GsuState* g, uint16_t a) { return uint16_t(ram_load(g, a) | ram_load(g, a ^ 1) << 8); }
void ram_store16(GsuState* g, uint16_t a, uint16_t v) {
  ram_store(g, a, uint8_t(v));
  ram_store(g, a ^ 1, uint8_t(v >> 8));
}

uint8_t fetch_slow(GsuState* g, uint16_t pc);

inline uint8_t gsu_fetch_byte(GsuState* g, uint16_t pc) {
  // The cache window is the 512 bytes from cbr on. A pc below cbr wraps to a large unsigned
  // distance, so one comparison rejects both sides: cbr 0x8000 and pc 0x7FFF give 0xFFFF.
  const uint16_t d = uint16_t(pc - g->cbr);
  if (d < 512 && g->line_valid[d >> 4]) {
    clock(g, cache_cost(g));
    return g->cache[d];
  }
  return fetch_slow(g, pc);
}

// Handles what the inline path can't: a miss inside the window fills the cache line, and an
// address outside it goes to the bus without being cached.
uint8_t fetch_slow(GsuState* g, uint16_t pc) {
  const uint16_t d = uint16_t(pc - g->cbr);
  if (d < 512) {
    const unsigned line = d >> 4;
    if (!g->line_valid[line]) {
      // The whole 16-byte line is read, whichever byte was asked for. Distance 0x123 fills 0x120
      // to 0x12F and costs 16 accesses, 80 or 96 cycles. Time passes byte by byte, so pending
      // fetches and stores can complete during the fill.
      for (unsigned k = 0; k < 16; k++) {
        clock(g, access_cost(g));
        g->cache[(d & 0x1F0) + k] =
            gsu_bus_read(g, uint32_t(g->pbr) << 16 | uint16_t(g->cbr + (d & 0x1F0) + k));
      }
      g->line_valid[line] = 1;
    } else {
      clock(g, cache_cost(g));
    }
    return g->cache[d];
  }
  // The code fetch shares its bus with the pending transfer: banks below 0x60 wait for the ROM
  // fetch, the others for the RAM store.
  if (g->pbr < 0x60) gsu_finish_rom_fetch(g);
  else gsu_finish_ram_write(g);
  clock(g, access_cost(g));
  return gsu_bus_read(g, uint32_t(g->pbr) << 16 | pc);
}

// Takes the next operand byte from the pipeline and refills it. While an instruction executes, R15
// is the address of the byte held in the pipeline, and this keeps that true by advancing R15
// before fetching. Clearing written lets step do its normal increment afterwards.
inline __attribute__((always_inline)) uint8_t gsu_pipe(GsuState* g) {
  const uint8_t v = g->pipeline;
  g->r[15].value++;
  g->last_fetch = int32_t(uint32_t(g->pbr) << 16 | g->r[15].value);
  g->pipeline = gsu_fetch_byte(g, g->r[15].value);
  g->r[15].written = 0;
  return v;
}

// Bit 3 of por wins over bit 2, and both keep the high nibble of colr. With colr 0xA5 and v 0x3C,
// bit 3 gives 0xA3, bit 2 alone gives 0xAC, and neither gives 0x3C.
uint8_t color(const GsuState* g, uint8_t v) {
  if (g->por & 0x08) return uint8_t((g->colr & 0xF0) | (v >> 4));
  if (g->por & 0x04) return uint8_t((g->colr & 0xF0) | (v & 0x0F));
  return v;
}

unsigned planes(const GsuState* g) {
  static const unsigned p[4] = {2, 4, 4, 8};
  return p[g->scmr & 3];
}

// Colour 0 is skipped unless por bit 0 is set. The whole byte counts only with 8 planes and por
// bit 3 clear; otherwise the low nibble decides, so colr 0x30 is transparent with 4 planes.
bool gsu_plot_transparent(const GsuState* g) {
  if (g->por & 0x01) return false;
  if ((g->scmr & 3) != 3 || (g->por & 0x08)) return (g->colr & 0x0F) == 0;
  return g->colr == 0;
}

// Dithering makes a checkerboard from the two nibbles of colr, except with 8 planes. With colr
// 0x21, pixel (0,0) gets 1 and pixel (1,0) gets 2.
uint8_t plot_colour(const GsuState* g, unsigned x, unsigned y) {
  if ((g->por & 0x02) && (g->scmr & 3) != 3) return (x ^ y) & 1 ? uint8_t(g->colr >> 4) : uint8_t(g->colr & 0x0F);
  return g->colr;
}

// The secondary cache must be flushed before it is overwritten, or its pixels would be lost.
// Clearing the mask alone empties the primary, since pixels without a mask bit are ignored.
void move_primary(GsuState* g) {
  gsu_flush_pixel_cache(g, &g->pixel[1]);
  g->pixel[1] = g->pixel[0];
  g->pixel[0].mask = 0;
}

// Draws one pixel at R1, R2 and moves R1 right, even if the pixel was transparent or outside the
// replay buffer. A replay copy draws into its own wide buffer and leaves the pixel caches and RAM
// alone.
inline __attribute__((always_inline)) void plot(GsuState* g) {
  const uint16_t x = g->r[1].value, y = g->r[2].value;
  if (g->running && g->mode == 1) {
    const unsigned wx = x, wy = y & 0xFF;
    if (!gsu_plot_transparent(g) && wx < g->replay_width && wy < g->height) {
      uint8_t c = g->colr;
      // The checkerboard is counted from extra_width, so widening the picture by an odd amount
      // doesn't swap its colours. Unsigned wrap left of that point is harmless because only bit 0
      // is used.
      if ((g->por & 0x02) && (g->scmr & 3) != 3)
        c = (wy ^ unsigned(wx - g->extra_width)) & 1 ? uint8_t(g->colr >> 4) : uint8_t(g->colr & 0x0F);
      const size_t i = wx + size_t(wy) * g->replay_width;
      g->back_colour[i] = c;
      g->back_coverage[i] = c != 0;
    }
  } else if (!gsu_plot_transparent(g)) {
    const uint8_t c = plot_colour(g, x, y);
    // The tag names a row of 8 pixels: y in the upper bits, x / 8 in the low five. For x 19 and y
    // 10 it is 10 * 32 + 2 = 322, and the pixel goes in slot 7 - 3 = 4. gsu_flush_pixel_cache
    // turns the tag back into x 16, y 10.
    const uint16_t t = uint16_t(((y << 5) & 0x1FFF) | ((x >> 3) & 0x1F));
    GsuPixelCache& p = g->pixel[0];
    if (t != p.tag) {
      move_primary(g);
      p.tag = t;
    }
    const unsigned slot = 7 - (x & 7);
    p.pixels[slot] = c;
    p.mask = uint8_t(p.mask | 1u << slot);
    // A full row moves on at once, as no further pixel can be added to it; the later flush can
    // then write its planes without reading RAM first.
    if (p.mask == 0xFF) move_primary(g);
  }
  write_reg(g, 1, uint16_t(x + 1));
  gsu_reset_prefix(g);
}

void rpix(GsuState* g) {
  const uint16_t x = g->r[1].value, y = g->r[2].value;
  uint16_t v = 0;
  if (g->running && g->mode == 1) {
    const unsigned wy = y & 0xFF;
    if (x < g->replay_width && wy < g->height) v = g->back_colour[x + size_t(wy) * g->replay_width];
  } else {
    // Plotted pixels must reach RAM before it is read. The secondary goes first because it holds
    // the older pixels, so newer ones in the same row win.
    gsu_flush_pixel_cache(g, &g->pixel[1]);
    gsu_flush_pixel_cache(g, &g->pixel[0]);
    v = gsu_read_pixel(g, uint8_t(x), uint8_t(y));
  }
  write_dreg_sz(g, v);
  gsu_reset_prefix(g);
}

// Expects opcodes 0x05 to 0x0F. S equal to OV means signed greater or equal after a subtraction,
// and S unlike OV means less.
inline __attribute__((always_inline)) bool branch_condition(const GsuState* g, uint8_t op) {
  const bool s = g->sfr & GSU_SFR_S, z = g->sfr & GSU_SFR_Z, cy = g->sfr & GSU_SFR_CY, ov = g->sfr & GSU_SFR_OV;
  switch (op) {
    case 0x05: return true;
    case 0x06: return s == ov;
    case 0x07: return s != ov;
    case 0x08: return !z;
    case 0x09: return z;
    case 0x0A: return !s;
    case 0x0B: return s;
    case 0x0C: return !cy;
    case 0x0D: return cy;
    case 0x0E: return !ov;
    default: return ov;
  }
}

void stop(GsuState* g) {
  gsu_stop_bookkeeping(g);
  g->sfr &= uint16_t(~GSU_SFR_GO);
  // Opcode 1 only resets the prefix, so the chip has a harmless instruction waiting when it is
  // started again. The last_fetch of -1 keeps step from matching a hook against it.
  g->pipeline = 1;
  g->last_fetch = -1;
  gsu_reset_prefix(g);
}

// Runs one opcode after step has already fetched the following byte. A write to R15 therefore
// takes effect one instruction late: the byte in the pipeline runs before the target does.
inline __attribute__((always_inline)) void execute(GsuState* g, uint8_t op) {
  // The prefix is read where an instruction looks at it; nothing before that
  // changes it.
  const int n = op & 15;
  switch (op >> 4) {
    case 0x0:
      switch (op) {
        case 0x00: stop(g); return;
        case 0x01: gsu_reset_prefix(g); return;
        case 0x02:
          // The cache base is R15 rounded down to 16. If it is unchanged, the lines already loaded
          // stay valid; otherwise they belong to other addresses and must be dropped.
          if ((g->r[15].value & 0xFFF0) != g->cbr) {
            g->cbr = g->r[15].value & 0xFFF0;
            gsu_cache_flush(g);
          }
          gsu_reset_prefix(g);
          return;
        case 0x03: {
          const uint16_t s = sreg(g);
          set_flag(g, GSU_SFR_CY, s & 1);
          write_dreg_sz(g, uint16_t(s >> 1));
          gsu_reset_prefix(g);
          return;
        }
        case 0x04: {
          const uint16_t s = sreg(g);
          // The old carry enters at bit 0, so this has to come before the flag is replaced. The
          // source is copied first because the destination may be the same register.
          write_dreg_sz(g, uint16_t(s << 1 | ((g->sfr & GSU_SFR_CY) ? 1 : 0)));
          set_flag(g, GSU_SFR_CY, s & 0x8000);
          gsu_reset_prefix(g);
          return;
        }
        default: {
          // The offset is consumed whether or not the branch is taken, and it counts from the byte
          // after it. An opcode at 0x8000 with offset -2 goes back to 0x8000, after the
          // instruction at 0x8002 has run.
          const int8_t d = int8_t(gsu_pipe(g));
          if (branch_condition(g, op)) write_reg(g, 15, uint16_t(g->r[15].value + d));
          return;
        }
      }
    case 0x1:
      // After a 0x2n prefix has set B, this copies the source to Rn; otherwise it only selects Rn
      // as destination. The 0xBn opcodes work the same way in the other direction.
      if (g->sfr & GSU_SFR_B) {
        write_reg(g, n, sreg(g));
        gsu_reset_prefix(g);
      } else {
        g->dreg = uint8_t(n);
      }
      return;
    case 0x2:
      g->sreg = g->dreg = uint8_t(n);
      g->sfr |= GSU_SFR_B;
      return;
    case 0x3:
      if (n <= 11) {
        const uint16_t at = g->r[n].value;
        // The address is kept so that opcode 0x90 can later store a word back to the same place.
        g->latch = at;
        if (alt(g) & 1) {
          ram_store(g, at, uint8_t(sreg(g)));
        } else {
          ram_store16(g, at, sreg(g));
        }
        gsu_reset_prefix(g);
        return;
      }
      switch (op) {
        case 0x3C: {
          // The count is decremented before the test, so R12 = 1 falls through, while R12 = 0
          // wraps to 0xFFFF and keeps looping.
          const uint16_t v = uint16_t(g->r[12].value - 1);
          write_reg(g, 12, v);
          set_sz(g, v);
          if (v) write_reg(g, 15, g->r[13].value);
          gsu_reset_prefix(g);
          return;
        }
        case 0x3D:
          // The ALT bits add up: 0x3D followed by 0x3E gives alt 3, like 0x3F. B is cleared, but
          // the selected source and destination stay.
          g->sfr = uint16_t((g->sfr & ~GSU_SFR_B) | GSU_SFR_ALT1);
          return;
        case 0x3E:
          g->sfr = uint16_t((g->sfr & ~GSU_SFR_B) | GSU_SFR_ALT2);
          return;
        default:
          g->sfr = uint16_t((g->sfr & ~GSU_SFR_B) | GSU_SFR_ALT1 | GSU_SFR_ALT2);
          return;
      }
    case 0x4:
      if (n <= 11) {
        const uint16_t at = g->r[n].value;
        g->latch = at;
        gsu_write_dreg(g, (alt(g) & 1) ? ram_load(g, at) : ram_load16(g, at));
        gsu_reset_prefix(g);
        return;
      }
      switch (op) {
        case 0x4C:
          if (alt(g) & 1) rpix(g);
          else plot(g);
          return;
        case 0x4D: {
          const uint16_t s = sreg(g);
          write_dreg_sz(g, uint16_t(s << 8 | s >> 8));
          break;
        }
        case 0x4E:
          if (alt(g) & 1) g->por = sreg(g) & 0x1F;
          else g->colr = color(g, uint8_t(sreg(g)));
          break;
        default: write_dreg_sz(g, uint16_t(~sreg(g))); break;
      }
      gsu_reset_prefix(g);
      return;
    case 0x5: {
      // ALT2 replaces the register with the number n and ALT1 adds the carry, so alt 3 does both.
      // Overflow means two operands of equal sign gave the other sign: 0x7FFF + 1 sets OV and
      // leaves CY clear.
      const uint32_t s = sreg(g), o = (alt(g) & 2) ? uint32_t(n) : g->r[n].value;
      const uint32_t r = s + o + ((alt(g) & 1) && (g->sfr & GSU_SFR_CY) ? 1 : 0);
      set_flag(g, GSU_SFR_OV, (~(s ^ o) & (o ^ r)) & 0x8000);
      set_flag(g, GSU_SFR_CY, r > 0xFFFF);
      write_dreg_sz(g, uint16_t(r));
      gsu_reset_prefix(g);
      return;
    }
    case 0x6: {
      const int32_t s = sreg(g);
      // Unlike addition, alt 3 here is a compare: it subtracts the register and sets flags without
      // storing a result. CY set means no borrow, so 5 - 3 sets it and 3 - 5 clears it, leaving
      // 0xFFFE.
      const int32_t o = alt(g) == 2 ? n : g->r[n].value;
      const int32_t r = s - o - (alt(g) == 1 && !(g->sfr & GSU_SFR_CY) ? 1 : 0);
      set_flag(g, GSU_SFR_OV, ((s ^ o) & (s ^ r)) & 0x8000);
      set_flag(g, GSU_SFR_CY, r >= 0);
      set_sz(g, uint16_t(r));
      if (alt(g) != 3) gsu_write_dreg(g, uint16_t(r));
      gsu_reset_prefix(g);
      return;
    }
    case 0x7: {
      if (op == 0x70) {
        // Joins the high bytes of R7 and R8. Here Z is set when the tested bits are not zero, the
        // reverse of set_sz, so S and Z can both be on. R7 0x1234 and R8 0x5678 give 0x1256, which
        // sets OV, CY and Z but not S.
        const uint16_t r = uint16_t((g->r[7].value & 0xFF00) | (g->r[8].value >> 8));
        gsu_write_dreg(g, r);
        set_flag(g, GSU_SFR_OV, r & 0xC0C0);
        set_flag(g, GSU_SFR_S, r & 0x8080);
        set_flag(g, GSU_SFR_CY, r & 0xE0E0);
        set_flag(g, GSU_SFR_Z, r & 0xF0F0);
      } else {
        const uint16_t o = (alt(g) & 2) ? uint16_t(n) : g->r[n].value;
        write_dreg_sz(g, (alt(g) & 1) ? uint16_t(sreg(g) & ~o) : uint16_t(sreg(g) & o));
      }
      gsu_reset_prefix(g);
      return;
    }
    case 0x8: {
      const uint16_t o = (alt(g) & 2) ? uint16_t(n) : g->r[n].value;
      // ALT1 multiplies the low bytes as unsigned, otherwise they are signed: 0xFF times 2 is
      // 0x01FE or 0xFFFE.
      const uint16_t r = (alt(g) & 1) ? uint16_t(uint8_t(sreg(g)) * uint8_t(o))
                                 : uint16_t(int16_t(int8_t(sreg(g))) * int16_t(int8_t(o)));
      write_dreg_sz(g, r);
      if (!(g->cfgr & 0x20)) clock(g, cache_cost(g));
      gsu_reset_prefix(g);
      return;
    }
    case 0x9:
      switch (op) {
        case 0x90: ram_store16(g, g->latch, sreg(g)); break;
        case 0x91:
        case 0x92:
        case 0x93:
        // R15 is already the address after this opcode, so 0x94 at 0x8000 puts 0x8005 in R11.
        case 0x94: write_reg(g, 11, uint16_t(g->r[15].value + n)); break;
        case 0x95: write_dreg_sz(g, uint16_t(int16_t(int8_t(sreg(g))))); break;
        case 0x96: {
          const uint16_t s = sreg(g);
          set_flag(g, GSU_SFR_CY, s & 1);
          // The arithmetic shift rounds down, so -1 would stay -1; the ALT1 form turns that one
          // value into 0.
          write_dreg_sz(g, ((alt(g) & 1) && s == 0xFFFF) ? uint16_t(0) : uint16_t(int16_t(s) >> 1));
          break;
        }
        case 0x97: {
          const uint16_t s = sreg(g);
          write_dreg_sz(g, uint16_t(((g->sfr & GSU_SFR_CY) ? 0x8000 : 0) | s >> 1));
          set_flag(g, GSU_SFR_CY, s & 1);
          break;
        }
        case 0x9E: {
          const uint16_t v = sreg(g) & 0xFF;
          gsu_write_dreg(g, v);
          set_flag(g, GSU_SFR_S, v & 0x80);
          set_flag(g, GSU_SFR_Z, v == 0);
          break;
        }
        case 0x9F: {
          const int32_t p = int32_t(int16_t(sreg(g))) * int32_t(int16_t(g->r[6].value));
          const uint16_t hi = uint16_t(uint32_t(p) >> 16);
          write_dreg_sz(g, hi);
          // R4 gets the low half after the destination gets the high half, so if both are R4 the
          // low half remains. CY takes bit 15 of the product, the top bit of the low half.
          if (alt(g) & 1) write_reg(g, 4, uint16_t(p));
          set_flag(g, GSU_SFR_CY, p & 0x8000);
          clock(g, ((g->cfgr & 0x20) ? 3 : 7) * cache_cost(g));
          break;
        }
        default:  // $98-$9D
          if (alt(g) & 1) {
            // The far jump takes the bank from Rn and the address from the source register. The
            // cache is moved to the target and emptied, because its lines came from the old bank.
            // The byte in the pipeline, fetched from the old bank, still runs first.
            g->pbr = g->r[n].value & 0x7F;
            write_reg(g, 15, sreg(g));
            g->cbr = sreg(g) & 0xFFF0;
            gsu_cache_flush(g);
          } else {
            write_reg(g, 15, g->r[n].value);
          }
          break;
      }
      gsu_reset_prefix(g);
      return;
    case 0xA:
      if (alt(g) == 0) {
        write_reg(g, n, uint16_t(int16_t(int8_t(gsu_pipe(g)))));
      } else {
        // The operand is doubled, so the short form reaches even addresses from 0 to 0x1FE.
        const uint16_t at = uint16_t(gsu_pipe(g) << 1);
        g->latch = at;
        if (alt(g) == 2) ram_store16(g, at, g->r[n].value);
        else write_reg(g, n, ram_load16(g, at));
      }
      gsu_reset_prefix(g);
      return;
    case 0xB:
      if (g->sfr & GSU_SFR_B) {
        const uint16_t v = g->r[n].value;
        write_dreg_sz(g, v);
        set_flag(g, GSU_SFR_OV, v & 0x80);
        gsu_reset_prefix(g);
      } else {
        g->sreg = uint8_t(n);
      }
      return;
    case 0xC:
      if (op == 0xC0) {
        const uint16_t v = sreg(g) >> 8;
        gsu_write_dreg(g, v);
        set_flag(g, GSU_SFR_S, v & 0x80);
        set_flag(g, GSU_SFR_Z, v == 0);
      } else {
        const uint16_t o = (alt(g) & 2) ? uint16_t(n) : g->r[n].value;
        write_dreg_sz(g, (alt(g) & 1) ? uint16_t(sreg(g) ^ o) : uint16_t(sreg(g) | o));
      }
      gsu_reset_prefix(g);
      return;
    case 0xD:
      if (op == 0xDF) {
        if (alt(g) == 2) {
          // A buffered store uses rambr when it completes, so it has to finish before the bank
          // changes. The rombr case below waits for the ROM fetch for the same reason.
          gsu_finish_ram_write(g);
          g->rambr = sreg(g) & 1;
        } else if (alt(g) == 3) {
          gsu_finish_rom_fetch(g);
          g->rombr = sreg(g) & 0x7F;
        } else {
          gsu_finish_rom_fetch(g);
          g->colr = color(g, g->rom_buffer);
        }
      } else {
        const uint16_t v = uint16_t(g->r[n].value + 1);
        write_reg(g, n, v);
        set_sz(g, v);
      }
      gsu_reset_prefix(g);
      return;
    case 0xE:
      if (op == 0xEF) {
        gsu_finish_rom_fetch(g);
        const uint8_t b = g->rom_buffer;
        // The byte is zero-extended, put in the high half, put in the low half, or sign-extended
        // for alt 0 to 3. The flags are left alone.
        switch (alt(g)) {
          case 0: gsu_write_dreg(g, b); break;
          case 1: gsu_write_dreg(g, uint16_t(b << 8 | (sreg(g) & 0xFF))); break;
          case 2: gsu_write_dreg(g, uint16_t((sreg(g) & 0xFF00) | b)); break;
          default: gsu_write_dreg(g, uint16_t(int16_t(int8_t(b)))); break;
        }
      } else {
        const uint16_t v = uint16_t(g->r[n].value - 1);
        write_reg(g, n, v);
        set_sz(g, v);
      }
      gsu_reset_prefix(g);
      return;
    case 0xF: {  // $F0-$FF
      // The two reads are separate statements because C++ does not fix the order in which the
      // operands of | are evaluated, and the low byte comes first.
      const uint8_t lo = gsu_pipe(g);
      const uint16_t v = uint16_t(lo | gsu_pipe(g) << 8);
      if (alt(g) == 0) {
        // With n = 15 this is a jump. It works because gsu_pipe clears the written mark of R15
        // before this sets it.
        write_reg(g, n, v);
      } else {
        g->latch = v;
        if (alt(g) == 2) ram_store16(g, v, g->r[n].value);
        else write_reg(g, n, ram_load16(g, v));
      }
      gsu_reset_prefix(g);
      return;
    }
  }
}

}  // namespace

uint8_t gsu_bus_read(GsuState* g, uint32_t a) {
  const uint8_t bank = uint8_t(a >> 16);
  // Banks up to 0x3F show ROM in 32 KB pieces: address bit 15 is dropped and the bank moves down
  // one bit, so 0x018000 reads ROM offset 0x8000. Banks 0x40 to 0x5F are linear. Anything unmapped
  // or absent reads as 0.
  if (bank <= 0x3F) return g->rom_size ? g->rom[(((a >> 1) & 0x1F8000) | (a & 0x7FFF)) & g->rom_mask] : 0;
  if (bank <= 0x5F) return g->rom_size ? g->rom[a & g->rom_mask] : 0;
  if (bank == 0x70 || bank == 0x71) return g->ram_size ? g->ram[a & g->ram_mask] : 0;
  return 0;
}

void gsu_step_clock(GsuState* g, uint32_t n) { clock(g, n); }

namespace {
void settle_pending(GsuState* g, uint32_t n) {
  if (g->rom_countdown) {
    // Each countdown is reduced by at most what is left, since the unsigned value would otherwise
    // wrap. Both run down over the same cycles.
    g->rom_countdown -= n < g->rom_countdown ? n : g->rom_countdown;
    if (!g->rom_countdown) {
      g->sfr &= uint16_t(~GSU_SFR_R);
      // The address is formed when the fetch completes, so it uses the R14 and rombr of that
      // moment.
      g->rom_buffer = gsu_bus_read(g, uint32_t(g->rombr) << 16 | g->r[14].value);
    }
  }
  if (g->store_countdown) {
    g->store_countdown -= n < g->store_countdown ? n : g->store_countdown;
    if (!g->store_countdown && g->ram_size)
      g->ram[((uint32_t(g->rambr) << 16) + g->store_address) & g->ram_mask] = g->store_byte;
  }
}
}  // namespace

// Calling this while a fetch is pending restarts the countdown. The R flag stays set until
// settle_pending has loaded the buffer.
void gsu_start_rom_fetch(GsuState* g) {
  g->sfr |= GSU_SFR_R;
  g->rom_countdown = access_cost(g);
}

void gsu_cache_flush(GsuState* g) { std::memset(g->line_valid, 0, sizeof g->line_valid); }

uint32_t gsu_plot_address(GsuState* g, uint8_t x, uint8_t y) {
  const unsigned p = planes(g);
  const unsigned h = ((g->scmr >> 5) & 1) << 1 | ((g->scmr >> 2) & 1);
  uint32_t c;
  if ((g->por & 0x10) || h == 3) {
    // Object layout: four blocks of 16 by 16 tiles, chosen by bit 7 of x and y. Pixel (130, 8) is
    // in tile 256 + 16 = 272.
    c = uint32_t(y & 0x80) << 2 | uint32_t(x & 0x80) << 1 | uint32_t((y >> 3) & 0xF) << 4 | ((x >> 3) & 0xF);
  } else {
    static const unsigned rows[3] = {16, 20, 24};
    // Tiles run down each column, 16, 20 or 24 to a column. With 16 rows, 4 planes and scbr 0,
    // pixel (19, 10) is in tile 2 * 16 + 1 = 33, so its row starts at 0x700000 + 33 * 32 + 4 =
    // 0x700424.
    c = uint32_t(x >> 3) * rows[h] + (y >> 3);
  }
  return 0x700000u + uint32_t(g->scbr) * 1024 + c * p * 8 + (y & 7) * 2u;
}

uint8_t gsu_read_pixel(GsuState* g, uint8_t x, uint8_t y) {
  const uint32_t base = gsu_plot_address(g, x, y);
  const unsigned bit = 7 - (x & 7);
  uint8_t v = 0;
  for (unsigned i = 0; i < planes(g); i++) {
    clock(g, access_cost(g));
    // Planes are stored in pairs: 0 and 1 side by side, 2 and 3 sixteen bytes on, so plane 3 is at
    // offset 17. Each plane costs one access.
    const uint8_t b = gsu_bus_read(g, base + (i >> 1) * 16 + (i & 1));
    v = uint8_t(v | ((b >> bit) & 1) << i);
  }
  return v;
}

// Turns the cached row into bit planes and writes them straight to RAM, past the store buffer. An
// empty cache costs nothing. The tag is kept, so the row can go on collecting pixels.
void gsu_flush_pixel_cache(GsuState* g, GsuPixelCache* c) {
  if (!c->mask) return;
  const uint8_t x = uint8_t((c->tag << 3) & 0xFF), y = uint8_t(c->tag >> 5);
  const uint32_t base = gsu_plot_address(g, x, y);
  for (unsigned i = 0; i < planes(g); i++) {
    uint8_t plane = 0;
    for (int j = 0; j < 8; j++) plane = uint8_t(plane | ((c->pixels[j] >> i) & 1) << j);
    const uint32_t at = base + (i >> 1) * 16 + (i & 1);
    const uint8_t bank = uint8_t(at >> 16);
    // A partly filled row must keep the pixels it lacks, so each plane is read and merged first,
    // at the cost of a second access.
    if (c->mask != 0xFF) {
      clock(g, access_cost(g));
      plane = uint8_t((gsu_bus_read(g, at) & ~c->mask) | (plane & c->mask));
    }
    clock(g, access_cost(g));
    if ((bank == 0x70 || bank == 0x71) && g->ram_size) g->ram[at & g->ram_mask] = plane;
  }
  c->mask = 0;
}

namespace {

// One step.
inline __attribute__((always_inline)) void step(GsuState* g) {
  if (!(g->sfr & GSU_SFR_GO)) {
    // Time still passes for a stopped chip, which lets a pending fetch or store complete.
    clock(g, 6);
    return;
  }
  if (g->hook_count && g->last_fetch != -1) {
    for (uint16_t i = 0; i < g->hook_count; i++) {
      // last_fetch is the address of the opcode waiting in the pipeline, so the callback runs
      // before that instruction. Only the first hook at an address is called.
      if (g->hooks[i].pc24 != uint32_t(g->last_fetch)) continue;
      g->hooks[i].callback(g, g->hooks[i].pc24, g->hooks[i].user);
      // A redirect discards the waiting opcode and refills the pipeline from the new address. R15
      // is left one past it, as at the start of any step, and the next step runs the new
      // instruction.
      if (g->redirect) {
        g->redirect = 0;
        const uint16_t to = g->redirect_address;
        g->last_fetch = int32_t(uint32_t(g->pbr) << 16 | to);
        g->pipeline = gsu_fetch_byte(g, to);
        g->r[15].value = uint16_t(to + 1);
        g->r[15].written = 0;
        return;
      }
      break;
    }
  }
  const uint8_t op = g->pipeline;
  g->last_fetch = int32_t(uint32_t(g->pbr) << 16 | g->r[15].value);
  g->pipeline = gsu_fetch_byte(g, g->r[15].value);
  g->r[15].written = 0;
  execute(g, op);
  // Tested after the instruction, so any opcode that wrote R14 through write_reg starts a ROM
  // fetch, increments and decrements included.
  if (g->r[14].written) {
    g->r[14].written = 0;
    gsu_start_rom_fetch(g);
  }
  if (g->r[15].written) g->r[15].written = 0;
  else g->r[15].value++;
}

}  // namespace

void gsu_run(GsuState* g) {
  if (g) step(g);
}

namespace {

// The loop of single steps, for a chip with PC hooks (any instruction may
// call out) and for what the fast loop leaves to it.
int64_t run_busy_stepped(GsuState* g, int64_t counter) {
  for (;; counter++) {
    step(g);
    if (g->pending || (g->shadow && g->shadow->run_request)) return counter;
    if (g->debt <= 5 || counter > 1999999) return counter;
    // A stopped chip keeps stepping until its pending fetch and store are done, so neither is left
    // half finished here.
    if (!(g->sfr & GSU_SFR_GO) && !g->rom_countdown && !g->store_countdown) return counter;
  }
}

}  // namespace

int64_t gsu_run_busy(GsuState* g, int64_t counter) {
  // The fast loop leaves out the hook test, the idle steps of a stopped chip,
  // the wide buffers of a replay copy, the iteration limit and S and Z set
  // together (as MERGE and the SNES can leave them).
  constexpr uint16_t kSz = GSU_SFR_S | GSU_SFR_Z;
  if (g->hook_count || !(g->sfr & GSU_SFR_GO) || (g->running && g->mode == 1) || (g->sfr & kSz) == kSz ||
      !gsu_run_busy_fits(g, counter))
    return run_busy_stepped(g, counter);
  return gsu_run_busy_unhooked(g, counter);
}

uint16_t gsu_get_register(GsuState* g, int n) { return g ? g->r[n & 15].value : 0; }

void gsu_set_register(GsuState* g, int n, uint16_t v) {
  if (!g) return;
  g->r[n & 15].value = v;
  // No written mark is set here, so the fetch that step would start for R14 has to be started
  // directly.
  if ((n & 15) == 14) gsu_start_rom_fetch(g);
}

uint8_t gsu_peek_ram(GsuState* g, uint16_t offset) {
  if (!g || !g->ram_size) return 0;
  // A byte still in the store buffer is newer than RAM, so it is returned first. Nothing is
  // completed and no time passes.
  if (g->store_countdown && g->store_address == offset) return g->store_byte;
  return g->ram[((uint32_t(g->rambr & 1) << 16) | offset) & g->ram_mask];
}

bool gsu_running(GsuState* g) { return g && (g->sfr & GSU_SFR_GO); }
