// The catch-up's loop over a busy GSU without PC hooks. The registers, flags,
// prefix, clock and pending accesses live in locals of the loop and go back
// into the record at every exit; the rare instructions (STOP, CACHE, LJMP,
// RPIX, MERGE) are handed to gsu_run around a write-back and a reload. Each
// instruction form has its own handler, chosen by the opcode and the ALT
// prefix together, so no handler looks at the prefix again.
#include <cstring>

#include "lumenforge/coproc/gsu.h"

namespace {

// Handler of each instruction form.
enum Form : uint8_t {
  // The order carries meaning: form_of adds a branch number or the ALT value to the first form of
  // a group, and run_fast's handler list is indexed by these values. Opcode 0x08, for example,
  // gives kBra + 3, which is kBne. A form moved or added here has to move in the handler list too.
  kLong, kNop, kLsr, kRol, kBra, kBge, kBlt, kBne, kBeq, kBpl, kBmi, kBcc, kBcs, kBvc, kBvs,
  kTo, kWith, kStw, kStb, kLoop, kAlt1, kAlt2, kAlt3, kLdw, kLdb, kPlot, kSwap, kColor, kCmode, kNot,
  kAddR, kAdcR, kAddI, kAdcI, kSubR, kSbcR, kSubI, kCmpR, kAndR, kBicR, kAndI, kBicI,
  kMultR, kUmultR, kMultI, kUmultI, kSbk, kLink, kSex, kAsr, kDiv2, kRor, kJmp, kLob, kFmult, kLmult,
  kIbt, kLms, kSms, kFrom, kHib, kOrR, kXorR, kOrI, kXorI, kInc, kGetc, kRamb, kRomb, kDec,
  kGetb, kGetbh, kGetbl, kGetbs, kIwt, kLm, kSm, kForms
};

// Takes an ALT value of 0 to 3 and an opcode byte. kLong marks an instruction that the loop does
// not compute itself but hands to gsu_run.
constexpr Form form_of(unsigned alt, unsigned op) {
  const unsigned n = op & 15, a1 = alt & 1;
  switch (op >> 4) {
    case 0x0:
      if (op == 0x00 || op == 0x02) return kLong;  // STOP, CACHE
      if (op == 0x01) return kNop;
      if (op == 0x03) return kLsr;
      if (op == 0x04) return kRol;
      return Form(kBra + (op - 0x05));
    case 0x1: return kTo;
    case 0x2: return kWith;
    case 0x3:
      if (n <= 11) return a1 ? kStb : kStw;
      return op == 0x3C ? kLoop : op == 0x3D ? kAlt1 : op == 0x3E ? kAlt2 : kAlt3;
    case 0x4:
      if (n <= 11) return a1 ? kLdb : kLdw;
      if (op == 0x4C) return a1 ? kLong : kPlot;  // RPIX the long way
      if (op == 0x4D) return kSwap;
      if (op == 0x4E) return a1 ? kCmode : kColor;
      return kNot;
    // The four ALT values run through a group in enum order: opcode 0x53 is ADD R3, ADC R3, ADD #3
    // or ADC #3 for ALT 0, 1, 2 and 3.
    case 0x5: return Form(kAddR + alt);
    case 0x6: return Form(kSubR + alt);
    case 0x7: return n == 0 ? kLong : Form(kAndR + alt);  // MERGE sets S and Z apart
    case 0x8: return Form(kMultR + alt);
    case 0x9:
      if (op == 0x90) return kSbk;
      if (op <= 0x94) return kLink;
      if (op == 0x95) return kSex;
      if (op == 0x96) return a1 ? kDiv2 : kAsr;
      if (op == 0x97) return kRor;
      if (op <= 0x9D) return a1 ? kLong : kJmp;  // LJMP the long way
      if (op == 0x9E) return kLob;
      return a1 ? kLmult : kFmult;
    // With both ALT bits set this loads, just as with ALT1 alone; only ALT 2 stores. Row 0xF
    // follows the same rule.
    case 0xA: return alt == 0 ? kIbt : alt == 2 ? kSms : kLms;
    case 0xB: return kFrom;
    case 0xC: return n == 0 ? kHib : Form(kOrR + alt);
    case 0xD:
      if (n != 15) return kInc;
      return alt == 2 ? kRamb : alt == 3 ? kRomb : kGetc;
    case 0xE:
      if (n != 15) return kDec;
      return Form(kGetb + alt);
    default: return alt == 0 ? kIwt : alt == 2 ? kSm : kLm;
  }
}

struct FormTable {
  uint8_t form[1024];  // by ALT << 8 | opcode
};

constexpr FormTable make_forms() {
  FormTable t{};
  // Index 0x250, for example, is ALT 2 with opcode 0x50 and so yields kAddI.
  for (unsigned i = 0; i < 1024; i++) t.form[i] = form_of(i >> 8, i & 0xFF);
  return t;
}

constexpr FormTable kForm = make_forms();

// A line address no PC reaches.
constexpr uint32_t kNoLine = 0x100000;

// The record's state that the loop and its slower paths share; the flags, the
// prefix, the pipeline and the clock are locals of the loop.
struct Core {
  // The instruction cache, its valid flags and the pixel caches are used in place through this
  // pointer, so load_shared and store_shared do not copy them.
  GsuState* g;
  const uint8_t* rom;
  uint8_t* ram;
  uint32_t rom_size, rom_mask, ram_size, ram_mask;
  uint32_t planes, height_code, scbr;
  GsuReg r[16];  // as in the record
  uint16_t sfr, latch, cbr, sa;
  uint8_t pbr, rombr, rambr, colr, por, rom_buffer, sb;
  // rc and sc count the cycles left of the ROM-buffer fetch and of the RAM store. pend is nonzero
  // while either is under way, so that one test covers both.
  uint32_t rc, sc, pend;
  // The cache line the PC was last found in, while nothing is pending (else
  // an address no PC reaches, so that every fetch takes the far path, which
  // lets time pass in full).
  uint32_t line_pc;
  const uint8_t* line;
  // The plot's colours for (x ^ y) & 1 = 0 and 1, and whether it draws.
  uint8_t c_even, c_odd, draws;
};

// Works out in advance what PLOT needs, so it has to run again after each change of colr or por.
void plot_setup(Core& c) {
  const bool wide = (c.g->scmr & 3) == 3;
  // Bit 0 of por makes even colour 0 draw. Otherwise the low nibble decides, or the whole byte in
  // the 8-plane mode with bit 3 of por clear: colr 0x30 draws only in that last case.
  c.draws = (c.por & 0x01) || ((!wide || (c.por & 0x08)) ? (c.colr & 0x0F) != 0 : c.colr != 0);
  c.c_even = c.c_odd = c.colr;
  if ((c.por & 0x02) && !wide) {
    // Dithering alternates the two nibbles over the pixels: colr 0x53 gives 3 where x ^ y is even
    // and 5 where it is odd.
    c.c_even = c.colr & 0x0F;
    c.c_odd = uint8_t(c.colr >> 4);
  }
}

void load_shared(Core& c) {
  const GsuState* g = c.g;
  std::memcpy(c.r, g->r, sizeof c.r);
  c.sfr = g->sfr;
  c.latch = g->latch;
  c.cbr = g->cbr;
  c.sa = g->store_address;
  c.sb = g->store_byte;
  c.pbr = g->pbr;
  c.rombr = g->rombr;
  c.rambr = g->rambr;
  c.colr = g->colr;
  c.por = g->por;
  c.rom_buffer = g->rom_buffer;
  c.rc = g->rom_countdown;
  c.sc = g->store_countdown;
  c.pend = c.rc | c.sc;
  // A line remembered earlier may not match the CBR and cache just loaded, so the first fetch has
  // to look its line up again.
  c.line_pc = kNoLine;
  c.line = g->cache;
  plot_setup(c);
}

void store_shared(Core& c) {
  GsuState* g = c.g;
  std::memcpy(g->r, c.r, sizeof c.r);
  g->sfr = c.sfr;
  g->latch = c.latch;
  g->cbr = c.cbr;
  g->store_address = c.sa;
  g->store_byte = c.sb;
  g->pbr = c.pbr;
  g->rombr = c.rombr;
  g->rambr = c.rambr;
  g->colr = c.colr;
  g->por = c.por;
  g->rom_buffer = c.rom_buffer;
  g->rom_countdown = c.rc;
  g->store_countdown = c.sc;
}

// Banks 00-3F map 32 KB of ROM each, with the lower half of a bank repeating the upper: 0x018000
// becomes ROM offset 0x8000. Banks 40-5F are linear ROM and 70-71 are RAM. Absent memory and other
// banks read as 0.
inline uint8_t bus_read(const Core& c, uint32_t a) {
  const uint8_t bank = uint8_t(a >> 16);
  if (bank <= 0x3F) return c.rom_size ? c.rom[(((a >> 1) & 0x1F8000) | (a & 0x7FFF)) & c.rom_mask] : 0;
  if (bank <= 0x5F) return c.rom_size ? c.rom[a & c.rom_mask] : 0;
  if (bank == 0x70 || bank == 0x71) return c.ram_size ? c.ram[a & c.ram_mask] : 0;
  return 0;
}

// Time passes with a ROM-buffer fetch or a RAM store pending.
__attribute__((noinline)) void settle(Core& c, uint32_t n) {
  if (c.rc) {
    // The subtraction stops at zero, so n may be larger than what is left.
    c.rc -= n < c.rc ? n : c.rc;
    if (!c.rc) {
      c.sfr &= uint16_t(~GSU_SFR_R);
      // The byte is read when the countdown ends, with the bank and R14 of that moment, not when
      // the fetch was started.
      c.rom_buffer = bus_read(c, uint32_t(c.rombr) << 16 | c.r[14].value);
    }
  }
  if (c.sc) {
    c.sc -= n < c.sc ? n : c.sc;
    // The address takes rambr as it is when the store lands, which is why RAMB waits for a pending
    // store before it changes the bank.
    if (!c.sc && c.ram_size) c.ram[((uint32_t(c.rambr) << 16) + c.sa) & c.ram_mask] = c.sb;
  }
  c.pend = c.rc | c.sc;
}

// Time passes: n cycles more spent.
inline __attribute__((always_inline)) void tick(Core& c, uint32_t& spent, uint32_t n) {
  if (__builtin_expect(c.pend != 0, 0)) settle(c, n);
  spent += n;
}

// A fetch outside the line the PC was last found in: the cycles spent << 8
// | the byte.
template <int Clsr>
__attribute__((noinline)) uint32_t fetch_far(Core& c, uint16_t pc) {
  constexpr uint32_t kCache = Clsr ? 1 : 2, kAccess = Clsr ? 5 : 6;
  GsuState* g = c.g;
  uint32_t spent = 0;
  const uint16_t d = uint16_t(pc - c.cbr);
  if (d < 512) {
    const unsigned first = d & 0x1F0;
    if (!g->line_valid[d >> 4]) {
      // A miss loads the whole 16-byte line and pays for each byte, 80 or 96 cycles. Pending
      // accesses advance along the way and may land between two bytes.
      for (unsigned k = 0; k < 16; k++) {
        tick(c, spent, kAccess);
        g->cache[first + k] = bus_read(c, uint32_t(c.pbr) << 16 | uint16_t(c.cbr + first + k));
      }
      g->line_valid[d >> 4] = 1;
    } else {
      tick(c, spent, kCache);
    }
    if (!c.pend) {
      c.line_pc = uint16_t(c.cbr + first);
      c.line = g->cache + first;
    } else {
      c.line_pc = kNoLine;
    }
    return spent << 8 | g->cache[d];
  }
  // Outside the cache the fetch needs the same memory as a pending access: code in ROM first waits
  // for the ROM buffer, code in the banks above for the RAM store.
  if (c.pbr < 0x60) {
    if (c.rc) tick(c, spent, c.rc);
  } else if (c.sc) {
    tick(c, spent, c.sc);
  }
  tick(c, spent, kAccess);
  c.line_pc = kNoLine;
  return spent << 8 | bus_read(c, uint32_t(c.pbr) << 16 | pc);
}

// The screen geometry for the pixel caches' writes.
uint32_t plot_address(const Core& c, uint8_t x, uint8_t y) {
  // n is the number of the 8x8 tile that holds the pixel. The result is the address of the first
  // two planes' bytes for the pixel's row.
  uint32_t n;
  if ((c.por & 0x10) || c.height_code == 3) {
    // The object layout: four 128x128 quarters of 256 tiles each, numbered row by row. The high
    // bit of y adds 512 and that of x adds 256.
    n = uint32_t(y & 0x80) << 2 | uint32_t(x & 0x80) << 1 | uint32_t((y >> 3) & 0xF) << 4 | ((x >> 3) & 0xF);
  } else {
    // Tiles are numbered down the columns, with 16, 20 or 24 to a column. At height code 0, x = 17
    // and y = 10 give 2 * 16 + 1 = 33.
    n = uint32_t(x >> 3) * (16 + 4 * c.height_code) + (y >> 3);
  }
  return 0x700000u + c.scbr * 1024 + n * c.planes * 8 + (y & 7) * 2u;
}

// Writes one pixel cache to RAM as bit planes, adding the cycles to spent, and leaves it empty. An
// already empty cache costs nothing.
template <int Clsr>
void flush_pixels(Core& c, uint32_t& spent, GsuPixelCache* p) {
  constexpr uint32_t kAccess = Clsr ? 5 : 6;
  if (!p->mask) return;
  // Undoes the tag that PLOT builds: the low five bits are x / 8 and the bits above them are y.
  const uint32_t base = plot_address(c, uint8_t((p->tag << 3) & 0xFF), uint8_t(p->tag >> 5));
  for (unsigned i = 0; i < c.planes; i++) {
    uint8_t plane = 0;
    for (int j = 0; j < 8; j++) plane = uint8_t(plane | ((p->pixels[j] >> i) & 1) << j);
    // Planes lie in pairs, the two bytes of a pair side by side and the pairs 16 bytes apart:
    // plane 5 is at base + 33.
    const uint32_t at = base + (i >> 1) * 16 + (i & 1);
    const uint8_t bank = uint8_t(at >> 16);
    // With some of the eight pixels missing, the old byte has to be read to keep their bits, which
    // doubles the accesses. At four planes that is eight accesses instead of four.
    if (p->mask != 0xFF) {
      tick(c, spent, kAccess);
      plane = uint8_t((bus_read(c, at) & ~p->mask) | (plane & p->mask));
    }
    tick(c, spent, kAccess);
    if ((bank == 0x70 || bank == 0x71) && c.ram_size) c.ram[at & c.ram_mask] = plane;
  }
  p->mask = 0;
}

// Returns the cycles spent.
template <int Clsr>
__attribute__((noinline)) uint32_t move_primary(Core& c) {
  uint32_t spent = 0;
  // The secondary cache has to reach RAM before the primary overwrites it. The primary keeps its
  // tag and loses only its mask, so further plots to the same eight pixels go on without another
  // move.
  flush_pixels<Clsr>(c, spent, &c.g->pixel[1]);
  c.g->pixel[1] = c.g->pixel[0];
  c.g->pixel[0].mask = 0;
  return spent;
}

// The dispatch table: a handler by ALT << 8 | opcode.
struct Dispatch {
  const void* to[1024];
};

// Joins the two lookups, index to form and form to label, into one, so that a dispatch is a single
// load and jump.
Dispatch make_dispatch(const void* const* handlers) {
  Dispatch d{};
  for (unsigned i = 0; i < 1024; i++) d.to[i] = handlers[kForm.form[i]];
  return d;
}

template <int Clsr>
int64_t run_fast(GsuState* g, int64_t counter) {
  // Clsr selects the clock speed at compile time: 1 cycle for a cached byte and 5 for a memory
  // access when set, else 2 and 6.
  constexpr uint32_t kCache = Clsr ? 1 : 2, kAccess = Clsr ? 5 : 6;
  static const void* const handlers[kForms] = {
      &&h_long, &&h_nop, &&h_lsr, &&h_rol, &&h_bra, &&h_bge, &&h_blt, &&h_bne, &&h_beq, &&h_bpl, &&h_bmi,
      &&h_bcc, &&h_bcs, &&h_bvc, &&h_bvs, &&h_to, &&h_with, &&h_stw, &&h_stb, &&h_loop, &&h_alt1, &&h_alt2,
      &&h_alt3, &&h_ldw, &&h_ldb, &&h_plot, &&h_swap, &&h_color, &&h_cmode, &&h_not, &&h_add_r, &&h_adc_r,
      &&h_add_i, &&h_adc_i, &&h_sub_r, &&h_sbc_r, &&h_sub_i, &&h_cmp_r, &&h_and_r, &&h_bic_r,
      &&h_and_i, &&h_bic_i, &&h_mult_r, &&h_umult_r, &&h_mult_i, &&h_umult_i, &&h_sbk, &&h_link, &&h_sex,
      &&h_asr, &&h_div2, &&h_ror, &&h_jmp, &&h_lob, &&h_fmult, &&h_lmult, &&h_ibt, &&h_lms, &&h_sms,
      &&h_from, &&h_hib, &&h_or_r, &&h_xor_r, &&h_or_i, &&h_xor_i, &&h_inc, &&h_getc, &&h_ramb, &&h_romb,
      &&h_dec, &&h_getb, &&h_getbh, &&h_getbl, &&h_getbs, &&h_iwt, &&h_lm, &&h_sm};
  // Built once, at the first call. Label addresses belong to one instantiation, so each Clsr value
  // has its own table.
  static const Dispatch dispatch = make_dispatch(handlers);

  Core c;
  c.g = g;
  c.rom = g->rom;
  c.rom_size = g->rom_size;
  c.rom_mask = g->rom_mask;
  c.ram = g->ram;
  c.ram_size = g->ram_size;
  c.ram_mask = g->ram_mask;
  // The screen base, plane count, height and multiplier costs are read once per call; load() does
  // not renew them after a handed-over step.
  c.scbr = g->scbr;
  c.planes = (g->scmr & 3) == 0 ? 2 : (g->scmr & 3) == 3 ? 8 : 4;
  c.height_code = ((g->scmr >> 5) & 1) << 1 | ((g->scmr >> 2) & 1);
  const uint32_t mult_extra = (g->cfgr & 0x20) ? 0 : (Clsr ? 1 : 2);
  const uint32_t fmult_extra = ((g->cfgr & 0x20) ? 3 : 7) * (Clsr ? 1 : 2);
  GsuReg* const r = c.r;

  // The loop's own state.
  int64_t debt;
  uint32_t alt8;           // ALT << 8
  uint8_t sreg, dreg, b;   // b: WITH's B flag
  uint16_t sz;             // S is its bit 15, Z is sz == 0 (S and Z set together stay out)
  uint32_t cy, ov;         // OV is bit 15 of ov
  uint8_t pipeline;
  // Fetches walk ip through the cache line the PC is in, up to ip_end (both
  // null when the last fetch was not from a line); lf is the address of the
  // newest fetch into the pipeline while ip is null.
  const uint8_t* ip = nullptr;
  const uint8_t* ip_end = nullptr;
  uint16_t lf;
// ip_end - ip bytes of the line are still unread, so the newest fetch lies that far before the
// line's last byte. With the line at 0x8000 and 12 bytes left, this is 0x8003.
#define GSU_LAST_FETCH() (ip_end ? uint16_t(c.line_pc + 15 - (ip_end - ip)) : lf)
  // Before R15 jumps or an access starts pending.
#define GSU_LEAVE_LINE()    \
  do {                      \
    lf = GSU_LAST_FETCH();  \
    ip = ip_end = nullptr;  \
  } while (0)

  auto load = [&]() __attribute__((always_inline)) {
    load_shared(c);
    // S wins when the record has both S and Z set, as sz cannot express that pair. After gsu_run,
    // h_long therefore tests for it.
    sz = (c.sfr & GSU_SFR_S) ? 0x8000 : (c.sfr & GSU_SFR_Z) ? 0 : 1;
    cy = (c.sfr & GSU_SFR_CY) ? 1 : 0;
    ov = (c.sfr & GSU_SFR_OV) ? 0x8000 : 0;
    // ALT1 and ALT2 are bits 8 and 9 of the SFR, so the masked value can be used as the upper part
    // of the dispatch index unshifted.
    alt8 = c.sfr & (GSU_SFR_ALT1 | GSU_SFR_ALT2);
    b = (c.sfr & GSU_SFR_B) ? 1 : 0;
    sreg = g->sreg;
    dreg = g->dreg;
    pipeline = g->pipeline;
    debt = g->debt;
    lf = uint16_t(g->last_fetch);
    ip = ip_end = nullptr;
  };
  // Replaces only the flags kept in locals; GO, R and the other SFR bits keep what c.sfr holds.
  auto store = [&]() __attribute__((always_inline)) {
    c.sfr = uint16_t((c.sfr & ~(GSU_SFR_S | GSU_SFR_Z | GSU_SFR_CY | GSU_SFR_OV | GSU_SFR_ALT1 | GSU_SFR_ALT2 |
                                GSU_SFR_B)) |
                     ((sz & 0x8000) ? GSU_SFR_S : 0) | (sz == 0 ? GSU_SFR_Z : 0) | (cy ? GSU_SFR_CY : 0) |
                     ((ov & 0x8000) ? GSU_SFR_OV : 0) | alt8 | (b ? GSU_SFR_B : 0));
    store_shared(c);
    g->sreg = sreg;
    g->dreg = dreg;
    g->pipeline = pipeline;
    g->debt = debt;
    g->last_fetch = int32_t(uint32_t(c.pbr) << 16 | GSU_LAST_FETCH());
  };
  auto clock = [&](uint32_t n) __attribute__((always_inline)) {
    if (__builtin_expect(c.pend != 0, 0)) settle(c, n);
    debt -= n;
  };
  auto gsu_finish_rom_fetch = [&]() __attribute__((always_inline)) {
    if (c.rc) clock(c.rc);
  };
  auto gsu_finish_ram_write = [&]() __attribute__((always_inline)) {
    if (c.sc) clock(c.sc);
  };
  auto fetch = [&](uint16_t pc) __attribute__((always_inline)) -> uint8_t {
    // The usual route: ip is inside the current line, so neither the PC nor the valid flag needs a
    // look. This holds only while fetches are sequential, hence GSU_LEAVE_LINE at every jump.
    if (__builtin_expect(ip != ip_end, 1)) {
      debt -= kCache;
      return *ip++;
    }
    // After a jump, or at the end of a line: back into the line, or far.
    uint32_t k = uint32_t(pc) - c.line_pc;
    // k is unsigned, so a PC below the line, or any PC against kNoLine, becomes a huge number and
    // fails this test.
    if (k < 16) {
      debt -= kCache;
    } else {
      // Must come before k is computed again, because fetch_far may move line_pc to the line it
      // has just used.
      const uint32_t far = fetch_far<Clsr>(c, pc);
      debt -= far >> 8;
      k = uint32_t(pc) - c.line_pc;
      if (k >= 16) {
        ip = ip_end = nullptr;
        lf = pc;
        return uint8_t(far);
      }
    }
    ip = c.line + k + 1;
    ip_end = c.line + 16;
    return c.line[k];
  };
  // Takes an operand byte out of the pipeline and refills it from the next address, so R15 ends up
  // at the byte now waiting.
  auto gsu_pipe = [&]() __attribute__((always_inline)) -> uint8_t {
    const uint8_t v = pipeline;
    pipeline = fetch(++r[15].value);
    return v;
  };
  // The written mark matters for R14 and R15, which end_written turns into a ROM-buffer fetch or a
  // jump. A handler that can write either one has to finish there.
  auto write_reg = [&](unsigned n, uint16_t v) __attribute__((always_inline)) {
    r[n].value = v;
    r[n].written = 1;
  };
  auto set_sz = [&](uint16_t v) __attribute__((always_inline)) { sz = v; };
  auto write_dreg_sz = [&](uint16_t v) __attribute__((always_inline)) {
    write_reg(dreg, v);
    set_sz(v);
  };
  // Source and destination fall back to R0. Each instruction does this except the prefixes and the
  // branches, whose successor still sees the prefix.
  auto gsu_reset_prefix = [&]() __attribute__((always_inline)) {
    sreg = dreg = b = 0;
    alt8 = 0;
  };
  // Waits for a pending store first, so a load sees the byte stored just before it. Only that wait
  // costs cycles here.
  auto ram_load = [&](uint16_t offset) __attribute__((always_inline)) -> uint8_t {
    gsu_finish_ram_write();
    return c.ram_size ? c.ram[(0x700000u + (uint32_t(c.rambr) << 16) + offset) & c.ram_mask] : 0;
  };
  auto ram_load16 = [&](uint16_t a) __attribute__((always_inline)) -> uint16_t {
    const uint8_t lo = ram_load(a);
    // The high byte is at the address with bit 0 flipped, not at the next one: a word at 0x0101
    // takes its high byte from 0x0100.
    return uint16_t(lo | ram_load(a ^ 1) << 8);
  };
  // A store waits for the one before; while it is pending, fetches take the
  // far path, which lets it land on time.
  auto ram_store = [&](uint16_t offset, uint8_t v) __attribute__((always_inline)) {
    gsu_finish_ram_write();
    c.sc = kAccess;
    c.pend = 1;
    // Has to precede the reset of line_pc, since the last fetch address is computed from it.
    GSU_LEAVE_LINE();
    c.line_pc = kNoLine;
    c.sa = offset;
    c.sb = v;
  };
  auto ram_store16 = [&](uint16_t a, uint16_t v) __attribute__((always_inline)) {
    ram_store(a, uint8_t(v));
    // Waits out the first byte's store, so the word costs one access time at once and leaves the
    // second byte pending.
    ram_store(a ^ 1, uint8_t(v >> 8));
  };
  auto color = [&](uint8_t v) __attribute__((always_inline)) -> uint8_t {
    if (c.por & 0x08) return uint8_t((c.colr & 0xF0) | (v >> 4));
    if (c.por & 0x04) return uint8_t((c.colr & 0xF0) | (v & 0x0F));
    return v;
  };

  load();
  r[15].written = 0;  // the first fetch clears a write of R15 by the SNES
  uint8_t op;
  unsigned n;
  // A write of R14 by the SNES starts its fetch again after the first step.
  if (r[14].written) goto h_long;

  // Every step costs at least a cycle, so the debt ends the loop before the
  // iteration limit does (the caller makes sure of that).
#define GSU_DISPATCH() goto* dispatch.to[alt8 | (op = pipeline)]
  // Every handler starts with the fetch of the next byte into the pipeline;
  // n is the opcode's register or immediate.
#define GSU_FETCH() \
  n = op & 15;      \
  pipeline = fetch(r[15].value)

  GSU_DISPATCH();

  // A step whose instruction may have written R14 or R15.
end_written:
  // Writing R14 sets the R flag and starts the buffer fetch; a fetch still under way is started
  // over. As with a store, the line is left so that fetches let the countdown run.
  if (__builtin_expect(r[14].written != 0, 0)) {
    r[14].written = 0;
    c.sfr |= GSU_SFR_R;
    c.rc = kAccess;
    c.pend = 1;
    GSU_LEAVE_LINE();
    c.line_pc = kNoLine;
  }
  // A written R15 is already the next fetch address, so the increment is skipped.
  if (__builtin_expect(r[15].written != 0, 0)) {
    r[15].written = 0;
    GSU_LEAVE_LINE();
    goto end_jumped;
  }
end_plain:
  r[15].value++;
end_jumped:
  // Tested after each whole instruction, so the debt may go below zero; the difference stays in
  // the record.
  if (__builtin_expect(debt <= 5, 0)) {
    store();
    return counter;
  }
  counter++;
  GSU_DISPATCH();

h_long:
  // gsu_run works on the record alone, so the locals go back first and are reloaded afterwards.
  store();
  gsu_run(g);
  if (!(g->sfr & GSU_SFR_GO)) {
    // Stopped: the idle steps let pending accesses land, as the single step does.
    for (;;) {
      // A waiting replay or a requested shadow run ends the idle steps at once, so that the caller
      // can serve it.
      if (g->pending || (g->shadow && g->shadow->run_request)) return counter;
      if (g->debt <= 5 || counter > 1999999) return counter;
      if (!g->rom_countdown && !g->store_countdown) return counter;
      counter++;
      gsu_run(g);
    }
  }
  load();
  // The record is up to date (a fetch before an LJMP keeps its old bank).
  if (debt <= 5) return counter;
  // sz cannot hold S and Z together, so the general loop takes over from the next iteration.
  if ((g->sfr & (GSU_SFR_S | GSU_SFR_Z)) == (GSU_SFR_S | GSU_SFR_Z)) return gsu_run_busy(g, counter + 1);
  counter++;
  GSU_DISPATCH();

h_nop:
  GSU_FETCH();
  gsu_reset_prefix();
  goto end_plain;
h_lsr: {
  GSU_FETCH();
  const uint16_t s = r[sreg].value;
  cy = s & 1;
  write_dreg_sz(uint16_t(s >> 1));
  gsu_reset_prefix();
  goto end_written;
}
h_rol: {
  GSU_FETCH();
  const uint16_t s = r[sreg].value;
  write_dreg_sz(uint16_t(s << 1 | cy));
  // Set after the result, which still needs the old carry as its bit 0.
  cy = s >> 15;
  gsu_reset_prefix();
  goto end_written;
}

#define GSU_BRANCH(label, taken)                        \
  label: {                                              \
    GSU_FETCH();                                        \
    const int8_t d = int8_t(gsu_pipe());                \
    if (taken) {                                        \
      r[15].value = uint16_t(r[15].value + d);                      \
      goto end_jump;                                    \
    }                                                   \
    goto end_plain;                                     \
  }
  // The displacement comes out of the pipeline and the byte after it goes in, so that byte runs
  // even when the branch is taken. A branch at 0x8000 with displacement 4 runs the byte at 0x8002
  // and then goes on at 0x8006.
  GSU_BRANCH(h_bra, true)
  GSU_BRANCH(h_bge, !((sz ^ ov) & 0x8000))
  GSU_BRANCH(h_blt, (sz ^ ov) & 0x8000)
  GSU_BRANCH(h_bne, sz != 0)
  GSU_BRANCH(h_beq, sz == 0)
  GSU_BRANCH(h_bpl, !(sz & 0x8000))
  GSU_BRANCH(h_bmi, (sz & 0x8000))
  GSU_BRANCH(h_bcc, !cy)
  GSU_BRANCH(h_bcs, cy)
  GSU_BRANCH(h_bvc, !(ov & 0x8000))
  GSU_BRANCH(h_bvs, ov & 0x8000)
#undef GSU_BRANCH
  // R15 jumped (a taken branch, LOOP, JMP) and no other register was written.
end_jump:
  GSU_LEAVE_LINE();
  goto end_jumped;

h_to:
  GSU_FETCH();
  // After WITH this is a register move that leaves the flags alone; without it, it only names the
  // destination of the next instruction.
  if (b) {
    write_reg(n, r[sreg].value);
    gsu_reset_prefix();
    goto end_written;
  }
  dreg = uint8_t(n);
  goto end_plain;
h_with:
  GSU_FETCH();
  sreg = dreg = uint8_t(n);
  b = 1;
  goto end_plain;
h_stw: {
  GSU_FETCH();
  const uint16_t at = r[n].value;
  // Each instruction that addresses RAM leaves its address here for SBK.
  c.latch = at;
  ram_store16(at, r[sreg].value);
  gsu_reset_prefix();
  goto end_plain;
}
h_stb: {
  GSU_FETCH();
  const uint16_t at = r[n].value;
  c.latch = at;
  ram_store(at, uint8_t(r[sreg].value));
  gsu_reset_prefix();
  goto end_plain;
}
h_loop: {
  GSU_FETCH();
  const uint16_t v = uint16_t(r[12].value - 1);
  write_reg(12, v);
  set_sz(v);
  gsu_reset_prefix();
  // The test follows the decrement, so an R12 of 0 wraps to 0xFFFF and jumps.
  if (v) {
    r[15].value = r[13].value;
    goto end_jump;
  }
  goto end_plain;
}
h_alt1:
  GSU_FETCH();
  b = 0;
  // Adds to the prefix instead of replacing it, so ALT1 followed by ALT2 acts as ALT3.
  alt8 |= 0x100;
  goto end_plain;
h_alt2:
  GSU_FETCH();
  b = 0;
  alt8 |= 0x200;
  goto end_plain;
h_alt3:
  GSU_FETCH();
  b = 0;
  alt8 = 0x300;
  goto end_plain;
h_ldw: {
  GSU_FETCH();
  const uint16_t at = r[n].value;
  c.latch = at;
  write_reg(dreg, ram_load16(at));
  gsu_reset_prefix();
  goto end_written;
}
h_ldb: {
  GSU_FETCH();
  const uint16_t at = r[n].value;
  c.latch = at;
  write_reg(dreg, ram_load(at));
  gsu_reset_prefix();
  goto end_written;
}
h_plot: {
  GSU_FETCH();
  const uint16_t x = r[1].value, y = r[2].value;
  if (c.draws) {
    const uint8_t colour = (x ^ y) & 1 ? c.c_odd : c.c_even;
    // One tag stands for eight pixels in a row: x = 19 and y = 10 give 0x140 | 2 = 0x142. The slot
    // is 4, because the leftmost pixel is bit 7 of a plane byte.
    const uint16_t t = uint16_t(((y << 5) & 0x1FFF) | ((x >> 3) & 0x1F));
    GsuPixelCache& p = g->pixel[0];
    if (t != p.tag) {
      // The tag may change only after the move, as the old pixels are written to the address their
      // own tag gives.
      debt -= move_primary<Clsr>(c);
      p.tag = t;
    }
    const unsigned slot = 7 - (x & 7);
    p.pixels[slot] = colour;
    p.mask = uint8_t(p.mask | 1u << slot);
    // A full cache moves on at once, so its later write needs no read of the old bytes.
    if (p.mask == 0xFF) debt -= move_primary<Clsr>(c);
  }
  // R1 advances even when the pixel is transparent and nothing was drawn.
  r[1].value = uint16_t(x + 1);
  r[1].written = 1;
  gsu_reset_prefix();
  goto end_plain;
}
h_swap: {
  GSU_FETCH();
  const uint16_t s = r[sreg].value;
  write_dreg_sz(uint16_t(s << 8 | s >> 8));
  gsu_reset_prefix();
  goto end_written;
}
h_color:
  GSU_FETCH();
  c.colr = color(uint8_t(r[sreg].value));
  // The new colour changes c_even, c_odd and draws, which PLOT uses without looking at colr.
  plot_setup(c);
  gsu_reset_prefix();
  goto end_plain;
h_cmode:
  GSU_FETCH();
  c.por = r[sreg].value & 0x1F;
  plot_setup(c);
  gsu_reset_prefix();
  goto end_plain;
h_not:
  GSU_FETCH();
  write_dreg_sz(uint16_t(~r[sreg].value));
  gsu_reset_prefix();
  goto end_written;

#define GSU_ADD(label, operand, carry)                 \
  label: {                                             \
    GSU_FETCH();                                       \
    const uint32_t s = r[sreg].value, o = (operand);   \
    const uint32_t sum = s + o + (carry);              \
    ov = ~(s ^ o) & (o ^ sum);                         \
    cy = sum >> 16;                                    \
    write_dreg_sz(uint16_t(sum));                      \
    gsu_reset_prefix();                                \
    goto end_written;                                  \
  }
  // Overflow means that both operands have the same sign and the sum the other: 0x7FFF + 1 =
  // 0x8000 sets OV and leaves the carry clear. For the immediate forms the operand is the opcode's
  // low nibble.
  GSU_ADD(h_add_r, r[n].value, 0)
  GSU_ADD(h_adc_r, r[n].value, cy)
  GSU_ADD(h_add_i, n, 0)
  GSU_ADD(h_adc_i, n, cy)
#undef GSU_ADD

#define GSU_SUB(label, operand, borrow, keep)          \
  label: {                                             \
    GSU_FETCH();                                       \
    const int32_t s = r[sreg].value, o = (operand);    \
    const int32_t diff = s - o - (borrow);             \
    ov = uint32_t((s ^ o) & (s ^ diff));               \
    cy = diff >= 0;                                    \
    set_sz(uint16_t(diff));                            \
    if (!(keep)) write_reg(dreg, uint16_t(diff));      \
    gsu_reset_prefix();                                \
    goto end_written;                                  \
  }
  GSU_SUB(h_sub_r, r[n].value, 0, false)
  GSU_SUB(h_sbc_r, r[n].value, int32_t(cy ^ 1), false)
  GSU_SUB(h_sub_i, int32_t(n), 0, false)
  GSU_SUB(h_cmp_r, r[n].value, 0, true)
#undef GSU_SUB

#define GSU_LOGIC(label, expr)                        \
  label: {                                            \
    GSU_FETCH();                                      \
    const uint16_t s = r[sreg].value;                       \
    write_dreg_sz(uint16_t(expr));                    \
    gsu_reset_prefix();                               \
    goto end_written;                                 \
  }
  GSU_LOGIC(h_and_r, s & r[n].value)
  GSU_LOGIC(h_bic_r, s & ~r[n].value)
  GSU_LOGIC(h_and_i, s & n)
  GSU_LOGIC(h_bic_i, s & ~n)
  GSU_LOGIC(h_or_r, s | r[n].value)
  GSU_LOGIC(h_xor_r, s ^ r[n].value)
  GSU_LOGIC(h_or_i, s | n)
  GSU_LOGIC(h_xor_i, s ^ n)
#undef GSU_LOGIC

#define GSU_MULT(label, expr)                         \
  label: {                                            \
    GSU_FETCH();                                      \
    const uint16_t s = r[sreg].value;                       \
    write_dreg_sz(uint16_t(expr));                    \
    if (mult_extra) clock(mult_extra);                \
    gsu_reset_prefix();                               \
    goto end_written;                                 \
  }
  GSU_MULT(h_mult_r, int16_t(int8_t(s)) * int16_t(int8_t(r[n].value)))
  GSU_MULT(h_umult_r, uint8_t(s) * uint8_t(r[n].value))
  GSU_MULT(h_mult_i, int16_t(int8_t(s)) * int16_t(int8_t(n)))
  GSU_MULT(h_umult_i, uint8_t(s) * uint8_t(n))
#undef GSU_MULT

h_sbk:
  GSU_FETCH();
  // Writes back to the address of the last RAM load or store, whatever registers have changed
  // since.
  ram_store16(c.latch, r[sreg].value);
  gsu_reset_prefix();
  goto end_plain;
h_link:
  GSU_FETCH();
  // R15 is the address after this opcode here. LINK 4 at 0x8000 puts 0x8005 in R11, just past a
  // three-byte IWT R15 and the byte that still runs after it.
  write_reg(11, uint16_t(r[15].value + n));
  gsu_reset_prefix();
  goto end_plain;
h_sex:
  GSU_FETCH();
  write_dreg_sz(uint16_t(int16_t(int8_t(r[sreg].value))));
  gsu_reset_prefix();
  goto end_written;
h_asr: {
  GSU_FETCH();
  const uint16_t s = r[sreg].value;
  cy = s & 1;
  write_dreg_sz(uint16_t(int16_t(s) >> 1));
  gsu_reset_prefix();
  goto end_written;
}
h_div2: {
  GSU_FETCH();
  const uint16_t s = r[sreg].value;
  cy = s & 1;
  // An arithmetic shift would leave -1 at -1; this instruction gives 0. Other negative values
  // round down, so -3 gives -2.
  write_dreg_sz(s == 0xFFFF ? uint16_t(0) : uint16_t(int16_t(s) >> 1));
  gsu_reset_prefix();
  goto end_written;
}
h_ror: {
  GSU_FETCH();
  const uint16_t s = r[sreg].value;
  // The old carry becomes bit 15, so it has to be used before the next line replaces it.
  write_dreg_sz(uint16_t(cy << 15 | s >> 1));
  cy = s & 1;
  gsu_reset_prefix();
  goto end_written;
}
h_jmp:
  GSU_FETCH();
  // The byte already in the pipeline still runs before the first one at the target.
  r[15].value = r[n].value;
  gsu_reset_prefix();
  goto end_jump;
h_lob: {
  GSU_FETCH();
  const uint16_t v = r[sreg].value & 0xFF;
  write_reg(dreg, v);
  // Moves bit 7 of the result to bit 15, where S is read, while zero stays zero: 0x0080 sets S.
  sz = uint16_t(v << 8);
  gsu_reset_prefix();
  goto end_written;
}
#define GSU_FMULT(label, low)                                                \
  label: {                                                                   \
    GSU_FETCH();                                                             \
    const int32_t p = int32_t(int16_t(r[sreg].value)) * int32_t(int16_t(r[6].value)); \
    write_dreg_sz(uint16_t(uint32_t(p) >> 16));                              \
    if (low) write_reg(4, uint16_t(p));                                      \
    cy = (uint32_t(p) >> 15) & 1;                                          \
    clock(fmult_extra);                                                   \
    gsu_reset_prefix();                                                      \
    goto end_written;                                                        \
  }
  // The destination takes the upper half of the signed 32-bit product with R6, and the carry takes
  // bit 15: 0x4000 * 0x4000 = 0x10000000 gives 0x1000 with the carry clear. The extra cycles come
  // after the result is written.
  GSU_FMULT(h_fmult, false)
  GSU_FMULT(h_lmult, true)
#undef GSU_FMULT
h_ibt:
  GSU_FETCH();
  // The operand is sign-extended: 0x80 loads 0xFF80.
  write_reg(n, uint16_t(int16_t(int8_t(gsu_pipe()))));
  gsu_reset_prefix();
  goto end_written;
h_lms: {
  GSU_FETCH();
  // The operand byte counts words, so it reaches the even addresses 0 to 510 of the RAM bank.
  const uint16_t at = uint16_t(gsu_pipe() << 1);
  c.latch = at;
  write_reg(n, ram_load16(at));
  gsu_reset_prefix();
  goto end_written;
}
h_sms: {
  GSU_FETCH();
  const uint16_t at = uint16_t(gsu_pipe() << 1);
  c.latch = at;
  ram_store16(at, r[n].value);
  gsu_reset_prefix();
  goto end_plain;
}
h_from:
  GSU_FETCH();
  if (b) {
    const uint16_t v = r[n].value;
    write_dreg_sz(v);
    // OV takes bit 7 of the moved value, shifted up to the bit where ov is read.
    ov = uint32_t(v) << 8;
    gsu_reset_prefix();
    goto end_written;
  }
  sreg = uint8_t(n);
  goto end_plain;
h_hib: {
  GSU_FETCH();
  const uint16_t v = r[sreg].value >> 8;
  write_reg(dreg, v);
  sz = uint16_t(v << 8);
  gsu_reset_prefix();
  goto end_written;
}
h_inc: {
  GSU_FETCH();
  // Works on the register the opcode names and ignores the FROM and TO prefixes. For R14,
  // end_written then starts the next ROM byte.
  const uint16_t v = uint16_t(r[n].value + 1);
  write_reg(n, v);
  set_sz(v);
  gsu_reset_prefix();
  goto end_written;
}
h_dec: {
  GSU_FETCH();
  const uint16_t v = uint16_t(r[n].value - 1);
  write_reg(n, v);
  set_sz(v);
  gsu_reset_prefix();
  goto end_written;
}
h_getc:
  GSU_FETCH();
  gsu_finish_rom_fetch();
  c.colr = color(c.rom_buffer);
  plot_setup(c);
  gsu_reset_prefix();
  goto end_plain;
h_ramb:
  GSU_FETCH();
  // A pending store uses rambr when it lands, so it has to finish before the bank changes.
  gsu_finish_ram_write();
  c.rambr = r[sreg].value & 1;
  gsu_reset_prefix();
  goto end_plain;
h_romb:
  GSU_FETCH();
  // The buffer fetch reads rombr at its end, so a new bank set earlier would redirect it.
  gsu_finish_rom_fetch();
  c.rombr = r[sreg].value & 0x7F;
  gsu_reset_prefix();
  goto end_plain;
h_getb:
  GSU_FETCH();
  // Waits out a fetch that R14 started; with none pending, the byte already in the buffer is used
  // again at no cost.
  gsu_finish_rom_fetch();
  write_reg(dreg, c.rom_buffer);
  gsu_reset_prefix();
  goto end_written;
h_getbh:
  GSU_FETCH();
  gsu_finish_rom_fetch();
  write_reg(dreg, uint16_t(c.rom_buffer << 8 | (r[sreg].value & 0xFF)));
  gsu_reset_prefix();
  goto end_written;
h_getbl:
  GSU_FETCH();
  gsu_finish_rom_fetch();
  write_reg(dreg, uint16_t((r[sreg].value & 0xFF00) | c.rom_buffer));
  gsu_reset_prefix();
  goto end_written;
h_getbs:
  GSU_FETCH();
  gsu_finish_rom_fetch();
  write_reg(dreg, uint16_t(int16_t(int8_t(c.rom_buffer))));
  gsu_reset_prefix();
  goto end_written;
h_iwt: {
  GSU_FETCH();
  // Taken in a statement of its own because the low byte comes first and each gsu_pipe call
  // advances the PC.
  const uint8_t lo = gsu_pipe();
  write_reg(n, uint16_t(lo | gsu_pipe() << 8));
  gsu_reset_prefix();
  goto end_written;
}
h_lm: {
  GSU_FETCH();
  const uint8_t lo = gsu_pipe();
  const uint16_t at = uint16_t(lo | gsu_pipe() << 8);
  c.latch = at;
  write_reg(n, ram_load16(at));
  gsu_reset_prefix();
  goto end_written;
}
h_sm: {
  GSU_FETCH();
  const uint8_t lo = gsu_pipe();
  const uint16_t at = uint16_t(lo | gsu_pipe() << 8);
  c.latch = at;
  // R15 is already at the byte after the operands here, so storing it saves that address.
  ram_store16(at, r[n].value);
  gsu_reset_prefix();
  goto end_plain;
}
#undef GSU_FETCH
#undef GSU_LEAVE_LINE
#undef GSU_LAST_FETCH
#undef GSU_DISPATCH
}

}  // namespace

// A step costs at least one cycle and the loop ends at a debt of 5 or less. From counter 0, a debt
// of 2000006 takes at most 2000001 steps, the last being iteration 2000000.
bool gsu_run_busy_fits(const GsuState* g, int64_t counter) { return g->debt <= 2000006 - counter; }

// Requires gsu_run_busy_fits, since the fast loop does not test the iteration limit after ordinary
// steps. The clock speed is chosen here once for the whole call.
int64_t gsu_run_busy_unhooked(GsuState* g, int64_t counter) {
  return g->clsr ? run_fast<1>(g, counter) : run_fast<0>(g, counter);
}
