// SA-1: start-up and interrupts both ways on its own 65816, the register file
// from both sides, DMA and character conversions, the arithmetic unit against
// 64-bit integers, the bit reader, timers, mapping and the state block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "lumenforge/base/state_stream.h"
#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/machine/coprocessor_ops.h"
#include "lumenforge/coproc/sa1.h"
#include "lumenforge/coproc/sa1_bus.h"
#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/diag/coverage_capture.h"

namespace {

class Sa1Chip : public ::testing::Test {
 protected:
  Sa1Ops ops{};
  std::vector<uint8_t> rom = std::vector<uint8_t>(1u << 22, 0);
  std::vector<uint8_t> bwram = std::vector<uint8_t>(1u << 17, 0);
  Sa1* sa1 = nullptr;
  uint64_t t = 0;

  void SetUp() override {
    sa1_fill_ops(&ops);
    for (size_t i = 0; i < rom.size(); i++) rom[i] = uint8_t(i * 7 + (i >> 20));
    make();
  }
  void make() {
    sa1 = ops.create(rom.data(), uint32_t(rom.size()), bwram.data(), uint32_t(bwram.size()));
    ASSERT_NE(sa1, nullptr);
  }
  void TearDown() override { ops.free(sa1); }
  // Every byte of a chip's state, as a save state holds it.
  std::vector<uint8_t> state_of(Sa1* chip) {
    std::vector<uint8_t> out(SA1_STATE_BYTES);
    StateStream st{};
    state_stream_init_mem(&st, out.data(), out.size(), true);
    ops.transfer_state(chip, &st);
    return out;
  }

  // SNES-side and SA-1-side register writes.
  void snes(uint16_t a, uint8_t v) { ops.write(sa1, 0x00, a, v); }
  void own(uint16_t a, uint8_t v) { sa1_bus_write(sa1, a, v); }
  uint8_t own_read(uint16_t a) { return sa1_bus_read(sa1, a); }
  // Places SA-1 code at $00:addr (LoROM: ROM offset addr - $8000).
  void code(uint16_t addr, std::vector<uint8_t> bytes) {
    std::memcpy(&rom[addr - 0x8000u], bytes.data(), bytes.size());
  }
  void boot(uint16_t crv) {
    snes(0x2203, uint8_t(crv));
    snes(0x2204, uint8_t(crv >> 8));
    snes(0x2200, 0x00);
  }
  void run(uint64_t master) { ops.run_to(sa1, t += master); }
};

TEST_F(Sa1Chip, StartsAtCrvWithItsIRamWriteProtected) {
  // LDA #$42 / STA $3000 / LDA #$FF / STA $222A / LDA #$43 / STA $3001 / STP
  code(0x9000, {0xA9, 0x42, 0x8D, 0x00, 0x30, 0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xA9, 0x43, 0x8D, 0x01, 0x30, 0xDB});
  run(1000);
  EXPECT_EQ(sa1_instruction_count(sa1), 0u);  // held in reset
  EXPECT_EQ(sa1_clock(sa1), 1000u);
  boot(0x9000);
  run(1000);
  EXPECT_EQ(sa1->iram[0], 0);
  EXPECT_EQ(sa1->iram[1], 0x43);
  EXPECT_EQ(sa1->core->stopped, 1);
  EXPECT_EQ(sa1->core->PB, 0);
}

// A reset leaves the chip's bus at $FF, although the core fetches its reset
// vector through that bus; a state saved right away holds $FF.
TEST_F(Sa1Chip, ResetLeavesTheBusAtFF) {
  constexpr size_t kLastBus = INTERP_STATE_BYTES + 128 + 2048 + 8 + 8 + 4 + 2 + 1 + 1;
  ASSERT_NE(rom[0x7FFD], 0xFF);  // the reset vector's high byte, the last byte fetched
  EXPECT_EQ(state_of(sa1)[kLastBus], 0xFF);
  boot(0x9000);
  code(0x9000, {0xDB});  // STP
  run(100);
  EXPECT_EQ(ops.read(sa1, 0x00, 0x8123, 0), rom[0x0123]);
  ops.reset(sa1);
  EXPECT_EQ(state_of(sa1)[kLastBus], 0xFF);
}

TEST_F(Sa1Chip, SnesIRamWritesNeedSiwp) {
  snes(0x3000, 0x11);
  EXPECT_EQ(ops.read(sa1, 0, 0x3000, 0), 0);
  snes(0x2229, 0x01);
  snes(0x3000, 0x11);
  snes(0x3100, 0x22);  // bit 1 still clear
  EXPECT_EQ(ops.read(sa1, 0, 0x3000, 0), 0x11);
  EXPECT_EQ(ops.read(sa1, 0, 0x3100, 0), 0);
  ASSERT_NE(ops.rom_pointer(sa1, 0, 0x3000), nullptr);
  EXPECT_EQ(*ops.rom_pointer(sa1, 0, 0x3000), 0x11);
}

TEST_F(Sa1Chip, DmaOfCountZeroCopiesAFullBank) {
  own(0x2230, 0x80);  // enable, ROM to I-RAM
  own(0x2232, 0x00);
  own(0x2233, 0x00);
  own(0x2234, 0xC0);
  own(0x2238, 0x00);
  own(0x2239, 0x00);
  own(0x2235, 0x00);
  own(0x2236, 0x00);  // runs now
  // 65,536 bytes wrapped 32 times through I-RAM: the last pass wins.
  for (int i = 0; i < 2048; i++) ASSERT_EQ(sa1->iram[i], rom[65536 - 2048 + i]) << i;
  EXPECT_EQ(sa1->reg.cfr_dma, 1);
  EXPECT_EQ(sa1->reg.dtc, 0);
  EXPECT_EQ(own_read(0x2301) & 0x20, 0x20);
  EXPECT_EQ(sa1->extra_cycles, 65536u);
}

struct Arith {
  uint8_t mcnt;
  int16_t ma;
  uint16_t mb;
};

// Writes MCNT (unless keep), MA and MB, and reads MR.
uint64_t run_arith(Sa1* s, Arith a, bool keep = false) {
  if (!keep) sa1_bus_write(s, 0x2250, a.mcnt);
  sa1_bus_write(s, 0x2251, uint8_t(a.ma));
  sa1_bus_write(s, 0x2252, uint8_t(uint16_t(a.ma) >> 8));
  sa1_bus_write(s, 0x2253, uint8_t(a.mb));
  sa1_bus_write(s, 0x2254, uint8_t(a.mb >> 8));
  uint64_t mr = 0;
  for (int i = 0; i < 5; i++) mr |= uint64_t(sa1_bus_read(s, uint16_t(0x2306 + i))) << (8 * i);
  return mr;
}

TEST_F(Sa1Chip, ArithmeticAgainst64BitIntegers) {
  EXPECT_EQ(run_arith(sa1, {0x01, -32768, 3}), 0x0001D555u);
  EXPECT_EQ(sa1->reg.ma, 0);
  own(0x2250, 0x02);  // cumulative from MR = 0
  EXPECT_EQ(run_arith(sa1, {0x02, -1, 1}), 0xFFFFFFFFFFu);
  EXPECT_EQ(own_read(0x230B), 0x80);
  std::mt19937 rng(11);
  for (int i = 0; i < 3000; i++) {
    const int16_t ma = int16_t(rng());
    const uint16_t mb = uint16_t(rng());
    EXPECT_EQ(run_arith(sa1, {0x00, ma, mb}), uint64_t(uint32_t(int64_t(ma) * int16_t(mb))));
    if (mb) {
      const int64_t q = int64_t(std::floor(double(ma) / double(mb)));
      const int64_t r = int64_t(ma) - q * mb;
      EXPECT_EQ(run_arith(sa1, {0x01, ma, mb}), uint64_t(r) << 16 | (uint64_t(q) & 0xFFFF));
    } else {
      EXPECT_EQ(run_arith(sa1, {0x01, ma, mb}), 0u);
    }
  }
  // Cumulative sums: 40-bit wrap with the overflow bit.
  own(0x2250, 0x02);
  int64_t sum = 0;
  for (int i = 0; i < 200; i++) {
    const int16_t ma = int16_t(rng()), mb = int16_t(rng());
    sum += int64_t(ma) * mb;
    const uint64_t mr = run_arith(sa1, {0x02, ma, uint16_t(mb)}, true);
    ASSERT_EQ(mr, uint64_t(sum) & 0xFFFFFFFFFFull);
    ASSERT_EQ(sa1->reg.of, uint64_t(sum) > 0xFFFFFFFFFFull ? 1 : 0);
    sum = int64_t(mr);
  }
}

TEST_F(Sa1Chip, BitReader) {
  // Fixed mode with length 4 twice moves VDA by one byte.
  own(0x2259, 0x00);
  own(0x225A, 0x80);
  own(0x225B, 0x00);
  own(0x2258, 0x04);
  own(0x2258, 0x04);
  EXPECT_EQ(sa1->reg.vda, 0x008001u);
  EXPECT_EQ(sa1->reg.vbd_offset, 0);
  const uint32_t word = rom[1] | rom[2] << 8;
  EXPECT_EQ(own_read(0x230C), uint8_t(word));
  EXPECT_EQ(own_read(0x230D), uint8_t(word >> 8));
  // Auto-increment by 12 bits on each high-byte read.
  own(0x2258, 0x8C);
  own_read(0x230D);
  EXPECT_EQ(sa1->reg.vda, 0x008002u);
  EXPECT_EQ(sa1->reg.vbd_offset, 4);
  const uint32_t w3 = rom[2] | rom[3] << 8 | rom[4] << 16;
  EXPECT_EQ(own_read(0x230C), uint8_t(w3 >> 4));
  // A length of 0 is 16 bits, and the register block (byte 106, after the
  // core's 28 bytes in the state) holds it as 16, as reset leaves it.
  EXPECT_EQ(state_of(sa1)[28 + 106], 12);
  own(0x2258, 0x00);
  EXPECT_EQ(sa1->reg.vda, 0x008004u);
  EXPECT_EQ(sa1->reg.vbd_offset, 4);
  EXPECT_EQ(state_of(sa1)[28 + 106], 16);
}

TEST_F(Sa1Chip, SnesVectorsFromSivAndSnv) {
  own(0x220E, 0x34);
  own(0x220F, 0x12);
  EXPECT_EQ(ops.read(sa1, 0x00, 0xFFEE, 0), rom[0x7FEE]);
  EXPECT_NE(ops.rom_pointer(sa1, 0x00, 0xFFEE), nullptr);
  own(0x2209, 0x40);
  EXPECT_EQ(ops.read(sa1, 0x00, 0xFFEE, 0), 0x34);
  EXPECT_EQ(ops.read(sa1, 0x80, 0xFFEF, 0), 0x12);
  EXPECT_EQ(ops.rom_pointer(sa1, 0x00, 0xFFEE), nullptr);
  EXPECT_EQ(ops.read(sa1, 0x00, 0xFFEA, 0), rom[0x7FEA]);
}

TEST_F(Sa1Chip, TimerMatchesLineOnly) {
  own(0x2214, 10);
  own(0x2210, 0x02);  // V match only, H/V mode
  sa1->timer_v = 9;
  sa1->timer_h = 1360;
  sa1_timers_advance(sa1, 3);
  EXPECT_EQ(sa1->reg.cfr_timer, 0);
  sa1_timers_advance(sa1, 1);  // H wraps into line 10
  EXPECT_EQ(sa1->reg.cfr_timer, 1);
  EXPECT_EQ(sa1->timer_v, 10);
  EXPECT_EQ(sa1->timer_h, 0u);
  // H match only fires once per line at HCNT * 4.
  own(0x220B, 0x40);
  own(0x2210, 0x01);
  own(0x2212, 100);
  sa1_timers_advance(sa1, 399);
  EXPECT_EQ(sa1->reg.cfr_timer, 0);
  sa1_timers_advance(sa1, 1);
  EXPECT_EQ(sa1->reg.cfr_timer, 1);
  // Both: once per frame of 262 lines.
  own(0x220B, 0x40);
  own(0x2210, 0x03);
  sa1_timers_advance(sa1, 1364 * 261);
  EXPECT_EQ(sa1->reg.cfr_timer, 0);
  sa1_timers_advance(sa1, 1364);
  EXPECT_EQ(sa1->reg.cfr_timer, 1);
  // The latch: $2302 latches H >> 2 and V.
  sa1->timer_h = 0x123;
  sa1->timer_v = 0x45;
  EXPECT_EQ(own_read(0x2302), uint8_t(0x123 >> 2));
  EXPECT_EQ(own_read(0x2304), 0x45);
}

TEST_F(Sa1Chip, IrqToTheSnesHoldsUntilAcknowledged) {
  snes(0x2201, 0x80);
  own(0x2209, 0x85);
  EXPECT_TRUE(ops.irq_line(sa1));
  EXPECT_EQ(ops.read(sa1, 0, 0x2300, 0), 0x85);
  run(5000);
  EXPECT_TRUE(ops.irq_line(sa1));
  snes(0x2202, 0x80);
  EXPECT_FALSE(ops.irq_line(sa1));
  EXPECT_EQ(ops.read(sa1, 0, 0x2301, 0x5A), 0x5A);  // write-only registers read open bus
}

TEST_F(Sa1Chip, OneNmiPerSettingAndIrqFromTheSnes) {
  // Native mode, CIWP = $FF, CIE = NMI and IRQ enabled, CLI, then spin.
  code(0x8000, {0x18, 0xFB, 0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xA9, 0x90, 0x8D, 0x0A, 0x22, 0x58, 0x80, 0xFE});
  code(0x8100, {0xEE, 0x00, 0x30, 0x40});                          // NMI: INC $3000 / RTI (CFR left set)
  code(0x8200, {0xA9, 0x80, 0x8D, 0x0B, 0x22, 0xEE, 0x01, 0x30, 0x40});  // IRQ: ack, INC $3001 / RTI
  snes(0x2205, 0x00);
  snes(0x2206, 0x81);
  snes(0x2207, 0x00);
  snes(0x2208, 0x82);
  boot(0x8000);
  run(2000);
  snes(0x2200, 0x10);  // NMI to the SA-1
  run(20000);
  EXPECT_EQ(sa1->iram[0], 1);
  snes(0x2200, 0x80);  // IRQ to the SA-1
  run(20000);
  EXPECT_EQ(sa1->iram[1], 1);
  EXPECT_EQ(sa1->iram[0], 1);
  // A new setting after the program cleared CFR bit 4 is taken again.
  own(0x220B, 0x10);
  snes(0x2200, 0x10);
  run(20000);
  EXPECT_EQ(sa1->iram[0], 2);
  EXPECT_EQ(sa1->iram[1], 1);
  EXPECT_EQ(sa1->core->PC & 0xFF00, 0x8000);  // back in its loop
  EXPECT_EQ(sa1->reg.nmi_delivered, 1);
}

TEST_F(Sa1Chip, Type2ConversionWritesPlanes) {
  own(0x2231, 0x01);  // 4 bits per pixel
  own(0x2235, 0x00);
  own(0x2236, 0x01);  // DDA = $0100
  own(0x2230, 0xA0);  // enable, character conversion, type 2
  const uint8_t pixels[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; i++) own(uint16_t(0x2240 + i), pixels[i]);
  // Row 0 from bytes 0-7, row 1 from bytes 8-15 (two writes triggered two rows).
  for (int row = 0; row < 2; row++) {
    for (int p = 0; p < 4; p++) {
      uint8_t expect = 0;
      for (int x = 0; x < 8; x++) expect |= uint8_t(((pixels[row * 8 + x] >> p) & 1) << (7 - x));
      EXPECT_EQ(sa1->iram[0x100 + row * 2 + (p & 1) + 16 * (p >> 1)], expect) << row << " " << p;
    }
  }
  EXPECT_EQ(sa1->type2_row, 2);
}

TEST_F(Sa1Chip, Type1ConversionOnSnesReads) {
  // A 4-bpp bitmap two characters wide (width code 1): pixel (x, y) = (x + 3y) & 15.
  own(0x2231, 0x05);  // 4 bpp, width 1
  const uint32_t sda = 0x1000;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 16; x++) {
      const uint8_t v = uint8_t((x + 3 * y) & 15);
      uint8_t& b = bwram[sda + y * 8 + x / 2];
      b = uint8_t((x & 1) ? (b & 0x0F) | v << 4 : (b & 0xF0) | v);
    }
  own(0x2232, uint8_t(sda));
  own(0x2233, uint8_t(sda >> 8));
  own(0x2234, 0);
  own(0x2230, 0xB0);  // enable, character conversion, type 1
  own(0x2235, 0x00);
  own(0x2236, 0x02);  // DDA = $0200, starts the conversion
  EXPECT_EQ(sa1->reg.sfr_chdma, 1);
  // The SNES reads the second character (32 bytes per character).
  std::vector<uint8_t> tile;
  for (int k = 0; k < 32; k++) tile.push_back(ops.read(sa1, 0x40, uint16_t(sda + 32 + k), 0));
  for (int y = 0; y < 8; y++)
    for (int p = 0; p < 4; p++) {
      uint8_t expect = 0;
      for (int x = 0; x < 8; x++) expect |= uint8_t((((8 + x + 3 * y) & 15) >> p & 1) << (7 - x));
      EXPECT_EQ(tile[size_t(2 * y + (p & 1) + 16 * (p >> 1))], expect) << y << " " << p;
    }
  own(0x2231, 0x85);  // end
  EXPECT_EQ(ops.read(sa1, 0x40, uint16_t(sda), 0), bwram[sda]);
}

TEST_F(Sa1Chip, RomBlocksAndBwRam) {
  EXPECT_EQ(ops.read(sa1, 0xC0, 0x1234, 0), rom[0x001234]);
  EXPECT_EQ(ops.read(sa1, 0xF0, 0x0000, 0), rom[0x300000]);
  snes(0x2223, 0x01);  // FXB = 1
  EXPECT_EQ(ops.read(sa1, 0xF0, 0x0000, 0), rom[0x100000]);
  // LoROM banks $80-$BF use block F only when its bit 7 is set.
  EXPECT_EQ(ops.read(sa1, 0xA0, 0x8000, 0), rom[0x300000]);
  snes(0x2223, 0x81);
  EXPECT_EQ(ops.read(sa1, 0xA0, 0x8000, 0), rom[0x100000]);
  // BW-RAM: protected below 256 << BWPA unless a write enable is set.
  snes(0x2228, 0x02);  // 1 KiB protected
  snes(0x6000, 0x77);
  snes(0x6400, 0x78);
  EXPECT_EQ(bwram[0], 0);
  EXPECT_EQ(bwram[0x400], 0x78);
  snes(0x2226, 0x80);
  snes(0x6000, 0x77);
  EXPECT_EQ(bwram[0], 0x77);
  snes(0x2224, 0x01);  // SNES block 1
  EXPECT_EQ(ops.read(sa1, 0x00, 0x6000, 0), bwram[0x2000]);
  EXPECT_EQ(ops.read(sa1, 0x41, 0x0002, 0), bwram[0x10002]);
}

// While the SNES CPU's access address is in the ROM area (offsets from $8000
// in banks with bit 6 clear, banks $C0-$FF), each SA-1 ROM access waits one
// cycle: a NOP (2 cycles, one fetch) takes 3 SA-1 cycles instead of 2. The
// address comes from the last note or from a loaded state.
TEST_F(Sa1Chip, RomBusWaitFollowsTheCpuAccessAddress) {
  code(0x8000, std::vector<uint8_t>(64, 0xEA));
  struct Row {
    uint32_t cpu_address;
    bool on_rom;
  };
  const Row rows[] = {{0x008000, true},  {0x00FFFF, true},  {0xBF8000, true},  {0xC00000, true},
                      {0xFF7FFF, true},  {0x007FFF, false}, {0x001234, false}, {0x408000, false},
                      {0x7E8000, false}, {0xBF7FFF, false}};
  auto nop_master_cycles = [&](Sa1* chip) {
    const uint64_t before = sa1_clock(chip);
    ops.run_to(chip, before + 1);  // one instruction
    return sa1_clock(chip) - before;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.cpu_address);
    const uint64_t want = r.on_rom ? 6 : 4;
    ops.free(sa1);
    make();
    t = 0;
    boot(0x8000);
    ops.note_cpu_address(sa1, r.cpu_address);
    EXPECT_EQ(nop_master_cycles(sa1), want);
    // Loaded into a chip whose own note says the opposite.
    std::vector<uint8_t> state(SA1_STATE_BYTES);
    StateStream s{};
    state_stream_init_mem(&s, state.data(), state.size(), true);
    ops.transfer_state(sa1, &s);
    Sa1* other = ops.create(rom.data(), uint32_t(rom.size()), bwram.data(), uint32_t(bwram.size()));
    ops.note_cpu_address(other, r.on_rom ? 0x001234 : 0x008000);
    state_stream_init_mem(&s, state.data(), state.size(), false);
    ops.transfer_state(other, &s);
    EXPECT_EQ(nop_master_cycles(other), want);
    ops.free(other);
  }
}

TEST_F(Sa1Chip, StateMidJobResumesExactly) {
  // A counting loop: native, CIWP, then INC $3000 forever.
  code(0x8000, {0x18, 0xFB, 0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xEE, 0x00, 0x30, 0x80, 0xFB});
  boot(0x8000);
  run(12345);
  StateStream m{};
  state_stream_init_mem(&m, nullptr, 0, true);
  ops.transfer_state(sa1, &m);
  ASSERT_EQ(m.cursor, SA1_STATE_BYTES);
  std::vector<uint8_t> state(SA1_STATE_BYTES);
  StateStream s{};
  state_stream_init_mem(&s, state.data(), state.size(), true);
  ops.transfer_state(sa1, &s);
  Sa1* other = ops.create(rom.data(), uint32_t(rom.size()), bwram.data(), uint32_t(bwram.size()));
  state_stream_init_mem(&s, state.data(), state.size(), false);
  ops.transfer_state(other, &s);
  ops.run_to(sa1, t + 50000);
  ops.run_to(other, t + 50000);
  std::vector<uint8_t> a(SA1_STATE_BYTES), b(SA1_STATE_BYTES);
  state_stream_init_mem(&s, a.data(), a.size(), true);
  ops.transfer_state(sa1, &s);
  state_stream_init_mem(&s, b.data(), b.size(), true);
  ops.transfer_state(other, &s);
  EXPECT_EQ(a, b);
  EXPECT_GT(sa1->iram[0], 0);
  ops.free(other);
}

TEST_F(Sa1Chip, PcHooksAndNullChip) {
  code(0x8000, {0xEA, 0xEA, 0x80, 0xFC});
  struct Seen {
    int calls = 0;
    uint32_t pc = 0;
  } seen;
  const uint32_t at[1] = {0x008001};
  EXPECT_EQ(sa1_set_pc_hooks(sa1, at, 5, [](void*, const Sa1PcHookEvent*) {}, nullptr), 0);
  const uint32_t bad[1] = {0x1000000};
  EXPECT_EQ(sa1_set_pc_hooks(sa1, bad, 1, [](void*, const Sa1PcHookEvent*) {}, nullptr), 0);
  ASSERT_EQ(sa1_set_pc_hooks(
                sa1, at, 1,
                [](void* u, const Sa1PcHookEvent* e) {
                  auto* s = static_cast<Seen*>(u);
                  s->calls++;
                  s->pc = e->pc24;
                  EXPECT_EQ(e->iram_size, 2048u);
                },
                &seen),
            1);
  boot(0x8000);
  run(100);
  EXPECT_GT(seen.calls, 0);
  EXPECT_EQ(seen.pc, 0x008001u);
  EXPECT_EQ(sa1_set_pc_hooks(sa1, nullptr, 0, nullptr, nullptr), 1);

  ops.reset(nullptr);
  ops.run_to(nullptr, 100);
  ops.write(nullptr, 0, 0x2200, 0);
  EXPECT_EQ(ops.read(nullptr, 0, 0x3000, 0x5A), 0x5A);
  EXPECT_EQ(ops.rom_pointer(nullptr, 0, 0x8000), nullptr);
  EXPECT_FALSE(ops.irq_line(nullptr));
  EXPECT_EQ(sa1_clock(nullptr), 0u);
  sa1_bus_write(nullptr, 0x003000, 0x12);
  EXPECT_EQ(sa1_bus_read(nullptr, 0x003000), 0xFF);
  ops.free(nullptr);
}

// The SA-1's bus takes short ways for plain ROM and I-RAM; every address of
// banks around the bus's borders reads as the full decode reads it (value and
// wait), while an interrupt vector is taken or not, with the SNES CPU on the
// ROM bus or off it.
TEST_F(Sa1Chip, BusShortWaysReadAsTheFullDecode) {
  boot(0x8000);
  for (size_t i = 0; i < sizeof sa1->iram; i++) sa1->iram[i] = uint8_t(i * 31 + 7);
  sa1->reg.cnv = 0x1357;
  sa1->reg.civ = 0x2468;
  sa1->reg.mr = 0xA987654321ull;  // every result byte its own
  const uint8_t banks[] = {0x00, 0x01, 0x3F, 0x40, 0x5F, 0x60, 0x6F, 0x70, 0x7D, 0x7E, 0x80, 0xBF, 0xC0, 0xFF};
  for (uint8_t taking = 0; taking <= 2; taking++) {
    for (uint32_t cpu_address : {0x008000u, 0x001234u}) {
      SCOPED_TRACE(testing::Message() << "taking " << int(taking) << " cpu " << std::hex << cpu_address);
      sa1->taking = taking;
      ops.note_cpu_address(sa1, cpu_address);
      int mismatches = 0;
      for (uint8_t bank : banks) {
        for (uint32_t offset = 0; offset < 0x10000; offset++) {
          const uint32_t a = uint32_t(bank) << 16 | offset;
          sa1->last_bus = uint8_t(offset * 3);
          sa1->extra_cycles = 0;
          const uint8_t full = sa1_bus_read_other(sa1, a);
          const uint32_t full_wait = sa1->extra_cycles;
          sa1->last_bus = uint8_t(offset * 3);
          sa1->extra_cycles = 0;
          const uint8_t got = sa1_bus_read(sa1, a);
          if (got != full || sa1->extra_cycles != full_wait || sa1->last_bus != full) {
            if (++mismatches <= 5) ADD_FAILURE() << std::hex << "address " << a;
          }
        }
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
  sa1->taking = 0;
}

// The SA-1 runs its program on its own copy of the interpreter's steps with
// its bus called directly. A chip whose core reaches the same bus through
// other callbacks takes interp_step's long way; over random programs (any
// opcode, I-RAM, registers, BW-RAM, vectors, interrupts it raises itself),
// random catch-up lengths and SNES access addresses on and off the ROM bus,
// both chips stay equal: state block, clock, instruction count and BW-RAM.
TEST_F(Sa1Chip, OwnStepsEqualTheInterpretersStepsOverRandomPrograms) {
  std::mt19937 rng(20261228);
  std::vector<uint8_t> bwram_b(bwram.size());
  uint64_t instructions = 0;
  for (int program = 0; program < 120; program++) {
    SCOPED_TRACE(testing::Message() << "program " << program);
    for (size_t i = 0; i < 0x8000; i++) rom[i] = uint8_t(rng());
    // Half the programs start native with I-RAM writable.
    if (program & 1) std::memcpy(&rom[0], "\x18\xFB\xA9\xFF\x8D\x2A\x22", 7);
    for (size_t i = 0; i < bwram.size(); i++) bwram[i] = bwram_b[i] = uint8_t(i * 13);
    ops.free(sa1);
    make();
    Sa1* other = ops.create(rom.data(), uint32_t(rom.size()), bwram_b.data(), uint32_t(bwram_b.size()));
    ASSERT_NE(other, nullptr);
    other->core->read8 = [](void* owner, uint32_t a) { return sa1_bus_read(owner, a); };
    other->core->write8 = [](void* owner, uint32_t a, uint8_t v) { sa1_bus_write(owner, a, v); };
    EXPECT_TRUE(sa1_core_on_own_bus(sa1));
    EXPECT_FALSE(sa1_core_on_own_bus(other));
    for (Sa1* chip : {sa1, other}) {
      ops.write(chip, 0x00, 0x2203, 0x00);
      ops.write(chip, 0x00, 0x2204, 0x80);
      ops.write(chip, 0x00, 0x2200, 0x00);
    }
    uint64_t now = 0;
    for (int chunk = 0; chunk < 40; chunk++) {
      now += 1 + rng() % 3000;
      const uint32_t cpu_address = (rng() & 1) ? 0x008000 | (rng() & 0x7FFF) : rng() & 0x7FFF;
      for (Sa1* chip : {sa1, other}) {
        ops.note_cpu_address(chip, cpu_address);
        ops.run_to(chip, now);
      }
      ASSERT_EQ(state_of(sa1), state_of(other)) << "chunk " << chunk;
      ASSERT_EQ(sa1_clock(sa1), sa1_clock(other));
      ASSERT_EQ(sa1_instruction_count(sa1), sa1_instruction_count(other));
    }
    EXPECT_EQ(bwram, bwram_b);
    instructions += sa1_instruction_count(sa1);
    ops.free(other);
  }
  EXPECT_GT(instructions, 100000u);  // the programs ran, not only stopped
}

// The catch-up leaves out of its steps what it finds nothing to do for while
// no interrupt source is active (quiet steps); a chip on other callbacks takes
// the full step every time. Programs built from the writes that start or end
// those stretches (CIE, CIC, TMC and its match values, DMA to its end, CLI,
// SEI, WAI, interrupt handlers that acknowledge or not) among I-RAM and
// arithmetic work, with the SNES raising IRQs and NMIs, holding and releasing
// the chip between catch-ups: both chips stay equal in every byte of state.
TEST_F(Sa1Chip, QuietStepsEqualTheFullStepsOverInterruptPrograms) {
  std::mt19937 rng(1228);
  // One piece of program: LDA #value, STA register, and others.
  auto piece = [&](std::vector<uint8_t>& p) {
    auto sta = [&](uint8_t value, uint16_t reg) {
      p.insert(p.end(), {0xA9, value, 0x8D, uint8_t(reg), uint8_t(reg >> 8)});
    };
    switch (rng() % 12) {
      case 0: sta(uint8_t(rng() & 0xF0), 0x220A); break;                 // CIE
      case 1: sta(uint8_t(rng() & 0xF0), 0x220B); break;                 // CIC
      case 2: sta(uint8_t(rng() & 0x83), 0x2210); break;                 // TMC
      case 3: sta(uint8_t(rng() % 40), 0x2212 + 2 * (rng() % 2)); break;  // HCNT, VCNT low
      case 4:                                                             // DMA ROM -> I-RAM
        sta(0x80, 0x2230);
        sta(uint8_t(1 + rng() % 24), 0x2238);
        sta(0x00, 0x2239);
        sta(uint8_t(rng()), 0x2232);
        sta(0x80, 0x2233);
        sta(0x00, 0x2234);
        sta(uint8_t(0x40 + rng() % 0x80), 0x2235);
        sta(0x04, 0x2236);
        break;
      case 5: p.push_back(rng() & 1 ? 0x58 : 0x78); break;  // CLI, SEI
      case 6: if (rng() % 4 == 0) p.push_back(0xCB); break;  // WAI
      case 7: p.insert(p.end(), {0xEE, 0x00, 0x30}); break;   // INC $3000
      case 8: p.insert(p.end(), {0xAD, 0x01, 0x23}); break;   // LDA $2301
      case 9: p.insert(p.end(), {0xAD, 0x02, 0x23}); break;   // LDA $2302 (timer latch)
      case 10: sta(uint8_t(rng()), 0x2251); sta(uint8_t(rng()), 0x2254); break;  // arithmetic
      default: p.insert(p.end(), {0x8D, uint8_t(0x10 + rng() % 32), 0x30}); break;  // STA $30xx
    }
  };
  uint64_t instructions = 0, interrupts = 0;
  for (int program = 0; program < 150; program++) {
    SCOPED_TRACE(testing::Message() << "program " << program);
    std::vector<uint8_t> main = {0x18, 0xFB, 0xE2, 0x20, 0xA9, 0xFF, 0x8D, 0x2A, 0x22};  // native, A 8-bit, CIWP
    const size_t loop = main.size();
    while (main.size() < 200) piece(main);
    main.insert(main.end(), {0x4C, uint8_t(0x8000 + loop), uint8_t((0x8000 + loop) >> 8)});  // JMP loop
    std::vector<uint8_t> handler = {0xE2, 0x20};
    for (int i = 0, n = int(rng() % 4); i < n; i++) piece(handler);
    if (rng() % 3) handler.insert(handler.end(), {0xA9, 0xF0, 0x8D, 0x0B, 0x22});  // acknowledge all
    handler.push_back(0x40);                                                   // RTI
    std::fill(rom.begin(), rom.begin() + 0x2000, uint8_t(0xEA));
    std::memcpy(&rom[0], main.data(), main.size());
    std::memcpy(&rom[0x1000], handler.data(), handler.size());
    ops.free(sa1);
    make();
    Sa1* other = ops.create(rom.data(), uint32_t(rom.size()), bwram.data(), uint32_t(bwram.size()));
    ASSERT_NE(other, nullptr);
    other->core->read8 = [](void* owner, uint32_t a) { return sa1_bus_read(owner, a); };
    other->core->write8 = [](void* owner, uint32_t a, uint8_t v) { sa1_bus_write(owner, a, v); };
    for (Sa1* chip : {sa1, other}) {
      for (uint16_t r : {0x2205, 0x2207}) ops.write(chip, 0x00, r, 0x00);
      for (uint16_t r : {0x2206, 0x2208}) ops.write(chip, 0x00, r, 0x90);  // both vectors at $9000
      ops.write(chip, 0x00, 0x2203, 0x00);
      ops.write(chip, 0x00, 0x2204, 0x80);
      ops.write(chip, 0x00, 0x2200, 0x00);
    }
    uint64_t now = 0;
    for (int chunk = 0; chunk < 60; chunk++) {
      now += 1 + rng() % 4000;
      const uint32_t cpu_address = (rng() & 1) ? 0x008000 | (rng() & 0x7FFF) : rng() & 0x7FFF;
      // The SNES side: IRQ or NMI to the chip, a hold (wait) and its release.
      const unsigned act = rng() % 8;
      const uint8_t ccnt = act == 0 ? 0x80 : act == 1 ? 0x10 : act == 2 ? 0x40 : act == 3 ? 0x90 : 0x00;
      for (Sa1* chip : {sa1, other}) {
        if (act < 5) ops.write(chip, 0x00, 0x2200, ccnt);
        ops.note_cpu_address(chip, cpu_address);
        ops.run_to(chip, now);
      }
      ASSERT_EQ(state_of(sa1), state_of(other)) << "chunk " << chunk;
      ASSERT_EQ(sa1_clock(sa1), sa1_clock(other));
      ASSERT_EQ(sa1_instruction_count(sa1), sa1_instruction_count(other));
      interrupts += sa1->core->PC >= 0x9000 && sa1->core->PC < 0x9100;
    }
    instructions += sa1_instruction_count(sa1);
    ops.free(other);
  }
  EXPECT_GT(instructions, 100000u);
  EXPECT_GT(interrupts, 100u);  // the handlers ran
}

// The SNES side's plain ROM read (and the note and catch-up in one call)
// against the long way, sa1_read_synced: for addresses across the borders of
// the ROM pages, the vector page and what is not ROM, with the SNES CPU's
// address on and off the ROM bus, with time owed and not, both chips answer
// the same and end in the same state; where the short read answers -1 the
// chip is untouched.
TEST_F(Sa1Chip, RomReadNowEqualsTheSyncedRead) {
  code(0x8000, {0x18, 0xFB, 0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xEE, 0x00, 0x30, 0x80, 0xFB});  // INC $3000 loop
  Sa1* other = ops.create(rom.data(), uint32_t(rom.size()), bwram.data(), uint32_t(bwram.size()));
  ASSERT_NE(other, nullptr);
  for (Sa1* chip : {sa1, other}) {
    ops.write(chip, 0x00, 0x2220, 0x83);  // block C mapped to ROM block 3
    ops.write(chip, 0x00, 0x2203, 0x00);
    ops.write(chip, 0x00, 0x2204, 0x80);
    ops.write(chip, 0x00, 0x2200, 0x00);
  }
  struct Case {
    uint8_t bank;
    uint16_t offset;
  } cases[] = {{0x00, 0x7FFF}, {0x00, 0x8000}, {0x00, 0xEFFF}, {0x00, 0xF000}, {0x00, 0xFFEE}, {0x01, 0xFFFF},
               {0x3F, 0x9000}, {0x40, 0x0000}, {0x00, 0x3000}, {0x00, 0x2300}, {0x00, 0x6000}, {0x70, 0x8000},
               {0x80, 0x8000}, {0x80, 0xFFEA}, {0xBF, 0xC123}, {0xC0, 0x0000}, {0xC0, 0x7FFF}, {0xFF, 0xFFFF}};
  uint64_t now = 0;
  int answered = 0;
  for (const Case& k : cases) {
    for (uint32_t cpu_address : {0x008123u, 0x7E0010u}) {
      for (uint64_t owed : {0u, 7u, 300u}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(k.bank) << ":" << k.offset << " cpu " << cpu_address
                                        << std::dec << " owed " << owed);
        now = sa1_clock(sa1) + owed;
        const auto before = state_of(sa1);
        const int v = ops.rom_read_now(sa1, k.bank, k.offset, cpu_address, now);
        if (v < 0) {
          EXPECT_EQ(state_of(sa1), before);
          ops.sync(sa1, cpu_address, now);
          ops.note_cpu_address(other, cpu_address);
          ops.run_to(other, now);
        } else {
          answered++;
          EXPECT_EQ(v, ops.read_synced(other, k.bank, k.offset, cpu_address, now));
        }
        ASSERT_EQ(state_of(sa1), state_of(other));
      }
    }
  }
  EXPECT_EQ(answered, 9 * 6);  // the table's nine plain ROM addresses
  ops.free(other);
}

// Syncs the chip holds back (sa1_sync_later, and plain ROM reads while any
// are held) against syncs made at once: over random programs, random times
// (also times already reached), SNES CPU addresses on and off the ROM bus,
// ROM reads, SNES writes and reads of its registers and I-RAM in between,
// enough held back at a time to fill the record, both chips read the same
// and stay equal in every byte of state.
TEST_F(Sa1Chip, HeldBackSyncsEqualImmediateOnes) {
  std::mt19937 rng(2812);
  std::vector<uint8_t> bwram_b(bwram.size());
  int held_most = 0;
  for (int program = 0; program < 60; program++) {
    SCOPED_TRACE(testing::Message() << "program " << program);
    for (size_t i = 0; i < 0x8000; i++) rom[i] = uint8_t(rng());
    // Native, I-RAM writable, then a loop over I-RAM and the arithmetic unit
    // that raises its IRQ to the SNES every other pass (the counter's bit 0
    // into SCNT bit 7), or random code.
    static const uint8_t loop[] = {0x18, 0xFB, 0xE2, 0x20, 0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xEE, 0x00, 0x30,
                                   0xAD, 0x00, 0x30, 0x8D, 0x51, 0x22, 0x8D, 0x54, 0x22, 0xAD, 0x00, 0x30,
                                   0x4A, 0x6A, 0x8D, 0x09, 0x22, 0x80, 0xEA};
    if (program % 3) std::memcpy(&rom[0], loop, sizeof loop);
    for (size_t i = 0; i < bwram.size(); i++) bwram[i] = bwram_b[i] = uint8_t(i * 5);
    ops.free(sa1);
    make();
    Sa1* other = ops.create(rom.data(), uint32_t(rom.size()), bwram_b.data(), uint32_t(bwram_b.size()));
    ASSERT_NE(other, nullptr);
    for (Sa1* chip : {sa1, other}) {
      ops.write(chip, 0x00, 0x2229, 0xFF);
      ops.write(chip, 0x00, 0x2201, 0x80);
      ops.write(chip, 0x00, 0x2203, 0x00);
      ops.write(chip, 0x00, 0x2204, 0x80);
      ops.write(chip, 0x00, 0x2200, 0x00);
    }
    uint64_t now = 0;
    for (int step = 0; step < 600; step++) {
      // Some programs begin with a long stretch the CPU never looks at.
      const bool unseen = program % 4 == 0 && step < 200;
      const unsigned what = rng() % (unseen ? 13 : 16);
      const uint32_t cpu_address = (rng() & 1) ? 0x008000 | (rng() & 0x7FFF) : rng() & 0x1FFF;
      if (what < 9) {
        if (rng() % 4) now += rng() % 120;
        ops.sync_later(sa1, cpu_address, now);
        ops.sync(other, cpu_address, now);
      } else if (what < 13) {
        // ROM, its vector page included (not a plain ROM byte: -1, false).
        const uint32_t a = (rng() & 1 ? 0x008000 : 0xC08000) | (rng() & 0x7FFF);
        const int v = ops.rom_read_now(sa1, uint8_t(a >> 16), uint16_t(a), a, now);
        uint8_t w = 0;
        ASSERT_EQ(ops.rom_read_synced(other, uint8_t(a >> 16), uint16_t(a), a, now, &w), v >= 0);
        if (v >= 0) {
          ASSERT_EQ(v, w);
        }
      } else if (what == 13) {
        // I-RAM, CCNT (IRQ, NMI, message; never a reset), SIC (the SA-1's IRQ acknowledged).
        const unsigned k = rng() % 3;
        const uint16_t a = k == 0 ? uint16_t(0x3000 + rng() % 0x800) : k == 1 ? uint16_t(0x2200) : uint16_t(0x2202);
        const uint8_t v = k == 1 ? uint8_t(rng() & 0x9F) : k == 2 ? uint8_t(0x80) : uint8_t(rng());
        ops.write(sa1, 0x00, a, v);
        ops.write(other, 0x00, a, v);
      } else if (what == 14) {
        const uint16_t a = rng() & 1 ? uint16_t(0x3000 + rng() % 0x800) : uint16_t(0x2300);
        if (rng() & 1) {
          ASSERT_EQ(ops.read(sa1, 0x00, a, 0x5A), ops.read(other, 0x00, a, 0x5A));
        } else {
          ASSERT_EQ(ops.irq_line(sa1), ops.irq_line(other));
        }
      } else {
        ASSERT_EQ(state_of(sa1), state_of(other)) << "step " << step;
      }
      held_most = std::max(held_most, sa1->owed_count);
    }
    ASSERT_EQ(state_of(sa1), state_of(other));
    ASSERT_EQ(sa1_clock(sa1), sa1_clock(other));
    EXPECT_EQ(bwram, bwram_b);
    ops.free(other);
  }
  EXPECT_EQ(held_most, SA1_OWED_MAX);  // the record filled
  // While the interpreter's cost records are on (their order with the CPU's
  // kept), nothing is held back.
  tier2_set_launch_options(false, -1, 1);
  ASSERT_TRUE(tier2_capture_enabled());
  const uint64_t target = sa1_clock(sa1) + 500;
  ops.sync_later(sa1, 0x008000, target);
  EXPECT_EQ(sa1->owed_count, 0);
  EXPECT_GE(sa1->clock, target);
  EXPECT_GE(ops.rom_read_now(sa1, 0x00, 0x8000, 0x008000, target + 500), 0);
  EXPECT_EQ(sa1->owed_count, 0);
  EXPECT_GE(sa1->clock, target + 500);
  tier2_set_launch_options(false, -1, 0);
  tier2_reset();
  EXPECT_FALSE(tier2_capture_enabled());
  // Nor while a PC hook is set: the hook runs inside the CPU's instruction.
  const uint32_t at[1] = {0x008000};
  ASSERT_EQ(sa1_set_pc_hooks(sa1, at, 1, [](void*, const Sa1PcHookEvent*) {}, nullptr), 1);
  const uint64_t hooked = sa1_clock(sa1) + 500;
  ops.sync_later(sa1, 0x008000, hooked);
  EXPECT_EQ(sa1->owed_count, 0);
  EXPECT_GE(sa1->clock, hooked);
  EXPECT_GE(ops.rom_read_now(sa1, 0x00, 0x8000, 0x008000, hooked + 500), 0);
  EXPECT_EQ(sa1->owed_count, 0) << "a ROM read holds nothing back either";
  EXPECT_GE(sa1->clock, hooked + 500);
  ASSERT_EQ(sa1_set_pc_hooks(sa1, nullptr, 0, nullptr, nullptr), 1);
  ops.sync_later(sa1, 0x008000, sa1_clock(sa1) + 500);
  EXPECT_EQ(sa1->owed_count, 1) << "without hooks the sync is held back again";
}

}  // namespace
