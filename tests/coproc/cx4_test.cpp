// CX4: window and registers, cache, DMA, suspend, halt and IRQ, the HG51B
// instruction set against 24-bit integer arithmetic, the computed data ROM and
// its file check, and the state chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "lumenforge/base/state_stream.h"
#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/machine/coprocessor_ops.h"
#include "lumenforge/coproc/cx4.h"

namespace {

// Chip registers are 24 bits wide but kept in 32-bit words, so each expected value is cut with
// this mask before it is compared.
constexpr uint32_t M24 = 0xFFFFFF;

// The chip is created over the two vectors' storage, and tests patch those bytes afterwards. A
// test that replaces a vector's storage has to create the chip again, as BusDecodeOfBothMappings
// does.
class Cx4Chip : public ::testing::Test {
 protected:
  Cx4Ops ops{};
  std::vector<uint8_t> rom = std::vector<uint8_t>(1u << 20, 0);
  std::vector<uint8_t> cart_ram = std::vector<uint8_t>(8192, 0);
  Cx4* cx4 = nullptr;
  // Absolute master clock. The execute call takes a point in time and not a duration, so run()
  // adds to this and passes the total.
  uint64_t t = 0;

  void SetUp() override {
    cx4_fill_ops(&ops);
    cx4 = ops.create(rom.data(), uint32_t(rom.size()), cart_ram.data(), uint32_t(cart_ram.size()));
    ASSERT_NE(cx4, nullptr);
    cx4_synthesize_data_rom(cx4);
  }
  // GoogleTest calls this even when the ASSERT in SetUp fails, so free has to accept a null chip;
  // NullChipDoesNothing covers that.
  void TearDown() override { ops.free(cx4); }

  // Puts program words at ROM offset (bank 0 $8000 = offset 0).
  void program(uint32_t offset, std::vector<uint16_t> words) {
    // Words lie in ROM low byte first: 0x6400 at offset 0 is stored as 00 64.
    for (size_t i = 0; i < words.size(); i++) {
      rom[offset + 2 * i] = uint8_t(words[i]);
      rom[offset + 2 * i + 1] = uint8_t(words[i] >> 8);
    }
  }
  // Programs the base at $00:8000 and starts page 0 at pc.
  void start(uint8_t pc = 0) {
    // Base goes in low, middle, high byte, then the page number. $7F4F must be written last,
    // because on a halted chip that write starts the program with whatever base and page are set
    // by then.
    ops.write(cx4, 0x7F49, 0x00);
    ops.write(cx4, 0x7F4A, 0x80);
    ops.write(cx4, 0x7F4B, 0x00);
    ops.write(cx4, 0x7F4D, 0);
    ops.write(cx4, 0x7F4E, 0);
    ops.write(cx4, 0x7F4F, pc);
  }
  void run(uint64_t master) { ops.execute(cx4, t += master); }
  uint8_t reg(uint16_t a) { return ops.read(cx4, a); }
};

TEST_F(Cx4Chip, ResetState) {
  EXPECT_EQ(reg(0x7F5F), 0x00);
  // The ROM wait is the high digit and the RAM wait the low one, so both are 3 after reset.
  EXPECT_EQ(reg(0x7F50), 0x33);
  EXPECT_EQ(reg(0x7F52), 0x01);
  EXPECT_FALSE(ops.busy(cx4));
  EXPECT_FALSE(ops.irq_line(cx4));
}

TEST_F(Cx4Chip, StartOnlyWhileHalted) {
  program(0, {0x0000, 0x0000});  // idles on nops, then runs on through the pages
  start(5);
  EXPECT_EQ(cx4_start_count(cx4), 1u);
  EXPECT_EQ(cx4->halted, 0);
  EXPECT_EQ(cx4->pc, 5);
  EXPECT_EQ(reg(0x7F5F) & 0x40, 0x40);
  ops.write(cx4, 0x7F4F, 9);  // running: only stored
  EXPECT_EQ(cx4_start_count(cx4), 1u);
  EXPECT_EQ(cx4->pc, 5);
  EXPECT_EQ(reg(0x7F4F), 9);
  Cx4StartRecord recs[4];
  // The write made while running leaves no record, so one start is reported although $7F4F was
  // written twice.
  ASSERT_EQ(cx4_recent_starts(cx4, recs, 4), 1);
  EXPECT_EQ(recs[0].pc, 5);
  EXPECT_EQ(recs[0].base, 0x008000u);
}

// A page is 256 words and each word costs the ROM wait plus one cycle: wait 0 gives 256, wait 3
// gives 256 * 4 = 1024, wait 7 gives 256 * 8 = 2048. The low digit of $7F50 plays no part, as the
// 0x70 case shows.
TEST_F(Cx4Chip, CacheLoadCostsTheRomWait) {
  struct Case {
    uint8_t waits;
    int64_t cycles;
  };
  for (const Case& c : {Case{0x00, 256}, Case{0x33, 1024}, Case{0x70, 2048}}) {
    // Without the reset, the page loaded by the case before could still be resident and the load
    // would cost nothing.
    ops.reset(cx4);
    ops.write(cx4, 0x7F50, c.waits);
    ops.write(cx4, 0x7F4A, 0x80);  // a page that is not resident
    // The load takes its cycles straight out of the balance and may drive it negative, so from
    // zero the negated balance is exactly the cost.
    cx4->balance = 0;
    ASSERT_TRUE(cx4_cache_load(cx4));
    EXPECT_EQ(-cx4->balance, c.cycles) << int(c.waits);
  }
}

TEST_F(Cx4Chip, ClearedPagesAtAddressZeroAreResident) {
  // Base 0 and page 0 compute to 0, the reset tag of both pages: the cleared
  // words run as no-ops, page 1 follows, and running off it halts with the IRQ.
  ops.write(cx4, 0x7F4F, 0);
  run(1000);
  // Two cache pages of 256 words each, one instruction per word.
  EXPECT_EQ(cx4_instruction_count(cx4), 512u);
  EXPECT_EQ(cx4->halted, 1);
  EXPECT_TRUE(ops.irq_line(cx4));
  EXPECT_EQ(reg(0x7F5F), 0x02);
  ops.write(cx4, 0x7F5E, 0);  // clears the flag only
  EXPECT_EQ(reg(0x7F5F), 0x00);
  EXPECT_TRUE(ops.irq_line(cx4));
  // Setting bit 0 here disables the interrupt and also drops a line that is already raised.
  // Clearing the flag through $7F5E did not lower it.
  ops.write(cx4, 0x7F51, 1);
  EXPECT_FALSE(ops.irq_line(cx4));
  // With the IRQ disabled a halt raises nothing.
  ops.write(cx4, 0x7F4F, 0);
  run(1000);
  EXPECT_EQ(cx4->halted, 1);
  EXPECT_FALSE(ops.irq_line(cx4));
}

TEST_F(Cx4Chip, DmaLengthZeroAndConflicts) {
  ops.write(cx4, 0x7F43, 0);
  ops.write(cx4, 0x7F44, 0);
  ops.write(cx4, 0x7F47, 0);
  // The write to $7F47 starts the transfer. Even with length zero it reads as busy until the chip
  // is next caught up.
  EXPECT_TRUE(ops.busy(cx4));
  run(10);
  EXPECT_FALSE(ops.busy(cx4));
  // ROM to ROM: the conflict flag is set and the status stays busy.
  ops.write(cx4, 0x7F40, 0x00);
  ops.write(cx4, 0x7F41, 0x80);
  ops.write(cx4, 0x7F42, 0x00);
  ops.write(cx4, 0x7F43, 4);
  ops.write(cx4, 0x7F45, 0x00);
  ops.write(cx4, 0x7F46, 0x90);
  ops.write(cx4, 0x7F47, 0x00);
  run(100);
  EXPECT_TRUE(cx4_dma_conflict(cx4));
  EXPECT_EQ(reg(0x7F5F) & 0xC0, 0xC0);
  // Meanwhile the vectors come from $7F60-$7F7F.
  ops.write(cx4, 0x7F6A, 0x5A);
  // The low five bits of the vector address select the byte: $FFEA gives $0A, hence $7F6A.
  EXPECT_EQ(ops.read_vector(cx4, 0xFFEA), 0x5A);
  // ROM to data RAM works.
  ops.write(cx4, 0x7F53, 0);
  // The write to $7F53 ends the stuck transfer, which has to happen before a new one can be seen
  // to finish.
  EXPECT_FALSE(cx4_dma_conflict(cx4));
  rom[0] = 0x11, rom[1] = 0x22, rom[2] = 0x33, rom[3] = 0x44;
  // Only the destination is set again, to $00:6100. Source $00:8000 and length 4 are still in
  // their registers from the conflicting transfer.
  ops.write(cx4, 0x7F45, 0x00);
  ops.write(cx4, 0x7F46, 0x61);
  ops.write(cx4, 0x7F47, 0x00);
  run(100);
  EXPECT_FALSE(ops.busy(cx4));
  EXPECT_EQ(reg(0x6100), 0x11);
  EXPECT_EQ(reg(0x6103), 0x44);
}

TEST_F(Cx4Chip, StatusNeighboursAndSuspend) {
  for (uint16_t a = 0x7F53; a <= 0x7F5F; a++) {
    if (a == 0x7F58 || a == 0x7F5A) {
      EXPECT_EQ(reg(a), 0) << std::hex << a;
    }
  }
  ops.write(cx4, 0x7F4F, 0);  // running
  // While the program runs this address returns the status byte, whereas $7F5A next to it keeps
  // reading zero.
  EXPECT_EQ(reg(0x7F57), 0x40);
  EXPECT_EQ(reg(0x7F5A), 0x00);
  ops.write(cx4, 0x7F5A, 0);
  EXPECT_EQ(cx4->suspended, 1);
  // The value written was 0, yet the suspension lasts 160, so the length does not come from the
  // data byte.
  EXPECT_EQ(cx4->suspend_time, 160);
  EXPECT_EQ(reg(0x7F5F) & 1, 1);
  // Ends the suspension before its time has run out.
  ops.write(cx4, 0x7F5D, 0);
  EXPECT_EQ(cx4->suspended, 0);
}

TEST_F(Cx4Chip, RegisterFileHasTwoViews) {
  ops.write(cx4, 0x7F8F, 0x12);
  ops.write(cx4, 0x7F90, 0x34);
  ops.write(cx4, 0x7F91, 0x56);
  // Each register takes three bytes, low byte first, so R5 starts at $7F80 + 3 * 5 = $7F8F. The
  // second view starts at $7FC0 and puts it at $7FCF.
  EXPECT_EQ(cx4->r[5], 0x563412u);
  EXPECT_EQ(reg(0x7FCF), 0x12);
  EXPECT_EQ(reg(0x7FD0), 0x34);
  EXPECT_EQ(reg(0x7FD1), 0x56);
  // $6F.. mirrors the register area; $6000-$6BFF is data RAM.
  EXPECT_EQ(reg(0x6F8F), 0x12);
  ops.write(cx4, 0x6BFF, 0x77);
  EXPECT_EQ(reg(0x7BFF), 0x77);
  uint8_t* p = ops.ram_pointer(cx4, 0x006BFF);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, 0x77);
  // Data RAM is $C00 bytes long, so $6BFF is its last byte and $6C00 gets no pointer. The bank
  // counts too: $40:6000 is outside the window.
  EXPECT_EQ(ops.ram_pointer(cx4, 0x006C00), nullptr);
  EXPECT_EQ(ops.ram_pointer(cx4, 0x406000), nullptr);
}

// ---- HG51B ---------------------------------------------------------------

int32_t sext24(uint32_t v) { return int32_t(v << 8) >> 8; }

// Runs random operands through the opcodes and compares A and the flags with plain C++ integers.
// The seed is fixed, so a failure repeats.
TEST_F(Cx4Chip, AluAgainstIntegers) {
  std::mt19937 rng(99);
  for (int i = 0; i < 5000; i++) {
    const uint32_t a = rng() & M24, b = rng() & M24;
    const unsigned s = rng() % 4;
    // The two low bits of the opcode's high byte choose how far A is shifted left before the
    // operation. The shifted value is cut to 24 bits first, so bits pushed out never reach the
    // carry.
    const unsigned pre[4] = {0, 1, 8, 16};
    const uint32_t as = (a << pre[s]) & M24;
    cx4->r[3] = b;
    struct Op {
      unsigned h;
      uint32_t result;
    };
    // 0x88 and 0x90 are the two subtraction orders, register minus A and A minus register. 0xA0 is
    // exclusive-or with the register inverted.
    const Op ops_[] = {{0x80, (as + b) & M24}, {0x88, (b - as) & M24}, {0x90, (as - b) & M24},
                       {0xA0, (~b ^ as) & M24}, {0xA8, b ^ as},          {0xB0, b & as},
                       {0xB8, b | as}};
    for (const Op& op : ops_) {
      // Each operation overwrites A, so it is loaded again for each one.
      cx4->a = a;
      hg51b_execute(cx4, uint16_t((op.h | s) << 8 | 0x63));  // reg = R3
      ASSERT_EQ(cx4->a, op.result) << std::hex << op.h;
      ASSERT_EQ(cx4->n, op.result >> 23);
      ASSERT_EQ(cx4->z, op.result == 0);
      if (op.h == 0x80) {
        ASSERT_EQ(cx4->c, as + b > M24);
        // Overflow means the signed sum leaves the 24-bit range: 0x7FFFFF + 1 gives 8388608, which
        // is 1 << 23, so V is set.
        const int64_t sum = int64_t(sext24(as)) + sext24(b);
        ASSERT_EQ(cx4->v, sum < -(1 << 23) || sum >= (1 << 23));
      }
      if (op.h == 0x90) {
        // After a subtraction, C set means that no borrow was needed; equal operands therefore set
        // it.
        ASSERT_EQ(cx4->c, as >= b);
      }
      if (op.h == 0x88) {
        ASSERT_EQ(cx4->c, b >= as);
      }
    }
    // Multiplication: signed 24 x 24, low 48 bits.
    cx4->a = a;
    hg51b_execute(cx4, 0x9863);
    ASSERT_EQ(cx4->mul, uint64_t(int64_t(sext24(a)) * sext24(b)) & 0xFFFFFFFFFFFFull);
    // Special register 1 returns the upper 24 bits of the 48-bit product.
    ASSERT_EQ(hg51b_read_special(cx4, 0x01), uint32_t(cx4->mul >> 24));
    // Shifts by an immediate count.
    const unsigned k = rng() % 32, kk = k > 24 ? 0 : k;
    cx4->a = a;
    hg51b_execute(cx4, uint16_t(0xC400 | k));
    // Counts 25 to 31 act as 0, but 24 is a real shift that empties the register.
    ASSERT_EQ(cx4->a, a >> kk);
    cx4->a = a;
    hg51b_execute(cx4, uint16_t(0xCC00 | k));
    // A count of 24 leaves nothing but copies of the sign: 0xFFFFFF for a negative A, 0 otherwise.
    ASSERT_EQ(cx4->a, uint32_t(kk > 23 ? (sext24(a) < 0 ? -1 : 0) : sext24(a) >> kk) & M24);
    cx4->a = a;
    hg51b_execute(cx4, uint16_t(0xDC00 | k));
    ASSERT_EQ(cx4->a, (a << kk) & M24);
    cx4->a = a;
    hg51b_execute(cx4, uint16_t(0xD400 | k));
    // With k = 4, 0x123456 becomes 0x012345 | 0x600000 = 0x612345. Counts outside 1 to 23 leave A
    // unchanged.
    const uint32_t rot = (k >= 1 && k <= 23) ? (((a >> k) | (a << (24 - k))) & M24) : a;
    ASSERT_EQ(cx4->a, rot);
  }
}

TEST_F(Cx4Chip, InstructionEdgeCases) {
  // Compare 0x48 against A << s itself: Z and C set, N clear.
  cx4->a = 0x123456;
  cx4->r[1] = (0x123456 << 8) & M24;
  hg51b_execute(cx4, 0x4A61);  // s = 8, reg R1
  EXPECT_EQ(cx4->z, 1);
  EXPECT_EQ(cx4->c, 1);
  EXPECT_EQ(cx4->n, 0);
  EXPECT_EQ(cx4->a, 0x123456u);
  // 0 - 1.
  EXPECT_EQ(hg51b_sub(cx4, 0, 1), M24);
  EXPECT_EQ(cx4->n, 1);
  EXPECT_EQ(cx4->c, 0);
  EXPECT_EQ(cx4->v, 1);
  // Immediate shift counts 25-31 count as 0 but set N and Z.
  cx4->a = 0x800000;
  // Cleared first, so that N being 1 afterwards proves the instruction set it. The count in 0xDC1B
  // is 27.
  cx4->n = 0;
  hg51b_execute(cx4, 0xDC1B);
  EXPECT_EQ(cx4->a, 0x800000u);
  EXPECT_EQ(cx4->n, 1);
  // A rotation by 24 leaves A alone.
  cx4->a = 0x00F00F;
  hg51b_execute(cx4, 0xD418);
  EXPECT_EQ(cx4->a, 0x00F00Fu);
  // RDROM takes only the low 10 bits of A.
  cx4->a = 0x1400;
  // 0x1400 & 0x3FF is 0, so entry 0 is read, which holds 0xFFFFFF.
  hg51b_execute(cx4, 0x7000);
  EXPECT_EQ(cx4->rom_data, 0xFFFFFFu);
  // Started at 9 so that a call which left them untouched would fail the check.
  uint16_t lo = 9, hi = 9;
  cx4_rdrom_range(cx4, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(cx4_rdrom_quarter_count(cx4, 0), 1u);
  // Sign extensions and constants.
  cx4->a = 0x000080;
  hg51b_execute(cx4, 0x5900);
  EXPECT_EQ(cx4->a, 0xFFFF80u);
  EXPECT_EQ(hg51b_read_special(cx4, 0x56), 0x800000u);
  EXPECT_EQ(hg51b_read_special(cx4, 0x5F), 0x00FEFFu);
  EXPECT_EQ(hg51b_read_special(cx4, 0x40), 0u);
}

// The call stack holds eight entries of page and PC. The ninth call pushes out the oldest, so
// eight returns give 18 down to 11, and the ninth finds zeros instead of 10 and page 3.
TEST_F(Cx4Chip, NineNestedCallsLoseTheFirstReturn) {
  cx4->pb = 3;
  for (int i = 0; i < 9; i++) {
    cx4->pc = uint8_t(10 + i);
    // Executing an opcode directly skips the PC advance of a normal step, so the saved return
    // address is exactly the PC set on the line before.
    hg51b_execute(cx4, uint16_t(0x2800 | (40 + i)));
  }
  for (int i = 8; i >= 1; i--) {
    hg51b_execute(cx4, 0x3C00);
    EXPECT_EQ(cx4->pc, 10 + i);
    EXPECT_EQ(cx4->pb, 3);
  }
  hg51b_execute(cx4, 0x3C00);
  EXPECT_EQ(cx4->pc, 0);
  EXPECT_EQ(cx4->pb, 0);
}

TEST_F(Cx4Chip, BusReadThroughSpecialRegister) {
  rom[0x1234] = 0xAB;  // $00:9234
  cx4->mar = 0x009234;
  cx4->balance = 100;
  // The read returns 0 and merely starts the bus access. The byte reaches MDR once the wait has
  // elapsed.
  EXPECT_EQ(hg51b_read_special(cx4, 0x2E), 0u);
  EXPECT_TRUE(ops.busy(cx4));
  EXPECT_EQ(reg(0x7F5F) & 0xC0, 0xC0);
  cx4_step_cycles(cx4, 3);  // ROM wait 3 + 1 = 4 cycles
  EXPECT_TRUE(ops.busy(cx4));
  cx4_step_cycles(cx4, 1);
  EXPECT_FALSE(ops.busy(cx4));
  EXPECT_EQ(cx4->mdr, 0xABu);
  // A write through 0x2F stores MDR's low byte in cartridge RAM.
  cx4->mar = 0x700010;
  // The value passed here is ignored: MDR still holds 0xAB from the read, and that is what gets
  // stored.
  hg51b_write_special(cx4, 0x2F, 0);
  hg51b_execute(cx4, 0x1C00);  // wait
  EXPECT_EQ(cart_ram[0x10], 0xAB);
}

// The chip's bus under both maps: which buffer an address reaches, at which
// offset, and its wait (ROM wait 2, RAM wait 1 below).
TEST_F(Cx4Chip, BusDecodeOfBothMappings) {
  enum Kind { Rom, CartRam, DataRam, Wait, None };
  struct Case {
    uint8_t mapping;
    uint32_t address;
    Kind kind;
    // Offsets wrap to the buffer's size. Mapping 0 packs ROM in 32 KiB banks: $C1:0234 is $41 *
    // $8000 + $234 = $208234, which a 1 MiB ROM wraps to $008234. Mapping 1 uses whole 64 KiB
    // banks and gives $010234. Its cartridge RAM has 8 KiB per bank from $30, so $B2:7F50 is 2 *
    // $2000 + $1F50 = $5F50.
    uint32_t offset;
  } cases[] = {
      {0, 0x009234, Rom, 0x001234},      {0, 0x81FFFF, Rom, 0x00FFFF},   {0, 0xC10234, Rom, 0x008234},
      {0, 0x701FFF, CartRam, 0x1FFF},    {0, 0x754004, CartRam, 0x2C004}, {0, 0x306010, DataRam, 0x010},
      {0, 0xB07F50, Wait, 0},            {0, 0x406010, None, 0},          {0, 0x786010, None, 0},
      {1, 0x009234, Rom, 0x009234},      {1, 0x81FFFF, Rom, 0x01FFFF},   {1, 0xC10234, Rom, 0x010234},
      {1, 0x306010, CartRam, 0x0010},    {1, 0xB27F50, CartRam, 0x5F50},  {1, 0x3F6004, CartRam, 0x1E004},
      {1, 0x701FFF, None, 0},            {1, 0x2F6010, DataRam, 0x010},   {1, 0x807F50, Wait, 0},
      {1, 0x3F7F50, CartRam, 0x1FF50},   {1, 0x3F5000, None, 0},
  };
  // The largest offset in the table is $2C004, beyond the fixture's 8 KiB. The vector's storage
  // moves and its size changes, so the chip must be created again with the new pointer and length.
  cart_ram.assign(1u << 18, 0);
  ops.free(cx4);
  cx4 = ops.create(rom.data(), uint32_t(rom.size()), cart_ram.data(), uint32_t(cart_ram.size()));
  ASSERT_NE(cx4, nullptr);
  ops.write(cx4, 0x7F50, 0x21);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mapping " << int(c.mapping) << std::hex << " address $" << c.address);
    std::fill(rom.begin(), rom.end(), 0);
    std::fill(cart_ram.begin(), cart_ram.end(), 0);
    ops.write(cx4, 0x6010, 0);
    cx4->mapping = c.mapping;
    // Data RAM belongs to the chip, so there is no pointer for it here and its test byte goes in
    // through the SNES window.
    uint8_t* place = c.kind == Rom ? &rom[c.offset] : c.kind == CartRam ? &cart_ram[c.offset] : nullptr;
    if (place) *place = 0xA5;
    if (c.kind == DataRam) ops.write(cx4, 0x6000 + c.offset, 0xA5);
    const uint8_t expect = c.kind == None ? 0 : c.kind == Wait ? 0x21 : 0xA5;
    EXPECT_EQ(cx4_bus_read(cx4, c.address), expect);
    // An access costs its wait plus one cycle: 2 + 1 for ROM, 1 + 1 for cartridge RAM, and 1 for
    // the rest.
    EXPECT_EQ(cx4_bus_wait(cx4, c.address), c.kind == Rom ? 3u : c.kind == CartRam ? 2u : 1u);
    // Writing through to the wait register would change the waits that the later cases expect.
    if (c.kind == Wait) continue;
    cx4_bus_write(cx4, c.address, 0x5A);
    // ROM keeps its byte and an unmapped address still reads 0; the two kinds of RAM take the
    // write.
    EXPECT_EQ(cx4_bus_read(cx4, c.address), c.kind == CartRam || c.kind == DataRam ? 0x5A : expect);
    if (place) EXPECT_EQ(*place, c.kind == CartRam ? 0x5A : 0xA5);
    // Exactly one changed byte shows that the write did not also land at a second offset.
    EXPECT_EQ(std::count(cart_ram.begin(), cart_ram.end(), 0x5A), c.kind == CartRam ? 1 : 0);
  }
}

// A loop that counts A from 1 to 200 and writes each count to data RAM $010.
const std::vector<uint16_t> kCountLoop = {0x6400, 0x8401, 0xE00C, 0xEC10, 0x54C8, 0x2601, 0x0801, 0xFC00};

TEST_F(Cx4Chip, ProgramRunsToItsHalt) {
  program(0, kCountLoop);
  start();
  run(20000);
  EXPECT_EQ(cx4->halted, 1);
  EXPECT_EQ(cx4->a, 200u);
  EXPECT_EQ(reg(0x6010), 200);
  EXPECT_TRUE(ops.irq_line(cx4));
  // The start, 199 passes of six, and the last pass: the skip jumps over the
  // branch to the halt.
  EXPECT_EQ(cx4_instruction_count(cx4), 1u + 199 * 6 + 6);
}

// The PC's step past the end of page 0 switches to page 1 and loads page P
// there as it advances: within the step of the page's last instruction, before
// that instruction runs, so a halt there still finds the next page loaded and
// the load's cycles spent in that one step.
TEST_F(Cx4Chip, RunningOffAPageEndLoadsTheNextPageInTheSameStep) {
  program(0x200, {0x1234, 0x5678});  // page 1 of the program at $00:8200
  // Page 0 resident in cache page 0, which is locked, and its last word a halt.
  ops.write(cx4, 0x7F49, 0x00);
  ops.write(cx4, 0x7F4A, 0x80);
  ops.write(cx4, 0x7F4C, 0x01);
  // Setting the tag by hand makes page 0 count as resident, so its one planted word runs without a
  // load. The lock keeps the coming load out of that cache page, which leaves page 1 as its
  // target.
  cx4->tag[0] = 0x008000;
  cx4->cache[0][255] = 0xFC00;
  cx4->page_select = 0;
  cx4->pb = 0;
  cx4->pc = 255;
  // P names the page to load next: base $8000 + 1 * 512 = $8200, the tag expected below.
  cx4->p = 1;
  cx4->halted = 0;
  run(11);  // 10 cycles owed
  EXPECT_EQ(cx4_instruction_count(cx4), 1u);
  EXPECT_EQ(cx4->halted, 1);
  EXPECT_EQ(cx4->pb, 1);
  EXPECT_EQ(cx4->page_select, 1);
  EXPECT_EQ(cx4->tag[1], 0x008200u);
  EXPECT_EQ(cx4->cache[1][0], 0x1234);
  EXPECT_EQ(cx4->cache[1][1], 0x5678);
  // The step may overdraw what was owed: 10 - 1024 - 1 = -1015 is carried as a debt to later
  // catch-ups.
  EXPECT_LE(cx4->balance, 10 - 1024 - 1);  // the load (256 words at 4 cycles) and the halt's cycle
}

std::vector<uint8_t> save(Cx4Ops& ops, Cx4* c) {
  // The spare 64 bytes let a chunk that is too long show up as a wrong size, since the result is
  // cut to the stream's cursor.
  std::vector<uint8_t> buf(CX4_STATE_BYTES + 64);
  StateStream s{};
  state_stream_init_mem(&s, buf.data(), buf.size(), true);
  ops.transfer_state(c, &s);
  buf.resize(size_t(s.cursor));
  return buf;
}

TEST_F(Cx4Chip, StateInTheMiddleOfAJobResumesExactly) {
  program(0, kCountLoop);
  start();
  run(1500);
  // Guards the test itself: a program already at its halt would make the comparison below prove
  // nothing.
  ASSERT_EQ(cx4->halted, 0);
  auto state = save(ops, cx4);
  ASSERT_EQ(state.size(), CX4_STATE_BYTES);
  // The clock travels in a stream of its own, apart from the state chunk. Both have to be
  // restored, or the copy would owe a different number of cycles at the next catch-up.
  std::vector<uint8_t> clock(8);
  StateStream cs{};
  state_stream_init_mem(&cs, clock.data(), 8, true);
  ops.transfer_clock(cx4, &cs);

  // Both chips share one ROM and one cartridge RAM. That is harmless here because the loop writes
  // nothing but data RAM.
  Cx4* other = ops.create(rom.data(), uint32_t(rom.size()), cart_ram.data(), uint32_t(cart_ram.size()));
  cx4_synthesize_data_rom(other);
  StateStream in{};
  state_stream_init_mem(&in, state.data(), state.size(), false);
  ops.transfer_state(other, &in);
  state_stream_init_mem(&in, clock.data(), 8, false);
  ops.transfer_clock(other, &in);
  // Comparing after steps of uneven length narrows down where the two first diverge; the last step
  // carries both past the halt.
  for (uint64_t step : {333u, 1000u, 5000u, 20000u}) {
    t += step;
    ops.execute(cx4, t);
    ops.execute(other, t);
    ASSERT_EQ(save(ops, cx4), save(ops, other)) << step;
  }
  EXPECT_EQ(other->halted, 1);
  ops.free(other);
}

TEST_F(Cx4Chip, NullChipDoesNothing) {
  ops.reset(nullptr);
  ops.execute(nullptr, 5);
  ops.write(nullptr, 0x7F4F, 0);
  EXPECT_EQ(ops.read(nullptr, 0x7F50), 0);
  EXPECT_EQ(ops.ram_pointer(nullptr, 0x6000), nullptr);
  EXPECT_FALSE(ops.busy(nullptr));
  EXPECT_FALSE(ops.irq_line(nullptr));
  EXPECT_EQ(ops.read_vector(nullptr, 0xFFEA), 0);
  EXPECT_EQ(cx4_load_firmware(nullptr, nullptr), 0);
  EXPECT_EQ(cx4_rdrom_distinct(nullptr), 0);
  ops.transfer_state(nullptr, nullptr);
  ops.free(nullptr);
}

// ---- Data ROM --------------------------------------------------------------

TEST(Cx4DataRom, ClosedFormsAgainstLibm) {
  Cx4 c{};
  cx4_synthesize_data_rom(&c);
  struct Entry {
    int index;
    uint32_t value;
  };
  // The table has six sections. Entry 3 is 2^23 / 3 = 0x2AAAAA; entry 576 is 2^24 times the sine
  // of 45 degrees. Entries 0 and 896 hold 0xFFFFFF because 1/0 has no value and a cosine of 1.0
  // would need 2^24, one more than fits.
  for (const Entry& e : {Entry{0, 0xFFFFFF}, Entry{1, 0x800000}, Entry{3, 0x2AAAAA}, Entry{256, 0}, Entry{257, 0x100000},
                         Entry{258, 0x16A09E}, Entry{512, 0}, Entry{576, 0xB504F3}, Entry{640, 0},
                         Entry{704, 0x2AAAAA}, Entry{768, 0}, Entry{769, 0x000324}, Entry{832, 0x010000},
                         Entry{896, 0xFFFFFF}, Entry{1023, 0x03243A}})
    EXPECT_EQ(c.data_rom[e.index], e.value) << e.index;
  // Every entry within one unit of the real function.
  for (int k = 1; k < 256; k++) EXPECT_NEAR(double(c.data_rom[k]), 8388608.0 / k, 1.0);
  for (int k = 0; k < 256; k++) EXPECT_NEAR(double(c.data_rom[256 + k]), 1048576.0 * std::sqrt(double(k)), 1.0);
  for (int k = 1; k < 128; k++) {
    // An index step is 1/256 of a half turn, so k = 64 is 45 degrees and the sections stop just
    // short of 90.
    const long double a = k * 3.14159265358979323846L / 256;
    EXPECT_NEAR(double(c.data_rom[512 + k]), double(16777216.0L * sinl(a)), 1.0) << k;
    EXPECT_NEAR(double(c.data_rom[896 + k]), double(16777216.0L * cosl(a)), 1.0) << k;
    EXPECT_NEAR(double(c.data_rom[640 + k]), double(asinl(k / 128.0L) * 16777216.0L / 3.14159265358979323846L), 1.0);
    // The tangent is compared here only below 45 degrees; entry 832, at 45 degrees itself, is
    // pinned exactly above.
    if (k < 64) {
      EXPECT_NEAR(double(c.data_rom[768 + k]), double(65536.0L * tanl(a)), 1.0) << k;
    }
  }
  EXPECT_TRUE(cx4_data_rom_ready(&c));
}

class Cx4DataRomFiles : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  Cx4 c{};
  void SetUp() override {
    // Process number and test name keep tests that run in parallel out of each other's files.
    dir = std::filesystem::temp_directory_path() /
          ("cx4rom-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    // The variable belongs to the whole process and would otherwise steer the file search of later
    // tests.
    unsetenv("LUMENFORGE_CX4_ROM");
    std::filesystem::remove_all(dir);
  }
  std::string write(const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir / name).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  std::vector<uint8_t> table_bytes() {
    Cx4 ref{};
    cx4_synthesize_data_rom(&ref);
    std::vector<uint8_t> b;
    // Three bytes per entry, low byte first: 1024 * 3 = 3072, the size the loader demands.
    for (uint32_t e : ref.data_rom) b.insert(b.end(), {uint8_t(e), uint8_t(e >> 8), uint8_t(e >> 16)});
    return b;
  }
  std::string load(const char* rom_path) {
    testing::internal::CaptureStderr();
    cx4_load_firmware(&c, rom_path);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(Cx4DataRomFiles, NoFileAnywhere) {
  setenv("LUMENFORGE_CX4_ROM", "", 1);  // empty: skipped
  EXPECT_EQ(load(nullptr),
            "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
            "required)\n");
  EXPECT_EQ(c.data_rom[0], 0xFFFFFFu);
}

TEST_F(Cx4DataRomFiles, ShortFileThenEqualFile) {
  const std::string shorty = write("short.rom", std::vector<uint8_t>(3000, 0));
  const std::string good = write("cx4.rom", table_bytes());
  setenv("LUMENFORGE_CX4_ROM", shorty.c_str(), 1);
  // No such game file is written. Its path serves to point the search at the directory where
  // cx4.rom lies, after the short file has been turned down.
  const std::string game = (dir / "game.sfc").string();
  EXPECT_EQ(load(game.c_str()), "[cx4] " + shorty + " is 3000 bytes, expected 3072 \u2014 ignoring\n" +
                                    "[cx4] data ROM synthesis VERIFIED bit-exact against " + good + " (1024/1024)\n");
}

TEST_F(Cx4DataRomFiles, DifferingFileWins) {
  auto bytes = table_bytes();
  // Byte 9 is the low byte of entry 3, so 0x2AAAAA becomes 0x2AAAAB.
  bytes[3 * 3] ^= 0x01;
  const std::string path = write("odd.rom", bytes);
  setenv("LUMENFORGE_CX4_ROM", path.c_str(), 1);
  const std::string said = load(nullptr);
  char expected[1024];
  std::snprintf(expected, sizeof expected,
                "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n[cx4] 1 of 1024 synthesized entries differ from %s (first at "
                "3:\n[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n",
                path.c_str(), 0x2AAAAA, 0x2AAAAB);
  // Searching backwards from position 0 can match only at the start, so this accepts further text
  // after the expected message.
  EXPECT_EQ(said.rfind(expected, 0), 0u) << said;
  EXPECT_EQ(c.data_rom[3], 0x2AAAABu);
  // The neighbouring entry, 2^23 / 4, shows that the rest of the file was read in step.
  EXPECT_EQ(c.data_rom[4], 0x200000u);
}

TEST(Cx4DataRom, RdromBeforeTheTableWarnsOnce) {
  // Value-initialised and never given a table, so both reads below return zero.
  Cx4 c{};
  testing::internal::CaptureStderr();
  cx4_rdrom(&c, 5);
  cx4_rdrom(&c, 900);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said,
            "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \u2014\n[cx4] every result derived "
            "from it will be wrong (reading zeros).\n[cx4] Call cx4_load_firmware() during cartridge "
            "initialization.\n");
  EXPECT_EQ(c.rom_data, 0u);
  // The statistics count reads even while the table is absent, though the warning is printed once
  // for the two of them.
  EXPECT_EQ(cx4_rdrom_count(&c), 2u);
  EXPECT_EQ(cx4_rdrom_distinct(&c), 2);
  // A quarter is 256 entries, so address 900 falls in quarter 3 and address 5 in quarter 0.
  EXPECT_EQ(cx4_rdrom_quarter_count(&c, 3), 1u);
  uint16_t lo = 0, hi = 0;
  cx4_rdrom_range(&c, &lo, &hi);
  EXPECT_EQ(lo, 5);
  EXPECT_EQ(hi, 900);
}

}  // namespace
