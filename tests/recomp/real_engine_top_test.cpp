// The bank-03 top unit's picture uploads, generated against the machine
// core's own runtime and run on a real machine from interpreted code (JSL
// from work RAM with D = $0000 and DB = $7E): compiled up to their first
// register store and in the floor alone they leave the same machine, and the
// floor that takes over programs the transfers: OAM holds the sprite buffer,
// CGRAM the colour buffer, and HDMA runs on channels 0, 1, 2 and 7.
#include <random>

#include "lumenforge/machine/dma.h"
#include "real_call.h"
#include "runtime/runtime_fixture.h"

using namespace rttest;

namespace {

class RealEngineTop : public RuntimeTest {
 protected:
  GuestSnapshot run(uint16_t entry, bool compiled, uint8_t f28a) {
    boot(title_image());
    install_title_module(compiled);
    std::mt19937 r(entry + f28a);
    draw_call_start(r, 0x0000, 0x7E);
    g_ram[0xF42B] = 0;
    g_ram[0xF28A] = f28a;
    g_ram[0xF289] = 0x21;
    g_ram[0x280] = 0x22;  // JSL $03:entry; RTS
    g_ram[0x281] = (uint8_t)entry;
    g_ram[0x282] = (uint8_t)(entry >> 8);
    g_ram[0x283] = 0x03;
    g_ram[0x284] = 0x60;
    return call_at_0280(compiled, "the JSL entered the compiled entry");
  }
};

constexpr size_t kOam = 512;  // OAM follows CGRAM in the PPU memory block

}  // namespace

TEST_F(RealEngineTop, UploadsProgramTheHardwareAfterTheirHandOver) {
  for (uint16_t entry : {0xFE03, 0xFE46, 0xFEBE})
    for (uint8_t f28a : {0x00, 0x81}) {
      SCOPED_TRACE(testing::Message() << "$" << std::hex << entry << " $F28A=" << int(f28a));
      GuestSnapshot b = run(entry, false, f28a);
      GuestSnapshot a = run(entry, true, f28a);
      expect_same(b, a, "compiled vs floor");
      EXPECT_EQ(a.DB, 0x7E);
      const DmaChannel* ch = (const DmaChannel*)a.dma_channels.data();
      if (entry == 0xFE03) {
        for (size_t k = 0; k < 544; ++k) ASSERT_EQ(a.ppu_memory[kOam + k], a.wram[0x0300 + k]) << k;
        EXPECT_EQ(ch[4].bbad, 0x04);
        EXPECT_EQ(ch[4].a1t, 0x0300 + 544);  // the A address counts on through the transfer
        EXPECT_EQ(ch[4].das, 0);
      } else if (entry == 0xFEBE) {
        for (size_t k = 0; k < 512; ++k) ASSERT_EQ(a.ppu_memory[k], a.wram[0xED50 + k]) << k;
        EXPECT_EQ(ch[4].bbad, 0x22);
        EXPECT_EQ(ch[4].a1t, 0xED50 + 512);
        EXPECT_EQ(ch[4].das, 0);
        EXPECT_EQ(ch[4].a1b, 0x7E);
      } else {
        EXPECT_EQ(a.hdmaen, 0x87);
        const uint8_t bbad[] = {0x0D, 0x0F, 0x11};
        const uint16_t tables[] = {0x75FD, 0x7604, 0x760B};
        for (int n = 0; n < 3; ++n) {
          EXPECT_EQ(ch[n].bbad, bbad[n]) << n;
          EXPECT_EQ(ch[n].a1t, tables[n]) << n;
          EXPECT_EQ(ch[n].dasb, 0x7E) << n;
          EXPECT_EQ(ch[n].indirect, 1) << n;
          EXPECT_EQ(ch[n].mode, 3) << n;
        }
        EXPECT_EQ(ch[7].bbad, 0x31);
        EXPECT_EQ(ch[7].a1t, 0xF43C);
        EXPECT_EQ(a.wram[0xF43C], 0x64);
        EXPECT_EQ(a.wram[0xF43E], 0x28);
      }
    }
}
