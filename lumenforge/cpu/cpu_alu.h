// The 65816's packed status byte and its adder, in one place for the
// interpreter, the CPU records of the machine and the runtime, the generated
// code's instruction header and the tests' hand-written entries.
//
// Every record here keeps the flags one byte each (0 or 1). Packing and
// unpacking touch only the eight flags: what a flag write implies for the
// register widths (x = 1 truncates X and Y, e = 1 forces m = x = 1) stays with
// each record's owner.
#pragma once
#include <cstdint>

// n v m x d i z c, from bit 7 down (each flag 0 or 1).
constexpr uint8_t cpu_p_pack(unsigned n, unsigned v, unsigned m, unsigned x, unsigned d, unsigned i, unsigned z,
                             unsigned c) {
  return (uint8_t)(n << 7 | v << 6 | m << 5 | x << 4 | d << 3 | i << 2 | z << 1 | c);
}
inline void cpu_p_unpack(uint8_t p, uint8_t* n, uint8_t* v, uint8_t* m, uint8_t* x, uint8_t* d, uint8_t* i,
                         uint8_t* z, uint8_t* c) {
  *n = (p >> 7) & 1;
  *v = (p >> 6) & 1;
  *m = (p >> 5) & 1;
  *x = (p >> 4) & 1;
  *d = (p >> 3) & 1;
  *i = (p >> 2) & 1;
  *z = (p >> 1) & 1;
  *c = p & 1;
}
// The same for a record whose flag bytes are named n, v, m, x, d, i, z and c.
template <class Flags>
inline uint8_t cpu_pack_p(const Flags& f) {
  return cpu_p_pack(f.n, f.v, f.m, f.x, f.d, f.i, f.z, f.c);
}
template <class Flags>
inline void cpu_unpack_p(Flags& f, uint8_t p) {
  cpu_p_unpack(p, &f.n, &f.v, &f.m, &f.x, &f.d, &f.i, &f.z, &f.c);
}

// ADC and SBC on a record with the flag bytes c, d and v: the sum (low 8 or
// 16 bits) comes back, c and v are set; N and Z are the caller's.
//
// ADC: a + v + c, binary or decimal (BCD digit by digit; the overflow is taken
// before the top digit's adjustment, as the 65816 does).
template <class Flags>
inline uint8_t cpu_adc8(Flags& f, uint8_t a, uint8_t v) {
  int r;
  if (!f.d) {
    r = a + v + f.c;
    f.v = (uint8_t)((~(a ^ v) & (a ^ r) & 0x80) != 0);
    f.c = (uint8_t)(r > 0xFF);
    return (uint8_t)r;
  }
  r = (a & 0x0F) + (v & 0x0F) + f.c;
  if (r > 0x09) r += 0x06;
  int c = r > 0x0F;
  r = (a & 0xF0) + (v & 0xF0) + (c << 4) + (r & 0x0F);
  f.v = (uint8_t)((~(a ^ v) & (a ^ r) & 0x80) != 0);
  if (r > 0x9F) r += 0x60;
  f.c = (uint8_t)(r > 0xFF);
  return (uint8_t)r;
}
template <class Flags>
inline uint16_t cpu_adc16(Flags& f, uint16_t a, uint16_t v) {
  int r;
  if (!f.d) {
    r = a + v + f.c;
    f.v = (uint8_t)((~(a ^ v) & (a ^ r) & 0x8000) != 0);
    f.c = (uint8_t)(r > 0xFFFF);
    return (uint16_t)r;
  }
  r = (a & 0x000F) + (v & 0x000F) + f.c;
  if (r > 0x0009) r += 0x0006;
  int c = r > 0x000F;
  r = (a & 0x00F0) + (v & 0x00F0) + (c << 4) + (r & 0x000F);
  if (r > 0x009F) r += 0x0060;
  c = r > 0x00FF;
  r = (a & 0x0F00) + (v & 0x0F00) + (c << 8) + (r & 0x00FF);
  if (r > 0x09FF) r += 0x0600;
  c = r > 0x0FFF;
  r = (a & 0xF000) + (v & 0xF000) + (c << 12) + (r & 0x0FFF);
  f.v = (uint8_t)((~(a ^ v) & (a ^ r) & 0x8000) != 0);
  if (r > 0x9FFF) r += 0x6000;
  f.c = (uint8_t)(r > 0xFFFF);
  return (uint16_t)r;
}

// SBC: a - v - !c, that is a + ~v + c; in decimal mode each digit that
// borrowed is corrected by 6.
template <class Flags>
inline uint8_t cpu_sbc8(Flags& f, uint8_t a, uint8_t v) {
  uint8_t w = (uint8_t)~v;
  if (!f.d) return cpu_adc8(f, a, w);
  int r = (a & 0x0F) + (w & 0x0F) + f.c;
  if (r <= 0x0F) r -= 0x06;
  int c = r > 0x0F;
  r = (a & 0xF0) + (w & 0xF0) + (c << 4) + (r & 0x0F);
  f.v = (uint8_t)((~(a ^ w) & (a ^ r) & 0x80) != 0);
  if (r <= 0xFF) r -= 0x60;
  f.c = (uint8_t)(r > 0xFF);
  return (uint8_t)r;
}
template <class Flags>
inline uint16_t cpu_sbc16(Flags& f, uint16_t a, uint16_t v) {
  uint16_t w = (uint16_t)~v;
  if (!f.d) return cpu_adc16(f, a, w);
  int r = (a & 0x000F) + (w & 0x000F) + f.c;
  if (r <= 0x000F) r -= 0x0006;
  int c = r > 0x000F;
  r = (a & 0x00F0) + (w & 0x00F0) + (c << 4) + (r & 0x000F);
  if (r <= 0x00FF) r -= 0x0060;
  c = r > 0x00FF;
  r = (a & 0x0F00) + (w & 0x0F00) + (c << 8) + (r & 0x00FF);
  if (r <= 0x0FFF) r -= 0x0600;
  c = r > 0x0FFF;
  r = (a & 0xF000) + (w & 0xF000) + (c << 12) + (r & 0x0FFF);
  f.v = (uint8_t)((~(a ^ w) & (a ^ r) & 0x8000) != 0);
  if (r <= 0xFFFF) r -= 0x6000;
  f.c = (uint8_t)(r > 0xFFFF);
  return (uint16_t)r;
}
