// The field code's upload units generated against the machine core's own
// runtime and run on a real machine: with DB = $00 their stores to the VRAM
// port, CGADD and the DMA registers (MDMAEN included: the transfer runs
// inside the store) are made natively through the paced bus, and
// the compiled and the floor-only runs leave the same work RAM, VRAM, CGRAM,
// PPU registers, DMA channels and master clock, with the step gate on and
// off.
#include <fstream>
#include <iterator>
#include <random>

#include "real_call.h"
#include "runtime/runtime_fixture.h"

using namespace rttest;

namespace {

void poke16(uint16_t a, uint16_t v) {
  g_ram[a] = (uint8_t)v;
  g_ram[a + 1] = (uint8_t)(v >> 8);
}

// A test image the build assembled.
std::vector<uint8_t> read_image(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class RealField : public RuntimeTest {
 protected:
  void TearDown() override {
    step_gate_enable(true);
    RuntimeTest::TearDown();
  }

  // Boots image with its program module `module` installed (compiled) or no
  // table, the step gate on or off; setup prepares the call, which is a JSR
  // $8100 from work RAM.
  GuestSnapshot call_8100(const std::vector<uint8_t>& image, const char* module, bool compiled, bool gate,
                          const std::function<void()>& setup) {
    boot(image);
    ProgramModule* m = program_module_find(module);
    EXPECT_NE(m, nullptr);
    if (compiled && m) compiled_tables_install(m->entries, m->entry_count, m->guards, m->guard_count);
    step_gate_enable(gate);
    setup();
    put_jsr_caller(0x8100);
    return call_at_0280(compiled, "the JSR entered the compiled entry");
  }

  // Calls the bank-0 routine at entry by JSR from interpreted code in work
  // RAM, compiled or in the floor alone, with the step gate on or off.
  GuestSnapshot run(uint16_t entry, bool compiled, bool gate, const std::function<void()>& setup) {
    boot(title_image());
    install_title_module(compiled);
    step_gate_enable(gate);
    std::mt19937 r(entry);
    draw_call_start(r, 0x0600, 0x00);
    setup();
    put_jsr_caller(entry);
    return call_at_0280(compiled, "the JSR entered the compiled entry");
  }
};

// The EdgeUploadBlock of one upload: step code, counts, VRAM addresses.
std::function<void()> block(uint8_t step, uint16_t first, uint16_t second) {
  return [=] {
    g_ram[0x06AB] = step;
    poke16(0x0695, first);
    poke16(0x0697, second);
    poke16(0x0699, 0x1000);
    poke16(0x069B, 0x1400);
    poke16(0x069D, 0x1800);
    poke16(0x069F, 0x1C00);
  };
}

constexpr size_t kVram = 512 + 544;  // VRAM follows CGRAM and OAM in the PPU memory block

}  // namespace

TEST_F(RealField, NativeRegisterStoresLeaveTheSameHardwareState) {
  struct Case {
    uint16_t entry;
    std::function<void()> set;
  };
  const Case cases[] = {
      {0xF90B, block(0, 2, 0)},      {0xF93A, block(1, 56, 8)},  {0xF93A, block(2, 64, 0)},
      {0xF93A, block(0, 56, 8)},     {0xF9EC, block(3, 120, 8)}, {0xF9EC, block(4, 100, 28)},
      {0xFAEA, [] { poke16(0x063D, 2); poke16(0x0640, 0x0100); }},
      {0xEBAD, [] {}},               {0xED14, [] { g_ram[0x06E2] = 1; }},
  };
  for (bool gate : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry << " gate " << gate);
      GuestSnapshot b = run(c.entry, false, gate, c.set);
      GuestSnapshot a = run(c.entry, true, gate, c.set);
      expect_same(b, a, "compiled vs floor");
      if (HasFailure()) return;
    }
  }
}

// The transfers reach VRAM: a 56/8 split of the word-form row sends the
// first 56 bytes of each line to its first address and the last 8 to its
// second, and every transfer has finished (DAS0 = 0) when the routine
// returns.
TEST_F(RealField, SplitRowReachesVram) {
  std::vector<uint8_t> buffer;
  GuestSnapshot s = run(0xF93A, true, true, [&] {
    block(1, 56, 8)();
    buffer.assign(g_ram + 0x0ADB, g_ram + 0x0B5B);
  });
  struct Part {
    uint16_t word;
    size_t from, bytes;
  };
  for (const Part& p : {Part{0x1000, 0, 56}, Part{0x1400, 56, 8}, Part{0x1800, 64, 56}, Part{0x1C00, 120, 8}}) {
    SCOPED_TRACE(testing::Message() << "VRAM $" << std::hex << p.word);
    for (size_t k = 0; k < p.bytes; ++k) EXPECT_EQ(s.ppu_memory[kVram + 2 * p.word + k], buffer[p.from + k]) << k;
  }
  EXPECT_EQ(snes->dma->ch[0].das, 0);
  EXPECT_EQ(snes->dma->ch[0].a1t, 0x0B5B);
}

// The mode-7 matrix from the PPU's own multiplier (the word routine hands
// its register accesses to the floor): angles 0 and $C0, factors $10 and
// -$10, with the table's words taken as floor(T x s / 256), negated from
// angle $80 on.
TEST_F(RealField, Mode7MatrixFromThePpuMultiplier) {
  const std::vector<uint8_t>& rom = title_image();
  auto word = [&](uint8_t a, int8_t s) {
    uint32_t at = 0x14 * 0x8000 + 0x6F00 + 2 * (a & 0x7F);
    int32_t p = (int16_t)(rom[at] | rom[at + 1] << 8) * s;
    uint16_t w = (uint16_t)(p >> 8);
    return (uint16_t)(a & 0x80 ? -w : w);
  };
  for (uint8_t angle : {0x00, 0xC0}) {
    for (int8_t factor : {0x10, -0x10}) {
      SCOPED_TRACE(testing::Message() << "angle $" << std::hex << int(angle) << " factor " << std::dec << int(factor));
      auto set = [&] {
        g_ram[0x06FB] = angle;
        g_ram[0x06AD] = (uint8_t)factor;
      };
      GuestSnapshot b = run(0x8E9C, false, true, set);
      GuestSnapshot a = run(0x8E9C, true, true, set);
      expect_same(b, a, "compiled vs floor");
      auto at16 = [&](uint16_t o) { return (uint16_t)(a.wram[o] | a.wram[o + 1] << 8); };
      EXPECT_EQ(at16(0x066E), word((uint8_t)(angle + 0x40), factor));
      EXPECT_EQ(at16(0x0670), word(angle, factor));
      EXPECT_EQ(at16(0x0672), word((uint8_t)(angle + 0x80), factor));
      EXPECT_EQ(a.A >> 8, 0);
    }
  }
}

// The colour upload's native MDMAEN store: CGRAM bytes 0-255 hold the
// FieldColourBuffer when the routine returns, bytes 256-511 are untouched;
// the tile pairs reach VRAM in entry order, so a later entry at the same
// address wins.
TEST_F(RealField, ColourAndTilePairUploadsReachThePpu) {
  std::vector<uint8_t> colours, cgram_before;
  GuestSnapshot c = run(0xEBAD, true, true, [&] {
    colours.assign(g_ram + 0x0BDB, g_ram + 0x0CDB);
    cgram_before = GuestSnapshot::take().ppu_memory;
  });
  for (int k = 0; k < 256; ++k) EXPECT_EQ(c.ppu_memory[k], colours[k]) << k;
  for (int k = 256; k < 512; ++k) EXPECT_EQ(c.ppu_memory[k], cgram_before[k]) << k;
  EXPECT_EQ(snes->dma->ch[0].das, 0);
  GuestSnapshot v = run(0xED14, true, true, [] {
    g_ram[0x06E2] = 1;
    for (int i = 0; i < 8; ++i) {
      poke16((uint16_t)(0x0A17 + 2 * i), (uint16_t)(i == 5 ? 0x0800 : 0x0800 + 0x20 * i));
      poke16((uint16_t)(0x0A27 + 4 * i), (uint16_t)(0x1100 * (i + 1)));
      poke16((uint16_t)(0x0A29 + 4 * i), (uint16_t)(0x0101 * (i + 1)));
    }
  });
  auto word = [&](uint16_t w) { return (uint16_t)(v.ppu_memory[kVram + 2 * w] | v.ppu_memory[kVram + 2 * w + 1] << 8); };
  EXPECT_EQ(word(0x0800), 0x6600);  // entry 5's words
  EXPECT_EQ(word(0x0801), 0x0606);
  EXPECT_EQ(word(0x0820), 0x2200);
  EXPECT_EQ(word(0x08E1), 0x0808);
  EXPECT_EQ(v.wram[0x06E2], 0);
}

// A compiled routine's stores to COLDATA, CGADD/CGDATA, VMAIN, VMADD and
// VMDATA, HDMAEN, a DMA transfer started by MDMAEN and the multiplier, all
// made natively through the paced bus: with the step gate on and off they
// leave the same work RAM, PPU, DMA channels, HDMAEN and master clock as the
// floor's, and the transfer has finished when the next instruction reads
// DAS0. The routine starts with a straight run of work-RAM instructions and
// an H/V counter latch, whose dot and line (kept in work RAM) show the master
// clock of that read: the time the run owes is on the clock by then, the same
// with the step gate on (the run's time owed across instructions) and off.
// The compiled read latches with its whole bus cycle on the clock, four clocks
// after the floor's latch two clocks into the cycle: the dot is the floor's
// plus one, on the same line, and that dot is the one byte of the machine
// where the two runs differ.
TEST_F(RealField, NativeStoresToEveryKindOfRegister) {
  static const std::vector<uint8_t> rom = read_image(RECOMP_IO_ROM);
  auto run_io = [&](bool compiled, bool gate) {
    return call_8100(rom, "io_registers", compiled, gate, [] {
      for (int k = 0; k < 0x20; ++k) g_ram[0x0300 + k] = (uint8_t)(k * 7 + 3);
      g_cpu.D = 0x0600;
      g_cpu.DB = 0x00;
      g_cpu.A = 0;
    });
  };
  auto dot_of = [](const GuestSnapshot& s) { return s.wram[0x02C2] | (s.wram[0x02C3] & 1) << 8; };
  auto line_of = [](const GuestSnapshot& s) { return s.wram[0x02C4] | (s.wram[0x02C5] & 1) << 8; };
  std::vector<int> compiled_latch;
  for (bool gate : {true, false}) {
    SCOPED_TRACE(testing::Message() << "gate " << gate);
    GuestSnapshot b = run_io(false, gate);
    GuestSnapshot a = run_io(true, gate);
    compiled_latch.push_back(dot_of(a));
    compiled_latch.push_back(line_of(a));
    EXPECT_LT(dot_of(a), 340);
    EXPECT_EQ(line_of(a), line_of(b));
    EXPECT_EQ(dot_of(a), dot_of(b) + 1);
    a.wram[0x02C2] = b.wram[0x02C2];
    a.wram[0x02C3] = (uint8_t)((a.wram[0x02C3] & ~1) | (b.wram[0x02C3] & 1));
    expect_same(b, a, "compiled vs floor");
    EXPECT_EQ(a.ppu_memory[2 * 0x11], 0x34);
    EXPECT_EQ(a.ppu_memory[2 * 0x11 + 1], 0x12);
    EXPECT_EQ(a.ppu_memory[kVram + 2 * 0x1200], 0x5A);
    EXPECT_EQ(a.ppu_memory[kVram + 2 * 0x1200 + 1], 0xA5);
    for (int k = 0; k < 0x20; ++k) EXPECT_EQ(a.ppu_memory[kVram + 2 * 0x1300 + k], (uint8_t)(k * 7 + 3)) << k;
    EXPECT_EQ(a.wram[0x02C0], 0);   // DAS0 read right after the MDMAEN store
    EXPECT_EQ(a.wram[0x02C1], 63);  // 7 x 9 from the multiplier
    EXPECT_EQ(a.hdmaen, 0);
  }
  EXPECT_EQ(compiled_latch[0], compiled_latch[2]) << "dot, gate on and off";
  EXPECT_EQ(compiled_latch[1], compiled_latch[3]) << "line, gate on and off";
}

// Cartridge space that no mapping serves (bank $00 $6000-$7FFF of a HiROM
// board without battery RAM): a compiled entry's reads there get the byte the
// floor's reads get, 8 and 16 bits wide and across into ROM, with the same
// open bus. Both read the cartridge's stand-in for unmapped space, the first
// ROM byte. A direct-page word at $00:FFFF leaves ROM the other way: its
// high byte is work RAM at $00:0000, for the compiled entry as for the floor.
TEST_F(RealField, CartridgeEdgeReadsMatchTheFloor) {
  static const std::vector<uint8_t> rom = read_image(RECOMP_UNMAPPED_ROM);
  ASSERT_GE(rom.size(), 0x10000u);
  auto run_reads = [&](bool compiled, bool gate) {
    return call_8100(rom, "unmapped_reads", compiled, gate, [] {
      EXPECT_EQ(g_snes->cart->type, CART_HIROM);
      EXPECT_EQ(g_snes->cart->sram_size, 0u);
      g_cpu.D = 0x0000;
      g_cpu.DB = 0x7E;
      g_ram[0x0000] = 0xA7;
    });
  };
  for (bool gate : {true, false}) {
    SCOPED_TRACE(testing::Message() << "gate " << gate);
    GuestSnapshot b = run_reads(false, gate);
    GuestSnapshot a = run_reads(true, gate);
    expect_same(b, a, "compiled vs floor");
    const uint8_t want[] = {rom[0], rom[0], rom[0], rom[0], rom[0], rom[0x8000], rom[0xFFFF], 0xA7};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(a.wram[0x0300 + k], want[k]) << "byte " << k;
  }
}
