// SuperFX: the instruction set against integer arithmetic, delay slots, the ROM
// buffer and buffered stores, pixel caches and plotting, the register window,
// the run log, PC hooks, the widescreen replay, shadow runs, the state block
// and the catch-up's busy loop against the single step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lumenforge/base/state_stream.h"
#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/machine/coprocessor_ops.h"
#include "lumenforge/coproc/gsu.h"

namespace {

class Gsu : public ::testing::Test {
 public:
  GsuOps ops{};
  std::vector<uint8_t> rom = std::vector<uint8_t>(1u << 20, 0);
  std::vector<uint8_t> ram = std::vector<uint8_t>(1u << 16, 0);
  GsuState* g = nullptr;
  uint64_t t = 0;

  void SetUp() override {
    gsu_fill_ops(&ops);
    g = ops.create(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()));
    ASSERT_NE(g, nullptr);
  }
  void TearDown() override { ops.free(g); }

  // Code at $00:8000 + offset (ROM offset = offset).
  void code(std::vector<uint8_t> bytes, uint32_t offset = 0) {
    std::memcpy(&rom[offset], bytes.data(), bytes.size());
  }
  void go(uint16_t pc = 0x8000) {
    ops.write_register(g, 0x301E, uint8_t(pc));
    ops.write_register(g, 0x301F, uint8_t(pc >> 8));
  }
  void run(uint64_t master = 200000) { ops.run_to(g, t += master); }
  uint16_t R(int n) { return gsu_get_register(g, n); }
  // Runs one instruction (the GSU must be running).
  void step() { gsu_run(g); }
};

TEST_F(Gsu, StartsOnlyWithTheHighByteOfR15AndStops) {
  code({0x00, 0x01});  // STOP; NOP in the delay slot
  ops.write_register(g, 0x301E, 0x00);
  EXPECT_FALSE(gsu_running(g));
  EXPECT_EQ(R(15), 0x0000);
  ops.write_register(g, 0x301F, 0x80);
  EXPECT_TRUE(gsu_running(g));
  run();
  EXPECT_FALSE(gsu_running(g));
  EXPECT_TRUE(ops.irq_line(g));
  EXPECT_EQ(ops.read_register(g, 0x3031) & 0x80, 0x80);
  EXPECT_FALSE(ops.irq_line(g));
  EXPECT_EQ(ops.read_register(g, 0x3031) & 0x80, 0);
  // CFGR bit 7 masks the IRQ.
  ops.write_register(g, 0x3037, 0x80);
  go();
  run();
  EXPECT_FALSE(ops.irq_line(g));
  EXPECT_EQ(ops.read_register(g, 0x303B), 4);
}

TEST_F(Gsu, RomAndRamAsTheSnesSeesThem) {
  rom[0x7FEA] = 0x77;
  code({0x02, 0x05, 0xFE, 0x01});  // CACHE, then spin: BRA -2
  ops.write_register(g, 0x303A, 0x18);  // RON and RAN
  go();
  run(100);
  ASSERT_TRUE(gsu_running(g));
  EXPECT_EQ(ops.rom_read(g, 0x7FEA), 0x08);
  EXPECT_EQ(ops.rom_read(g, 0x7FEB), 0x01);
  ram[5] = 0x44;
  EXPECT_EQ(ops.ram_read(g, 5, 0), 0);
  ops.write_register(g, 0x303A, 0x00);
  EXPECT_EQ(ops.rom_read(g, 0x7FEA), 0x77);
  EXPECT_EQ(ops.ram_read(g, 5, 0), 0x44);
}

TEST_F(Gsu, LowerTargetRebasesTheClock) {
  ops.run_to(g, 1000);
  ops.run_to(g, 400);
  EXPECT_EQ(g->last_master, 400u);
  EXPECT_EQ(g->debt, 0);
}

TEST_F(Gsu, BranchDelaySlotRunsTwiceForDisplacementZero) {
  // BRA +0; INC R1; STOP; NOP
  code({0x05, 0x00, 0xD1, 0x00, 0x01});
  go();
  run();
  EXPECT_EQ(R(1), 2);
}

TEST_F(Gsu, RomBufferAndGetb) {
  rom[0x8005] = 0x5A;  // $01:8005: banks $00-$3F hold 32 KiB each
  // IBT R0,#1; ROMB (ALT3 $DF); IWT R14,#$8005; GETB -> R3; STOP
  code({0xA0, 0x01, 0x3F, 0xDF, 0xFE, 0x05, 0x80, 0x13, 0xEF, 0x00, 0x01});
  ops.write_register(g, 0x3039, 0);
  go();
  // Step to just after IWT R14.
  for (int i = 0; i < 5; i++) step();
  EXPECT_TRUE(g->sfr & GSU_SFR_R);
  EXPECT_EQ(g->rom_countdown, 6u);
  const int64_t before = g->debt;
  step();  // TO R3
  step();  // GETB waits for the remainder
  EXPECT_FALSE(g->sfr & GSU_SFR_R);
  EXPECT_EQ(R(3), 0x5A);
  EXPECT_LE(g->debt, before - 6);
  // With CLSR 1 the fetch takes 5 cycles.
  run();
  ASSERT_FALSE(gsu_running(g));
  ops.write_register(g, 0x3039, 1);
  go();
  for (int i = 0; i < 5; i++) step();
  EXPECT_EQ(g->rom_countdown, 5u);
}

TEST_F(Gsu, StoresAndLoads) {
  // IWT R0,#$1001; IWT R1,#$BEEF; FROM R1; STW (R0); LDB? -> TO R2 LDW (R0); STOP
  code({0xF0, 0x01, 0x10, 0xF1, 0xEF, 0xBE, 0xB1, 0x30, 0x12, 0x40, 0x00, 0x01});
  go();
  run();
  EXPECT_EQ(ram[0x1001], 0xEF);
  EXPECT_EQ(ram[0x1000], 0xBE);
  EXPECT_EQ(R(2), 0xBEEF);
  EXPECT_EQ(g->latch, 0x1001);
  EXPECT_EQ(gsu_peek_ram(g, 0x1001), 0xEF);
}

struct AluCase {
  uint8_t alt;  // 0 none, 1..3
  uint8_t op;
};

// Runs one ALU instruction on R1 (Sreg = Dreg = R1 via WITH) with operand R2.
uint16_t alu(Gsu* f, GsuState* g, uint8_t alt, uint8_t op, uint16_t a, uint16_t b, uint16_t sfr_in) {
  std::vector<uint8_t> prog{0x21};  // WITH R1
  if (alt == 1) prog.push_back(0x3D);
  if (alt == 2) prog.push_back(0x3E);
  if (alt == 3) prog.push_back(0x3F);
  prog.insert(prog.end(), {op, 0x00, 0x01});
  f->code(prog, 0x100);
  gsu_set_register(g, 1, a);
  gsu_set_register(g, 2, b);
  gsu_set_register(g, 6, b);
  g->sfr = sfr_in;
  gsu_write_register(g, 0x301E, 0x00);
  gsu_write_register(g, 0x301F, 0x81);
  while (gsu_running(g)) gsu_run(g);
  return gsu_get_register(g, 1);
}

TEST_F(Gsu, AluAgainstIntegers) {
  std::mt19937 rng(5);
  for (int i = 0; i < 3000; i++) {
    const uint16_t a = uint16_t(rng()), b = uint16_t(rng());
    const bool cy = rng() & 1;
    const uint16_t in = cy ? GSU_SFR_CY : 0;
    auto flag = [this](uint16_t f) { return (g->sfr & f) != 0; };
    // ADD / ADC
    uint32_t sum = uint32_t(a) + b;
    ASSERT_EQ(alu(this, g, 0, 0x52, a, b, in), uint16_t(sum));
    ASSERT_EQ(flag(GSU_SFR_CY), sum > 0xFFFF);
    ASSERT_EQ(flag(GSU_SFR_OV), int32_t(int16_t(a)) + int16_t(b) != int16_t(sum));
    ASSERT_EQ(flag(GSU_SFR_Z), uint16_t(sum) == 0);
    sum = uint32_t(a) + b + cy;
    ASSERT_EQ(alu(this, g, 1, 0x52, a, b, in), uint16_t(sum));
    ASSERT_EQ(flag(GSU_SFR_CY), sum > 0xFFFF);
    // SUB / SBC / CMP
    int32_t diff = int32_t(a) - b;
    ASSERT_EQ(alu(this, g, 0, 0x62, a, b, in), uint16_t(diff));
    ASSERT_EQ(flag(GSU_SFR_CY), diff >= 0);
    ASSERT_EQ(flag(GSU_SFR_OV), int32_t(int16_t(a)) - int16_t(b) != int16_t(diff));
    diff = int32_t(a) - b - (cy ? 0 : 1);
    ASSERT_EQ(alu(this, g, 1, 0x62, a, b, in), uint16_t(diff));
    ASSERT_EQ(flag(GSU_SFR_CY), diff >= 0);
    ASSERT_EQ(alu(this, g, 3, 0x62, a, b, in), a);  // CMP leaves Dreg
    ASSERT_EQ(flag(GSU_SFR_Z), a == b);
    // Multiplications
    ASSERT_EQ(alu(this, g, 0, 0x82, a, b, in), uint16_t(int8_t(a) * int8_t(b)));
    ASSERT_EQ(alu(this, g, 1, 0x82, a, b, in), uint16_t(uint8_t(a) * uint8_t(b)));
    const int32_t p = int32_t(int16_t(a)) * int16_t(b);
    ASSERT_EQ(alu(this, g, 0, 0x9F, a, b, in), uint16_t(uint32_t(p) >> 16));
    ASSERT_EQ(flag(GSU_SFR_CY), (p & 0x8000) != 0);
    ASSERT_EQ(alu(this, g, 1, 0x9F, a, b, in), uint16_t(uint32_t(p) >> 16));
    ASSERT_EQ(R(4), uint16_t(p));
  }
  // Edge cases.
  EXPECT_EQ(alu(this, g, 1, 0x96, 0xFFFF, 0, 0), 0);       // DIV2
  EXPECT_EQ(alu(this, g, 0, 0x96, 0xFFFF, 0, 0), 0xFFFF);  // ASR
  EXPECT_EQ(alu(this, g, 0, 0x4D, 0x1234, 0, 0), 0x3412);  // SWAP
  EXPECT_EQ(alu(this, g, 0, 0x95, 0x0080, 0, 0), 0xFF80);  // SEX
  EXPECT_EQ(alu(this, g, 0, 0x97, 0x0002, 0, GSU_SFR_CY), 0x8001);  // ROR
}

// The register an instruction writes besides its destination, through the
// single step and through the catch-up's loop: PLOT's R1 (written, as the
// state block keeps the flag) and LMULT's low word in R4, which R4 holds last
// when it is the destination too.
TEST_F(Gsu, SecondRegisterWrites) {
  const uint16_t a = 0x9234, b = 0x1357;
  const uint16_t low = uint16_t(uint32_t(int32_t(int16_t(a)) * int16_t(b)));
  struct Case {
    const char* what;
    std::vector<uint8_t> program;  // at $8000, then STOP; NOP
    int reg;
    uint16_t value;
  };
  const Case cases[] = {
      {"PLOT", {0x4C}, 1, uint16_t(a + 1)},
      {"LMULT into R4", {0xB1, 0x14, 0x3D, 0x9F}, 4, low},  // FROM R1; TO R4; ALT1; LMULT
      {"LMULT with R4", {0x24, 0x3D, 0x9F}, 4, low},        // WITH R4; ALT1; LMULT
  };
  for (const Case& k : cases) {
    for (const bool single : {true, false}) {
      SCOPED_TRACE(std::string(k.what) + (single ? ", single step" : ", catch-up"));
      std::vector<uint8_t> p = k.program;
      p.insert(p.end(), {0x00, 0x01});
      code(p);
      ops.reset(g);
      gsu_set_register(g, 1, a);
      gsu_set_register(g, 4, a);
      gsu_set_register(g, 6, b);
      go();
      if (single) {
        while (gsu_running(g)) step();
      } else {
        run();
        ASSERT_FALSE(gsu_running(g));
      }
      EXPECT_EQ(R(k.reg), k.value);
      EXPECT_EQ(g->r[k.reg].written, 1);
    }
  }
}

TEST_F(Gsu, PixelCachesWriteARowAfterItIsFull) {
  // 4-colour mode, 128 lines; COLR = 3; eight PLOTs on row 0, one on row 1.
  // IBT R0,#3; COLOR; IBT R1,#0; IBT R2,#0; PLOT x8; INC R2; IBT R1,#0; PLOT; STOP
  std::vector<uint8_t> p{0xA0, 0x03, 0x4E, 0xA1, 0x00, 0xA2, 0x00};
  for (int i = 0; i < 8; i++) p.push_back(0x4C);
  p.insert(p.end(), {0xD2, 0xA1, 0x00, 0x4C, 0x00, 0x01});
  code(p);
  ops.write_register(g, 0x303A, 0x00);
  go();
  for (int i = 0; i < 13; i++) step();  // through the eighth PLOT
  EXPECT_EQ(g->pixel[1].mask, 0xFF);    // moved to the secondary
  EXPECT_EQ(g->pixel[0].mask, 0x00);
  EXPECT_EQ(ram[0], 0);                 // not written yet
  run();
  EXPECT_EQ(ram[0], 0xFF);  // planes 0 and 1 of row 0
  EXPECT_EQ(ram[1], 0xFF);
  // Row 1's pixel sits in the primary cache until something flushes it.
  EXPECT_EQ(g->pixel[0].mask, 0x80);
  EXPECT_EQ(ram[2], 0);
}

TEST_F(Gsu, PlotAddressesAndColourModes) {
  struct Case {
    uint8_t scmr, por, x, y;
    uint32_t address;
  };
  const Case cases[] = {
      {0x00, 0x00, 0, 0, 0x700000},
      {0x00, 0x00, 8, 0, 0x700000 + 16 * 2 * 8},          // next column: 16 characters of 2 planes
      {0x00, 0x00, 0, 9, 0x700000 + 1 * 16 + 2},          // 2 bpp: 16 bytes per character
      {0x01, 0x00, 8, 0, 0x700000 + 16 * 4 * 8},          // 4 bpp
      {0x04, 0x00, 8, 0, 0x700000 + 20 * 2 * 8},          // 160 lines
      {0x20, 0x00, 8, 0, 0x700000 + 24 * 2 * 8},          // 192 lines
      {0x03, 0x10, 8, 8, 0x700000 + ((1 << 4) | 1) * 64},  // OBJ mode, 8 bpp
      {0x24, 0x00, 0x88, 0x88, 0x700000 + ((0x80 << 2 | 0x80 << 1 | 1 << 4 | 1) * 16)},  // height code 3
  };
  for (const Case& c : cases) {
    g->scmr = c.scmr;
    g->por = c.por;
    EXPECT_EQ(gsu_plot_address(g, c.x, c.y), c.address) << int(c.scmr) << " " << int(c.x) << "," << int(c.y);
  }
}

// In every colour depth and screen height, PLOT then RPIX gives the colour
// back, and the bit-planes hold it at the plot address.
TEST_F(Gsu, PlotAndReadBackInEveryMode) {
  struct Mode {
    uint8_t scmr;
    unsigned planes;
  };
  const Mode modes[] = {{0x00, 2}, {0x01, 4}, {0x03, 8}, {0x04, 2}, {0x05, 4}, {0x20, 2}, {0x21, 4}, {0x24, 2}, {0x27, 8}};
  // IBT R0,#c; COLOR; IBT R1,#x; IBT R2,#y; PLOT; DEC R1; TO R3; RPIX; STOP; NOP
  for (const Mode& m : modes) {
    for (uint8_t colour : {uint8_t(1), uint8_t(0x0B), uint8_t(0xA5)}) {
      const uint8_t x = 77, y = 45;
      std::fill(ram.begin(), ram.end(), 0);
      code({0xA0, colour, 0x4E, 0xA1, x, 0xA2, y, 0x4C, 0xE1, 0x13, 0x3D, 0x4C, 0x00, 0x01});
      ops.write_register(g, 0x303A, m.scmr);
      go();
      run();
      const uint8_t kept = uint8_t(colour & ((1u << m.planes) - 1));
      const bool drawn = m.planes == 8 ? kept != 0 : (kept & 15) != 0;
      EXPECT_EQ(R(3), drawn ? kept : 0) << int(m.scmr) << " " << int(colour);
      const uint32_t at = gsu_plot_address(g, x, y) & 0xFFFF;
      for (unsigned p = 0; p < m.planes; p++) {
        const uint8_t b = ram[at + (p >> 1) * 16 + (p & 1)];
        EXPECT_EQ((b >> (7 - (x & 7))) & 1, drawn ? (kept >> p) & 1 : 0u) << int(m.scmr) << " plane " << p;
      }
    }
  }
}

TEST_F(Gsu, CacheLineFillCostsSixteenAccessesOnce) {
  code({0x02, 0x01, 0x01, 0x01, 0x00, 0x01});  // CACHE at $8000, NOPs, STOP
  go();
  step();  // dummy NOP, fetches CACHE from ROM
  step();  // CACHE: CBR = $8000
  const int64_t before = g->debt;
  step();  // fetch $8002 inside the window: line 0 fills
  EXPECT_EQ(before - g->debt, 16 * 6);
  const int64_t again = g->debt;
  step();
  EXPECT_EQ(again - g->debt, 2);
}

TEST_F(Gsu, RunLogKeepsTheNewest) {
  code({0x00, 0x01});
  for (int i = 0; i < 5000; i++) {
    go(uint16_t(0x8000));
    run(100);
  }
  GsuRunRecord recs[10];
  ASSERT_EQ(gsu_recent_runs(recs, 10), 10);
  for (int i = 0; i < 10; i++) {
    EXPECT_EQ(recs[i].pc24, 0x008000u);
    EXPECT_GT(recs[i].stop, recs[i].start);
    if (i) {
      EXPECT_GT(recs[i].start, recs[i - 1].start);
    }
  }
  EXPECT_EQ(recs[9].start, t - 100);
  EXPECT_EQ(gsu_recent_runs(recs, -1), 0);
}

TEST_F(Gsu, PcHooksAndRedirect) {
  // $8000: INC R1; INC R1; STOP; NOP    $8010: INC R2; STOP; NOP
  code({0xD1, 0xD1, 0x00, 0x01});
  code({0xD2, 0x00, 0x01}, 0x10);
  int calls = 0;
  struct Ctx {
    int* calls;
  } ctx{&calls};
  ASSERT_EQ(gsu_set_pc_hook(
                g, 0x008001,
                [](GsuState* s, uint32_t, void* u) {
                  ++*static_cast<Ctx*>(u)->calls;
                  gsu_hook_redirect(s, 0x8010);
                },
                &ctx),
            1);
  go();
  run();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(R(1), 1);  // the hooked INC was skipped
  EXPECT_EQ(R(2), 1);
  EXPECT_EQ(gsu_set_pc_hook(g, 0x008001, nullptr, nullptr), 1);
  EXPECT_EQ(g->hook_count, 0);
}

TEST_F(Gsu, StateMidJobResumesExactly) {
  // A loop: IWT R12,#2000; IWT R13,#$8006; (loop) INC R3; LOOP; NOP; STOP; NOP
  code({0xFC, 0xD0, 0x07, 0xFD, 0x06, 0x80, 0xD3, 0x3C, 0x01, 0x00, 0x01});
  go();
  run(5000);
  ASSERT_TRUE(gsu_running(g));
  std::vector<uint8_t> state(GSU_STATE_BYTES + 16);
  StateStream s{};
  state_stream_init_mem(&s, state.data(), state.size(), true);
  ops.transfer_state(g, &s);
  ASSERT_EQ(s.cursor, GSU_STATE_BYTES);
  std::vector<uint8_t> ram2 = ram;
  GsuState* other = ops.create(rom.data(), uint32_t(rom.size()), ram2.data(), uint32_t(ram2.size()));
  state_stream_init_mem(&s, state.data(), GSU_STATE_BYTES, false);
  ops.transfer_state(other, &s);
  ops.run_to(g, t + 200000);
  ops.run_to(other, t + 200000);
  std::vector<uint8_t> a(GSU_STATE_BYTES), b(GSU_STATE_BYTES);
  state_stream_init_mem(&s, a.data(), a.size(), true);
  ops.transfer_state(g, &s);
  state_stream_init_mem(&s, b.data(), b.size(), true);
  ops.transfer_state(other, &s);
  EXPECT_EQ(a, b);
  EXPECT_EQ(R(3), 2000);
  ops.free(other);
}

// A state loaded over the block it came from keeps the fetch that PC hooks
// look at: stopped in a taken branch's delay slot, the slot's address is still
// the next one hooked. Loaded into another chip, the fetch comes from R15.
TEST_F(Gsu, StateLoadedUnchangedKeepsTheHookedFetch) {
  // BRA +2; INC R1 (delay slot); INC R2 (skipped); INC R3; STOP; NOP
  code({0x05, 0x02, 0xD1, 0xD2, 0xD3, 0x00, 0x01});
  int calls = 0;
  ASSERT_EQ(gsu_set_pc_hook(g, 0x008002, [](GsuState*, uint32_t, void* u) { ++*static_cast<int*>(u); }, &calls), 1);
  go();
  step();  // the NOP in the pipeline
  step();  // BRA: the delay slot is in the pipeline, R15 at the target
  ASSERT_EQ(g->last_fetch, 0x008002);
  ASSERT_EQ(R(15), 0x8004);
  std::vector<uint8_t> state(GSU_STATE_BYTES);
  StateStream s{};
  state_stream_init_mem(&s, state.data(), state.size(), true);
  ops.transfer_state(g, &s);
  state_stream_init_mem(&s, state.data(), state.size(), false);
  ops.transfer_state(g, &s);
  EXPECT_EQ(g->last_fetch, 0x008002);
  run();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(R(1), 1);
  EXPECT_EQ(R(2), 0);
  GsuState* other = ops.create(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()));
  state_stream_init_mem(&s, state.data(), state.size(), false);
  ops.transfer_state(other, &s);
  EXPECT_EQ(other->last_fetch, 0x008003);
  ops.free(other);
}

TEST_F(Gsu, WidescreenReplayWidensTheWindow) {
  // Window words 0 and word 2, extra width 32: the frame is word 2 + 65 wide
  // and its background the bitmap from column 0 to word 2, 32 to the right.
  // Columns past 255 read the bitmap as RPIX does, with x wrapped to a byte.
  struct Case {
    uint8_t word2_lo, word2_hi;
    uint32_t width;
    size_t last_background;
  };
  for (const Case& c : {Case{255, 0, 320, 287}, Case{0x2C, 0x01, 365, 332}}) {
    SCOPED_TRACE(c.width);
    ops.free(g);
    std::fill(ram.begin(), ram.end(), 0);
    g = ops.create(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()));
    gsu_set_widescreen_mode(g, 1);
    ASSERT_EQ(gsu_configure_widescreen(g, 32, 0x00, 0x8000, 0x3000, 0x3002, 8), 1);
    ram[0x3002] = c.word2_lo;
    ram[0x3003] = c.word2_hi;
    // Background: pixel (0..255, 0) colour 1 in 2 bpp: plane 0 bytes of row 0.
    for (int col = 0; col < 32; col++) ram[size_t(col) * 16 * 16] = 0xFF;
    // The job plots one pixel at x = window word 1 (read from RAM), y = 0.
    // IWT R0,#$3000 ; TO R1 LDW (R0) ; IBT R2,#0 ; IBT R0,#2 ; COLOR ; PLOT ; STOP ; NOP
    code({0xF0, 0x00, 0x30, 0x11, 0x40, 0xA2, 0x00, 0xA0, 0x02, 0x4E, 0x4C, 0x00, 0x01});
    go();
    run();
    EXPECT_FALSE(gsu_running(g));
    gsu_widescreen_present(g);
    const uint8_t *colour = nullptr, *coverage = nullptr;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(gsu_widescreen_frame(g, &colour, &coverage, &w, &h), 1);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, 8u);
    // The re-run plotted at x = 32 (word 1 moved right).
    EXPECT_EQ(colour[31], 0);
    EXPECT_EQ(colour[33], 1);
    EXPECT_EQ(colour[287], 1);
    EXPECT_EQ(colour[c.last_background], 1);
    EXPECT_EQ(colour[c.last_background + 1], 0);
    EXPECT_EQ(colour[32], 2);
    EXPECT_EQ(coverage[32], 1);
    EXPECT_EQ(coverage[33], 0);
    // The real RAM was not touched by the replay.
    EXPECT_EQ(ram[0x3000], 0);
  }
}

TEST_F(Gsu, ShadowRunOnAPrivateRamCopy) {
  // INC R1 ; IWT R0,#$0042 ; FROM R1 ; STB (R0) via ALT1 ; STOP ; NOP
  code({0xD1, 0xF0, 0x42, 0x00, 0xB1, 0x3D, 0x30, 0x00, 0x01});
  gsu_set_widescreen_mode(g, 2);
  struct Ctx {
    int started = 0, done = 0;
    uint8_t seen = 0;
    const uint8_t* ram = nullptr;
  } ctx;
  ASSERT_EQ(gsu_set_shadow_trigger(
                g, 0x00, 0x8000, [](void* u, GsuState*) { return ++static_cast<Ctx*>(u)->started; },
                [](void* u, GsuState* s) {
                  auto* c = static_cast<Ctx*>(u);
                  c->done++;
                  if (s) c->seen = s->ram[0x42], c->ram = s->ram;
                },
                &ctx),
            1);
  go();
  run();
  run();
  EXPECT_EQ(ctx.started, 1);
  EXPECT_EQ(ctx.done, 1);
  EXPECT_EQ(ram[0x42], 1);
  EXPECT_EQ(ctx.seen, 1);  // the shadow re-ran the job from its start
  EXPECT_NE(ctx.ram, ram.data());
  // A copy run with a hook on a caller's buffer.
  std::vector<uint8_t> buf(ram.size(), 0);
  GsuState* target = ops.create(rom.data(), uint32_t(rom.size()), nullptr, 0);
  go();
  EXPECT_EQ(gsu_run_copy(g, buf.data(), target), 1);
  EXPECT_EQ(buf[0x42], R(1) + 1);
  EXPECT_EQ(gsu_run_copy(g, ram.data(), target), 0);  // its own RAM
  // A source that kept widescreen buffers from an earlier set-up: the copy
  // does not take them, so freeing both records frees each buffer once.
  g->back_colour = static_cast<uint8_t*>(malloc(16));
  go();
  EXPECT_EQ(gsu_run_copy(g, buf.data(), target), 1);
  EXPECT_EQ(target->back_colour, nullptr);
  ops.free(target);
}

// A random program for the equality test below: mostly everyday instructions
// (prefixes, arithmetic, immediates, branches and loops, loads and stores,
// plots and pixel reads, the ROM buffer), now and then a cache set-up, a jump
// through a register or a STOP.
std::vector<uint8_t> random_program(std::mt19937& rng, size_t length) {
  std::vector<uint8_t> p;
  if (rng() % 4) p.push_back(0x02);  // CACHE first, most of the time
  auto pick = [&rng](unsigned n) { return uint8_t(rng() % n); };
  while (p.size() < length) {
    const unsigned kind = rng() % 100;
    if (kind < 8) {
      p.push_back(uint8_t(0x3D + pick(3)));  // ALT1, ALT2, ALT3
    } else if (kind < 18) {
      static const uint8_t prefix[] = {0x10, 0x20, 0xB0};  // TO, WITH, FROM
      p.push_back(uint8_t(prefix[pick(3)] | pick(16)));
    } else if (kind < 38) {
      static const uint8_t alu[] = {0x50, 0x60, 0x70, 0x80, 0xC0};
      p.push_back(uint8_t(alu[pick(5)] | pick(16)));
    } else if (kind < 46) {
      static const uint8_t single[] = {0x01, 0x03, 0x04, 0x4D, 0x4F, 0x70, 0x90, 0x91, 0x94,
                                       0x95, 0x96, 0x97, 0x9E, 0x9F, 0xC0};
      p.push_back(single[pick(sizeof single)]);
    } else if (kind < 54) {
      p.push_back(uint8_t((rng() & 1 ? 0xD0 : 0xE0) | pick(15)));  // INC, DEC
    } else if (kind < 60) {
      p.insert(p.end(), {uint8_t(0xA0 | pick(16)), uint8_t(rng())});  // IBT (LMS, SMS after a prefix)
    } else if (kind < 64) {
      p.insert(p.end(), {uint8_t(0xF0 | pick(16)), uint8_t(rng()), uint8_t(rng())});  // IWT (LM, SM)
    } else if (kind < 71) {
      p.insert(p.end(), {uint8_t(0x05 + pick(11)), uint8_t(int(pick(25)) - 12)});  // branches
    } else if (kind < 73) {
      p.push_back(0x3C);  // LOOP
    } else if (kind < 79) {
      p.push_back(uint8_t((rng() & 1 ? 0x30 : 0x40) | pick(12)));  // STW/STB, LDW/LDB
    } else if (kind < 89) {
      p.push_back(0x4C);  // PLOT (RPIX after ALT1)
    } else if (kind < 92) {
      p.push_back(0x4E);  // COLOR, CMODE
    } else if (kind < 96) {
      p.push_back(rng() & 1 ? 0xEF : 0xDF);  // GETB.., GETC, RAMB, ROMB
    } else if (kind < 97) {
      p.push_back(0x02);  // CACHE
    } else if (kind < 98) {
      p.push_back(uint8_t(0x98 + pick(6)));  // JMP, LJMP
    } else {
      p.push_back(0x00);  // STOP
    }
  }
  return p;
}

// The catch-up's busy loop (no PC hooks) against the same chip taking every
// instruction through the single step (a hook that never matches keeps
// gsu_run_to on that path): random programs from the cache, from ROM and from
// RAM, with random register, screen and timing set-ups, compared after every
// slice of master cycles in their whole state block, RAM, last fetch address
// and shadow runs.
TEST_F(Gsu, BusyLoopMatchesTheSingleStepOverRandomPrograms) {
  std::mt19937 rng(42);
  std::vector<uint8_t> image(1u << 20);
  for (uint8_t& b : image) b = uint8_t(rng());
  std::vector<uint8_t> ram_a(1u << 17), ram_b(1u << 17);
  struct Side {
    GsuState* g;
    std::vector<uint32_t> shadow_done;
  };
  auto state_of = [](GsuState* s) {
    std::vector<uint8_t> bytes(GSU_STATE_BYTES + sizeof s->last_fetch);
    StateStream st{};
    state_stream_init_mem(&st, bytes.data(), GSU_STATE_BYTES, true);
    gsu_transfer_state(s, &st);
    std::memcpy(&bytes[GSU_STATE_BYTES], &s->last_fetch, sizeof s->last_fetch);
    return bytes;
  };
  for (int program = 0; program < 3000; program++) {
    const uint8_t banks[] = {uint8_t(rng() % 0x40), uint8_t(0x40 + rng() % 0x20), 0x70};
    const uint8_t pbr = banks[rng() % 3 == 0 ? 1 + rng() % 2 : 0];
    const uint16_t start = uint16_t(rng());
    const std::vector<uint8_t> prog = random_program(rng, 40 + rng() % 400);
    uint64_t x = rng() | uint64_t(rng()) << 32 | 1;
    for (size_t i = 0; i < ram_a.size(); i += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(&ram_a[i], &x, 8);
    }
    for (size_t i = 0; i < prog.size(); i++) {
      const uint32_t a = uint32_t(pbr) << 16 | uint16_t(start + i);
      if (pbr == 0x70) ram_a[a & 0xFFFF] = prog[i];
      else if (pbr < 0x40) image[(((a >> 1) & 0x1F8000) | (a & 0x7FFF)) & 0xFFFFF] = prog[i];
      else image[a & 0xFFFFF] = prog[i];
    }
    ram_b = ram_a;
    Side sides[2] = {{gsu_new(image.data(), uint32_t(image.size()), ram_a.data(), uint32_t(ram_a.size())), {}},
                     {gsu_new(image.data(), uint32_t(image.size()), ram_b.data(), uint32_t(ram_b.size())), {}}};
    gsu_set_pc_hook(sides[1].g, 0xFFFFFF, [](GsuState*, uint32_t, void*) {}, nullptr);
    const bool shadowed = rng() % 8 == 0;
    // Now and then a catch-up long enough for the iteration limit to end it.
    const bool long_catch_up = program % 250 == 0;
    const uint8_t clsr = uint8_t(long_catch_up || (rng() & 1)), scmr = uint8_t(rng()), por = uint8_t(rng());
    const uint8_t cfgr = uint8_t(rng()), scbr = uint8_t(rng() % 0x90);
    uint16_t regs[15];
    for (uint16_t& r : regs) r = uint16_t(rng());
    regs[13] = uint16_t(start + rng() % prog.size());  // LOOP lands inside the program
    regs[12] = uint16_t(rng() % 40);
    const uint32_t host_written = rng();
    for (Side& s : sides) {
      gsu_write_register(s.g, 0x3039, clsr);
      gsu_write_register(s.g, 0x303A, scmr);
      gsu_write_register(s.g, 0x3037, cfgr);
      gsu_write_register(s.g, 0x3038, scbr);
      gsu_write_register(s.g, 0x3034, pbr);
      for (int n = 0; n < 15; n++) {
        if (host_written >> n & 1) {
          gsu_write_register(s.g, uint16_t(0x3000 + 2 * n), uint8_t(regs[n]));
          gsu_write_register(s.g, uint16_t(0x3001 + 2 * n), uint8_t(regs[n] >> 8));
        } else {
          gsu_set_register(s.g, n, regs[n]);
        }
      }
      s.g->por = por & 0x1F;  // the SNES cannot write POR; start from a random one
      if (shadowed) {
        gsu_set_widescreen_mode(s.g, 2);
        gsu_set_shadow_trigger(
            s.g, pbr, start, [](void*, GsuState*) { return 1; },
            [](void* u, GsuState* sh) {
              auto* done = static_cast<std::vector<uint32_t>*>(u);
              done->push_back(sh ? uint32_t(sh->r[0].value) << 16 ^ sh->r[1].value ^ sh->sfr : 0xFFFFFFFFu);
            },
            &s.shadow_done);
      }
    }
    uint64_t now = 0;
    for (int slice = 0; slice < 16; slice++) {
      const bool restart = slice == 0 || (!gsu_running(sides[0].g) && rng() % 2);
      const bool host_write = !shadowed && rng() % 6 == 0;
      const uint16_t reg = uint16_t(0x3000 + rng() % 30), value = uint8_t(rng());
      now += long_catch_up && slice == 15 ? 3000000 : rng() % 2 ? 1 + rng() % 64 : 64 + rng() % 4000;
      for (Side& s : sides) {
        if (restart) {
          gsu_write_register(s.g, 0x301E, uint8_t(start));
          gsu_write_register(s.g, 0x301F, uint8_t(start >> 8));
        }
        if (host_write) gsu_write_register(s.g, reg, uint8_t(value));
        gsu_run_to(s.g, now);
      }
      const std::vector<uint8_t> fast = state_of(sides[0].g), judge = state_of(sides[1].g);
      const size_t at = size_t(std::mismatch(fast.begin(), fast.end(), judge.begin()).first - fast.begin());
      ASSERT_EQ(at, fast.size()) << "program " << program << " slice " << slice << ": state byte " << at;
      if (slice % 4 == 3) {
        ASSERT_TRUE(ram_a == ram_b) << "program " << program << " slice " << slice;
      }
      ASSERT_EQ(sides[0].shadow_done, sides[1].shadow_done) << "program " << program;
    }
    for (Side& s : sides) gsu_free(s.g);
  }
}

TEST_F(Gsu, NullChipDoesNothing) {
  ops.reset(nullptr);
  ops.run_to(nullptr, 10);
  ops.write_register(nullptr, 0x301F, 0);
  EXPECT_EQ(ops.read_register(nullptr, 0x3030), 0);
  EXPECT_EQ(ops.rom_read(nullptr, 0), 0);
  EXPECT_FALSE(ops.irq_line(nullptr));
  EXPECT_FALSE(gsu_running(nullptr));
  EXPECT_EQ(gsu_set_pc_hook(nullptr, 0, nullptr, nullptr), 0);
  ops.transfer_state(nullptr, nullptr);
  ops.free(nullptr);
}

}  // namespace
