// The text window's uploads, the map-name banner and the battle program's
// VRAM DMA on a real machine: compiled, each hands the rest of its routine
// to the floor at its first register write with DB = $00, and the compiled
// and the floor-only runs leave the same work RAM, VRAM, CGRAM, PPU
// registers, DMA channels and master clock; the words reach VRAM.
#include <random>

#include "real_call.h"
#include "runtime/runtime_fixture.h"

using namespace rttest;

namespace {

constexpr size_t kVram = 512 + 544;  // VRAM follows CGRAM and OAM in the PPU memory block

class RealText : public RuntimeTest {
 protected:
  // Calls the routine at entry (bank 0 by JSR; bank 1 through the record
  // $01:8000, JSR $8078; RTL, by JSL) from interpreted code in work RAM.
  GuestSnapshot run(uint32_t entry, bool compiled, const std::function<void()>& setup) {
    boot(title_image());
    install_title_module(compiled);
    std::mt19937 r(entry);
    draw_call_start(r, entry >> 16 ? 0x0100 : 0x0600, 0x00, false);
    setup();
    if (entry >> 16) {
      const uint8_t code[] = {0x22, 0x00, 0x80, 0x01, 0x60};
      std::copy(code, code + 5, g_ram + 0x280);
    } else {
      const uint8_t code[] = {0x20, (uint8_t)entry, (uint8_t)(entry >> 8), 0x60};
      std::copy(code, code + 4, g_ram + 0x280);
    }
    return call_at_0280(compiled, "the call entered a compiled entry");
  }
  static uint16_t word(const GuestSnapshot& s, uint16_t w) {
    return (uint16_t)(s.ppu_memory[kVram + 2 * w] | s.ppu_memory[kVram + 2 * w + 1] << 8);
  }
};

}  // namespace

// Each service with its request pending, compiled against the floor.
TEST_F(RealText, ServicesLeaveTheSameHardwareState) {
  struct Case {
    uint32_t entry;
    std::function<void()> set;
  };
  const Case cases[] = {
      {0xB4B1, [] { g_ram[0x06CB] = 0; g_ram[0x06EB] = 1; }},
      {0xB55F, [] { g_ram[0x06ED] = 1; g_ram[0x06BA] = 3; }},
      {0xB51B, [] { g_ram[0x06EC] = 1; }},
      {0xB5EA, [] { g_ram[0x06EA] = 1; }},
      {0xB67D, [] { g_ram[0x06E9] = 1; }},
      {0xB443, [] {}},
      {0xB466, [] { g_ram[0x067F] = 0; g_ram[0x06DF] = 8; }},
      {0xB466, [] { g_ram[0x067F] = 1; g_ram[0x06DF] = 8; }},
      {0x018078, [] {
         g_ram[0x011D] = 0x00;  // VRAM $3000 from $7E:2000, 64 bytes
         g_ram[0x011E] = 0x30;
         g_ram[0x011F] = 0x00;
         g_ram[0x0120] = 0x20;
         g_ram[0x0121] = 0x7E;
         g_ram[0x0122] = 0x40;
         g_ram[0x0123] = 0x00;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry);
    GuestSnapshot b = run(c.entry, false, c.set);
    GuestSnapshot a = run(c.entry, true, c.set);
    expect_same(b, a, "compiled vs floor");
    if (HasFailure()) return;
  }
}

// The words reach VRAM: a page into block 3 of the ring ($2F03 on), the
// banner's 104 words, the battle program's DMA.
TEST_F(RealText, WordsReachVram) {
  {
    std::vector<uint8_t> rows;
    GuestSnapshot s = run(0xB55F, true, [&] {
      g_ram[0x06ED] = 1;
      g_ram[0x06BA] = 3;
      rows.assign(g_ram + 0x0774, g_ram + 0x0878);
    });
    for (int line = 0; line < 4; ++line)
      for (int k = 0; k < 26; ++k) {
        EXPECT_EQ(word(s, (uint16_t)(0x2F03 + 64 * line + k)) & 0xFF, 0xFF & rows[0x0844 - 0x0774 + k]);
        EXPECT_EQ(word(s, (uint16_t)(0x2F03 + 64 * line + 32 + k)) & 0xFF, rows[26 * line + k]) << line << " " << k;
      }
    EXPECT_EQ(s.wram[0x06BA], 4);
  }
  {
    std::vector<uint8_t> name;
    GuestSnapshot s = run(0xB67D, true, [&] {
      g_ram[0x06E9] = 1;
      name.assign(g_ram + 0x0774, g_ram + 0x078A);
    });
    EXPECT_EQ(word(s, 0x2843), 0x2016);
    EXPECT_EQ(word(s, 0x2844), 0x2017);
    EXPECT_EQ(word(s, 0x285C), 0x2018);
    EXPECT_EQ(word(s, 0x2863), 0x2019);
    EXPECT_EQ(word(s, 0x287C), 0x201A);
    for (int k = 0; k < 22; ++k) EXPECT_EQ(word(s, (uint16_t)(0x2885 + k)), 0x2000 | name[k]) << k;
    EXPECT_EQ(word(s, 0x28A3), 0x201B);
    EXPECT_EQ(word(s, 0x28BC), 0x201D);
    EXPECT_EQ(s.wram[0x06E9], 0);
  }
  {
    std::vector<uint8_t> src;
    GuestSnapshot s = run(0x018078, true, [&] {
      const uint8_t block[] = {0x00, 0x30, 0x00, 0x20, 0x7E, 0x40, 0x00};
      std::copy(block, block + 7, g_ram + 0x011D);
      src.assign(g_ram + 0x2000, g_ram + 0x2040);
    });
    for (int k = 0; k < 32; ++k) EXPECT_EQ(word(s, (uint16_t)(0x3000 + k)), src[2 * k] | src[2 * k + 1] << 8) << k;
  }
}
