// Chip programs assembled from source with the instruction macros, run on each
// chip straight from the assembled image.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "lumenforge/coproc/cx4.h"
#include "lumenforge/coproc/dsp1.h"
#include "lumenforge/coproc/gsu.h"

namespace {

// A file that cannot be opened gives an empty vector instead of an error, so the size check in
// SuperFxJob is what reports a missing image.
std::vector<uint8_t> image() {
  std::ifstream f(STARWARD_TEST_ROM_DIR "/coproc_chip_programs.sfc", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(ChipPrograms, SuperFxJob) {
  auto rom = image();
  ASSERT_EQ(rom.size(), 4u * 32768);
  std::vector<uint8_t> ram(65536, 0);
  GsuState* g = gsu_new(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()));
  gsu_write_register(g, 0x3034, 0x01);
  gsu_write_register(g, 0x301E, 0x00);
  // Writing the high byte of R15 starts the chip, so the bank and the low byte have to be in place
  // first. Execution begins at $01:8000.
  gsu_write_register(g, 0x301F, 0x80);
  gsu_run_to(g, 1000000);
  EXPECT_FALSE(gsu_running(g));
  EXPECT_EQ(gsu_get_register(g, 3), 5050);
  // The result is stored low byte first: 5050 is 0x13BA, so 0xBA at 0x10 and 0x13 at 0x11.
  EXPECT_EQ(ram[0x10] | ram[0x11] << 8, 5050);
  EXPECT_EQ(gsu_get_register(g, 4), 3);
  // The pixel's two planes in the 2-bpp bitmap: row 7 of character 0, bit 7 - 5.
  EXPECT_EQ(ram[14], 0x04);
  // Byte 14 is row 7 x 2 and byte 15 its second plane; 0x04 in both makes colour 3 at x = 5.
  EXPECT_EQ(ram[15], 0x04);
  gsu_free(g);
}

TEST(ChipPrograms, Hg51bJob) {
  auto rom = image();
  std::vector<uint8_t> cart_ram(8192, 0);
  Cx4* c = cx4_new(rom.data(), uint32_t(rom.size()), cart_ram.data(), uint32_t(cart_ram.size()));
  cx4_synthesize_data_rom(c);
  cx4_write(c, 0x7F80, 4);     // R0
  cx4_write(c, 0x7F49, 0x00);  // program base $02:8000
  cx4_write(c, 0x7F4A, 0x80);
  cx4_write(c, 0x7F4B, 0x02);
  // This write gives the start position in the program page and sets the chip going, so it comes
  // after R0 and the base.
  cx4_write(c, 0x7F4F, 0x00);
  cx4_execute(c, 100000);
  EXPECT_EQ(c->halted, 1);
  EXPECT_EQ(cx4_read(c, 0x6000), 25);
  EXPECT_EQ(cx4_read(c, 0x6001), 0);
  EXPECT_EQ(cx4_read(c, 0x6002), 0);
  cx4_free(c);
}

TEST(ChipPrograms, Upd77c25Words) {
  auto rom = image();
  Dsp1* d = dsp1_new();
  d->high_level = 0;
  for (int i = 0; i < 5; i++) {
    // Each program word takes three bytes, low byte first, so word 4 is read from 0x1800C.
    const size_t at = 0x18000 + 3 * size_t(i);
    dsp1_core_poke_program(d, uint16_t(i), uint32_t(rom[at] | rom[at + 1] << 8 | rom[at + 2] << 16));
  }
  dsp1_core_mark_loaded(d, true);
  dsp1_run_to(d, 100);
  EXPECT_EQ(d->dr, 0x2224);
  EXPECT_EQ(d->rqm, 1);
  // The words fill addresses 0 to 4, so pc 4 means the run ended on the last one.
  EXPECT_EQ(d->pc, 4);
  dsp1_free(d);
}

}  // namespace
