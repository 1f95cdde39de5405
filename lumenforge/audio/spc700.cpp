// The SPC700 processor core: all 256 opcodes, executed one whole instruction
// at a time. Every bus access is counted, so an access to the CPU ports or the
// timers can be placed at its cycle inside the instruction (the access index).
// Stores keep the chip's bus pattern: a plain store reads its destination
// first, which matters for the read-to-clear timer outputs.
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/apu_internal.h"

#define LIKELY(x) __builtin_expect(!!(x), 1)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace {

// Pages $01-$FE are plain RAM; only pages $00 and $FF need the precise test.
inline bool is_slow(uint16_t a) {
  if (__builtin_expect(uint8_t((a >> 8) - 1) < 0xFE, 1)) return false;
  return (a & 0xFFF0) == 0x00F0 || a >= 0xFFC0;
}

__attribute__((always_inline)) inline uint8_t rd(Spc700* s, uint16_t a) {
  uint8_t idx = s->bus_count++;
  Apu* apu = s->apu;
  if (LIKELY(!is_slow(a))) return apu->aram[a];
  if (UNLIKELY(s->probe)) return apu_bus_probe_read(apu, a, idx);
  // The boot ROM window: code that waits in the boot loader runs from here.
  if (a >= 0xFFC0 && !apu->flat_bus) return apu_ipl_window_read(apu, a);
  return apu_bus_read_slow(apu, a, idx);
}

__attribute__((always_inline)) inline void wr(Spc700* s, uint16_t a, uint8_t v) {
  uint8_t idx = s->bus_count++;
  Apu* apu = s->apu;
  if (UNLIKELY(s->probe)) {
    apu_bus_probe_write(apu, a, idx);
    return;
  }
  if (LIKELY(uint8_t((a >> 8) - 1) < 0xFE || (a & 0xFFF0) != 0x00F0)) {
    apu->aram[a] = v;  // the IPL window is read-only only for reads: writes land in ARAM
    return;
  }
  apu_bus_write_slow(apu, a, v, idx);
}

__attribute__((always_inline)) inline uint8_t fetch(Spc700* s) { return rd(s, s->pc++); }
inline uint16_t fetch16(Spc700* s) {
  uint16_t lo = fetch(s);
  return uint16_t(lo | (fetch(s) << 8));
}
inline uint16_t dp(const Spc700* s, uint8_t d) { return uint16_t((s->p ? 0x100 : 0) | d); }

inline void push(Spc700* s, uint8_t v) {
  wr(s, uint16_t(0x100 | s->sp), v);
  s->sp--;
}
inline uint8_t pop(Spc700* s) {
  s->sp++;
  return rd(s, uint16_t(0x100 | s->sp));
}

inline void nz(Spc700* s, uint8_t v) {
  s->n = v >> 7;
  s->z = v == 0;
}

// ---- ALU ----
inline uint8_t op_or(Spc700* s, uint8_t a, uint8_t b) {
  uint8_t r = a | b;
  nz(s, r);
  return r;
}
inline uint8_t op_and(Spc700* s, uint8_t a, uint8_t b) {
  uint8_t r = a & b;
  nz(s, r);
  return r;
}
inline uint8_t op_eor(Spc700* s, uint8_t a, uint8_t b) {
  uint8_t r = a ^ b;
  nz(s, r);
  return r;
}
inline uint8_t op_cmp(Spc700* s, uint8_t a, uint8_t b) {
  int r = a - b;
  s->c = r >= 0;
  nz(s, uint8_t(r));
  return a;
}
inline uint8_t op_adc(Spc700* s, uint8_t a, uint8_t b) {
  int r = a + b + s->c;
  s->v = (~(a ^ b) & (a ^ r) & 0x80) != 0;
  s->h = ((a ^ b ^ r) & 0x10) != 0;
  s->c = r > 0xFF;
  nz(s, uint8_t(r));
  return uint8_t(r);
}
inline uint8_t op_sbc(Spc700* s, uint8_t a, uint8_t b) { return op_adc(s, a, uint8_t(~b)); }

inline uint8_t op_asl(Spc700* s, uint8_t v) {
  s->c = v >> 7;
  v = uint8_t(v << 1);
  nz(s, v);
  return v;
}
inline uint8_t op_rol(Spc700* s, uint8_t v) {
  uint8_t c = s->c;
  s->c = v >> 7;
  v = uint8_t((v << 1) | c);
  nz(s, v);
  return v;
}
inline uint8_t op_lsr(Spc700* s, uint8_t v) {
  s->c = v & 1;
  v >>= 1;
  nz(s, v);
  return v;
}
inline uint8_t op_ror(Spc700* s, uint8_t v) {
  uint8_t c = s->c;
  s->c = v & 1;
  v = uint8_t((v >> 1) | (c << 7));
  nz(s, v);
  return v;
}
inline uint8_t op_inc(Spc700* s, uint8_t v) {
  v++;
  nz(s, v);
  return v;
}
inline uint8_t op_dec(Spc700* s, uint8_t v) {
  v--;
  nz(s, v);
  return v;
}

// Reads a 16-bit word from the direct page; the high byte wraps within the page.
inline uint16_t rd_dp16(Spc700* s, uint8_t d, bool late_high) {
  uint16_t lo = rd(s, dp(s, d));
  if (late_high) s->bus_count++;  // an internal cycle lies between the two reads
  uint16_t hi = rd(s, dp(s, uint8_t(d + 1)));
  return uint16_t(lo | (hi << 8));
}

inline void branch(Spc700* s, bool cond, int8_t rel) {
  if (cond) {
    s->pc = uint16_t(s->pc + rel);
    s->cycles += 2;
  }
}

// Effective addresses of the group forms.
inline uint16_t ea_dpx(Spc700* s) { return dp(s, uint8_t(fetch(s) + s->x)); }
inline uint16_t ea_dpy(Spc700* s) { return dp(s, uint8_t(fetch(s) + s->y)); }
inline uint16_t ea_absx(Spc700* s) { return uint16_t(fetch16(s) + s->x); }
inline uint16_t ea_absy(Spc700* s) { return uint16_t(fetch16(s) + s->y); }
inline uint16_t ea_idx_x(Spc700* s) {  // [dp+X]
  uint8_t d = uint8_t(fetch(s) + s->x);
  uint16_t lo = rd(s, dp(s, d));
  uint16_t hi = rd(s, dp(s, uint8_t(d + 1)));
  return uint16_t(lo | (hi << 8));
}
inline uint16_t ea_idx_y(Spc700* s) {  // [dp]+Y
  uint8_t d = fetch(s);
  uint16_t lo = rd(s, dp(s, d));
  uint16_t hi = rd(s, dp(s, uint8_t(d + 1)));
  return uint16_t((lo | (hi << 8)) + s->y);
}

// mem.bit operand: 13-bit address, bit number in the top 3 bits.
inline void ea_membit(Spc700* s, uint16_t* addr, int* bit) {
  uint16_t w = fetch16(s);
  *addr = w & 0x1FFF;
  *bit = w >> 13;
}

typedef uint8_t (*AluFn)(Spc700*, uint8_t, uint8_t);

// The twelve forms shared by OR, AND, EOR, CMP, ADC and SBC (low nibble 4-9,
// even and odd rows). Returns false when the opcode is not one of them.
inline void alu_group(Spc700* s, uint8_t op, AluFn fn, bool is_cmp) {
  bool odd = op & 0x10;
  switch (op & 0x0F) {
    case 0x04:
      if (!odd) {
        s->a = fn(s, s->a, rd(s, dp(s, fetch(s))));
      } else {
        s->a = fn(s, s->a, rd(s, ea_dpx(s)));
      }
      return;
    case 0x05:
      s->a = fn(s, s->a, rd(s, odd ? ea_absx(s) : fetch16(s)));
      return;
    case 0x06:
      if (!odd) {
        s->a = fn(s, s->a, rd(s, dp(s, s->x)));
      } else {
        s->a = fn(s, s->a, rd(s, ea_absy(s)));
      }
      return;
    case 0x07:
      s->a = fn(s, s->a, rd(s, odd ? ea_idx_y(s) : ea_idx_x(s)));
      return;
    case 0x08:
      if (!odd) {
        s->a = fn(s, s->a, fetch(s));
      } else {  // dp,#imm
        uint8_t imm = fetch(s);
        uint16_t a = dp(s, fetch(s));
        uint8_t r = fn(s, rd(s, a), imm);
        if (!is_cmp) wr(s, a, r);
      }
      return;
    case 0x09:
      if (!odd) {  // dd,ds: the source is read before the destination operand is fetched
        uint8_t src = rd(s, dp(s, fetch(s)));
        uint16_t a = dp(s, fetch(s));
        uint8_t r = fn(s, rd(s, a), src);
        if (!is_cmp) wr(s, a, r);
      } else {  // (X),(Y)
        uint8_t src = rd(s, dp(s, s->y));
        uint16_t a = dp(s, s->x);
        uint8_t r = fn(s, rd(s, a), src);
        if (!is_cmp) wr(s, a, r);
      }
      return;
  }
}

typedef uint8_t (*ShiftFn)(Spc700*, uint8_t);
inline void rmw(Spc700* s, uint16_t a, ShiftFn fn) { wr(s, a, fn(s, rd(s, a))); }

// A store: the destination is read first (the chip's bus pattern).
inline void store(Spc700* s, uint16_t a, uint8_t v) {
  rd(s, a);
  wr(s, a, v);
}

inline void do_div(Spc700* s) {
  uint32_t ya = uint32_t(s->y) << 8 | s->a;
  uint32_t x = s->x;
  s->h = (s->y & 15) >= (s->x & 15);
  uint32_t yva = ya;
  uint32_t x9 = x << 9;
  for (int i = 0; i < 9; i++) {
    yva <<= 1;
    if (yva & 0x20000) yva = (yva & 0x1FFFF) | 1;
    if (yva >= x9) yva ^= 1;
    if (yva & 1) yva = (yva - x9) & 0x1FFFF;
  }
  s->v = (yva & 0x100) != 0;
  s->a = uint8_t(yva);
  s->y = uint8_t(yva >> 9);
  nz(s, s->a);
}

__attribute__((always_inline)) inline int execute(Spc700* s, uint8_t op) {
  switch (op) {
    // ---- TCALL n ----
    case 0x01: case 0x11: case 0x21: case 0x31: case 0x41: case 0x51: case 0x61: case 0x71:
    case 0x81: case 0x91: case 0xA1: case 0xB1: case 0xC1: case 0xD1: case 0xE1: case 0xF1: {
      push(s, uint8_t(s->pc >> 8));
      push(s, uint8_t(s->pc));
      uint16_t v = uint16_t(0xFFDE - 2 * (op >> 4));
      uint16_t lo = rd(s, v);
      uint16_t hi = rd(s, uint16_t(v + 1));
      s->pc = uint16_t(lo | hi << 8);
      break;
    }
    // ---- SET1 / CLR1 dp.bit ----
    case 0x02: case 0x22: case 0x42: case 0x62: case 0x82: case 0xA2: case 0xC2: case 0xE2: {
      uint16_t a = dp(s, fetch(s));
      wr(s, a, uint8_t(rd(s, a) | (1 << (op >> 5))));
      break;
    }
    case 0x12: case 0x32: case 0x52: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2: {
      uint16_t a = dp(s, fetch(s));
      wr(s, a, uint8_t(rd(s, a) & ~(1 << (op >> 5))));
      break;
    }
    // ---- BBS / BBC dp.bit,rel ----
    case 0x03: case 0x23: case 0x43: case 0x63: case 0x83: case 0xA3: case 0xC3: case 0xE3: {
      uint8_t v = rd(s, dp(s, fetch(s)));
      int8_t rel = int8_t(fetch(s));
      branch(s, (v >> (op >> 5)) & 1, rel);
      break;
    }
    case 0x13: case 0x33: case 0x53: case 0x73: case 0x93: case 0xB3: case 0xD3: case 0xF3: {
      uint8_t v = rd(s, dp(s, fetch(s)));
      int8_t rel = int8_t(fetch(s));
      branch(s, !((v >> (op >> 5)) & 1), rel);
      break;
    }
    // ---- ALU groups ----
    case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09:
    case 0x14: case 0x15: case 0x16: case 0x17: case 0x18: case 0x19:
      alu_group(s, op, op_or, false);
      break;
    case 0x24: case 0x25: case 0x26: case 0x27: case 0x28: case 0x29:
    case 0x34: case 0x35: case 0x36: case 0x37: case 0x38: case 0x39:
      alu_group(s, op, op_and, false);
      break;
    case 0x44: case 0x45: case 0x46: case 0x47: case 0x48: case 0x49:
    case 0x54: case 0x55: case 0x56: case 0x57: case 0x58: case 0x59:
      alu_group(s, op, op_eor, false);
      break;
    case 0x64: case 0x65: case 0x66: case 0x67: case 0x68: case 0x69:
    case 0x74: case 0x75: case 0x76: case 0x77: case 0x78: case 0x79:
      alu_group(s, op, op_cmp, true);
      break;
    case 0x84: case 0x85: case 0x86: case 0x87: case 0x88: case 0x89:
    case 0x94: case 0x95: case 0x96: case 0x97: case 0x98: case 0x99:
      alu_group(s, op, op_adc, false);
      break;
    case 0xA4: case 0xA5: case 0xA6: case 0xA7: case 0xA8: case 0xA9:
    case 0xB4: case 0xB5: case 0xB6: case 0xB7: case 0xB8: case 0xB9:
      alu_group(s, op, op_sbc, false);
      break;

    // ---- Bit operations on mem.bit ----
    case 0x0A: case 0x2A: case 0x4A: case 0x6A: case 0x8A: case 0xAA: {
      uint16_t a;
      int bit;
      ea_membit(s, &a, &bit);
      uint8_t m = (rd(s, a) >> bit) & 1;
      switch (op) {
        case 0x0A: s->c |= m; break;
        case 0x2A: s->c |= !m; break;
        case 0x4A: s->c &= m; break;
        case 0x6A: s->c &= !m; break;
        case 0x8A: s->c ^= m; break;
        case 0xAA: s->c = m; break;
      }
      break;
    }
    case 0xCA: {  // MOV1 m.b,C
      uint16_t a;
      int bit;
      ea_membit(s, &a, &bit);
      uint8_t v = rd(s, a);
      v = uint8_t((v & ~(1 << bit)) | (s->c << bit));
      wr(s, a, v);
      break;
    }
    case 0xEA: {  // NOT1 m.b
      uint16_t a;
      int bit;
      ea_membit(s, &a, &bit);
      wr(s, a, uint8_t(rd(s, a) ^ (1 << bit)));
      break;
    }

    // ---- Shifts and increments ----
    case 0x0B: rmw(s, dp(s, fetch(s)), op_asl); break;
    case 0x0C: rmw(s, fetch16(s), op_asl); break;
    case 0x1B: rmw(s, ea_dpx(s), op_asl); break;
    case 0x1C: s->a = op_asl(s, s->a); break;
    case 0x2B: rmw(s, dp(s, fetch(s)), op_rol); break;
    case 0x2C: rmw(s, fetch16(s), op_rol); break;
    case 0x3B: rmw(s, ea_dpx(s), op_rol); break;
    case 0x3C: s->a = op_rol(s, s->a); break;
    case 0x4B: rmw(s, dp(s, fetch(s)), op_lsr); break;
    case 0x4C: rmw(s, fetch16(s), op_lsr); break;
    case 0x5B: rmw(s, ea_dpx(s), op_lsr); break;
    case 0x5C: s->a = op_lsr(s, s->a); break;
    case 0x6B: rmw(s, dp(s, fetch(s)), op_ror); break;
    case 0x6C: rmw(s, fetch16(s), op_ror); break;
    case 0x7B: rmw(s, ea_dpx(s), op_ror); break;
    case 0x7C: s->a = op_ror(s, s->a); break;
    case 0x8B: rmw(s, dp(s, fetch(s)), op_dec); break;
    case 0x8C: rmw(s, fetch16(s), op_dec); break;
    case 0x9B: rmw(s, ea_dpx(s), op_dec); break;
    case 0x9C: s->a = op_dec(s, s->a); break;
    case 0xAB: rmw(s, dp(s, fetch(s)), op_inc); break;
    case 0xAC: rmw(s, fetch16(s), op_inc); break;
    case 0xBB: rmw(s, ea_dpx(s), op_inc); break;
    case 0xBC: s->a = op_inc(s, s->a); break;
    case 0x1D: s->x = op_dec(s, s->x); break;
    case 0x3D: s->x = op_inc(s, s->x); break;
    case 0xDC: s->y = op_dec(s, s->y); break;
    case 0xFC: s->y = op_inc(s, s->y); break;

    // ---- Stack ----
    case 0x0D: push(s, spc700_pack_psw(s)); break;
    case 0x2D: push(s, s->a); break;
    case 0x4D: push(s, s->x); break;
    case 0x6D: push(s, s->y); break;
    case 0x8E: spc700_unpack_psw(s, pop(s)); break;
    case 0xAE: s->a = pop(s); break;
    case 0xCE: s->x = pop(s); break;
    case 0xEE: s->y = pop(s); break;

    // ---- Test-and-set ----
    case 0x0E: case 0x4E: {
      uint16_t a = fetch16(s);
      uint8_t v = rd(s, a);
      nz(s, uint8_t(s->a - v));
      wr(s, a, op == 0x0E ? uint8_t(v | s->a) : uint8_t(v & ~s->a));
      break;
    }

    // ---- Control flow ----
    case 0x0F: {  // BRK
      push(s, uint8_t(s->pc >> 8));
      push(s, uint8_t(s->pc));
      push(s, spc700_pack_psw(s));
      s->i = 0;
      s->b = 1;
      uint16_t lo = rd(s, 0xFFDE);
      uint16_t hi = rd(s, 0xFFDF);
      s->pc = uint16_t(lo | hi << 8);
      break;
    }
    case 0x10: branch(s, !s->n, int8_t(fetch(s))); break;
    case 0x30: branch(s, s->n, int8_t(fetch(s))); break;
    case 0x50: branch(s, !s->v, int8_t(fetch(s))); break;
    case 0x70: branch(s, s->v, int8_t(fetch(s))); break;
    case 0x90: branch(s, !s->c, int8_t(fetch(s))); break;
    case 0xB0: branch(s, s->c, int8_t(fetch(s))); break;
    case 0xD0: branch(s, !s->z, int8_t(fetch(s))); break;
    case 0xF0: branch(s, s->z, int8_t(fetch(s))); break;
    case 0x2F: branch(s, true, int8_t(fetch(s))); s->cycles -= 2; break;  // BRA: fixed cost
    case 0x1F: {  // JMP [!abs+X]
      uint16_t a = uint16_t(fetch16(s) + s->x);
      uint16_t lo = rd(s, a);
      uint16_t hi = rd(s, uint16_t(a + 1));
      s->pc = uint16_t(lo | hi << 8);
      break;
    }
    case 0x5F: s->pc = fetch16(s); break;
    case 0x3F: {  // CALL
      uint16_t a = fetch16(s);
      push(s, uint8_t(s->pc >> 8));
      push(s, uint8_t(s->pc));
      s->pc = a;
      break;
    }
    case 0x4F: {  // PCALL
      uint8_t u = fetch(s);
      push(s, uint8_t(s->pc >> 8));
      push(s, uint8_t(s->pc));
      s->pc = uint16_t(0xFF00 | u);
      break;
    }
    case 0x6F: {  // RET
      uint16_t lo = pop(s);
      uint16_t hi = pop(s);
      s->pc = uint16_t(lo | hi << 8);
      break;
    }
    case 0x7F: {  // RETI
      spc700_unpack_psw(s, pop(s));
      uint16_t lo = pop(s);
      uint16_t hi = pop(s);
      s->pc = uint16_t(lo | hi << 8);
      break;
    }
    case 0x2E: {  // CBNE dp,rel
      uint8_t v = rd(s, dp(s, fetch(s)));
      int8_t rel = int8_t(fetch(s));
      branch(s, s->a != v, rel);
      break;
    }
    case 0xDE: {  // CBNE dp+X,rel
      uint8_t v = rd(s, ea_dpx(s));
      int8_t rel = int8_t(fetch(s));
      branch(s, s->a != v, rel);
      break;
    }
    case 0x6E: {  // DBNZ dp,rel
      uint16_t a = dp(s, fetch(s));
      uint8_t v = uint8_t(rd(s, a) - 1);
      wr(s, a, v);
      int8_t rel = int8_t(fetch(s));
      branch(s, v != 0, rel);
      break;
    }
    case 0xFE: {  // DBNZ Y,rel
      s->y--;
      branch(s, s->y != 0, int8_t(fetch(s)));
      break;
    }

    // ---- Flags ----
    case 0x20: s->p = 0; break;
    case 0x40: s->p = 1; break;
    case 0x60: s->c = 0; break;
    case 0x80: s->c = 1; break;
    case 0xA0: s->i = 1; break;
    case 0xC0: s->i = 0; break;
    case 0xE0: s->v = 0; s->h = 0; break;
    case 0xED: s->c ^= 1; break;

    // ---- Compare index registers ----
    case 0x1E: op_cmp(s, s->x, rd(s, fetch16(s))); break;
    case 0x3E: op_cmp(s, s->x, rd(s, dp(s, fetch(s)))); break;
    case 0x5E: op_cmp(s, s->y, rd(s, fetch16(s))); break;
    case 0x7E: op_cmp(s, s->y, rd(s, dp(s, fetch(s)))); break;
    case 0xAD: op_cmp(s, s->y, fetch(s)); break;
    case 0xC8: op_cmp(s, s->x, fetch(s)); break;

    // ---- 16-bit ----
    case 0x1A: case 0x3A: {  // DECW / INCW dp
      uint8_t d = fetch(s);
      uint16_t lo_a = dp(s, d);
      uint16_t hi_a = dp(s, uint8_t(d + 1));
      uint16_t lo = rd(s, lo_a);
      uint16_t w = uint16_t(lo + (op == 0x3A ? 1 : -1));
      wr(s, lo_a, uint8_t(w));
      uint16_t hi = rd(s, hi_a);
      uint16_t r = uint16_t(((hi << 8) | lo) + (op == 0x3A ? 1 : -1));
      wr(s, hi_a, uint8_t(r >> 8));
      s->n = (r >> 15) & 1;
      s->z = r == 0;
      break;
    }
    case 0x5A: {  // CMPW YA,dp
      uint16_t w = rd_dp16(s, fetch(s), true);
      uint16_t ya = uint16_t(s->y << 8 | s->a);
      int r = ya - w;
      s->c = r >= 0;
      s->n = (r >> 15) & 1;
      s->z = uint16_t(r) == 0;
      break;
    }
    case 0x7A: case 0x9A: {  // ADDW / SUBW YA,dp
      uint16_t w = rd_dp16(s, fetch(s), true);
      if (op == 0x9A) w = uint16_t(~w);
      uint32_t ya = uint32_t(s->y << 8 | s->a);
      uint32_t r = ya + w + (op == 0x9A ? 1 : 0);
      s->v = (~(ya ^ w) & (ya ^ r) & 0x8000) != 0;
      s->h = ((ya ^ w ^ r) & 0x1000) != 0;
      s->c = r > 0xFFFF;
      s->n = (r >> 15) & 1;
      s->z = uint16_t(r) == 0;
      s->a = uint8_t(r);
      s->y = uint8_t(r >> 8);
      break;
    }
    case 0xBA: {  // MOVW YA,dp
      uint16_t w = rd_dp16(s, fetch(s), true);
      s->a = uint8_t(w);
      s->y = uint8_t(w >> 8);
      s->n = (w >> 15) & 1;
      s->z = w == 0;
      break;
    }
    case 0xDA: {  // MOVW dp,YA: reads the low byte, then writes both
      uint8_t d = fetch(s);
      rd(s, dp(s, d));
      wr(s, dp(s, d), s->a);
      wr(s, dp(s, uint8_t(d + 1)), s->y);
      break;
    }

    // ---- Multiply, divide, decimal ----
    case 0xCF: {
      uint16_t r = uint16_t(s->y * s->a);
      s->a = uint8_t(r);
      s->y = uint8_t(r >> 8);
      nz(s, s->y);
      break;
    }
    case 0x9E: do_div(s); break;
    case 0xDF:  // DAA
      if (s->c || s->a > 0x99) {
        s->a = uint8_t(s->a + 0x60);
        s->c = 1;
      }
      if (s->h || (s->a & 15) > 9) s->a = uint8_t(s->a + 6);
      nz(s, s->a);
      break;
    case 0xBE:  // DAS
      if (!s->c || s->a > 0x99) {
        s->a = uint8_t(s->a - 0x60);
        s->c = 0;
      }
      if (!s->h || (s->a & 15) > 9) s->a = uint8_t(s->a - 6);
      nz(s, s->a);
      break;
    case 0x9F:
      s->a = uint8_t((s->a >> 4) | (s->a << 4));
      nz(s, s->a);
      break;

    // ---- Register moves ----
    case 0x5D: s->x = s->a; nz(s, s->x); break;
    case 0x7D: s->a = s->x; nz(s, s->a); break;
    case 0x9D: s->x = s->sp; nz(s, s->x); break;
    case 0xBD: s->sp = s->x; break;
    case 0xDD: s->a = s->y; nz(s, s->a); break;
    case 0xFD: s->y = s->a; nz(s, s->y); break;

    // ---- Loads ----
    case 0x8D: s->y = fetch(s); nz(s, s->y); break;
    case 0xCD: s->x = fetch(s); nz(s, s->x); break;
    case 0xE8: s->a = fetch(s); nz(s, s->a); break;
    case 0xE4: s->a = rd(s, dp(s, fetch(s))); nz(s, s->a); break;
    case 0xE5: s->a = rd(s, fetch16(s)); nz(s, s->a); break;
    case 0xE6: s->a = rd(s, dp(s, s->x)); nz(s, s->a); break;
    case 0xE7: s->a = rd(s, ea_idx_x(s)); nz(s, s->a); break;
    case 0xF4: s->a = rd(s, ea_dpx(s)); nz(s, s->a); break;
    case 0xF5: s->a = rd(s, ea_absx(s)); nz(s, s->a); break;
    case 0xF6: s->a = rd(s, ea_absy(s)); nz(s, s->a); break;
    case 0xF7: s->a = rd(s, ea_idx_y(s)); nz(s, s->a); break;
    case 0xBF: s->a = rd(s, dp(s, s->x)); s->x++; nz(s, s->a); break;
    case 0xE9: s->x = rd(s, fetch16(s)); nz(s, s->x); break;
    case 0xF8: s->x = rd(s, dp(s, fetch(s))); nz(s, s->x); break;
    case 0xF9: s->x = rd(s, ea_dpy(s)); nz(s, s->x); break;
    case 0xEB: s->y = rd(s, dp(s, fetch(s))); nz(s, s->y); break;
    case 0xEC: s->y = rd(s, fetch16(s)); nz(s, s->y); break;
    case 0xFB: s->y = rd(s, ea_dpx(s)); nz(s, s->y); break;

    // ---- Stores ----
    case 0xC4: store(s, dp(s, fetch(s)), s->a); break;
    case 0xC5: store(s, fetch16(s), s->a); break;
    case 0xC6: store(s, dp(s, s->x), s->a); break;
    case 0xC7: store(s, ea_idx_x(s), s->a); break;
    case 0xD4: store(s, ea_dpx(s), s->a); break;
    case 0xD5: store(s, ea_absx(s), s->a); break;
    case 0xD6: store(s, ea_absy(s), s->a); break;
    case 0xD7: store(s, ea_idx_y(s), s->a); break;
    case 0xAF: wr(s, dp(s, s->x), s->a); s->x++; break;
    case 0xC9: store(s, fetch16(s), s->x); break;
    case 0xD8: store(s, dp(s, fetch(s)), s->x); break;
    case 0xD9: store(s, ea_dpy(s), s->x); break;
    case 0xCB: store(s, dp(s, fetch(s)), s->y); break;
    case 0xCC: store(s, fetch16(s), s->y); break;
    case 0xDB: store(s, ea_dpx(s), s->y); break;
    case 0x8F: {  // MOV dp,#imm
      uint8_t imm = fetch(s);
      store(s, dp(s, fetch(s)), imm);
      break;
    }
    case 0xFA: {  // MOV dd,ds: reads only the source
      uint8_t v = rd(s, dp(s, fetch(s)));
      uint16_t a = dp(s, fetch(s));
      wr(s, a, v);
      break;
    }

    // ---- Halt ----
    case 0xEF:
    case 0xFF:
      s->halted = 1;
      break;

    case 0x00:
    default:
      break;
  }
  return s->cycles;
}

}  // namespace

uint8_t spc700_pack_psw(const Spc700* s) {
  return uint8_t(s->n << 7 | s->v << 6 | s->p << 5 | s->b << 4 | s->h << 3 | s->i << 2 | s->z << 1 | s->c);
}

void spc700_unpack_psw(Spc700* s, uint8_t psw) {
  s->n = (psw >> 7) & 1;
  s->v = (psw >> 6) & 1;
  s->p = (psw >> 5) & 1;
  s->b = (psw >> 4) & 1;
  s->h = (psw >> 3) & 1;
  s->i = (psw >> 2) & 1;
  s->z = (psw >> 1) & 1;
  s->c = psw & 1;
}

namespace {
__attribute__((always_inline)) inline int step_impl(Spc700* s) {
  spc700_idle(s);
  if (s->halted) return 1;
  s->insn_pc = s->pc;
  uint8_t op = fetch(s);
  s->opcode = op;
  s->cycles = kSpcCycles[op];
  return execute(s, op);
}
}  // namespace

int spc700_step(Spc700* s) { return step_impl(s); }

namespace {

// A code byte as the instruction fetch sees it (code never runs from the I/O page).
inline uint8_t code_byte(const Apu* apu, uint16_t a) {
  return a >= 0xFFC0 && apu->ipl_enabled ? kSpcIplRom[a - 0xFFC0] : apu->aram[a];
}

// A port wait (see spc700_find_port_wait in apu_internal.h).
// Whether a conditional branch of the loop is taken with these flags (-1:
// not such a branch).
int branch_taken(uint8_t bop, bool n, bool z, bool c) {
  switch (bop) {
    case 0x10: return !n;
    case 0x30: return n;
    case 0x90: return !c;
    case 0xB0: return c;
    case 0xD0: return !z;
    case 0xF0: return z;
    default: return -1;
  }
}

// The length of a port wait's read form (0: not one).
inline int read_form_length(uint8_t op) {
  switch (op) {
    case 0x78: return 3;  // CMP dp,#imm
    case 0xE4: case 0xF8: case 0xEB: case 0x64: case 0x3E: case 0x7E: return 2;  // MOV r,dp / CMP r,dp
    default: return 0;
  }
}

// The loop of spc700_find_port_wait with its read (op, of length len) at pc:
// fills the wait's port, period and instruction fields, or answers false.
__attribute__((always_inline)) inline bool wait_at(const Apu* apu, const Spc700* s, uint16_t pc, uint8_t op, int len,
                                                   SpcPortWait* w) {
  if ((pc & 0xFFF0) == 0x00F0 || pc > 0xFFF0) return false;
  const uint8_t dp_addr = code_byte(apu, uint16_t(pc + len - 1));
  if (dp_addr < 0xF4 || dp_addr > 0xF7) return false;
  const uint16_t br = uint16_t(pc + len);
  if ((br & 0xFFF0) == 0x00F0 || (pc < 0xFFC0 && br >= 0xFFC0)) return false;
  const uint8_t bop = code_byte(apu, br);
  if (int8_t(code_byte(apu, uint16_t(br + 1))) != -(len + 2)) return false;
  const uint8_t v = apu->in_ports[dp_addr - 0xF4];
  int r;
  bool c = s->c;
  switch (op) {
    case 0x78: r = v - code_byte(apu, uint16_t(pc + 1)); c = r >= 0; break;
    case 0x64: r = s->a - v; c = r >= 0; break;
    case 0x3E: r = s->x - v; c = r >= 0; break;
    case 0x7E: r = s->y - v; c = r >= 0; break;
    default: r = v; break;
  }
  if (branch_taken(bop, (r >> 7) & 1, uint8_t(r) == 0, c) != 1) return false;
  w->port = dp_addr - 0xF4;
  w->head = pc;
  w->read_op = op;
  w->read_len = uint8_t(len);
  w->read_cycles = kSpcCycles[op];
  w->branch_op = bop;
  w->period = uint32_t(kSpcCycles[op] + kSpcCycles[bop] + 2);
  return true;
}

}  // namespace

bool spc700_find_port_wait(const Apu* apu, SpcPortWait* w) {
  const Spc700* s = apu->spc;
  if (s->halted || s->probe || apu->flat_bus || s->p) return false;
  uint8_t op = code_byte(apu, s->pc);
  int len = read_form_length(op);
  if (len) {
    // The branch in flight (or whatever led to the loop): the pass starts
    // when it ends. (With a read form at pc the instruction in flight cannot
    // be the loop's read: its branch would stand there.)
    if (!wait_at(apu, s, s->pc, op, len, w)) return false;
    w->until_pass = apu->cycles_left;
    return true;
  }
  // The read in flight: the branch follows, taken with the flags the read
  // left, then the next pass.
  op = code_byte(apu, s->insn_pc);
  len = read_form_length(op);
  if (!len || s->opcode != op || s->pc != uint16_t(s->insn_pc + len) || !wait_at(apu, s, s->insn_pc, op, len, w) ||
      branch_taken(w->branch_op, s->n, s->z, s->c) != 1)
    return false;
  w->until_pass = apu->cycles_left + (w->period - w->read_cycles);
  return true;
}

// The port-wait memo's switch, set for the process (tests turn it off).
bool g_spc_port_wait_memo_on = true;

void spc700_port_wait_memo_enable(bool on) { g_spc_port_wait_memo_on = on; }

namespace {

// The record's bytes the search reads, in two words: A, X, Y, SP (not read,
// but the same all through a wait), C and Z; V, N, I, H, P, B and halted
// (a wait is only found with P and halted clear). The PC and the
// instruction's cycles are the search's own.
constexpr uint64_t kRegsMask = 0xFFFF0000FFFFFFFFull;
constexpr uint64_t kFlagsMask = 0x00FFFFFFFFFFFFFFull;
static_assert(offsetof(Spc700, a) == 8 && offsetof(Spc700, pc) == 12 && offsetof(Spc700, z) == 15 &&
                  offsetof(Spc700, v) == 16 && offsetof(Spc700, halted) == 22 && offsetof(Spc700, cycles) == 23,
              "the record's register and flag bytes");
inline uint64_t record_word(const Spc700* s, size_t offset, uint64_t mask) {
  uint64_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(s) + offset, 8);
  return v & mask;
}

}  // namespace

bool spc700_find_port_wait_remembered(Apu* apu, SpcPortWait* w) {
  const Spc700* s = apu->spc;
  SpcPortWaitMemo& m = apu->wait_memo;
  if (m.valid && g_spc_port_wait_memo_on && record_word(s, 8, kRegsMask) == m.regs &&
      record_word(s, 16, kFlagsMask) == m.flags && !s->probe && !apu->flat_bus &&
      apu->ipl_enabled == m.ipl_enabled && apu->in_ports[m.wait.port] == m.port_value &&
      spc700_wait_loop_same(apu, m)) {
    // The search's two places: in front of the read (its branch, or what
    // led to the loop, in flight) or in the read with the branch taken.
    const uint16_t head = m.wait.head;
    if (s->pc == head) {
      *w = m.wait;
      w->until_pass = apu->cycles_left;
      return true;
    }
    if (s->pc == uint16_t(head + m.wait.read_len) && s->insn_pc == head && s->opcode == m.wait.read_op &&
        branch_taken(m.wait.branch_op, s->n, s->z, s->c) == 1) {
      *w = m.wait;
      w->until_pass = apu->cycles_left + (m.wait.period - m.wait.read_cycles);
      return true;
    }
  }
  if (!spc700_find_port_wait(apu, w)) return false;
  m.wait = *w;
  m.regs = record_word(s, 8, kRegsMask);
  m.flags = record_word(s, 16, kFlagsMask);
  m.ipl_enabled = apu->ipl_enabled;
  m.port_value = apu->in_ports[w->port];
  std::memset(m.bytes, 0, sizeof m.bytes);
  for (int k = 0; k < w->read_len + 2; k++) m.bytes[k] = code_byte(apu, uint16_t(w->head + k));
  m.valid = 1;
  m.parked = 0;
  return true;
}

uint8_t spc700_land_in_port_wait(Apu* apu, const SpcPortWait& w, uint64_t into) {
  Spc700* s = apu->spc;
  // Every read of the wait leaves the same registers and flags.
  const uint8_t v = apu->in_ports[w.port];
  switch (w.read_op) {
    case 0x78: op_cmp(s, v, code_byte(apu, uint16_t(w.head + 1))); break;
    case 0x64: op_cmp(s, s->a, v); break;
    case 0x3E: op_cmp(s, s->x, v); break;
    case 0x7E: op_cmp(s, s->y, v); break;
    case 0xE4: s->a = v; nz(s, v); break;
    case 0xF8: s->x = v; nz(s, v); break;
    default: s->y = v; nz(s, v); break;  // 0xEB
  }
  return spc700_place_in_port_wait(s, w, (into - 1) % w.period + 1);
}

namespace {
// The cycles, its branch taken, of the instruction at pc when it is a loop of
// one instruction that only spins: a wait on a timer's output (BBC $FD-$FF.0
// to itself), JMP !abs to itself or BRA to itself (0: it is not one).
inline uint32_t spin_period(const Apu* apu, uint16_t pc, uint8_t op) {
  if (apu->spc->halted || apu->flat_bus || pc < 0x0100 || pc > 0xFFBC) return 0;
  const uint8_t b1 = apu->aram[uint16_t(pc + 1)], b2 = apu->aram[uint16_t(pc + 2)];
  if (op == 0x5F) return (b1 | b2 << 8) == pc ? 3 : 0;
  if (op == 0x2F) return b1 == 0xFE ? 4 : 0;
  if (op == 0x13) return !apu->spc->p && b1 >= 0xFD && b2 == 0xFD ? 7 : 0;
  return 0;
}

// The cycle of a timer wait's read, made now: its third bus access.
inline uint64_t wait_read_cycle(const Apu* apu) { return apu->cycle_counter + (apu_spc_access_cycles() ? 2 : 0); }

// At an instruction start in a spinning loop (spin_period): the cycles of the
// iterations that start within left cycles, the last one left out, that can
// be passed over: each leaves the record as the one before it did and reads
// nothing but its code (the wait: and the output at 0, so no step meets the
// target before its read), so passing them over moves only the clocks.
inline uint64_t spin_cycles(const Apu* apu, uint64_t left) {
  const uint16_t pc = apu->spc->pc;
  const uint8_t op = apu->aram[pc];
  if (LIKELY(op != 0x13 && op != 0x5F && op != 0x2F)) return 0;
  const uint32_t period = spin_period(apu, pc, op);
  if (period == 0) return 0;
  uint64_t bound = UINT64_MAX;  // iterations before the wait reads a step
  if (op == 0x13) {
    const uint64_t first_read = wait_read_cycle(apu);
    const uint64_t due = apu_timer_output_due(apu, apu->aram[uint16_t(pc + 1)] - 0xFD);
    if (due <= first_read) return 0;
    bound = (due - first_read - 1) / period + 1;
  }
  if (left <= period) return 0;
  const uint64_t in_run = (left - 1) / period;
  return (in_run < bound ? in_run : bound) * period;
}

// The next iteration of a spinning loop made without running it, where the
// record already is what the iteration leaves (one ran last) and, for the
// timer wait, its read finds the output at 0: only the read is made (it
// brings the timers to its cycle). Answers the iteration's cycles (0: run it).
inline uint32_t land_spin(Apu* apu) {
  const Spc700* s = apu->spc;
  const uint16_t pc = s->pc;
  const uint8_t op = s->opcode;
  if (LIKELY(op != 0x13 && op != 0x5F && op != 0x2F) || s->insn_pc != pc || s->port_index != 0) return 0;
  if (apu->aram[pc] != op) return 0;
  const uint32_t period = spin_period(apu, pc, op);
  const uint32_t bus_count = op == 0x5F ? 3 : op == 0x2F ? 2 : 4;
  if (period == 0 || s->cycles != period || s->bus_count != bus_count) return 0;
  if (op != 0x13) return period;
  const uint8_t timer = apu->aram[uint16_t(pc + 1)];
  if (apu_timer_output_due(apu, timer - 0xFD) <= wait_read_cycle(apu)) return 0;
  apu_bus_read_slow(apu, timer, 2);  // 0, and 0 is left
  return period;
}

inline uint32_t step_or_land(Apu* apu) {
  const uint32_t landed = land_spin(apu);
  return landed ? landed : uint32_t(step_impl(apu->spc));
}

// The iterations of spin_cycles passed over inside a span with no sample:
// answers the cycles passed.
inline uint64_t pass_spin(Apu* apu, uint64_t left) {
  const uint64_t n = spin_cycles(apu, left);
  apu->cycle_counter += n;
  apu->sample_phase += uint32_t(n);
  return n;
}
}  // namespace

uint64_t spc700_spin_cycles(const Apu* apu, uint64_t left) { return spin_cycles(apu, left); }
uint32_t spc700_step_or_land(Apu* apu) { return step_or_land(apu); }

void spc700_run_span(Apu* apu, uint64_t left) {
  Spc700* s = apu->spc;
  for (;;) {
    left -= spc700_spend_cycles_left(apu, left);
    if (left == 0) return;
    if (s->halted) {  // one idle cycle per tick until the span ends
      spc700_idle(s);
      apu->cycle_counter += left;
      apu->sample_phase += uint32_t(left);
      return;
    }
    left -= pass_spin(apu, left);
    apu->cycles_left = uint8_t(step_or_land(apu));
  }
}

namespace {
// How an instruction's data addresses follow from its operand bytes and
// registers, for the forms whose only accesses besides their code bytes are
// those (and, for code-only forms, the stack page and the vectors at
// $FFC0-$FFDF). Other forms are asked of the probe.
enum PortForm : uint8_t {
  kProbe = 0,
  kCodeOnly,  // no data access outside the stack page and the vectors
  kDp1,       // dp(byte 1)
  kDp2,       // dp(byte 2)
  kDp1Dp2,    // dp(byte 1), dp(byte 2)
  kDpWord,    // dp(byte 1), dp(byte 1 + 1)
  kDpX,       // dp(byte 1 + X)
  kDpY,       // dp(byte 1 + Y)
  kAbs,       // the word at byte 1
  kAbsX,      // the word at byte 1, + X
  kAbsY,      // the word at byte 1, + Y
  kXInd,      // dp(X)
  kXYInd,     // dp(X), dp(Y)
};

struct PortFormTable {
  uint8_t form[256] = {};
  constexpr void set(std::initializer_list<uint8_t> ops, PortForm f) {
    for (uint8_t o : ops) form[o] = f;
  }
  constexpr PortFormTable() {
    set({0x00, 0x01, 0x11, 0x21, 0x31, 0x41, 0x51, 0x61, 0x71, 0x81, 0x91, 0xA1, 0xB1, 0xC1, 0xD1, 0xE1, 0xF1,
         0x0F, 0x10, 0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0, 0x2F, 0x20, 0x40, 0x60, 0x80, 0xA0, 0xC0, 0xE0,
         0xED, 0x1D, 0x3D, 0xDC, 0xFC, 0x9C, 0xBC, 0x1C, 0x3C, 0x5C, 0x7C, 0x9F, 0x5D, 0x7D, 0x9D, 0xBD, 0xDD,
         0xFD, 0xE8, 0xCD, 0x8D, 0x08, 0x28, 0x48, 0x68, 0x88, 0xA8, 0xC8, 0xAD, 0x2D, 0x4D, 0x6D, 0x0D, 0xAE,
         0xCE, 0xEE, 0x8E, 0x3F, 0x5F, 0x4F, 0x6F, 0x7F, 0xCF, 0x9E, 0xDF, 0xBE, 0xEF, 0xFF, 0xFE},
        kCodeOnly);
    set({0x04, 0x24, 0x44, 0x64, 0x84, 0xA4, 0x0B, 0x2B, 0x4B, 0x6B, 0x8B, 0xAB, 0x2E, 0x6E, 0x3E, 0x7E,
         0xE4, 0xF8, 0xEB, 0xC4, 0xD8, 0xCB},
        kDp1);
    for (int k = 0; k < 8; k++) {
      const uint8_t hi = uint8_t(k << 5);
      set({uint8_t(hi | 0x02), uint8_t(hi | 0x12), uint8_t(hi | 0x03), uint8_t(hi | 0x13)}, kDp1);
    }
    set({0x18, 0x38, 0x58, 0x78, 0x98, 0xB8, 0x8F}, kDp2);
    set({0x09, 0x29, 0x49, 0x69, 0x89, 0xA9, 0xFA}, kDp1Dp2);
    set({0x1A, 0x3A, 0x5A, 0x7A, 0x9A, 0xBA, 0xDA}, kDpWord);
    set({0x14, 0x34, 0x54, 0x74, 0x94, 0xB4, 0x1B, 0x3B, 0x5B, 0x7B, 0x9B, 0xBB, 0xDE, 0xF4, 0xFB, 0xD4, 0xDB},
        kDpX);
    set({0xF9, 0xD9}, kDpY);
    set({0x05, 0x25, 0x45, 0x65, 0x85, 0xA5, 0x0C, 0x2C, 0x4C, 0x6C, 0x8C, 0xAC, 0x1E, 0x5E, 0xE5, 0xE9, 0xEC,
         0xC5, 0xC9, 0xCC, 0x0E, 0x4E},
        kAbs);
    set({0x15, 0x35, 0x55, 0x75, 0x95, 0xB5, 0xF5, 0xD5}, kAbsX);
    set({0x16, 0x36, 0x56, 0x76, 0x96, 0xB6, 0xF6, 0xD6}, kAbsY);
    set({0x06, 0x26, 0x46, 0x66, 0x86, 0xA6, 0xE6, 0xC6, 0xBF, 0xAF}, kXInd);
    set({0x19, 0x39, 0x59, 0x79, 0x99, 0xB9}, kXYInd);
  }
};
constexpr PortFormTable kPortForms;

inline bool is_port(uint16_t a) { return uint16_t(a - 0x00F4) < 4; }
// A direct-page offset that is a port while the direct page is page 0.
inline bool dp_port(const Spc700* s, uint8_t d) { return !s->p && uint8_t(d - 0xF4) < 4; }

// Whether the instruction about to start would read or write a CPU port
// ($F4-$F7), its fetches included: worked out from the form where the
// instruction lies outside the I/O page's neighbourhood, else the probe's
// answer.
inline bool next_touches_port(Apu* apu) {
  Spc700* s = apu->spc;
  if (s->halted) return false;
  const uint16_t pc = s->pc;
  if (pc >= 0x0100 || pc < 0x00EE) {
    const uint8_t form = kPortForms.form[code_byte(apu, pc)];
    if (form == kCodeOnly) return false;
    if (form != kProbe) {
      const uint8_t b1 = code_byte(apu, uint16_t(pc + 1));
      const uint16_t w = uint16_t(b1 | code_byte(apu, uint16_t(pc + 2)) << 8);
      switch (form) {
        case kDp1: return dp_port(s, b1);
        case kDp2: return dp_port(s, uint8_t(w >> 8));
        case kDp1Dp2: return dp_port(s, b1) || dp_port(s, uint8_t(w >> 8));
        case kDpWord: return dp_port(s, b1) || dp_port(s, uint8_t(b1 + 1));
        case kDpX: return dp_port(s, uint8_t(b1 + s->x));
        case kDpY: return dp_port(s, uint8_t(b1 + s->y));
        case kAbs: return is_port(w);
        case kAbsX: return is_port(uint16_t(w + s->x));
        case kAbsY: return is_port(uint16_t(w + s->y));
        case kXInd: return dp_port(s, s->x);
        default: return dp_port(s, s->x) || dp_port(s, s->y);  // kXYInd
      }
    }
  }
  return spc700_probe_port_access(s) >= 0;
}

// A stop of the run to the next port access: such an access, SLEEP and
// STOP (after which how far the core's fields move depends on where the
// runs begin: a halted core takes a step only at a run's or a sample's
// start), and any instruction in the I/O page's neighbourhood.
inline bool port_run_stop(Apu* apu) {
  const uint16_t pc = apu->spc->pc;
  if (pc < 0x0100 && pc >= 0x00EE) return true;
  const uint8_t op = code_byte(apu, pc);
  return op == 0xEF || op == 0xFF || next_touches_port(apu);
}
}  // namespace

bool spc700_next_touches_port(Apu* apu) { return next_touches_port(apu); }
bool spc700_port_run_stop(Apu* apu) { return port_run_stop(apu); }

uint64_t spc700_run_span_to_port_access(Apu* apu, uint64_t left) {
  uint64_t run = 0;
  for (;;) {
    const uint32_t c = spc700_spend_cycles_left(apu, left);
    left -= c;
    run += c;
    if (left == 0) return run;
    if (port_run_stop(apu)) return run;
    const uint64_t passed = pass_spin(apu, left);
    left -= passed;
    run += passed;
    apu->cycles_left = uint8_t(step_or_land(apu));
  }
}

int spc700_probe_port_access(Spc700* s) {
  if (s->halted) return -1;
  Spc700 saved;
  memcpy(&saved, s, sizeof saved);
  s->probe = 1;
  s->probe_read_index = -1;
  s->probe_write_count = 0;
  s->probe_write_pos_count = 0;
  spc700_step(s);
  int cycles = s->cycles;
  int best = -1;
  if (s->probe_read_index >= 0) best = s->probe_read_index < cycles - 1 ? s->probe_read_index : cycles - 1;
  // Writes fall on the instruction's last cycles: write k of n at cycles + k - n.
  int n = s->probe_write_count;
  for (int j = 0; j < s->probe_write_pos_count; j++) {
    int at = cycles + s->probe_write_pos[j] - n;
    if (at > best) best = at;
  }
  memcpy(s, &saved, sizeof saved);
  return best;
}

const char* apu_core_name() { return "NATIVE"; }
