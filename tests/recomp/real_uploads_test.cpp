// The map decoder, the whole-screen uploads, the ListWindow and the
// transition pieces that need no frame wait, generated against the machine
// core's own runtime and run on a real machine: compiled (up to their
// hand-over) and in the floor alone they leave the same work RAM, VRAM,
// CGRAM, PPU registers, DMA channels and master clock, and the second
// layer's upload puts each half row at its BG2 address.
#include <functional>
#include <random>

#include "real_call.h"
#include "runtime/runtime_fixture.h"

using namespace rttest;

namespace {

class RealUploads : public RuntimeTest {
 protected:
  // Calls the bank-0 routine at entry by JSR from interpreted code in work
  // RAM, compiled or in the floor alone.
  GuestSnapshot run(uint16_t entry, bool compiled, const std::function<void()>& setup) {
    boot(title_image());
    install_title_module(compiled);
    std::mt19937 r(entry);
    draw_call_start(r, 0x0600, 0x00);
    g_ram[0x0FE5] = 0;
    g_ram[0x1701] = 0;
    setup();
    put_jsr_caller(entry);
    return call_at_0280(compiled, "the JSR entered the compiled entry");
  }
};

constexpr size_t kVram = 512 + 544;  // VRAM follows CGRAM and OAM in the PPU memory block

}  // namespace

TEST_F(RealUploads, CompiledAndFloorLeaveTheSameMachine) {
  struct Case {
    uint16_t entry;
    std::function<void()> set;
  };
  const Case cases[] = {
      {0xFC32, [] { g_cpu.A = 0x0001; }},
      {0xFD23, [] { g_ram[0x06F9] = 0x05; g_cpu.A &= 0x00FF; }},
      {0xFA98, [] { g_ram[0x070A] = 10; g_ram[0x06AB] = 1; g_ram[0x06FA] = 0; g_ram[0x1700] = 1; g_cpu.A &= 0xFF; }},
      {0xF80C, [] { g_ram[0x1706] = 3; g_ram[0x1707] = 2; g_ram[0x06F9] = 0; }},
      {0xF8C1, [] { g_ram[0x0FE3] = 0x05; }},
      {0xAEFC, [] { g_ram[0x06DA] = 8; g_ram[0x06E7] = 1; g_ram[0x068D] = 0x34; g_ram[0x068E] = 0x2D; }},
      {0xAF56, [] { g_ram[0x06E6] = 1; g_ram[0x06DA] = 8; g_ram[0x06BA] = 0x0E; }},
      {0xA38E, [] {}},
      {0xA335, [] {}},
      {0xA313, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry);
    GuestSnapshot b = run(c.entry, false, c.set);
    GuestSnapshot a = run(c.entry, true, c.set);
    expect_same(b, a, "compiled vs floor");
  }
}

// The second layer's upload on the real PPU: each half row of the map's
// 32 x 32 cells goes to its BG2 screen (the left half of rows 0-15 to $3000,
// the right to $3400, rows 16-31 to $3800 and $3C00, 64 words a row), as the
// row builder builds it: after the upload the builder runs again in the floor
// on the decoded map (one whose half rows all differ) for the half row, and
// both tile lines of its buffer stand there word for word.
TEST_F(RealUploads, SecondLayerReachesTheBg2Screens) {
  GuestSnapshot s = run(0xF8C1, true, [] { g_ram[0x0FE3] = 0x21; });
  auto word = [&](uint16_t a) {
    return (uint16_t)(s.ppu_memory[kVram + 2 * a] | s.ppu_memory[kVram + 2 * a + 1] << 8);
  };
  struct Case {
    uint8_t row, column;
    uint16_t top;
  };
  const Case cases[] = {
      {0, 0, 0x3000}, {0, 16, 0x3400}, {16, 0, 0x3800}, {16, 16, 0x3C00},
      {3, 16, 0x34C0}, {20, 0, 0x3900}, {31, 0, 0x3BC0}, {31, 16, 0x3FC0},
  };
  compiled_tables_install(nullptr, 0, nullptr, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << int(c.row) << ", column " << int(c.column));
    g_ram[0x063D] = c.column;
    g_ram[0x063E] = c.row;
    g_ram[0x280] = 0x20;
    g_ram[0x281] = 0xE7;
    g_ram[0x282] = 0xF5;
    g_ram[0x283] = 0x60;
    GuestSnapshot b = call_at_0280(false, "");
    for (uint16_t k = 0; k < 32; ++k) {
      uint16_t upper = (uint16_t)(b.wram[0x0ADB + 2 * k] | b.wram[0x0ADC + 2 * k] << 8);
      uint16_t lower = (uint16_t)(b.wram[0x0B1B + 2 * k] | b.wram[0x0B1C + 2 * k] << 8);
      ASSERT_EQ(word((uint16_t)(c.top + k)), upper) << "top line, word " << k;
      ASSERT_EQ(word((uint16_t)(c.top + 32 + k)), lower) << "bottom line, word " << k;
    }
  }
}
