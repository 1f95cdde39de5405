// The scene library of bank 15 generated against the machine core's own
// runtime and run on a real machine: called by interpreted field code with
// DB = $00, the register writers hand over to the real floor at their first
// register write, and the compiled and the floor-only runs leave the same
// work RAM, VRAM, CGRAM, OAM, PPU registers and DMA/HDMA channels.
#include <fstream>
#include <iterator>
#include <random>

#include "real_call.h"
#include "runtime/runtime_fixture.h"

using namespace rttest;

namespace {

class RealScene : public RuntimeTest {
 protected:
  GuestSnapshot run(uint16_t entry, bool compiled, uint8_t db, const std::function<void()>& setup) {
    boot(title_image());
    install_title_module(compiled);
    std::mt19937 r(entry);
    draw_call_start(r, 0x0600, db);
    g_ram[0x0FDD] = 3;
    g_ram[0x0FE0] = 2;
    g_ram[0x1700] = 0;
    g_ram[0x1703] = 1;
    g_ram[0x1704] = 0;
    g_ram[0x1000] = 1;
    g_ram[0x064E] = 0x20;  // two tiles for the three-plane upload
    g_ram[0x064F] = 0x00;
    g_ram[0x06AD] = 0x10;
    setup();
    // The caller: interpreted code in work RAM at $00:0280 (kept by the
    // work-RAM initialisation): JSL routine; RTS.
    g_ram[0x280] = 0x22;
    g_ram[0x281] = (uint8_t)entry;
    g_ram[0x282] = (uint8_t)(entry >> 8);
    g_ram[0x283] = 0x15;
    g_ram[0x284] = 0x60;
    return call_at_0280(compiled, "the JSL bounced into the compiled entry");
  }
};

}  // namespace

TEST_F(RealScene, RegisterWritersLeaveTheSameHardwareState) {
  struct Case {
    uint16_t entry;
    std::function<void()> set;
  };
  auto none = [] {};
  const Case cases[] = {
      {0xB000, none},
      {0xB088, [] { g_ram[0x0FDD] = 3; }},
      {0xB088, [] { g_ram[0x0FDD] = 0; }},
      {0xB114, none},
      {0xB143, none},
      {0xB181, none},
      {0xC144, [] { g_ram[0x128A] = 0; }},
      {0xC163, none},
      {0xC7EB, [] { g_ram[0x06D4] = 1; }},
      {0xC891, [] { g_ram[0x06CC] = 1; }},
      {0xC8E5, none},
      {0xCA64, none},
      {0xCA8B, [] {
         g_ram[0x063C] = 0x1C;
         g_ram[0x063D] = 0x00;
         g_ram[0x063E] = 0x9E;
         g_ram[0x0645] = 0x00;
         g_ram[0x0646] = 0x02;
       }},
      {0xCAB7, [] {
         g_ram[0x0645] = 0x00;
         g_ram[0x0646] = 0x04;
         g_ram[0x0676] = 0xA5;
       }},
      {0xCAE2, none},
      {0xCB65, [] {
         g_ram[0x1700] = 3;
         g_ram[0x067A] = 0x08;
       }},
      {0xC9B0, none},
  };
  for (uint8_t db : {0x00, 0x7E}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "$15:" << std::hex << c.entry << " DB $" << int(db));
      GuestSnapshot b = run(c.entry, false, db, c.set);
      GuestSnapshot a = run(c.entry, true, db, c.set);
      expect_same(b, a, "compiled vs floor");
      if (HasFailure()) return;
    }
  }
}

// The comparison sees the hardware: the VRAM fill through the real DMA writes
// the fill byte into both halves of its words.
TEST_F(RealScene, TheFillReachesVram) {
  GuestSnapshot a = run(0xCAB7, true, 0x00, [] {
    g_ram[0x0645] = 0x10;  // 16 bytes: 8 words
    g_ram[0x0646] = 0x00;
    g_ram[0x0647] = 0x00;  // from VRAM word $1200
    g_ram[0x0648] = 0x12;
    g_ram[0x0676] = 0xA5;
  });
  const size_t vram = 512 + 544;
  for (int w = 0; w < 8; ++w) {
    EXPECT_EQ(a.ppu_memory[vram + 2 * (0x1200 + w)], 0xA5) << w;
    EXPECT_EQ(a.ppu_memory[vram + 2 * (0x1200 + w) + 1], 0xA5) << w;
  }
  EXPECT_NE(a.ppu_memory[vram + 2 * 0x1208], 0xA5);
}
