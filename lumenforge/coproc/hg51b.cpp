// HG51B instruction set: 16-bit instructions on 24-bit registers.
#include "lumenforge/coproc/cx4.h"

namespace {

// Executes one HG51B instruction per call to hg51b_execute, which picks the operation from the top
// six bits of the opcode. Operands come from the low byte or through hg51b_read_special, where
// some register numbers start a bus access instead of giving a value. The arithmetic helpers cut
// results to 24 bits and leave the flags in the chip's record, where later conditional jumps,
// calls and skips test them. Time is charged through cx4_step_cycles.
constexpr uint32_t kMask = 0xFFFFFF;
// Read as special registers 0x50 to 0x5F; hg51b_write_special ignores writes to them.
constexpr uint32_t kConstants[16] = {0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0x800000, 0x7FFFFF,
                                     0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F, 0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};
// Shift applied to A before many operations, chosen by the low two bits of the opcode's high byte:
// choice 2 turns 0x123456 into 0x345600.
constexpr unsigned kPreShift[4] = {0, 1, 8, 16};

void start_bus(Cx4* c, bool read, unsigned wait) {
  c->bus_pending = 1;
  c->bus_read = read ? 1 : 0;
  c->bus_write = read ? 0 : 1;
  c->bus_wait = uint8_t(wait);
  // The address is captured now, so a later change of MAR does not move an access already under
  // way.
  c->bus_address = c->mar & kMask;
}

void jump(Cx4* c, uint16_t op) {
  // Bit 9 makes the jump leave the page, taking the new one from P; otherwise only the 8-bit PC
  // changes.
  if (op & 0x0200) c->pb = c->p;
  c->pc = uint8_t(op);
  cx4_step_cycles(c, 2);
}

void call(Cx4* c, uint16_t op) {
  for (int i = 7; i > 0; i--) c->stack[i] = c->stack[i - 1];
  // Page and PC are packed into 23 bits, page 0x12 and PC 0x34 giving 0x001234. They must be saved
  // before jump() overwrites them. The stack holds eight entries, so a ninth nested call loses the
  // oldest.
  c->stack[0] = ((uint32_t(c->pb) << 8) | c->pc) & 0x7FFFFF;
  jump(c, op);
}

bool condition(const Cx4* c, unsigned group) {
  switch (group) {
    case 0: return true;
    case 1: return c->z;
    case 2: return c->c;
    case 3: return c->n;
    default: return c->v;
  }
}

unsigned shift_count(uint32_t v) {
  const unsigned k = v & 0x1F;
  // A count of 24 shifts every bit out, but 25 to 31 count as no shift at all.
  return k > 24 ? 0 : k;
}

}  // namespace

uint32_t hg51b_set_byte(uint32_t reg, int byte_index, uint8_t value) {
  const unsigned sh = unsigned(byte_index) * 8;
  return ((reg & ~(0xFFu << sh)) | uint32_t(value) << sh) & kMask;
}

uint32_t hg51b_set_nz(Cx4* c, uint32_t v) {
  c->n = (v >> 23) & 1;
  c->z = (v & kMask) == 0;
  return v & kMask;
}

// Both inputs are cut to 24 bits first, so the carry shows as a sum above kMask. V is set when two
// operands of equal sign give a result of the other: 0x7FFFFF + 1 gives 0x800000 with N and V set.
uint32_t hg51b_add(Cx4* c, uint32_t a, uint32_t b) {
  a &= kMask;
  b &= kMask;
  const uint32_t r = a + b;
  c->n = (r >> 23) & 1;
  c->z = (r & kMask) == 0;
  c->c = r > kMask;
  c->v = ((~(a ^ b) & (a ^ r)) >> 23) & 1;
  return r & kMask;
}

uint32_t hg51b_sub(Cx4* c, uint32_t a, uint32_t b) {
  a &= kMask;
  b &= kMask;
  const uint32_t r = a - b;
  c->n = (r >> 23) & 1;
  c->z = (r & kMask) == 0;
  // Carry means no borrow: 1 - 2 gives 0xFFFFFF with C clear, while equal operands set both C and
  // Z.
  c->c = a >= b;
  c->v = ((~(a ^ b) & (a ^ r)) >> 23) & 1;
  return r & kMask;
}

uint32_t hg51b_asr24(uint32_t a, unsigned k) {
  a &= kMask;
  if (k > 23) return (a & 0x800000) ? kMask : 0;
  // Moving the value up by 8 puts its sign in bit 31, so the shift back extends it: 0x800000
  // shifted by 4 gives 0xF80000.
  const int32_t s = int32_t(a << 8) >> 8;
  return uint32_t(s >> k) & kMask;
}

uint32_t hg51b_ror24(Cx4* c, uint32_t a, unsigned q) {
  a &= kMask;
  // A count of 0, or of 24 and above, leaves the value alone, though the flags are still set. One
  // step turns 0x000001 into 0x800000.
  if (q >= 1 && q <= 23) a = ((a << (24 - q)) | (a >> q)) & kMask;
  return hg51b_set_nz(c, a);
}

// Both factors are taken as signed 24-bit numbers and the product is kept to 48 bits: 0xFFFFFF
// times 2 is -2, or 0xFFFFFFFFFFFE. No flags change.
uint64_t hg51b_mul(uint32_t a, uint32_t b) {
  const int64_t sa = int32_t(a << 8) >> 8, sb = int32_t(b << 8) >> 8;
  return uint64_t(sa * sb) & 0xFFFFFFFFFFFFull;
}

// Not a pure read: 0x2E and 0x2F start a bus read at MAR and return 0 rather than the data. Call
// it once per operand. Unlisted numbers read as 0.
uint32_t hg51b_read_special(Cx4* c, unsigned n) {
  n &= 0x7F;
  switch (n) {
    case 0x01: return uint32_t(c->mul >> 24) & kMask;
    case 0x02: return uint32_t(c->mul) & kMask;
    case 0x03: return c->mdr;
    case 0x08: return c->rom_data;
    case 0x0C: return c->ram_data;
    case 0x13: return c->mar;
    case 0x1C: return c->dpr;
    case 0x20: return c->pc;
    case 0x28: return c->p;
    case 0x2E: start_bus(c, true, c->rom_wait + 1u); return 0;
    case 0x2F: start_bus(c, true, c->ram_wait + 1u); return 0;
    default:
      if (n >= 0x50 && n <= 0x5F) return kConstants[n - 0x50];
      if (n >= 0x60) return c->r[n & 0xF];
      return 0;
  }
}

void hg51b_write_special(Cx4* c, unsigned n, uint32_t v) {
  n &= 0x7F;
  v &= kMask;
  switch (n) {
    // The 48-bit product is written in halves, each leaving the other half as it was.
    case 0x01: c->mul = (c->mul & 0xFFFFFF) | uint64_t(v) << 24; break;
    case 0x02: c->mul = (c->mul & 0xFFFFFF000000ull) | v; break;
    case 0x03: c->mdr = v; break;
    case 0x08: c->rom_data = v; break;
    case 0x0C: c->ram_data = v; break;
    case 0x13: c->mar = v; break;
    case 0x1C: c->dpr = v; break;
    case 0x20: c->pc = uint8_t(v); break;
    case 0x28: c->p = uint16_t(v & 0x7FFF); break;
    case 0x2E: start_bus(c, false, c->rom_wait + 1u); break;
    case 0x2F: start_bus(c, false, c->ram_wait + 1u); break;
    default:
      if (n >= 0x60) c->r[n & 0xF] = v;
      break;
  }
}

void hg51b_execute(Cx4* c, uint16_t op) {
  const unsigned h = op >> 8;
  const uint32_t imm = op & 0xFF;
  const unsigned n = op & 0x7F;
  const unsigned r = op & 0xF;
  const unsigned s = kPreShift[h & 3];
  auto shifted = [c, s] { return (c->a << s) & kMask; };
  // Operand of the register / immediate pairs: bit 10 selects the immediate.
  auto operand = [c, op, n, imm]() -> uint32_t { return (op & 0x0400) ? imm : hg51b_read_special(c, n); };
  switch (h >> 2) {
    case 0x00: return;  // 0x00-0x07
    case 0x01: return;
    case 0x02:  // 0x08-0x0B jump
      jump(c, op);
      return;
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:  // conditional jumps on Z, C, N, V
      // Groups 3 to 6 become conditions 1 to 4; the conditional calls below map theirs the same
      // way.
      if (condition(c, (h >> 2) - 2)) jump(c, op);
      return;
    case 0x07:  // wait
      if (c->bus_pending) cx4_step_cycles(c, c->bus_wait);
      return;
    case 0x08: return;
    case 0x09: {  // skips on V, C, Z, N
      const uint8_t flags[4] = {c->v, c->c, c->z, c->n};
      // Skips when the flag equals bit 0 of the opcode, so one form tests for both set and clear.
      // The skipped instruction costs one cycle.
      if (flags[h & 3] == (op & 1)) {
        cx4_pc_advance(c);
        cx4_step_cycles(c, 1);
      }
      return;
    }
    case 0x0A:  // call
      call(c, op);
      return;
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:  // conditional calls on Z, C, N, V
      if (condition(c, (h >> 2) - 0x0A)) call(c, op);
      return;
    case 0x0F: {  // return
      const uint32_t e = c->stack[0];
      for (int i = 0; i < 7; i++) c->stack[i] = c->stack[i + 1];
      // Zeros move in from the bottom, so more returns than calls end up at page 0, PC 0.
      c->stack[7] = 0;
      c->pb = uint16_t((e >> 8) & 0x7FFF);
      c->pc = uint8_t(e);
      cx4_step_cycles(c, 2);
      return;
    }
    case 0x10: c->mar = (c->mar + 1) & kMask; return;
    case 0x11: return;
    // The four compares drop the difference and keep only the flags. The first two subtract
    // shifted A from the operand, the last two the operand from shifted A.
    case 0x12: hg51b_sub(c, hg51b_read_special(c, n), shifted()); return;
    case 0x13: hg51b_sub(c, imm, shifted()); return;
    case 0x14: hg51b_sub(c, shifted(), hg51b_read_special(c, n)); return;
    case 0x15: hg51b_sub(c, shifted(), imm); return;
    case 0x16:
      // Extends the sign of the low 8 bits, or 16 in the next case, over all of A: 0x000080
      // becomes 0xFFFF80.
      if (h == 0x59) c->a = hg51b_set_nz(c, uint32_t(int32_t(int8_t(c->a))));
      else if (h == 0x5A) c->a = hg51b_set_nz(c, uint32_t(int32_t(int16_t(c->a))));
      return;
    case 0x17: return;
    case 0x18:  // 0x60-0x63
      // These loads leave the flags alone, so a test made before them can still be used after.
      if (h == 0x60) c->a = hg51b_read_special(c, n);
      else if (h == 0x61) c->mdr = hg51b_read_special(c, n);
      else if (h == 0x62) c->mar = hg51b_read_special(c, n);
      else c->p = uint16_t(c->r[r] & 0x7FFF);
      return;
    case 0x19:  // 0x64-0x67
      if (h == 0x64) c->a = imm;
      else if (h == 0x65) c->mdr = imm;
      else if (h == 0x66) c->mar = imm;
      else c->p = uint16_t(imm);
      return;
    case 0x1A:  // 0x68-0x6A
      // The low two bits of the high byte choose which byte of ram_data is replaced, and the other
      // two stay. Three loads thus build a 24-bit value.
      if (h != 0x6B) c->ram_data = hg51b_set_byte(c->ram_data, int(h & 3), cx4_ram_byte(c, c->a & 0xFFF));
      return;
    case 0x1B:  // 0x6C-0x6E
      if (h != 0x6F)
        c->ram_data = hg51b_set_byte(c->ram_data, int(h & 3), cx4_ram_byte(c, (imm + c->dpr) & 0xFFF));
      return;
    case 0x1C: cx4_rdrom(c, c->a & 0x3FF); return;
    case 0x1D: cx4_rdrom(c, op & 0x3FF); return;
    case 0x1E: return;
    case 0x1F:
      if (h == 0x7C) c->p = uint16_t((c->p & 0x7F00) | imm);
      else if (h == 0x7D) c->p = uint16_t((c->p & 0x00FF) | (imm & 0x7F) << 8);
      return;
    case 0x20:
    case 0x21: c->a = hg51b_add(c, shifted(), operand()); return;
    case 0x22:
    case 0x23: c->a = hg51b_sub(c, operand(), shifted()); return;
    case 0x24:
    case 0x25: c->a = hg51b_sub(c, shifted(), operand()); return;
    case 0x26:
    // The multiply uses A without the pre-shift.
    case 0x27: c->mul = hg51b_mul(c->a, operand()); return;
    case 0x28:
    // This is exclusive-nor; the mask removes the high bits that the inversion sets.
    case 0x29: c->a = hg51b_set_nz(c, (~operand() ^ shifted()) & kMask); return;
    case 0x2A:
    case 0x2B: c->a = hg51b_set_nz(c, operand() ^ shifted()); return;
    case 0x2C:
    case 0x2D: c->a = hg51b_set_nz(c, operand() & shifted()); return;
    case 0x2E:
    case 0x2F: c->a = hg51b_set_nz(c, operand() | shifted()); return;
    case 0x30:
    // Shifts take A itself and only the low five bits of the operand as the count.
    case 0x31: c->a = hg51b_set_nz(c, (c->a & kMask) >> shift_count(operand())); return;
    case 0x32:
    case 0x33: c->a = hg51b_set_nz(c, hg51b_asr24(c->a, shift_count(operand()))); return;
    case 0x34:
    case 0x35: c->a = hg51b_ror24(c, c->a, operand() & 0x1F); return;
    case 0x36:
    case 0x37: c->a = hg51b_set_nz(c, (c->a << shift_count(operand())) & kMask); return;
    case 0x38:  // 0xE0-0xE3
      if (h == 0xE0) hg51b_write_special(c, n, c->a);
      else if (h == 0xE1) hg51b_write_special(c, n, c->mdr);
      return;
    case 0x39: return;
    case 0x3A:  // 0xE8-0xEA
      // Stores one byte of ram_data, chosen as in the loads: with 0x123456 and 0xE9 it is 0x34.
      // Addresses wrap at 4096.
      if (h != 0xEB) cx4_ram_store(c, c->a & 0xFFF, uint8_t(c->ram_data >> (8 * (h & 3))), int(h & 3), c->ram_data);
      return;
    case 0x3B:  // 0xEC-0xEE
      if (h != 0xEF)
        cx4_ram_store(c, (imm + c->dpr) & 0xFFF, uint8_t(c->ram_data >> (8 * (h & 3))), int(h & 3), c->ram_data);
      return;
    case 0x3C: {  // swap A and R(r)
      const uint32_t t = c->a;
      c->a = c->r[r];
      c->r[r] = t;
      return;
    }
    case 0x3D: return;
    case 0x3E:
      c->a = 0;
      c->p = 0;
      c->ram_data = 0;
      c->dpr = 0;
      return;
    // Only high bytes 0xFC to 0xFF get here, since every lower group has its own case.
    default: cx4_halt(c); return;
  }
}
