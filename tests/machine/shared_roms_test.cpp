// The public test ROMs (independent images, LoROM and HiROM, sizes that are not
// powers of two) load with the right board and read their own header back
// through the bus at $00:FFC0.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "support/testdata.h"

using namespace machinetest;

namespace {

// Empty on purpose: it gives these tests their own suite name over the shared machine fixture.
class SharedRomTest : public MachineTest {};

}  // namespace

TEST_F(SharedRomTest, PublicTestRomsLoadOnTheirBoards) {
  struct Case {
    const char* path;
    int type;
    // Expected rom_size, which need not equal the file's length; rom_length is compared with the
    // image size instead.
    uint32_t buffer;
    const char* title;
  };
  const Case cases[] = {
      {"testdata/snes-test-roms/BANK/LoROMSlowROM/BANKLoROMSlowROM.sfc", CART_LOROM, 0x10000, "BANK LOROM SLOWROM"},
      {"testdata/snes-test-roms/BANK/LoROMFastROM/BANKLoROMFastROM.sfc", CART_LOROM, 0x10000, "BANK LOROM FASTROM"},
      {"testdata/snes-test-roms/BANK/HiROMSlowROM/BANKHiROMSlowROM.sfc", CART_HIROM, 0x20000, "BANK HIROM SLOWROM"},
      {"testdata/snes-test-roms/BANK/HiROMFastROM/BANKHiROMFastROM.sfc", CART_HIROM, 0x20000, "BANK HIROM FASTROM"},
      {"testdata/snes-test-roms/BANK/WRAM/BANKWRAM.sfc", CART_LOROM, 0x8000, "BANK WRAM"},
      {"testdata/snes-test-roms/PPU/HDMA/WaveHDMA/WaveHDMA.sfc", CART_LOROM, 0x20000, "WAVE HDMA"},
      {"testdata/snes-test-roms/PPU/Blend/HiColor/HiColor575Myst/HiColor575Myst.sfc", CART_LOROM, 0x20000,
       "HI COLOR BLEND MYST"},
      {"testdata/snes-test-roms/HelloWorld/HelloWorld.sfc", CART_LOROM, 0x8000, "HELLO WORLD TEXT DEMO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string bytes;
    ASSERT_TRUE(testsupport::read_file(testsupport::shared_path(c.path), &bytes));
    std::vector<uint8_t> image(bytes.begin(), bytes.end());
    testing::internal::CaptureStdout();
    // The machine is stored in snes before the result is checked, so it stays reachable even when
    // the ASSERT below ends the test.
    int loaded = snes_load(snes = snes_new(g_ram), image.data(), image.size());
    testing::internal::GetCapturedStdout();
    g_snes = snes;
    ASSERT_EQ(loaded, 1);
    snes_reset(snes, true);
    EXPECT_EQ(snes->cart->type, c.type);
    EXPECT_EQ(snes->cart->rom_size, c.buffer);
    EXPECT_EQ(snes->cart->rom_length, image.size());
    std::string title;
    // The title field is 21 bytes, $FFC0 to $FFD4. Only the first strlen(c.title) characters are
    // compared, so what follows them goes unchecked.
    for (uint16_t a = 0xFFC0; a < 0xFFC0 + 21; a++) title.push_back(char(rd(a)));
    EXPECT_EQ(title.substr(0, strlen(c.title)), c.title);
    // FastROM images are held to the same values as SlowROM ones, so speed bit $10 must be clear
    // in both.
    EXPECT_EQ(rd(0x00FFD5), c.type == CART_HIROM ? 0x21 : 0x20);
    uint16_t reset = uint16_t(rd(0x00FFFC) | rd(0x00FFFD) << 8);
    // Bank 0 maps ROM in its upper half; a lower vector would not point into it.
    EXPECT_GE(reset, 0x8000);
    // The bank-$80 mirror holds the same bytes.
    EXPECT_EQ(rd(0x80FFD5), rd(0x00FFD5));
    // Ends this image's machine before the next is made. gtest calls TearDown again after the
    // body, so it must bear two calls in a row.
    TearDown();
  }
}
