// Behaviour of the interpreter beyond single-opcode arithmetic: reset,
// emulation-mode stack and flag rules, widths, address wrapping, bus order and
// the 16-bit paths, interrupts and WAI/STP, BRK/COP/RTI, block moves, PEA,
// the operand override, the state block and the profile counters.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interp_fixture.h"
#include "lumenforge/cpu/interp_options.h"
#include "lumenforge/base/state_stream.h"

namespace {

// ---- Reset and creation ----

TEST_F(InterpTest, CreateLeavesTheSixteenBitPathsEmptyAndBrkReportOn) {
  // A second interpreter is created because SetUp has already turned brk_report off in the
  // fixture's cpu, which would hide the value that creation gives.
  InterpCpu* c = interp_create(this, read8, write8);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->read16, nullptr);
  EXPECT_EQ(c->write16, nullptr);
  EXPECT_EQ(c->brk_report, 1);
  EXPECT_EQ(c->owner, this);
  interp_free(c);
}

TEST_F(InterpTest, ResetReadsTheVectorLowByteFirstAndSetsThePowerOnState) {
  put(0x00FFFC, {0x34, 0x92});
  // Every register and pending bit gets a nonzero value first, so a field that reset forgot to
  // clear would show up in the checks below.
  cpu->A = cpu->X = cpu->Y = 0x1234;
  cpu->D = 0x55;
  cpu->DB = cpu->PB = 7;
  cpu->irq_pending = cpu->nmi_pending = cpu->waiting = cpu->stopped = 1;
  cpu->brk_report = 0;
  log.clear();
  interp_reset(cpu);
  // Exactly two accesses means reset reads the vector and pushes nothing.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].address, 0x00FFFCu);
  EXPECT_EQ(log[1].address, 0x00FFFDu);
  EXPECT_EQ(cpu->PC, 0x9234);
  EXPECT_EQ(cpu->S, 0x0100);
  EXPECT_EQ(cpu->A | cpu->X | cpu->Y | cpu->D | cpu->PB | cpu->DB, 0);
  // 0x34 is m (0x20), x (0x10) and i (0x04), so interrupts start masked and both widths start at 8
  // bits.
  EXPECT_EQ(interp_pack_flags(cpu), 0x34);
  EXPECT_EQ(cpu->e, 1);
  EXPECT_EQ(cpu->irq_pending | cpu->nmi_pending | cpu->waiting | cpu->stopped, 0);
  EXPECT_EQ(cpu->brk_report, 0) << "reset leaves brk_report alone";
}

// ---- Emulation mode ----

TEST_F(InterpTest, EmulationPushesAndPullsStayInPageOne) {
  // S starts at the bottom of the page. The push writes at $0100 and then S steps down to $01FF
  // instead of $00FF, and the pull has to step back over the same edge.
  cpu->S = 0x0100;
  cpu->A = 0x00AB;
  run(0x8000, {0x48});  // PHA
  // log[0] is the opcode fetch and log[1] the stack access. The same indexing holds for the other
  // one-byte pushes and pulls in these tests.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].address, 0x000100u);
  EXPECT_EQ(cpu->S, 0x01FF);
  cpu->A = 0;
  run(0x8001, {0x68});  // PLA
  EXPECT_EQ(log[1].address, 0x000100u);
  EXPECT_EQ(cpu->S, 0x0100);
  EXPECT_EQ(cpu->A & 0xFF, 0xAB);

  // A 16-bit push wraps inside the page too.
  cpu->D = 0x1234;
  run(0x8002, {0x0B});  // PHD
  // S is $0100 again after PLA, so the high byte goes to $0100 and the low byte to $01FF, at the
  // two ends of the page.
  EXPECT_EQ(mem[0x0100], 0x12);
  EXPECT_EQ(mem[0x01FF], 0x34);
  EXPECT_EQ(cpu->S, 0x01FE);
}

TEST_F(InterpTest, FlagWritesInEmulationForceEightBitWidthsAndStackPage) {
  cpu->X = 0x00FF;
  // REP #$30 asks for m and x to be cleared, but with e = 1 the flag write sets both again.
  run(0x8000, {0xC2, 0x30});  // REP #$30
  EXPECT_EQ(cpu->m, 1);
  EXPECT_EQ(cpu->x, 1);

  // TCS copies all 16 bits even in emulation mode; the next flag write puts S back in page 1.
  cpu->A = 0x1234;
  run(0x8002, {0x1B});  // TCS
  EXPECT_EQ(cpu->S, 0x1234);
  run(0x8003, {0x08});  // PHP: pushes stay in page 1
  // With S = $1234 only the low byte $34 is used for the push, which lands at $0134. S then
  // becomes $0133.
  EXPECT_EQ(log[1].address, 0x000134u);
  EXPECT_EQ(cpu->S, 0x0133);

  // XCE into emulation: m = x = 1, S in page 1, X/Y truncated.
  native(0, 0);
  cpu->X = 0x1234;
  cpu->Y = 0xABCD;
  cpu->S = 0x1FF0;
  // XCE swaps c and e, so c = 1 enters emulation mode and c receives the old e, which is 0.
  cpu->c = 1;
  run(0x8004, {0xFB});
  EXPECT_EQ(cpu->e, 1);
  EXPECT_EQ(cpu->c, 0);
  EXPECT_EQ(cpu->m, 1);
  EXPECT_EQ(cpu->x, 1);
  EXPECT_EQ(cpu->S, 0x01F0);
  EXPECT_EQ(cpu->X, 0x0034);
  EXPECT_EQ(cpu->Y, 0x00CD);
}

// ---- Widths ----

TEST_F(InterpTest, EightBitResultsKeepTheHighByteOfA) {
  native(1, 1);
  cpu->A = 0xAB00;
  run(0x8000, {0xA9, 0x12});  // LDA #$12
  EXPECT_EQ(cpu->A, 0xAB12);
  // The low byte goes from FF to 00 without a carry into the high byte 12, and z looks at the low
  // byte alone.
  cpu->A = 0x12FF;
  run(0x8002, {0x1A});  // INC A
  EXPECT_EQ(cpu->A, 0x1200);
  EXPECT_EQ(cpu->z, 1);
  cpu->A = 0xAB00;
  cpu->X = 0x0034;
  run(0x8003, {0x8A});  // TXA
  EXPECT_EQ(cpu->A, 0xAB34);
  // Now the destination is 16 bits wide and the source 8, so the whole of A is written and the old
  // high byte AB is replaced by zero.
  native(0, 1);
  cpu->A = 0xAB00;
  run(0x8004, {0x8A});  // TXA with 16-bit A and 8-bit X
  EXPECT_EQ(cpu->A, 0x0034);
}

TEST_F(InterpTest, IndexWidthRules) {
  native(1, 0);
  cpu->X = 0x1234;
  cpu->Y = 0x5678;
  // Setting x drops the high bytes of the index registers for good: $1234 becomes $0034, and they
  // do not come back when x is cleared later.
  run(0x8000, {0xE2, 0x10});  // SEP #$10 truncates X and Y
  EXPECT_EQ(cpu->X, 0x34);
  EXPECT_EQ(cpu->Y, 0x78);
  cpu->S = 0x1FF3;
  run(0x8002, {0xBA});  // TSX with x = 1 takes the low byte
  EXPECT_EQ(cpu->X, 0xF3);
  native(1, 0);
  cpu->X = 0x1234;
  run(0x8003, {0x9A});  // TXS copies 16 bits
  EXPECT_EQ(cpu->S, 0x1234);
  native(1, 1);
  cpu->A = 0xBEEF;
  run(0x8004, {0x5B});  // TCD moves 16 bits whatever m is
  EXPECT_EQ(cpu->D, 0xBEEF);
  // n comes from bit 15 of $BEEF although m = 1, because the transfer is always 16 bits wide.
  EXPECT_EQ(cpu->n, 1);
}

TEST_F(InterpTest, XbaSetsFlagsFromTheNewLowByte) {
  native(0, 0);
  // After the swap A is $0080, and n = 1 comes from bit 7 even though m = 0. In the second half A
  // becomes $FF00: bit 15 is set, yet n is 0 and z is 1, because the new low byte is 0.
  cpu->A = 0x8000;
  run(0x8000, {0xEB});
  EXPECT_EQ(cpu->A, 0x0080);
  EXPECT_EQ(cpu->n, 1);
  EXPECT_EQ(cpu->z, 0);
  cpu->A = 0x00FF;
  run(0x8001, {0xEB});
  EXPECT_EQ(cpu->A, 0xFF00);
  EXPECT_EQ(cpu->z, 1);
  EXPECT_EQ(cpu->n, 0);
}

// ---- Bit operations on memory ----

struct BitCase {
  const char* name;
  uint8_t opcode;  // TSB/TRB/BIT dp, BIT #
  int m;
  uint16_t a, memory;
  // With m = 1 this is compared with a single byte, so its high byte must be 0 in the table even
  // if the memory word has one.
  uint16_t memory_after;
  uint8_t z, n, v;  // expected flags (n/v: 2 = unchanged from the preset 1)
};

// Worked row: trb8_uses_only_the_low_byte_of_a has A = $FF01 and memory $8081. The AND of the low
// bytes is $01, so z = 0, and clearing that bit leaves $80. The byte above, also $80, must stay as
// it was.
const BitCase kBits[] = {
    {"tsb8_sets_bits_z_from_and", 0x04, 1, 0x00F0, 0x000F, 0x00FF, 1, 2, 2},
    {"tsb16", 0x04, 0, 0x8001, 0x0100, 0x8101, 1, 2, 2},
    {"trb8_clears_bits", 0x14, 1, 0x00F0, 0x00FF, 0x000F, 0, 2, 2},
    {"trb8_uses_only_the_low_byte_of_a", 0x14, 1, 0xFF01, 0x8081, 0x0080, 0, 2, 2},
    {"bit_dp_takes_n_v_from_memory", 0x24, 1, 0x0001, 0x0040, 0x0040, 1, 0, 1},
    {"bit_dp16_takes_n_v_from_bits_15_14", 0x24, 0, 0x8000, 0x8000, 0x8000, 0, 1, 0},
    {"bit_imm_only_sets_z", 0x89, 1, 0x0001, 0x0000, 0x0000, 1, 2, 2},
};

class BitOps : public InterpTest, public ::testing::WithParamInterface<BitCase> {};

TEST_P(BitOps, ResultAndFlags) {
  const BitCase& k = GetParam();
  native(k.m, 1);
  // n and v start at 1 so that an instruction which wrongly clears them is noticed. TSB, TRB and
  // BIT # must leave both alone.
  cpu->n = 1;
  cpu->v = 1;
  cpu->A = k.a;
  // D is 0 after reset, so the direct page operand $10 used below reaches $000010.
  put(0x000010, {(uint8_t)k.memory, (uint8_t)(k.memory >> 8)});
  // BIT # takes its operand from the code stream. Both bytes are supplied, but with m = 1 only the
  // first is part of the instruction. The word at $10 is still checked, to show that it was not
  // touched.
  if (k.opcode == 0x89)
    run(0x8000, {0x89, (uint8_t)k.memory, (uint8_t)(k.memory >> 8)});
  else
    run(0x8000, {k.opcode, 0x10});
  EXPECT_EQ(k.m ? mem[0x10] : word(0x10), k.memory_after);
  if (k.m) {
    EXPECT_EQ(mem[0x11], (uint8_t)(k.memory >> 8)) << "8-bit form leaves the next byte alone";
  }
  EXPECT_EQ(cpu->z, k.z);
  EXPECT_EQ(cpu->n, k.n == 2 ? 1 : k.n);
  EXPECT_EQ(cpu->v, k.v == 2 ? 1 : k.v);
  // None of these instructions may change A, not even TSB and TRB, which use it as the mask.
  EXPECT_EQ(cpu->A, k.a);
}

// The name field becomes the test's suffix, so each row needs a name that is unique in its table
// and valid as a GoogleTest name.
INSTANTIATE_TEST_SUITE_P(Cases, BitOps, ::testing::ValuesIn(kBits),
                         [](const ::testing::TestParamInfo<BitCase>& info) { return std::string(info.param.name); });

TEST_F(InterpTest, StzStoresZeroOfTheAccumulatorWidth) {
  native(0, 1);
  // The third byte is a guard: a 16-bit store must stop after two bytes. In the 8-bit half the
  // second byte plays that part.
  put(0x7E2000, {0xAA, 0xBB, 0xCC});
  cpu->DB = 0x7E;
  run(0x8000, {0x9C, 0x00, 0x20});
  EXPECT_EQ(mem[0x7E2000], 0);
  EXPECT_EQ(mem[0x7E2001], 0);
  EXPECT_EQ(mem[0x7E2002], 0xCC);
  native(1, 1);
  put(0x7E2000, {0xAA, 0xBB});
  run(0x8000, {0x9C, 0x00, 0x20});
  EXPECT_EQ(mem[0x7E2000], 0);
  EXPECT_EQ(mem[0x7E2001], 0xBB);
}

// ---- 16-bit arithmetic (decimal and binary) ----

struct ArithCase {
  const char* name;
  uint8_t opcode;  // ADC # or SBC #
  bool decimal;
  uint16_t a, operand;
  // For SBC the carry is an inverted borrow: 1 means no borrow comes in, and a carry_out of 0
  // means the subtraction borrowed.
  uint8_t carry_in;
  uint16_t result;
  uint8_t carry_out;
  int overflow;  // -1 = not checked
};

// Two worked rows: bcd_add_carry_in is 4999 + 5000 + 1 = 10000, which leaves 0000 with carry 1.
// bcd_sub_borrow_in is 1234 - 1234 - 1, which wraps to 9999 with carry 0.
const ArithCase kArith[] = {
    {"bcd_add", 0x69, true, 0x1234, 0x5678, 0, 0x6912, 0, -1},
    {"bcd_add_carry_out", 0x69, true, 0x9999, 0x0001, 0, 0x0000, 1, -1},
    {"bcd_add_nibble_carry_chain", 0x69, true, 0x0999, 0x0001, 0, 0x1000, 0, -1},
    {"bcd_add_carry_in", 0x69, true, 0x4999, 0x5000, 1, 0x0000, 1, -1},
    {"bcd_sub", 0xE9, true, 0x1000, 0x0001, 1, 0x0999, 1, -1},
    {"bcd_sub_borrow_out", 0xE9, true, 0x0000, 0x0001, 1, 0x9999, 0, -1},
    {"bcd_sub_mixed", 0xE9, true, 0x5000, 0x2501, 1, 0x2499, 1, -1},
    {"bcd_sub_borrow_in", 0xE9, true, 0x1234, 0x1234, 0, 0x9999, 0, -1},
    {"bin_add_overflow", 0x69, false, 0x7FFF, 0x0001, 0, 0x8000, 0, 1},
    {"bin_add_carry", 0x69, false, 0xFFFF, 0x0001, 0, 0x0000, 1, 0},
    {"bin_sub_overflow", 0xE9, false, 0x8000, 0x0001, 1, 0x7FFF, 1, 1},
    {"bin_sub_borrow", 0xE9, false, 0x0000, 0x0001, 1, 0xFFFF, 0, 0},
};

class Arith16 : public InterpTest, public ::testing::WithParamInterface<ArithCase> {};

TEST_P(Arith16, ResultCarryAndOverflow) {
  const ArithCase& k = GetParam();
  native(0, 1);
  // d and c are set after native(), because its flag write clears both.
  cpu->d = k.decimal;
  cpu->c = k.carry_in;
  cpu->A = k.a;
  run(0x8000, {k.opcode, (uint8_t)k.operand, (uint8_t)(k.operand >> 8)});
  EXPECT_EQ(cpu->A, k.result);
  EXPECT_EQ(cpu->c, k.carry_out);
  // z and n are expected from the full 16-bit result in decimal mode as well as in binary.
  EXPECT_EQ(cpu->z, k.result == 0);
  EXPECT_EQ(cpu->n, k.result >> 15);
  // The decimal rows hold -1 here, so v is checked for the binary rows alone.
  if (k.overflow >= 0) {
    EXPECT_EQ(cpu->v, k.overflow);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Arith16, ::testing::ValuesIn(kArith),
                         [](const ::testing::TestParamInfo<ArithCase>& info) { return std::string(info.param.name); });

// ---- Address wrapping ----

struct WrapCase {
  const char* name;
  std::vector<uint8_t> code;
  int e, m;
  uint16_t D, X, Y, S;
  uint8_t DB, PB;
  // Where the pointer bytes of the indirect modes are placed before the step. An empty poke writes
  // nothing.
  uint32_t poke_at;
  std::vector<uint8_t> poke;
  uint32_t lo, hi;  // expected data addresses (hi unused for 8-bit, 0xFFFFFFFF)
};

// Direct page and stack addresses wrap inside bank 0: $FFF0 + $10 + $20 gives $000020. Absolute
// and long data addresses carry into the bank byte: $12FFFF + 2 gives $130001, and $FFFFFF + 2
// wraps at 24 bits to $000001. In dp_ind_pointer_wraps_data_in_db the pointer's low byte $78 is at
// $FFFF and its high byte is the zero at $0000, so the data is at $120078.
const WrapCase kWraps[] = {
    {"dpx_wraps_in_bank0_native", {0xB5, 0x10}, 0, 1, 0xFFF0, 0x0020, 0, 0x1F00, 0x12, 0, 0, {}, 0x000020, ~0u},
    {"dpx_wraps_in_bank0_emulation", {0xB5, 0x10}, 1, 1, 0xFFF0, 0x0020, 0, 0x01F0, 0x12, 0, 0, {}, 0x000020, ~0u},
    {"dp_word_high_byte_wraps", {0xA5, 0xFF}, 0, 0, 0xFF00, 0, 0, 0x1F00, 0x12, 0, 0, {}, 0x00FFFF, 0x000000},
    {"dp_ind_pointer_wraps_data_in_db", {0xB2, 0xFF}, 0, 1, 0xFF00, 0, 0, 0x1F00, 0x12, 0, 0xFFFF, {0x78}, 0x120078, ~0u},
    {"abs_word_crosses_bank", {0xAD, 0xFF, 0xFF}, 0, 0, 0, 0, 0, 0x1F00, 0x12, 0, 0, {}, 0x12FFFF, 0x130000},
    {"absx_crosses_into_next_bank", {0xBD, 0xFF, 0xFF}, 0, 1, 0, 0x0002, 0, 0x1F00, 0x12, 0, 0, {}, 0x130001, ~0u},
    {"longx_wraps_at_24_bits", {0xBF, 0xFF, 0xFF, 0xFF}, 0, 1, 0, 0x0002, 0, 0x1F00, 0x12, 0, 0, {}, 0x000001, ~0u},
    {"dp_long_y_crosses_bank", {0xB7, 0x10}, 0, 1, 0, 0, 0x0010, 0x1F00, 0x12, 0, 0x10, {0xF8, 0xFF, 0x34}, 0x350008, ~0u},
    {"sr_ind_y", {0xB3, 0x02}, 0, 1, 0, 0, 0x0005, 0x1F00, 0x7E, 0, 0x1F02, {0x00, 0x20}, 0x7E2005, ~0u},
    {"sr_word_high_byte_wraps", {0xA3, 0x01}, 0, 0, 0, 0, 0, 0xFFFE, 0x12, 0, 0, {}, 0x00FFFF, 0x000000},
};

class Wrapping : public InterpTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(Wrapping, DataAccessLandsAtTheExpectedAddresses) {
  const WrapCase& k = GetParam();
  // e must be set before the flag write, which applies the emulation rules. The registers follow
  // it, because that write can itself change S, X and Y.
  cpu->e = (uint8_t)k.e;
  interp_write_flags(cpu, (uint8_t)((k.m << 5) | 0x10 | 0x04));
  cpu->D = k.D;
  cpu->X = k.X;
  cpu->Y = k.Y;
  cpu->S = k.S;
  cpu->DB = k.DB;
  for (size_t n = 0; n < k.poke.size(); n++) mem[(k.poke_at + n) & 0xFFFFFF] = k.poke[n];
  // The code is placed by hand because run() takes an initializer_list, which cannot be made from
  // the vector in the table.
  uint32_t at = ((uint32_t)k.PB << 16) | 0x8000;
  for (size_t n = 0; n < k.code.size(); n++) mem[at + n] = k.code[n];
  cpu->PB = k.PB;
  cpu->PC = 0x8000;
  log.clear();
  interp_step(cpu);
  // The last one or two reads are the data access.
  ASSERT_GE(log.size(), 2u);
  // ~0u marks an 8-bit access, where only the last read counts. For a 16-bit access the low byte
  // must be read before the high byte.
  if (k.hi == ~0u) {
    EXPECT_EQ(log.back().address, k.lo);
  } else {
    EXPECT_EQ(log[log.size() - 2].address, k.lo);
    EXPECT_EQ(log.back().address, k.hi);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Wrapping, ::testing::ValuesIn(kWraps),
                         [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

TEST_F(InterpTest, JumpPointersAndProgramCounterWrap) {
  native(1, 1);
  // JMP (a,X) reads its pointer in the program bank.
  cpu->X = 4;
  put(0x059004, {0x21, 0x43});
  // log[0] to log[2] are the opcode and its two operand bytes, so log[3] is the first pointer
  // read: $9000 + 4 in bank 5.
  run(0x058000, {0x7C, 0x00, 0x90});
  EXPECT_EQ(log[3].address, 0x059004u);
  EXPECT_EQ(cpu->PC, 0x4321);
  EXPECT_EQ(cpu->PB, 0x05);
  // JMP (a) reads in bank 0 and its second byte wraps at 16 bits.
  put(0x00FFFF, {0x11});
  put(0x000000, {0x22});
  run(0x058000, {0x6C, 0xFF, 0xFF});
  EXPECT_EQ(log[3].address, 0x00FFFFu);
  EXPECT_EQ(log[4].address, 0x000000u);
  EXPECT_EQ(cpu->PC, 0x2211);
  EXPECT_EQ(cpu->PB, 0x05);
  // JML [a]: three bytes from bank 0.
  put(0x003000, {0x56, 0x34, 0x12});
  run(0x058000, {0xDC, 0x00, 0x30});
  EXPECT_EQ(cpu->PC, 0x3456);
  EXPECT_EQ(cpu->PB, 0x12);
  // Fetching wraps PC at 16 bits and never changes PB.
  put(0x05FFFF, {0xA9});
  put(0x050000, {0x77});
  cpu->PC = 0xFFFF;
  cpu->PB = 0x05;
  interp_step(cpu);
  EXPECT_EQ(cpu->A & 0xFF, 0x77);
  EXPECT_EQ(cpu->PC, 0x0001);
  EXPECT_EQ(cpu->PB, 0x05);
}

// ---- Bus order and the 16-bit paths ----

TEST_F(InterpTest, ReadModifyWriteStoresTheHighByteFirst) {
  native(0, 1);
  cpu->DB = 0x7E;
  put(0x7E1234, {0x01, 0x80});
  // c is 0 after native(), so $8001 shifted left gives $0002 and the top bit moves into the carry.
  run(0x8000, {0x2E, 0x34, 0x12});  // ROL $1234
  // data_accesses() drops the reads in the three code bytes and leaves the two data reads and two
  // writes in bus order.
  auto d = data_accesses(0x8000, 3);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].kind, 'r');
  EXPECT_EQ(d[0].address, 0x7E1234u);
  EXPECT_EQ(d[1].address, 0x7E1235u);
  EXPECT_EQ(d[2].kind, 'w');
  EXPECT_EQ(d[2].address, 0x7E1235u);
  EXPECT_EQ(d[3].address, 0x7E1234u);
  EXPECT_EQ(word(0x7E1234), 0x0002);
  EXPECT_EQ(cpu->c, 1);

  // An ordinary 16-bit store writes low then high.
  cpu->A = 0xBEEF;
  run(0x8003, {0x8D, 0x00, 0x20});
  d = data_accesses(0x8003, 3);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].address, 0x7E2000u);
  EXPECT_EQ(d[1].address, 0x7E2001u);
}

TEST_F(InterpTest, SixteenBitPathsServeDataAndPointersButNeverFetchesOrStack) {
  use_16bit_paths();
  native(0, 1);
  cpu->DB = 0x7E;
  put(0x7E1234, {0x01, 0x80});
  run(0x8000, {0x2E, 0x34, 0x12});  // ROL $1234
  auto d = data_accesses(0x8000, 3);
  // The four byte accesses are now one read and one write. The order of the bytes is no longer
  // visible in the log, so the interpreter passes it on as high_first.
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].kind, 'R');
  EXPECT_EQ(d[1].kind, 'W');
  EXPECT_TRUE(d[1].high_first);
  EXPECT_EQ(d[1].address, 0x7E1234u);
  EXPECT_EQ(d[1].high_address, 0x7E1235u);

  cpu->A = 0xBEEF;
  run(0x8003, {0x8D, 0x00, 0x20});  // STA $2000
  d = data_accesses(0x8003, 3);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, 'W');
  EXPECT_FALSE(d[0].high_first);

  // (dp) pointer with a wrapping second byte: offered as the pair $FFFF/$0000.
  cpu->D = 0xFF00;
  run(0x8006, {0xB2, 0xFF});  // LDA ($FF)
  // log[0] and log[1] are the opcode and operand fetches, so log[2] is the pointer read at D +
  // $FF. Its second byte wraps inside bank 0, which is why both addresses are passed and not just
  // the first.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[2].kind, 'R');
  EXPECT_EQ(log[2].address, 0x00FFFFu);
  EXPECT_EQ(log[2].high_address, 0x000000u);

  // Immediate operands and pushes go byte by byte.
  cpu->S = 0x1F00;
  run(0x8008, {0xA9, 0x34, 0x12});  // LDA #$1234
  // A lower-case 'r' for each entry shows that both operand bytes went through read8, although the
  // 16-bit callbacks are installed.
  for (const BusAccess& a : log) EXPECT_EQ(a.kind, 'r');
  run(0x800B, {0x48});  // PHA
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].kind, 'w');
  EXPECT_EQ(log[1].address, 0x1F00u);  // high byte first
  EXPECT_EQ(log[1].value, 0x12);
  EXPECT_EQ(log[2].address, 0x1EFFu);
  run(0x800C, {0x68});  // PLA: low byte first
  EXPECT_EQ(log[1].address, 0x1EFFu);
  EXPECT_EQ(log[2].address, 0x1F00u);
  EXPECT_EQ(cpu->A, 0x1234);
}

TEST_F(InterpTest, CallsPushTheLastByteAndReadTheirTargetFirst) {
  native(1, 1);
  cpu->S = 0x1F00;
  put(0x009010, {0x00, 0xA0});
  cpu->X = 0x10;
  // The instruction covers $8000 to $8002, and $8002 is what gets pushed. RTS adds one to the
  // pulled value, which brings it to $8003.
  run(0x8000, {0xFC, 0x00, 0x90});  // JSR ($9000,X)
  auto d = data_accesses(0x8000, 3);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].address, 0x009010u);  // target before the pushes
  EXPECT_EQ(d[2].kind, 'w');
  EXPECT_EQ(word(0x1EFF), 0x8002);
  EXPECT_EQ(cpu->PC, 0xA000);
  run(0xA000, {0x60});  // RTS
  EXPECT_EQ(cpu->PC, 0x8003);

  // RTS has restored S to $1F00. JSL pushes the bank at $1F00, then the address of its fourth
  // byte, $8006, at $1EFF and $1EFE. RTL adds one and returns to $8007.
  run(0x8003, {0x22, 0x00, 0xB0, 0x12});  // JSL $12:B000
  EXPECT_EQ(mem[0x1F00], 0x00);  // PB
  EXPECT_EQ(word(0x1EFE), 0x8006);
  EXPECT_EQ(cpu->PB, 0x12);
  run(0x12B000, {0x6B});  // RTL
  EXPECT_EQ(cpu->PB, 0x00);
  EXPECT_EQ(cpu->PC, 0x8007);

  // PER adds its operand to the address of the next instruction: $8007 + 3 + $10 = $801A.
  run(0x8007, {0x62, 0x10, 0x00});  // PER +$10
  EXPECT_EQ(word(0x1EFF), 0x801A);
}

// ---- Interrupts, WAI, STP ----

TEST_F(InterpTest, IrqRequestedWhileMaskedEndsWaiAndIsTakenAfterCli) {
  native(1, 1);
  cpu->S = 0x1F00;
  put(0x00FFEE, {0x00, 0xC0});
  run(0x8000, {0xCB, 0x58, 0xEA});  // WAI, CLI, NOP
  EXPECT_EQ(cpu->waiting, 1);
  // A step taken while waiting costs one cycle, and PC stays on the instruction after WAI.
  EXPECT_EQ(interp_step(cpu), 1u);
  EXPECT_EQ(cpu->PC, 0x8001);
  cpu->irq_pending = 1;  // masked (i = 1)
  // i is still 1 when this step begins, so the request only ends the wait and stays pending. CLI
  // then runs in the same step, and the interrupt is taken on the next one.
  interp_step(cpu);      // wait ends, CLI runs
  EXPECT_EQ(cpu->waiting, 0);
  EXPECT_EQ(cpu->i, 0);
  EXPECT_EQ(cpu->irq_pending, 1);
  // d is set so that its clearing on interrupt entry can be seen.
  cpu->d = 1;
  EXPECT_EQ(interp_step(cpu), 8u);
  EXPECT_EQ(cpu->irq_pending, 0);
  EXPECT_EQ(cpu->S, 0x1EFC);
  EXPECT_EQ(cpu->PC, 0xC000);
  EXPECT_EQ(cpu->i, 1);
  EXPECT_EQ(cpu->d, 0);
  // The frame is PB at $1F00, PC at $1EFE and $1EFF, and the flags at $1EFD. The saved PC is that
  // of the NOP, which has not run yet.
  EXPECT_EQ(word(0x1EFE), 0x8002);
}

TEST_F(InterpTest, NmiBeatsIrqAndIgnoresTheMask) {
  native(1, 1);
  cpu->S = 0x1F00;
  put(0x00FFEA, {0x00, 0xD0});
  cpu->PB = 0x12;
  cpu->PC = 0x3456;
  cpu->i = 0;
  cpu->irq_pending = 1;
  cpu->nmi_pending = 1;
  cpu->waiting = 1;
  // The step only enters the handler: PC is exactly the vector's value, so no instruction ran. The
  // IRQ request stays pending for later, although i was 0.
  EXPECT_EQ(interp_step(cpu), 8u);
  EXPECT_EQ(cpu->PC, 0xD000);
  EXPECT_EQ(cpu->PB, 0);
  EXPECT_EQ(cpu->waiting, 0);
  EXPECT_EQ(cpu->irq_pending, 1);
  EXPECT_EQ(mem[0x1F00], 0x12);
  EXPECT_EQ(word(0x1EFE), 0x3456);
}

TEST_F(InterpTest, EmulationInterruptsUseTheNativeFrameAndVectors) {
  cpu->S = 0x01F0;
  put(0x00FFEE, {0x00, 0xC0});
  // A different address in the emulation-mode vector makes a wrong choice of vector visible: PC
  // would be $EE00 instead of $C000.
  put(0x00FFFE, {0x00, 0xEE});
  cpu->i = 0;
  cpu->irq_pending = 1;
  EXPECT_EQ(interp_step(cpu), 8u);
  EXPECT_EQ(cpu->PC, 0xC000);
  EXPECT_EQ(cpu->S, 0x01EC);  // four bytes
  run(0xC000, {0x40});       // RTI pulls four bytes also in emulation mode
  EXPECT_EQ(cpu->S, 0x01F0);
  // SetUp's reset left PC at $8000, so RTI must return there.
  EXPECT_EQ(cpu->PC, 0x8000);
}

TEST_F(InterpTest, StpHaltsUntilReset) {
  run(0x8000, {0xDB});
  EXPECT_EQ(cpu->stopped, 1);
  cpu->nmi_pending = 1;
  // Even an NMI does not restart a stopped processor. Each step costs one cycle and leaves PC just
  // after the STP.
  for (int k = 0; k < 3; k++) EXPECT_EQ(interp_step(cpu), 1u);
  EXPECT_EQ(cpu->PC, 0x8001);
  interp_reset(cpu);
  EXPECT_EQ(cpu->stopped, 0);
}

TEST_F(InterpTest, BrkFramesInBothModes) {
  put(0x00FFFE, {0x00, 0xE0});
  put(0x00FFE6, {0x00, 0xE6});
  cpu->S = 0x01F0;
  // The pushed return address is $8002, so the byte $42 after the opcode is skipped on return. The
  // frame is PC at $01F0 and $01EF, then the flags at $01EE with bit $10 set.
  EXPECT_EQ(run(0x8000, {0x00, 0x42}), 7u);
  EXPECT_EQ(cpu->S, 0x01ED);  // three bytes
  EXPECT_EQ(mem[0x01EE] & 0x10, 0x10);
  EXPECT_EQ(word(0x01EF), 0x8002);
  EXPECT_EQ(cpu->PC, 0xE000);

  // x is 0 here so that bit $10 of the pushed flags tells the two modes apart: emulation mode sets
  // it as the break mark, native mode stores x there.
  native(1, 0);
  cpu->S = 0x1F00;
  cpu->d = 1;
  EXPECT_EQ(run(0x128000, {0x00, 0x42}), 8u);
  EXPECT_EQ(cpu->S, 0x1EFC);  // four bytes
  EXPECT_EQ(mem[0x1F00], 0x12);
  EXPECT_EQ(mem[0x1EFD] & 0x10, 0x00) << "native BRK pushes the real x flag";
  EXPECT_EQ(cpu->PC, 0xE600);
  EXPECT_EQ(cpu->PB, 0);
  EXPECT_EQ(cpu->i, 1);
  EXPECT_EQ(cpu->d, 0);
}

TEST_F(InterpTest, BrkReportLineIsLimitedPerProcess) {
  interp_profile_clear();  // forgets the process-wide count
  interp_set_brk_report(cpu, true);
  native(1, 1);
  cpu->S = 0x1F00;
  testing::internal::CaptureStderr();
  // run() sets PC back to $8000 each time, so all ten BRKs come from one address. Only the first
  // eight print a line.
  for (int k = 0; k < 10; k++) run(0x8000, {0x00, 0x00});
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("[brk] architectural BRK at $00:8000 (m=1 x=1 e=0 sp=$"), std::string::npos) << out;
  size_t lines = 0;
  for (char ch : out) lines += ch == '\n';
  EXPECT_EQ(lines, 8u);

  // The count is cleared again so that the silence below comes from the switch and not from the
  // used-up limit.
  interp_profile_clear();
  interp_set_brk_report(cpu, false);
  testing::internal::CaptureStderr();
  run(0x8000, {0x00, 0x00});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  interp_set_brk_report(nullptr, true);  // ignored
}

TEST_F(InterpTest, CopUsesTheNativeFrameEvenInEmulationMode) {
  put(0x00FFE4, {0x00, 0xC4});
  cpu->S = 0x01F0;
  // Unlike BRK in the same mode, COP pushes four bytes, so S goes from $01F0 to $01EC.
  EXPECT_EQ(run(0x8000, {0x02, 0x00}), 8u);
  EXPECT_EQ(cpu->S, 0x01EC);
  EXPECT_EQ(cpu->PC, 0xC400);
}

// ---- Block moves and PEA ----

TEST_F(InterpTest, BlockMoveRepeatsUntilTheCountWrapsAndSetsTheDataBank) {
  native(0, 0);
  // A holds the count minus one, so 0 moves a single byte. A then wraps to $FFFF, and PC passes
  // the instruction within the same step.
  cpu->A = 0;
  cpu->X = 0x1000;
  cpu->Y = 0x2000;
  put(0x021000, {0xAA, 0xBB, 0xCC});
  run(0x8000, {0x54, 0x01, 0x02});  // MVN $01,$02 (destination, source)
  EXPECT_EQ(cpu->PC, 0x8003);
  EXPECT_EQ(cpu->A, 0xFFFF);
  EXPECT_EQ(cpu->DB, 0x01);
  EXPECT_EQ(mem[0x012000], 0xAA);

  cpu->A = 2;
  cpu->X = 0x1000;
  cpu->Y = 0x3000;
  run(0x8000, {0x54, 0x01, 0x02});
  // Each step moves one byte and leaves PC on the MVN until the count wraps. run() was the first
  // step, so A = 2 gives three in all. The limit of 10 ends the loop if the count never wraps.
  int steps = 1;
  while (cpu->PC == 0x8000 && steps < 10) {
    EXPECT_EQ(interp_step(cpu), 7u);
    steps++;
  }
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(cpu->A, 0xFFFF);
  EXPECT_EQ(cpu->X, 0x1003);
  EXPECT_EQ(cpu->Y, 0x3003);
  EXPECT_EQ(mem[0x013002], 0xCC);

  // MVP runs downwards; 8-bit index registers wrap in 8 bits.
  native(1, 1);
  cpu->A = 1;
  cpu->X = 0x01;
  cpu->Y = 0x00;
  put(0x020000, {0x11, 0x22});
  // The first step copies $020001 to $030000 and leaves X = $00 and Y = $FF. The second copies
  // $020000 to $0300FF, so Y wrapped inside 8 bits and did not leave the page.
  run(0x8000, {0x44, 0x03, 0x02});
  interp_step(cpu);
  EXPECT_EQ(cpu->X, 0xFF);
  EXPECT_EQ(cpu->Y, 0xFE);
  EXPECT_EQ(mem[0x030000], 0x22);
  EXPECT_EQ(mem[0x0300FF], 0x11);
}

// A plain 65816 keeps Y at every PEA; under a title's rule the PEA of its
// operand (only that one) also clears Y before pushing.
TEST_F(InterpTest, PeaClearsYOnlyUnderATitlesRuleAndOnlyForItsOperand) {
  struct Case {
    bool rule;
    uint16_t operand;
    uint16_t y_after;
  };
  // $C2AF sits right next to the rule's operand, so a match on only part of the value would fail.
  const Case cases[] = {{false, 0xC2AE, 0x1234}, {false, 0xC2AF, 0x1234}, {true, 0xC2AE, 0}, {true, 0xC2AF, 0x1234}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "rule " << k.rule << " operand $" << std::hex << k.operand);
    interp_set_pea_clears_y(k.rule, 0xC2AE);
    // x must be 0, or the flag write would leave Y only 8 bits wide and $1234 could not survive.
    native(1, 0);
    cpu->S = 0x1F00;
    cpu->Y = 0x1234;
    run(0x8000, {0xF4, uint8_t(k.operand), uint8_t(k.operand >> 8)});
    EXPECT_EQ(cpu->Y, k.y_after);
    EXPECT_EQ(word(0x1EFF), k.operand);
    EXPECT_EQ(cpu->S, 0x1EFE);
  }
  // The rule is not tied to a cpu and TearDown does not reset it, so it has to be switched off
  // here or it would reach later tests.
  interp_set_pea_clears_y(false, 0);
}

// ---- Operand override ----

struct HookCall {
  uint32_t opcode_address;
  // The program bank in its place in a 24-bit address, for example $C00000 for code at $C01234.
  uint32_t bank_bits;
};
// These are globals because the hook is a plain function without a context argument. Each test
// must set or clear them before it runs code.
std::vector<HookCall> g_hook_calls;
bool g_hook_answer;
uint16_t g_hook_value;

// Returning false leaves *value alone, and the interpreter then fetches the operand in the usual
// way.
bool test_hook(uint32_t opcode_address, uint16_t* value, uint32_t bank_bits) {
  g_hook_calls.push_back({opcode_address, bank_bits});
  if (g_hook_answer) *value = g_hook_value;
  return g_hook_answer;
}

TEST_F(InterpTest, OperandHookReplacesImmediateOperandsForOneInstruction) {
  g_hook_calls.clear();
  g_hook_answer = true;
  g_hook_value = 0x0034;
  interp_set_operand_hook(test_hook);
  native(1, 1);
  cpu->A = 0xAB00;
  run(0x8000, {0xA9, 0x12});
  EXPECT_EQ(cpu->A, 0xAB34);
  ASSERT_EQ(g_hook_calls.size(), 1u);
  EXPECT_EQ(g_hook_calls[0].opcode_address, 0x008000u);
  EXPECT_EQ(log.size(), 1u) << "the overridden operand byte is not read from the bus";
  // PC still moves past the operand byte, although it was not read.
  EXPECT_EQ(cpu->PC, 0x8002);

  g_hook_answer = false;
  run(0x8002, {0xA9, 0x56});
  EXPECT_EQ(cpu->A, 0xAB56) << "the override does not survive into the next step";

  // 16-bit immediate in another bank: the whole value, bank bits passed.
  g_hook_calls.clear();
  g_hook_answer = true;
  g_hook_value = 0xBEEF;
  native(0, 1);
  run(0xC01234, {0x69, 0x01, 0x00});  // ADC #$0001
  // c is 0 after native(), so the sum is $AB56 + $BEEF = $16A45, which is cut to $6A45. The $0001
  // in the code plays no part.
  EXPECT_EQ(cpu->A, (uint16_t)(0xAB56 + 0xBEEF));
  ASSERT_EQ(g_hook_calls.size(), 1u);
  EXPECT_EQ(g_hook_calls[0].opcode_address, 0xC01234u);
  EXPECT_EQ(g_hook_calls[0].bank_bits, 0xC00000u);
  interp_set_operand_hook(nullptr);
}

TEST_F(InterpTest, OperandHookIsAskedOnlyForTheImmediateForms) {
  // The second list holds REP, SEP and PEA, whose operands also follow the opcode but are not
  // offered to the hook, and two LDA forms that read memory.
  const uint8_t asked[] = {0xA9, 0xA2, 0xA0, 0xC9, 0xE0, 0xC0, 0x69, 0xE9, 0x29, 0x09, 0x49, 0x89};
  const uint8_t not_asked[] = {0xC2, 0xE2, 0xF4, 0xA5, 0xAD};
  g_hook_answer = false;
  interp_set_operand_hook(test_hook);
  for (uint8_t op : asked) {
    // Widths are set again in each round because REP and SEP in the second list change the flags.
    native(1, 1);
    g_hook_calls.clear();
    run(0x8000, {op, 0x00, 0x00});
    EXPECT_EQ(g_hook_calls.size(), 1u) << std::hex << (int)op;
  }
  for (uint8_t op : not_asked) {
    native(1, 1);
    g_hook_calls.clear();
    run(0x8000, {op, 0x00, 0x00});
    EXPECT_EQ(g_hook_calls.size(), 0u) << std::hex << (int)op;
  }
  interp_set_operand_hook(nullptr);
  g_hook_calls.clear();
  run(0x8000, {0xA9, 0x00});
  EXPECT_TRUE(g_hook_calls.empty());
}

// ---- State block ----

TEST_F(InterpTest, StateBlockIsTwentyEightBytesInFieldOrder) {
  cpu->A = 0x1122;
  cpu->X = 0x3344;
  cpu->Y = 0x5566;
  cpu->S = 0x7788;
  cpu->PC = 0x99AA;
  cpu->D = 0xBBCC;
  cpu->PB = 0xDD;
  cpu->DB = 0xEE;
  cpu->c = 1;
  cpu->e = 0;
  cpu->irq_pending = 1;
  cpu->stopped = 1;
  cpu->brk_report = 0;
  // The buffer is larger than the block, so the cursor gives the true size and is not just stopped
  // by the end of the buffer.
  uint8_t buf[64] = {};
  StateStream out;
  state_stream_init_mem(&out, buf, sizeof buf, true);
  interp_transfer_state(cpu, &out);
  EXPECT_FALSE(out.failed);
  EXPECT_EQ(out.cursor, 28u);
  // 16-bit fields are stored low byte first: A = $1122 gives 22 11.
  EXPECT_EQ(buf[0], 0x22);
  EXPECT_EQ(buf[1], 0x11);
  EXPECT_EQ(buf[10], 0xCC);
  EXPECT_EQ(buf[12], 0xDD);
  EXPECT_EQ(buf[13], 0xEE);
  EXPECT_EQ(buf[14], 1);   // c
  EXPECT_EQ(buf[22], 0);   // e
  EXPECT_EQ(buf[23], 1);   // irq_pending
  EXPECT_EQ(buf[26], 1);   // stopped
  EXPECT_EQ(buf[27], 0);   // brk_report

  // A new interpreter starts with brk_report = 1, so the 0 found below must have come from the
  // stream.
  InterpCpu* other = interp_create(this, read8, write8);
  StateStream in;
  state_stream_init_mem(&in, buf, 28, false);
  interp_transfer_state(other, &in);
  EXPECT_FALSE(in.failed);
  EXPECT_EQ(other->A, 0x1122);
  EXPECT_EQ(other->D, 0xBBCC);
  EXPECT_EQ(other->DB, 0xEE);
  EXPECT_EQ(other->stopped, 1);
  EXPECT_EQ(other->brk_report, 0);
  interp_free(other);
}

// ---- Profile ----

TEST_F(InterpTest, ProfileCountsInstructionsPerPageButNotInterrupts) {
  interp_profile_clear();
  native(1, 1);
  cpu->S = 0x1F00;
  run(0x123456, {0xEA});
  EXPECT_EQ(g_interp_pc, 0x123456u);
  run(0x123457, {0xA5, 0x10});
  // A direct page access costs one more cycle when the low byte of D is not zero, so the same LDA
  // takes 4 cycles instead of 3.
  cpu->D = 1;
  run(0x123459, {0xA5, 0x10});
  EXPECT_EQ(interp_instructions_total(), 3u);
  EXPECT_EQ(interp_cycles_total(), 2u + 3u + 4u);
  // The page number is the 24-bit address shifted right by 8, so $123456 falls in page $1234.
  // There are 65536 pages, and a number beyond the last one gives 0.
  EXPECT_EQ(interp_page_steps(0x1234), 3u);
  EXPECT_EQ(interp_page_cycles(0x1234), 9u);
  EXPECT_EQ(interp_page_steps(65536), 0u);
  EXPECT_EQ(interp_page_cycles(70000), 0u);
  EXPECT_EQ(interp_page_bucket_count(), 65536u);

  put(0x00FFEA, {0x00, 0x90});
  cpu->nmi_pending = 1;
  interp_step(cpu);
  // Taking the NMI used a step but ran no instruction, so the total stays at 3.
  EXPECT_EQ(interp_instructions_total(), 3u);
}

TEST_F(InterpTest, PhaseSamplerAndOpcodeHistogramReports) {
  setenv("LUMENFORGE_PHASE_MS", "", 1);
  setenv("LUMENFORGE_INTERP_OPCODE_HIST", "1", 1);
  // Options are read once and kept, so the new environment values count only after they are
  // forgotten.
  interp_options_forget();
  interp_profile_clear();
  native(1, 1);
  run(0x8000, {0x80, 0xFE});  // BRA to itself
  // With the first step from run() this makes 128 instructions, of which the phase sampler records
  // 16 and the opcode histogram 2.
  for (int k = 1; k < 128; k++) interp_step(cpu);

  testing::internal::CaptureStderr();
  interp_phase_report();
  std::string phase = testing::internal::GetCapturedStderr();
  EXPECT_EQ(phase, "[phase] top interp PCs (sampled 16):\n  $008000  16 (100.0%)\n");

  testing::internal::CaptureStderr();
  interp_opcode_hist_report();
  std::string hist = testing::internal::GetCapturedStderr();
  // rfind with position 0 tests for a prefix. The nanosecond totals differ from run to run, so
  // only the text before them is compared.
  EXPECT_EQ(hist.rfind("[opcode_hist] samples=2 totalhost_ns=", 0), 0u) << hist;
  EXPECT_NE(hist.find("\n  op=80 cnt=2 tot_ns="), std::string::npos) << hist;

  // Both reports clear what they print.
  testing::internal::CaptureStderr();
  interp_phase_report();
  interp_opcode_hist_report();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[phase] top interp PCs (sampled 0):\n[opcode_hist] samples=0 totalhost_ns=0\n");

  unsetenv("LUMENFORGE_PHASE_MS");
  unsetenv("LUMENFORGE_INTERP_OPCODE_HIST");
  // The options must be forgotten after the variables are removed, or later tests would go on with
  // the sampler and histogram switched on.
  interp_options_forget();
  interp_profile_clear();
}

TEST(InterpClock, MonotonicNanosecondsAdvance) {
  uint64_t a = monotonic_ns();
  uint64_t b = monotonic_ns();
  // Two reads may fall on the same tick, so equal values are allowed.
  EXPECT_GE(b, a);
  EXPECT_GT(a, 0u);
}

}  // namespace
