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
    for (uint32_t k = 0x0300; k < sizeof g_ram; ++k) g_ram[k] = (uint8_t)r();
    for (uint32_t k = 0x1E00; k < 0x2000; ++k) g_ram[k] = 0;
    g_cpu.D = 0x0600;
    g_cpu.DB = 0x00;
    g_cpu.A = (uint16_t)(r() & 0xFF);
    g_cpu.X = (uint16_t)r();
    g_cpu.Y = 0;
    g_ram[0x0FE5] = 0;
    g_ram[0x1701] = 0;
    setup();
    g_ram[0x280] = 0x20;
    g_ram[0x281] = (uint8_t)entry;
    g_ram[0x282] = (uint8_t)(entry >> 8);
    g_ram[0x283] = 0x60;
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
// 32 x 32 cells goes to its BG2 screen, so the row buffer's first word (the
// same in every pass here) stands at $3000, $3400, $3800 and $3C00 + 64 r,
// and cells (20, 5) and (3, 17) have their top-left words at $390A and
// $34C2.
TEST_F(RealUploads, SecondLayerReachesTheBg2Screens) {
  GuestSnapshot s = run(0xF8C1, true, [] {
    g_ram[0x0FE3] = 0x05;
    for (int k = 0; k < 0x80; ++k) g_ram[0x0ADB + k] = (uint8_t)(k + 1);  // the row buffer (its builder is a stub)
  });
  auto word = [&](uint16_t a) {
    return (uint16_t)(s.ppu_memory[kVram + 2 * a] | s.ppu_memory[kVram + 2 * a + 1] << 8);
  };
  for (uint16_t top : {0x3000, 0x3400, 0x3800, 0x3C00, 0x3900, 0x34C0, 0x3BC0}) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << top);
    EXPECT_EQ(word(top), 0x0201);                    // top line, first word
    EXPECT_EQ(word((uint16_t)(top + 32)), 0x4241);  // bottom line, first word
  }
  EXPECT_EQ(word(0x390A), 0x1615);  // cell (20, 5): the sixth metatile's top-left word
  EXPECT_EQ(word(0x34C2), 0x0605);  // cell (3, 17): the second metatile's
}
