// The 65816 interpreter's decode and execution, written once over a bus type
// so that an owner whose bus is known at build time (the SA-1) can run its
// own copy with the accesses inlined. Bus supplies
//   static uint8_t read8(InterpCpu*, uint32_t)
//   static void write8(InterpCpu*, uint32_t, uint8_t)
//   static bool has_read16(InterpCpu*), has_write16(InterpCpu*)
//   static bool read16(InterpCpu*, uint32_t lo, uint32_t hi, uint16_t* out)
//   static bool write16(InterpCpu*, uint32_t lo, uint32_t hi, uint16_t v, bool high_first)
// (the 16-bit paths, where present, answer false to fall back to byte
// accesses), and optionally
//   static uint8_t fetch8(InterpCpu*, uint32_t)
// (an opcode or operand byte at PB:PC, in place of read8) and
//   static bool fetch16(InterpCpu*, uint16_t* out)
// (both bytes of a 16-bit operand at PB:PC, PC advanced by 2, exactly as two
// byte fetches would leave the bus; false, with nothing done, elsewhere). Every copy
// shares the records of interp_cpu.h: one set of hooks (operand hook and
// override, PEA rule), one profile.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "lumenforge/cpu/cpu_alu.h"
#include "lumenforge/cpu/interp_cpu.h"

// The profile of interpreted execution: one per process, every core (each
// copy of the steps) counts into it.
// The two totals are kept apart: side by side, the compiler pairs the step's
// two additions into vector work that costs more than the two plain adds.
struct InterpProfile {
  uint64_t insn_total;
  uint8_t opts;         // interp_core::PROFILE_* switches; PROFILE_UNREAD until the first step reads them
  uint8_t hist_timing;  // the current step is being timed
  int brk_reports;      // BRK report lines printed (at most 8)
  uint64_t cycle_total;
};
// Steps and cycles per page of opcode address, index (bank << 8) | page.
struct InterpPageProfile {
  uint64_t steps[65536];
  uint64_t cycles[65536];
};

// Defined in interp_cpu.cpp: the machine's hooks (per machine) and the
// process-wide profile.
extern InterpHooks g_interp_hooks;
extern InterpProfile g_interp_profile;
extern InterpPageProfile g_interp_pages;

namespace interp_core {

// Once-read profiling switches of the step loop.
enum : uint8_t { PROFILE_PHASE = 1, PROFILE_HIST = 2, PROFILE_UNREAD = 0x80 };

// The names the steps use: fixed addresses, one access each.
inline constexpr InterpOperandHookFn& s_operand_hook = g_interp_hooks.operand_hook;
inline constexpr InterpOperandOverride& s_override = g_interp_hooks.operand_override;
inline constexpr uint32_t& s_pea_clears_y = g_interp_hooks.pea_clears_y;
inline constexpr uint64_t& s_insn_total = g_interp_profile.insn_total;
inline constexpr uint64_t& s_cycle_total = g_interp_profile.cycle_total;
inline constexpr uint8_t& s_profile_opts = g_interp_profile.opts;
inline constexpr uint8_t& s_hist_timing = g_interp_profile.hist_timing;
inline constexpr int& s_brk_reports = g_interp_profile.brk_reports;
inline constexpr uint64_t (&s_page_steps)[65536] = g_interp_pages.steps;
inline constexpr uint64_t (&s_page_cycles)[65536] = g_interp_pages.cycles;

__attribute__((noinline, cold)) void profile_opts_init();
__attribute__((noinline, cold)) void phase_sample(const InterpCpu* c);
__attribute__((noinline, cold)) void hist_begin(uint8_t op);
__attribute__((noinline, cold)) void hist_end();

// The decode switch is large; its small helpers must still inline into it.
#define INTERP_INLINE static inline __attribute__((always_inline))


static const uint8_t kBaseCycles[256] = {
    // 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,  // 0
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,  // 1
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,  // 2
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,  // 3
    6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,  // 4
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,  // 5
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,  // 6
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,  // 7
    3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,  // 8
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,  // 9
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,  // A
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,  // B
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // C
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,  // D
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // E
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,  // F
};

// Effective address of a data access: the low byte's address and the high
// byte's (they differ in wrapping: bank-0 forms wrap at 16 bits, data-bank and
// long forms at 24 bits).
struct Ea {
  uint32_t lo;
  uint32_t hi;
};

INTERP_INLINE Ea ea_bank0(uint32_t a) { return Ea{a & 0xFFFF, (a + 1) & 0xFFFF}; }
INTERP_INLINE Ea ea_long(uint32_t a) {
  a &= 0xFFFFFF;
  return Ea{a, (a + 1) & 0xFFFFFF};
}


// ---------------------------------------------------------------------------
// Flags
// ---------------------------------------------------------------------------

// The width rules that follow every flag write.
INTERP_INLINE void apply_flag_rules(InterpCpu* c) {
  if (c->e) {
    c->m = 1;
    c->x = 1;
    c->S = (uint16_t)(0x0100 | (c->S & 0xFF));
  }
  if (c->x) {
    c->X &= 0xFF;
    c->Y &= 0xFF;
  }
}

// REP and SEP: the eight flag bytes c z v n i d x m lie side by side, each 0
// or 1, so the operand clears or sets them as one 8-byte word; kFlagBytes
// holds each status byte's bits moved to its flags' bytes.
static_assert(offsetof(InterpCpu, z) == offsetof(InterpCpu, c) + 1 && offsetof(InterpCpu, v) == offsetof(InterpCpu, c) + 2 &&
                  offsetof(InterpCpu, n) == offsetof(InterpCpu, c) + 3 &&
                  offsetof(InterpCpu, i) == offsetof(InterpCpu, c) + 4 &&
                  offsetof(InterpCpu, d) == offsetof(InterpCpu, c) + 5 &&
                  offsetof(InterpCpu, x) == offsetof(InterpCpu, c) + 6 && offsetof(InterpCpu, m) == offsetof(InterpCpu, c) + 7,
              "the flag bytes are c z v n i d x m, side by side");
static_assert(std::endian::native == std::endian::little, "the flag word's first byte is c");
struct FlagBytes {
  uint64_t of[256];
};
inline constexpr FlagBytes kFlagBytes = [] {
  // Status bit -> byte of the flag word: c z i d x m v n.
  constexpr int kByteOfBit[8] = {0, 1, 4, 5, 6, 7, 2, 3};
  FlagBytes t{};
  for (int p = 0; p < 256; p++)
    for (int b = 0; b < 8; b++)
      if (p >> b & 1) t.of[p] |= uint64_t(1) << (8 * kByteOfBit[b]);
  return t;
}();
INTERP_INLINE void flags_clear_set(InterpCpu* c, uint8_t clear, uint8_t set) {
  uint64_t w;
  memcpy(&w, &c->c, sizeof w);
  w = (w & ~kFlagBytes.of[clear]) | kFlagBytes.of[set];
  memcpy(&c->c, &w, sizeof w);
  apply_flag_rules(c);
}

INTERP_INLINE void nz8(InterpCpu* c, uint8_t v) {
  c->z = v == 0;
  c->n = v >> 7;
}
INTERP_INLINE void nz16(InterpCpu* c, uint16_t v) {
  c->z = v == 0;
  c->n = v >> 15;
}
INTERP_INLINE void nz(InterpCpu* c, uint16_t v, bool wide) {
  if (wide)
    nz16(c, v);
  else
    nz8(c, (uint8_t)v);
}

// Replace A (all of it when wide, else only the low byte) and set N/Z.
INTERP_INLINE void set_a(InterpCpu* c, uint16_t v, bool wide) {
  if (wide) {
    c->A = v;
    nz16(c, v);
  } else {
    c->A = (uint16_t)((c->A & 0xFF00) | (v & 0xFF));
    nz8(c, (uint8_t)v);
  }
}

INTERP_INLINE void set_index(InterpCpu* c, uint16_t* reg, uint16_t v) {
  if (c->x) {
    *reg = v & 0xFF;
    nz8(c, (uint8_t)v);
  } else {
    *reg = v;
    nz16(c, v);
  }
}

// ---------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------

static void op_adc(InterpCpu* c, uint16_t val) {
  if (c->m)
    set_a(c, cpu_adc8(*c, (uint8_t)c->A, (uint8_t)val), false);
  else
    set_a(c, cpu_adc16(*c, c->A, val), true);
}

static void op_sbc(InterpCpu* c, uint16_t val) {
  if (c->m)
    set_a(c, cpu_sbc8(*c, (uint8_t)c->A, (uint8_t)val), false);
  else
    set_a(c, cpu_sbc16(*c, c->A, val), true);
}

INTERP_INLINE void op_cmp(InterpCpu* c, uint16_t reg, uint16_t val, bool wide) {
  if (wide) {
    uint32_t r = (uint32_t)reg - val;
    c->c = reg >= val;
    nz16(c, (uint16_t)r);
  } else {
    uint8_t r8 = (uint8_t)reg, v8 = (uint8_t)val;
    c->c = r8 >= v8;
    nz8(c, (uint8_t)(r8 - v8));
  }
}

INTERP_INLINE void op_bit(InterpCpu* c, uint16_t val, bool imm) {
  if (c->m) {
    c->z = ((c->A & val) & 0xFF) == 0;
    if (!imm) {
      c->n = (val >> 7) & 1;
      c->v = (val >> 6) & 1;
    }
  } else {
    c->z = (c->A & val) == 0;
    if (!imm) {
      c->n = (val >> 15) & 1;
      c->v = (val >> 14) & 1;
    }
  }
}

// Shifts and increments on a value of the accumulator width.
INTERP_INLINE uint16_t op_asl(InterpCpu* c, uint16_t v, bool wide) {
  if (wide) {
    c->c = v >> 15;
    v = (uint16_t)(v << 1);
  } else {
    c->c = (v >> 7) & 1;
    v = (uint16_t)((v << 1) & 0xFF);
  }
  nz(c, v, wide);
  return v;
}
INTERP_INLINE uint16_t op_lsr(InterpCpu* c, uint16_t v, bool wide) {
  if (!wide) v &= 0xFF;
  c->c = v & 1;
  v >>= 1;
  nz(c, v, wide);
  return v;
}
INTERP_INLINE uint16_t op_rol(InterpCpu* c, uint16_t v, bool wide) {
  uint16_t cin = c->c;
  if (wide) {
    c->c = v >> 15;
    v = (uint16_t)((v << 1) | cin);
  } else {
    c->c = (v >> 7) & 1;
    v = (uint16_t)(((v << 1) | cin) & 0xFF);
  }
  nz(c, v, wide);
  return v;
}
INTERP_INLINE uint16_t op_ror(InterpCpu* c, uint16_t v, bool wide) {
  uint16_t cin = c->c;
  if (wide) {
    c->c = v & 1;
    v = (uint16_t)((v >> 1) | (cin << 15));
  } else {
    v &= 0xFF;
    c->c = v & 1;
    v = (uint16_t)((v >> 1) | (cin << 7));
  }
  nz(c, v, wide);
  return v;
}
INTERP_INLINE uint16_t op_inc(InterpCpu* c, uint16_t v, bool wide) {
  v = (uint16_t)(v + 1);
  if (!wide) v &= 0xFF;
  nz(c, v, wide);
  return v;
}
INTERP_INLINE uint16_t op_dec(InterpCpu* c, uint16_t v, bool wide) {
  v = (uint16_t)(v - 1);
  if (!wide) v &= 0xFF;
  nz(c, v, wide);
  return v;
}
INTERP_INLINE uint16_t op_tsb(InterpCpu* c, uint16_t v, bool wide) {
  uint16_t a = wide ? c->A : (uint16_t)(c->A & 0xFF);
  c->z = (a & v) == 0;
  return (uint16_t)(v | a);
}
INTERP_INLINE uint16_t op_trb(InterpCpu* c, uint16_t v, bool wide) {
  uint16_t a = wide ? c->A : (uint16_t)(c->A & 0xFF);
  c->z = (a & v) == 0;
  return (uint16_t)(v & ~a);
}


// ---------------------------------------------------------------------------
// Bus helpers and everything that reaches the bus
// ---------------------------------------------------------------------------

template <class Bus>
struct Exec {
  INTERP_INLINE uint8_t rd8(InterpCpu* c, uint32_t a) { return Bus::read8(c, a); }
  INTERP_INLINE void wr8(InterpCpu* c, uint32_t a, uint8_t v) { Bus::write8(c, a, v); }

  INTERP_INLINE uint16_t rd16(InterpCpu* c, uint32_t lo, uint32_t hi) {
    uint16_t v;
    if (Bus::has_read16(c) && Bus::read16(c, lo, hi, &v)) return v;
    uint8_t l = rd8(c, lo);
    return (uint16_t)(l | (rd8(c, hi) << 8));
  }

  INTERP_INLINE void wr16(InterpCpu* c, uint32_t lo, uint32_t hi, uint16_t v) {
    if (Bus::has_write16(c) && Bus::write16(c, lo, hi, v, false)) return;
    wr8(c, lo, (uint8_t)v);
    wr8(c, hi, (uint8_t)(v >> 8));
  }

  // Read-modify-write stores the high byte first.
  INTERP_INLINE void wr16_rmw(InterpCpu* c, uint32_t lo, uint32_t hi, uint16_t v) {
    if (Bus::has_write16(c) && Bus::write16(c, lo, hi, v, true)) return;
    wr8(c, hi, (uint8_t)(v >> 8));
    wr8(c, lo, (uint8_t)v);
  }

  // Opcode and operand bytes: a bus may read code its own way (a code fetch
  // that its owner counts apart from data reads).
  INTERP_INLINE uint8_t fetch8(InterpCpu* c) {
    const uint32_t a = ((uint32_t)c->PB << 16) | c->PC;
    uint8_t v;
    if constexpr (requires { Bus::fetch8(c, a); }) v = Bus::fetch8(c, a);
    else v = rd8(c, a);
    c->PC++;
    return v;
  }

  INTERP_INLINE uint16_t fetch16(InterpCpu* c) {
    // A bus may offer both operand bytes in one access where that reads as
    // the two fetches do (answering false, having done nothing, elsewhere).
    if constexpr (requires(uint16_t* v) { Bus::fetch16(c, v); }) {
      uint16_t v;
      if (Bus::fetch16(c, &v)) return v;
    }
    uint8_t l = fetch8(c);
    return (uint16_t)(l | (fetch8(c) << 8));
  }

  INTERP_INLINE uint32_t fetch24(InterpCpu* c) {
    uint32_t l = fetch16(c);
    return l | ((uint32_t)fetch8(c) << 16);
  }

  // Immediate operand with the operand override: the hook may replace the bytes
  // at PB:PC (and PB:PC+1) for this instruction only.
  INTERP_INLINE uint16_t fetch_imm(InterpCpu* c, bool wide) {
    if (s_operand_hook) {
      uint32_t bank = (uint32_t)c->PB << 16;
      uint32_t lo = bank | c->PC;
      uint32_t hi = wide ? (bank | (uint16_t)(c->PC + 1)) : 0xFFFFFFFFu;
      uint32_t op_addr = bank | (uint16_t)(c->PC - 1);
      uint16_t value = 0;
      if (s_operand_hook(op_addr, &value, bank)) {
        s_override.core = c;
        s_override.lo_addr = lo;
        s_override.hi_addr = hi;
        s_override.value = value;
        // The operand bytes are served by the override instead of the bus.
        c->PC = (uint16_t)(c->PC + (wide ? 2 : 1));
        return wide ? value : (uint16_t)(value & 0xFF);
      }
    }
    return wide ? fetch16(c) : fetch8(c);
  }

  // Stack: bank 0; in emulation mode S stays in page $01 with the low byte wrapping.
  INTERP_INLINE void push8(InterpCpu* c, uint8_t v) {
    if (c->e) {
      wr8(c, 0x0100 | (c->S & 0xFF), v);
      c->S = (uint16_t)(0x0100 | ((c->S - 1) & 0xFF));
    } else {
      wr8(c, c->S, v);
      c->S--;
    }
  }

  INTERP_INLINE uint8_t pull8(InterpCpu* c) {
    if (c->e) {
      c->S = (uint16_t)(0x0100 | ((c->S + 1) & 0xFF));
    } else {
      c->S++;
    }
    return rd8(c, c->S);
  }

  INTERP_INLINE void push16(InterpCpu* c, uint16_t v) {
    push8(c, (uint8_t)(v >> 8));
    push8(c, (uint8_t)v);
  }

  INTERP_INLINE uint16_t pull16(InterpCpu* c) {
    uint8_t l = pull8(c);
    return (uint16_t)(l | (pull8(c) << 8));
  }


  // ---------------------------------------------------------------------------
  // Addressing modes (operand fetch + effective address; they add the
  // direct-page and index cycles to *cyc)
  // ---------------------------------------------------------------------------

  INTERP_INLINE void dp_penalty(const InterpCpu* c, uint32_t* cyc) {
    if (c->D & 0xFF) (*cyc)++;
  }

  INTERP_INLINE Ea am_dp(InterpCpu* c, uint32_t* cyc) {
    uint8_t o = fetch8(c);
    dp_penalty(c, cyc);
    return ea_bank0((uint32_t)c->D + o);
  }
  INTERP_INLINE Ea am_dpx(InterpCpu* c, uint32_t* cyc) {
    uint8_t o = fetch8(c);
    dp_penalty(c, cyc);
    return ea_bank0((uint32_t)c->D + o + c->X);
  }
  INTERP_INLINE Ea am_dpy(InterpCpu* c, uint32_t* cyc) {
    uint8_t o = fetch8(c);
    dp_penalty(c, cyc);
    return ea_bank0((uint32_t)c->D + o + c->Y);
  }
  // 16-bit pointer in bank 0 at p (second byte wraps at 16 bits).
  INTERP_INLINE uint16_t ptr16_bank0(InterpCpu* c, uint32_t p) {
    p &= 0xFFFF;
    return rd16(c, p, (p + 1) & 0xFFFF);
  }
  INTERP_INLINE uint32_t ptr24_bank0(InterpCpu* c, uint32_t p) {
    p &= 0xFFFF;
    uint32_t w = rd16(c, p, (p + 1) & 0xFFFF);
    return w | ((uint32_t)rd8(c, (p + 2) & 0xFFFF) << 16);
  }
  INTERP_INLINE Ea am_dp_ind(InterpCpu* c, uint32_t* cyc) {
    uint8_t o = fetch8(c);
    dp_penalty(c, cyc);
    uint16_t ptr = ptr16_bank0(c, (uint32_t)c->D + o);
    return ea_long(((uint32_t)c->DB << 16) | ptr);
  }
  INTERP_INLINE Ea am_dpx_ind(InterpCpu* c, uint32_t* cyc) {
    uint8_t o = fetch8(c);
    dp_penalty(c, cyc);
    uint16_t ptr = ptr16_bank0(c, (uint32_t)c->D + o + c->X);
    return ea_long(((uint32_t)c->DB << 16) | ptr);
  }
  // Reads (not stores or read-modify-write) of an indexed mode pay one cycle
  // for a page crossing or a 16-bit index.
  INTERP_INLINE void index_penalty(const InterpCpu* c, uint32_t base, uint32_t eff, bool read, uint32_t* cyc) {
    if (read && (((base ^ eff) & 0xFFFF00) || !c->x)) (*cyc)++;
  }
  INTERP_INLINE Ea am_dp_ind_y(InterpCpu* c, uint32_t* cyc, bool read) {
    uint8_t o = fetch8(c);
    dp_penalty(c, cyc);
    uint32_t base = ((uint32_t)c->DB << 16) | ptr16_bank0(c, (uint32_t)c->D + o);
    uint32_t eff = (base + c->Y) & 0xFFFFFF;
    index_penalty(c, base, eff, read, cyc);
    return ea_long(eff);
  }
  INTERP_INLINE Ea am_dp_long(InterpCpu* c, uint32_t* cyc) {
    uint8_t o = fetch8(c);
    dp_penalty(c, cyc);
    return ea_long(ptr24_bank0(c, (uint32_t)c->D + o));
  }
  INTERP_INLINE Ea am_dp_long_y(InterpCpu* c, uint32_t* cyc) {
    uint8_t o = fetch8(c);
    dp_penalty(c, cyc);
    return ea_long(ptr24_bank0(c, (uint32_t)c->D + o) + c->Y);
  }
  INTERP_INLINE Ea am_abs(InterpCpu* c) {
    uint16_t o = fetch16(c);
    return ea_long(((uint32_t)c->DB << 16) | o);
  }
  INTERP_INLINE Ea am_absx(InterpCpu* c, uint32_t* cyc, bool read) {
    uint32_t base = ((uint32_t)c->DB << 16) | fetch16(c);
    uint32_t eff = (base + c->X) & 0xFFFFFF;
    index_penalty(c, base, eff, read, cyc);
    return ea_long(eff);
  }
  INTERP_INLINE Ea am_absy(InterpCpu* c, uint32_t* cyc, bool read) {
    uint32_t base = ((uint32_t)c->DB << 16) | fetch16(c);
    uint32_t eff = (base + c->Y) & 0xFFFFFF;
    index_penalty(c, base, eff, read, cyc);
    return ea_long(eff);
  }
  INTERP_INLINE Ea am_long(InterpCpu* c) { return ea_long(fetch24(c)); }
  INTERP_INLINE Ea am_longx(InterpCpu* c) { return ea_long(fetch24(c) + c->X); }
  INTERP_INLINE Ea am_sr(InterpCpu* c) {
    uint8_t o = fetch8(c);
    return ea_bank0((uint32_t)c->S + o);
  }
  INTERP_INLINE Ea am_sr_ind_y(InterpCpu* c) {
    uint8_t o = fetch8(c);
    uint32_t base = ((uint32_t)c->DB << 16) | ptr16_bank0(c, (uint32_t)c->S + o);
    return ea_long(base + c->Y);
  }

  INTERP_INLINE uint16_t read_data(InterpCpu* c, Ea ea, bool wide) {
    return wide ? rd16(c, ea.lo, ea.hi) : rd8(c, ea.lo);
  }
  INTERP_INLINE void write_data(InterpCpu* c, Ea ea, uint16_t v, bool wide) {
    if (wide)
      wr16(c, ea.lo, ea.hi, v);
    else
      wr8(c, ea.lo, (uint8_t)v);
  }
  INTERP_INLINE void write_rmw(InterpCpu* c, Ea ea, uint16_t v, bool wide) {
    if (wide)
      wr16_rmw(c, ea.lo, ea.hi, v);
    else
      wr8(c, ea.lo, (uint8_t)v);
  }

  // ---------------------------------------------------------------------------
  // Interrupts and special instructions
  // ---------------------------------------------------------------------------

  INTERP_INLINE uint16_t read_vector(InterpCpu* c, uint32_t vec) { return rd16(c, vec, vec + 1); }

  __attribute__((noinline, cold)) static void enter_interrupt(InterpCpu* c, uint32_t vector, uint32_t* cyc) {
    push8(c, c->PB);
    push16(c, c->PC);
    push8(c, interp_pack_flags(c));
    (*cyc)++;
    c->i = 1;
    c->d = 0;
    c->PB = 0;
    c->PC = read_vector(c, vector);
  }

  __attribute__((noinline, cold)) static void do_brk(InterpCpu* c, uint32_t* cyc) {
    uint16_t at = (uint16_t)(c->PC - 1);
    if (c->brk_report && s_brk_reports < 8) {
      s_brk_reports++;
      fprintf(stderr,
              "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest that reaches BRK "
              "is off the rails\n",
              c->PB, at, c->m, c->x, c->e, c->S);
    }
    fetch8(c);  // signature byte
    if (!c->e) push8(c, c->PB);
    push16(c, c->PC);
    uint8_t p = interp_pack_flags(c);
    if (c->e) p |= 0x10;
    push8(c, p);
    if (c->e) {
      c->PC = read_vector(c, INTERP_VEC_BRK_EMU);
    } else {
      (*cyc)++;
      c->PC = read_vector(c, INTERP_VEC_BRK_NATIVE);
    }
    c->i = 1;
    c->d = 0;
    c->PB = 0;
  }

  __attribute__((noinline, cold)) static void do_cop(InterpCpu* c, uint32_t* cyc) {
    fetch8(c);  // signature byte
    enter_interrupt(c, INTERP_VEC_COP, cyc);
  }

  __attribute__((noinline, cold)) static void do_block_move(InterpCpu* c, int dir) {
    uint8_t dst = fetch8(c);
    uint8_t src = fetch8(c);
    c->DB = dst;
    uint8_t v = rd8(c, ((uint32_t)src << 16) | c->X);
    wr8(c, ((uint32_t)dst << 16) | c->Y, v);
    uint16_t count = c->A;
    c->A = (uint16_t)(count - 1);
    c->X = (uint16_t)(c->X + dir);
    c->Y = (uint16_t)(c->Y + dir);
    if (c->x) {
      c->X &= 0xFF;
      c->Y &= 0xFF;
    }
    if (count != 0) c->PC = (uint16_t)(c->PC - 3);
  }

  INTERP_INLINE void branch(InterpCpu* c, bool take, uint32_t* cyc) {
    int8_t rel = (int8_t)fetch8(c);
    if (take) {
      c->PC = (uint16_t)(c->PC + rel);
      (*cyc)++;
    }
  }

  // ---------------------------------------------------------------------------
  // The instruction set
  // ---------------------------------------------------------------------------

  // Group-1 read operations: the 15 addressing modes of ORA/AND/EOR/ADC/LDA/CMP/SBC.
  #define A_READ_GROUP(base, DO)                                                   \
    case (base) + 0x01: { Ea ea = am_dpx_ind(c, &cyc); DO(read_data(c, ea, wm)); } break;     \
    case (base) + 0x03: { Ea ea = am_sr(c); DO(read_data(c, ea, wm)); } break;               \
    case (base) + 0x05: { Ea ea = am_dp(c, &cyc); DO(read_data(c, ea, wm)); } break;         \
    case (base) + 0x07: { Ea ea = am_dp_long(c, &cyc); DO(read_data(c, ea, wm)); } break;    \
    case (base) + 0x09: { DO(fetch_imm(c, wm)); } break;                                     \
    case (base) + 0x0D: { Ea ea = am_abs(c); DO(read_data(c, ea, wm)); } break;              \
    case (base) + 0x0F: { Ea ea = am_long(c); DO(read_data(c, ea, wm)); } break;             \
    case (base) + 0x11: { Ea ea = am_dp_ind_y(c, &cyc, true); DO(read_data(c, ea, wm)); } break; \
    case (base) + 0x12: { Ea ea = am_dp_ind(c, &cyc); DO(read_data(c, ea, wm)); } break;     \
    case (base) + 0x13: { Ea ea = am_sr_ind_y(c); DO(read_data(c, ea, wm)); } break;         \
    case (base) + 0x15: { Ea ea = am_dpx(c, &cyc); DO(read_data(c, ea, wm)); } break;        \
    case (base) + 0x17: { Ea ea = am_dp_long_y(c, &cyc); DO(read_data(c, ea, wm)); } break;  \
    case (base) + 0x19: { Ea ea = am_absy(c, &cyc, true); DO(read_data(c, ea, wm)); } break; \
    case (base) + 0x1D: { Ea ea = am_absx(c, &cyc, true); DO(read_data(c, ea, wm)); } break; \
    case (base) + 0x1F: { Ea ea = am_longx(c); DO(read_data(c, ea, wm)); } break;

  // Read-modify-write on memory: dp, abs, dp,X, abs,X (no index penalty).
  #define RMW_GROUP(op_dp, op_abs, op_dpx, op_absx, FN)                                   \
    case op_dp: { Ea ea = am_dp(c, &cyc); rmw(c, ea, FN, &cyc); } break;                     \
    case op_abs: { Ea ea = am_abs(c); rmw(c, ea, FN, &cyc); } break;                         \
    case op_dpx: { Ea ea = am_dpx(c, &cyc); rmw(c, ea, FN, &cyc); } break;                   \
    case op_absx: { Ea ea = am_absx(c, &cyc, false); rmw(c, ea, FN, &cyc); } break;

  typedef uint16_t (*RmwFn)(InterpCpu*, uint16_t, bool);

  INTERP_INLINE __attribute__((always_inline)) void rmw(InterpCpu* c, Ea ea, RmwFn fn, uint32_t* cyc) {
    bool wide = !c->m;
    uint16_t v = read_data(c, ea, wide);
    v = fn(c, v, wide);
    write_rmw(c, ea, v, wide);
    if (wide) *cyc += 2;
  }

  INTERP_INLINE void exec_opcode(InterpCpu* c, uint8_t op, uint32_t& cyc) {
    const bool wm = !c->m;  // 16-bit accumulator side
    const bool wx = !c->x;  // 16-bit index side

  #define DO_ORA(v) do { set_a(c, (uint16_t)(c->A | (v)), wm); if (wm) cyc++; } while (0)
  #define DO_AND(v) do { set_a(c, (uint16_t)(c->A & (v)), wm); if (wm) cyc++; } while (0)
  #define DO_EOR(v) do { set_a(c, (uint16_t)(c->A ^ (v)), wm); if (wm) cyc++; } while (0)
  #define DO_ADC(v) do { op_adc(c, (v)); if (wm) cyc++; } while (0)
  #define DO_SBC(v) do { op_sbc(c, (v)); if (wm) cyc++; } while (0)
  #define DO_LDA(v) do { set_a(c, (v), wm); if (wm) cyc++; } while (0)
  #define DO_CMP(v) do { op_cmp(c, c->A, (v), wm); if (wm) cyc++; } while (0)

    switch (op) {
      A_READ_GROUP(0x00, DO_ORA)
      A_READ_GROUP(0x20, DO_AND)
      A_READ_GROUP(0x40, DO_EOR)
      A_READ_GROUP(0x60, DO_ADC)
      A_READ_GROUP(0xA0, DO_LDA)
      A_READ_GROUP(0xC0, DO_CMP)
      A_READ_GROUP(0xE0, DO_SBC)

      // ---- STA ----
  #define DO_STA(EA_EXPR) do { Ea ea = EA_EXPR; write_data(c, ea, c->A, wm); if (wm) cyc++; } while (0)
      case 0x81: DO_STA(am_dpx_ind(c, &cyc)); break;
      case 0x83: DO_STA(am_sr(c)); break;
      case 0x85: DO_STA(am_dp(c, &cyc)); break;
      case 0x87: DO_STA(am_dp_long(c, &cyc)); break;
      case 0x8D: DO_STA(am_abs(c)); break;
      case 0x8F: DO_STA(am_long(c)); break;
      case 0x91: DO_STA(am_dp_ind_y(c, &cyc, false)); break;
      case 0x92: DO_STA(am_dp_ind(c, &cyc)); break;
      case 0x93: DO_STA(am_sr_ind_y(c)); break;
      case 0x95: DO_STA(am_dpx(c, &cyc)); break;
      case 0x97: DO_STA(am_dp_long_y(c, &cyc)); break;
      case 0x99: DO_STA(am_absy(c, &cyc, false)); break;
      case 0x9D: DO_STA(am_absx(c, &cyc, false)); break;
      case 0x9F: DO_STA(am_longx(c)); break;

      // ---- STZ ----
  #define DO_STZ(EA_EXPR) do { Ea ea = EA_EXPR; write_data(c, ea, 0, wm); if (wm) cyc++; } while (0)
      case 0x64: DO_STZ(am_dp(c, &cyc)); break;
      case 0x74: DO_STZ(am_dpx(c, &cyc)); break;
      case 0x9C: DO_STZ(am_abs(c)); break;
      case 0x9E: DO_STZ(am_absx(c, &cyc, false)); break;

      // ---- STX / STY ----
  #define DO_STR(EA_EXPR, REG) do { Ea ea = EA_EXPR; write_data(c, ea, REG, wx); if (wx) cyc++; } while (0)
      case 0x86: DO_STR(am_dp(c, &cyc), c->X); break;
      case 0x96: DO_STR(am_dpy(c, &cyc), c->X); break;
      case 0x8E: DO_STR(am_abs(c), c->X); break;
      case 0x84: DO_STR(am_dp(c, &cyc), c->Y); break;
      case 0x94: DO_STR(am_dpx(c, &cyc), c->Y); break;
      case 0x8C: DO_STR(am_abs(c), c->Y); break;

      // ---- LDX / LDY ----
  #define DO_LDR(VAL, REG) do { uint16_t v_ = (VAL); set_index(c, &REG, v_); if (wx) cyc++; } while (0)
      case 0xA2: DO_LDR(fetch_imm(c, wx), c->X); break;
      case 0xA6: { Ea ea = am_dp(c, &cyc); DO_LDR(read_data(c, ea, wx), c->X); } break;
      case 0xB6: { Ea ea = am_dpy(c, &cyc); DO_LDR(read_data(c, ea, wx), c->X); } break;
      case 0xAE: { Ea ea = am_abs(c); DO_LDR(read_data(c, ea, wx), c->X); } break;
      case 0xBE: { Ea ea = am_absy(c, &cyc, true); DO_LDR(read_data(c, ea, wx), c->X); } break;
      case 0xA0: DO_LDR(fetch_imm(c, wx), c->Y); break;
      case 0xA4: { Ea ea = am_dp(c, &cyc); DO_LDR(read_data(c, ea, wx), c->Y); } break;
      case 0xB4: { Ea ea = am_dpx(c, &cyc); DO_LDR(read_data(c, ea, wx), c->Y); } break;
      case 0xAC: { Ea ea = am_abs(c); DO_LDR(read_data(c, ea, wx), c->Y); } break;
      case 0xBC: { Ea ea = am_absx(c, &cyc, true); DO_LDR(read_data(c, ea, wx), c->Y); } break;

      // ---- CPX / CPY ----
  #define DO_CPR(VAL, REG) do { uint16_t v_ = (VAL); op_cmp(c, REG, v_, wx); if (wx) cyc++; } while (0)
      case 0xE0: DO_CPR(fetch_imm(c, wx), c->X); break;
      case 0xE4: { Ea ea = am_dp(c, &cyc); DO_CPR(read_data(c, ea, wx), c->X); } break;
      case 0xEC: { Ea ea = am_abs(c); DO_CPR(read_data(c, ea, wx), c->X); } break;
      case 0xC0: DO_CPR(fetch_imm(c, wx), c->Y); break;
      case 0xC4: { Ea ea = am_dp(c, &cyc); DO_CPR(read_data(c, ea, wx), c->Y); } break;
      case 0xCC: { Ea ea = am_abs(c); DO_CPR(read_data(c, ea, wx), c->Y); } break;

      // ---- BIT ----
  #define DO_BIT(VAL, IMM) do { uint16_t v_ = (VAL); op_bit(c, v_, IMM); if (wm) cyc++; } while (0)
      case 0x89: DO_BIT(fetch_imm(c, wm), true); break;
      case 0x24: { Ea ea = am_dp(c, &cyc); DO_BIT(read_data(c, ea, wm), false); } break;
      case 0x2C: { Ea ea = am_abs(c); DO_BIT(read_data(c, ea, wm), false); } break;
      case 0x34: { Ea ea = am_dpx(c, &cyc); DO_BIT(read_data(c, ea, wm), false); } break;
      case 0x3C: { Ea ea = am_absx(c, &cyc, true); DO_BIT(read_data(c, ea, wm), false); } break;

      // ---- Read-modify-write ----
      RMW_GROUP(0x06, 0x0E, 0x16, 0x1E, op_asl)
      RMW_GROUP(0x26, 0x2E, 0x36, 0x3E, op_rol)
      RMW_GROUP(0x46, 0x4E, 0x56, 0x5E, op_lsr)
      RMW_GROUP(0x66, 0x6E, 0x76, 0x7E, op_ror)
      RMW_GROUP(0xE6, 0xEE, 0xF6, 0xFE, op_inc)
      RMW_GROUP(0xC6, 0xCE, 0xD6, 0xDE, op_dec)
      case 0x04: { Ea ea = am_dp(c, &cyc); rmw(c, ea, op_tsb, &cyc); } break;
      case 0x0C: { Ea ea = am_abs(c); rmw(c, ea, op_tsb, &cyc); } break;
      case 0x14: { Ea ea = am_dp(c, &cyc); rmw(c, ea, op_trb, &cyc); } break;
      case 0x1C: { Ea ea = am_abs(c); rmw(c, ea, op_trb, &cyc); } break;

      // ---- Accumulator forms ----
      case 0x0A: { uint16_t v = op_asl(c, c->A, wm); if (wm) c->A = v; else c->A = (uint16_t)((c->A & 0xFF00) | v); } break;
      case 0x2A: { uint16_t v = op_rol(c, c->A, wm); if (wm) c->A = v; else c->A = (uint16_t)((c->A & 0xFF00) | v); } break;
      case 0x4A: { uint16_t v = op_lsr(c, c->A, wm); if (wm) c->A = v; else c->A = (uint16_t)((c->A & 0xFF00) | v); } break;
      case 0x6A: { uint16_t v = op_ror(c, c->A, wm); if (wm) c->A = v; else c->A = (uint16_t)((c->A & 0xFF00) | v); } break;
      case 0x1A: set_a(c, (uint16_t)(c->A + 1), wm); break;
      case 0x3A: set_a(c, (uint16_t)(c->A - 1), wm); break;

      // ---- Index increments ----
      case 0xE8: set_index(c, &c->X, (uint16_t)(c->X + 1)); break;
      case 0xCA: set_index(c, &c->X, (uint16_t)(c->X - 1)); break;
      case 0xC8: set_index(c, &c->Y, (uint16_t)(c->Y + 1)); break;
      case 0x88: set_index(c, &c->Y, (uint16_t)(c->Y - 1)); break;

      // ---- Transfers ----
      case 0xAA: set_index(c, &c->X, c->A); break;                     // TAX
      case 0xA8: set_index(c, &c->Y, c->A); break;                     // TAY
      case 0x8A: set_a(c, c->X, wm); break;                            // TXA
      case 0x98: set_a(c, c->Y, wm); break;                            // TYA
      case 0x9B: set_index(c, &c->Y, c->X); break;                     // TXY
      case 0xBB: set_index(c, &c->X, c->Y); break;                     // TYX
      case 0xBA: set_index(c, &c->X, c->S); break;                     // TSX
      case 0x9A: c->S = c->X; break;                                   // TXS
      case 0x1B: c->S = c->A; break;                                   // TCS
      case 0x3B: c->A = c->S; nz16(c, c->A); break;                    // TSC
      case 0x5B: c->D = c->A; nz16(c, c->D); break;                    // TCD
      case 0x7B: c->A = c->D; nz16(c, c->A); break;                    // TDC
      case 0xEB: c->A = (uint16_t)((c->A >> 8) | (c->A << 8)); nz8(c, (uint8_t)c->A); break;  // XBA

      // ---- Flags ----
      case 0x18: c->c = 0; break;
      case 0x38: c->c = 1; break;
      case 0x58: c->i = 0; break;
      case 0x78: c->i = 1; break;
      case 0xB8: c->v = 0; break;
      case 0xD8: c->d = 0; break;
      case 0xF8: c->d = 1; break;
      case 0xC2: flags_clear_set(c, fetch8(c), 0); break;  // REP
      case 0xE2: flags_clear_set(c, 0, fetch8(c)); break;  // SEP
      case 0xFB: { uint8_t t = c->c; c->c = c->e; c->e = t; apply_flag_rules(c); } break;  // XCE

      // ---- Stack ----
      case 0x48: if (wm) { push16(c, c->A); cyc++; } else push8(c, (uint8_t)c->A); break;  // PHA
      case 0xDA: if (wx) { push16(c, c->X); cyc++; } else push8(c, (uint8_t)c->X); break;  // PHX
      case 0x5A: if (wx) { push16(c, c->Y); cyc++; } else push8(c, (uint8_t)c->Y); break;  // PHY
      case 0x68: if (wm) { set_a(c, pull16(c), true); cyc++; } else set_a(c, pull8(c), false); break;  // PLA
      case 0xFA: if (wx) { set_index(c, &c->X, pull16(c)); cyc++; } else set_index(c, &c->X, pull8(c)); break;  // PLX
      case 0x7A: if (wx) { set_index(c, &c->Y, pull16(c)); cyc++; } else set_index(c, &c->Y, pull8(c)); break;  // PLY
      case 0x08: push8(c, interp_pack_flags(c)); break;                // PHP
      case 0x28: interp_write_flags(c, pull8(c)); break;               // PLP
      case 0x8B: push8(c, c->DB); break;                               // PHB
      case 0xAB: c->DB = pull8(c); nz8(c, c->DB); break;               // PLB
      case 0x4B: push8(c, c->PB); break;                               // PHK
      case 0x0B: push16(c, c->D); break;                               // PHD
      case 0x2B: c->D = pull16(c); nz16(c, c->D); break;               // PLD
      case 0xF4: {                                                     // PEA
        uint16_t v = fetch16(c);
        if (v == s_pea_clears_y) c->Y = 0;  // a title's rule (interp_set_pea_clears_y)
        push16(c, v);
      } break;
      case 0xD4: {                                                     // PEI
        uint8_t o = fetch8(c);
        dp_penalty(c, &cyc);
        uint16_t v = ptr16_bank0(c, (uint32_t)c->D + o);
        push16(c, v);
      } break;
      case 0x62: {                                                     // PER
        uint16_t rel = fetch16(c);
        push16(c, (uint16_t)(c->PC + rel));
      } break;

      // ---- Branches ----
      case 0x10: branch(c, !c->n, &cyc); break;
      case 0x30: branch(c, c->n, &cyc); break;
      case 0x50: branch(c, !c->v, &cyc); break;
      case 0x70: branch(c, c->v, &cyc); break;
      case 0x90: branch(c, !c->c, &cyc); break;
      case 0xB0: branch(c, c->c, &cyc); break;
      case 0xD0: branch(c, !c->z, &cyc); break;
      case 0xF0: branch(c, c->z, &cyc); break;
      case 0x80: { int8_t rel = (int8_t)fetch8(c); c->PC = (uint16_t)(c->PC + rel); } break;  // BRA
      case 0x82: { uint16_t rel = fetch16(c); c->PC = (uint16_t)(c->PC + rel); } break;       // BRL

      // ---- Jumps, calls, returns ----
      case 0x4C: c->PC = fetch16(c); break;                            // JMP abs
      case 0x5C: { uint32_t t = fetch24(c); c->PC = (uint16_t)t; c->PB = (uint8_t)(t >> 16); } break;  // JML long
      case 0x6C: { uint16_t a = fetch16(c); c->PC = ptr16_bank0(c, a); } break;  // JMP (a)
      case 0x7C: {                                                     // JMP (a,X)
        uint16_t a = (uint16_t)(fetch16(c) + c->X);
        uint32_t bank = (uint32_t)c->PB << 16;
        c->PC = rd16(c, bank | a, bank | (uint16_t)(a + 1));
      } break;
      case 0xDC: {                                                     // JML [a]
        uint16_t a = fetch16(c);
        uint32_t t = ptr24_bank0(c, a);
        c->PC = (uint16_t)t;
        c->PB = (uint8_t)(t >> 16);
      } break;
      case 0x20: { uint16_t t = fetch16(c); push16(c, (uint16_t)(c->PC - 1)); c->PC = t; } break;  // JSR abs
      case 0xFC: {                                                     // JSR (a,X)
        uint16_t a = (uint16_t)(fetch16(c) + c->X);
        uint32_t bank = (uint32_t)c->PB << 16;
        uint16_t t = rd16(c, bank | a, bank | (uint16_t)(a + 1));
        push16(c, (uint16_t)(c->PC - 1));
        c->PC = t;
      } break;
      case 0x22: {                                                     // JSL long
        uint32_t t = fetch24(c);
        push8(c, c->PB);
        push16(c, (uint16_t)(c->PC - 1));
        c->PC = (uint16_t)t;
        c->PB = (uint8_t)(t >> 16);
      } break;
      case 0x60: c->PC = (uint16_t)(pull16(c) + 1); break;             // RTS
      case 0x6B: c->PC = (uint16_t)(pull16(c) + 1); c->PB = pull8(c); break;  // RTL
      case 0x40: {                                                     // RTI
        interp_write_flags(c, pull8(c));
        cyc++;
        c->PC = pull16(c);
        c->PB = pull8(c);
      } break;

      // ---- Special ----
      case 0x00: do_brk(c, &cyc); break;
      case 0x02: do_cop(c, &cyc); break;
      // WDM: its operand byte is skipped in an internal cycle; the chip does not
      // present it as a valid bus access, so no read reaches the bus.
      case 0x42: c->PC++; break;
      case 0xCB: c->waiting = 1; break;                                // WAI
      case 0xDB: c->stopped = 1; break;                                // STP
      case 0x54: do_block_move(c, +1); break;                          // MVN
      case 0x44: do_block_move(c, -1); break;                          // MVP
      case 0xEA: break;                                                // NOP
    }
  }

  // Slow part of a step: stopped, waiting or an interrupt request. Returns 0
  // when the step goes on to execute an instruction.
  __attribute__((noinline, cold)) static uint32_t step_attention(InterpCpu* c) {
    if (c->stopped) return 1;
    uint32_t cyc;
    if (c->nmi_pending) {
      c->waiting = 0;
      c->nmi_pending = 0;
      cyc = 7;
      enter_interrupt(c, INTERP_VEC_NMI, &cyc);
      return cyc;
    }
    if (c->waiting) {
      if (!c->irq_pending) return 1;
      c->waiting = 0;
    }
    if (!c->i && c->irq_pending) {
      c->irq_pending = 0;
      cyc = 7;
      enter_interrupt(c, INTERP_VEC_IRQ, &cyc);
      return cyc;
    }
    return 0;
  }

  static_assert(offsetof(InterpCpu, stopped) == offsetof(InterpCpu, irq_pending) + 3,
                "the four pending/halt bytes are tested as one word");

  // One instruction or one interrupt entry (interp_step).
  INTERP_INLINE uint32_t step(InterpCpu* c) {
    s_override.core = nullptr;
    c->cycles = 0;
    if (__builtin_expect(s_profile_opts != 0, 0)) {
      profile_opts_init();
      if (s_profile_opts & PROFILE_PHASE) phase_sample(c);
    }
    // irq_pending, nmi_pending, waiting and stopped are adjacent: one test
    // covers the common case of none being set.
    uint32_t attention;
    memcpy(&attention, &c->irq_pending, sizeof attention);
    if (__builtin_expect(attention != 0, 0)) {
      uint32_t taken = step_attention(c);
      if (taken) {
        c->cycles = (uint8_t)taken;
        return taken;
      }
    }

    uint32_t cyc;
    const uint32_t op_addr = ((uint32_t)c->PB << 16) | c->PC;
    const uint8_t op = fetch8(c);
    g_interp_pc = op_addr;
    cyc = kBaseCycles[op];

    if (__builtin_expect((s_profile_opts & PROFILE_HIST) != 0, 0)) hist_begin(op);
    exec_opcode(c, op, cyc);
    if (__builtin_expect(s_hist_timing, 0)) hist_end();

    s_insn_total++;
    s_cycle_total += cyc;
    // A bus callback may run another core (a coprocessor catching up), which
    // moves g_interp_pc; the bucket comes from this instruction's own address.
    const uint32_t bucket = op_addr >> 8;  // (bank << 8) | page
    s_page_steps[bucket]++;
    s_page_cycles[bucket] += cyc;
    c->cycles = (uint8_t)cyc;
    return cyc;
  }
};

}  // namespace interp_core
