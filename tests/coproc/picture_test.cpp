// Synthetic cartridges whose chip computes a picture that reaches the screen
// through the machine's own PPU, compared with the picture worked out here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/frame/game_info.h"
#include "lumenforge/machine/coprocessor_ops.h"
#include "support/reference_screen.h"
#include "support/testdata.h"
#include "sdd1_encoder.h"

namespace {

uint32_t rgb(uint16_t bgr555) {
  const uint32_t r = bgr555 & 31, g = (bgr555 >> 5) & 31, b = (bgr555 >> 10) & 31;
  return (r << 3) << 16 | (g << 3) << 8 | (b << 3);
}

// Runs the cartridge until its picture equals want (or the frames run out);
// returns the count of differing pixels of the closest frame.
std::vector<uint8_t> image(const char* name) {
  std::string bytes;
  EXPECT_TRUE(testsupport::read_file(testsupport::test_rom_path(name), &bytes)) << name;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

int run_to_picture(const char* name, std::vector<uint8_t> rom, const testsupport::Picture& want, int frames) {
  coproc_install_tables();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Snes* s = frame_driver_machine_create(rom.data(), rom.size(), "coproc");
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_NE(s, nullptr) << name;
  int best = 1 << 30;
  if (s) {
    int w, h, pitch;
    const uint32_t* pic = frame_driver_picture(&w, &h, &pitch);
    for (int f = 0; f < frames && best; f++) {
      frame_driver_run_frames(1, 0);
      best = std::min(best, testsupport::compare_screen(pic, w, h, pitch, want).count);
    }
  }
  machine_destroy();
  game_info_bind(nullptr);
  cart_set_coprocessor_ops(nullptr);
  return best;
}

TEST(ChipPictures, SuperFxPlotsThroughThePpu) {
  const uint16_t palette[4] = {0x0000, 0x001F, 0x03E0, 0x7C00};
  testsupport::Picture want;
  want.w = 256;
  want.h = 224;
  want.px.assign(size_t(want.w) * want.h, rgb(palette[0]));
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) want.px[size_t(y) * 256 + x] = rgb(palette[(x ^ y) & 3]);
  EXPECT_EQ(run_to_picture("coproc_gsu_picture", image("coproc_gsu_picture"), want, 30), 0);
}

// Pixel (x, y) of a 2-bpp tile set shown row by row, 16 tiles a row.
uint8_t tile_pixel(const std::vector<uint8_t>& tiles, int x, int y) {
  const size_t t = size_t(y / 8) * 16 + size_t(x / 8);
  const uint8_t lo = tiles[t * 16 + size_t(y % 8) * 2], hi = tiles[t * 16 + size_t(y % 8) * 2 + 1];
  const int bit = 7 - x % 8;
  return uint8_t((lo >> bit & 1) | (hi >> bit & 1) << 1);
}

TEST(ChipPictures, Sdd1BlocksByDmaAndByFixedReads) {
  // 256 tiles of stripes and checks, compressed in two blocks.
  std::vector<uint8_t> tiles(4096);
  for (size_t t = 0; t < 256; t++)
    for (size_t r = 0; r < 8; r++) {
      tiles[t * 16 + r * 2] = uint8_t(t & 1 ? 0xF0 >> (r & 3) : 0xAA);
      tiles[t * 16 + r * 2 + 1] = uint8_t(t & 2 ? 0x0F : (r & 1 ? 0xFF : 0x00));
    }
  const std::vector<uint8_t> a(tiles.begin(), tiles.begin() + 2048), b(tiles.begin() + 2048, tiles.end());
  auto rom = image("coproc_sdd1_picture");
  const auto pa = sdd1test::sdd1_encode(a, 0x00, 0x10), pb = sdd1test::sdd1_encode(b, 0x00, 0x20);
  ASSERT_LE(pa.size(), 0x2000u);
  ASSERT_LE(pb.size(), 0x2000u);
  std::copy(pa.begin(), pa.end(), rom.begin() + 0x8000);
  std::copy(pb.begin(), pb.end(), rom.begin() + 0xA000);
  const uint16_t palette[4] = {0x0000, 0x001F, 0x03E0, 0x7C00};
  testsupport::Picture want;
  want.w = 256;
  want.h = 224;
  want.px.assign(size_t(want.w) * want.h, rgb(palette[0]));
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) want.px[size_t(y) * 256 + x] = rgb(palette[tile_pixel(tiles, x, y)]);
  EXPECT_EQ(run_to_picture("coproc_sdd1_picture", rom, want, 30), 0);
}

// The picture of 256 tile numbers (0-3, solid colours) in a 16 x 16 block.
testsupport::Picture tile_picture(const uint8_t (&values)[256]) {
  const uint16_t palette[4] = {0x0000, 0x001F, 0x03E0, 0x7C00};
  testsupport::Picture want;
  want.w = 256;
  want.h = 224;
  want.px.assign(size_t(want.w) * want.h, rgb(palette[0]));
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) want.px[size_t(y) * 256 + x] = rgb(palette[values[(y / 8) * 16 + x / 8] & 3]);
  return want;
}

TEST(ChipPictures, Cx4ResultsAsTiles) {
  uint8_t values[256];
  for (int i = 0; i < 256; i++) values[i] = uint8_t((i * 7 + (i >> 3)) & 3);
  EXPECT_EQ(run_to_picture("coproc_cx4_picture", image("coproc_cx4_picture"), tile_picture(values), 30), 0);
}

TEST(ChipPictures, Dsp1ResultsAsTiles) {
  uint8_t values[256];
  for (int i = 0; i < 256; i++) values[i] = uint8_t(((int64_t(i * 128) * (i * 128)) >> 15 >> 3) & 3);
  EXPECT_EQ(run_to_picture("coproc_dsp1_picture", image("coproc_dsp1_picture"), tile_picture(values), 60), 0);
}

TEST(ChipPictures, Sa1DmaAndBothCharacterConversions) {
  // Eight 2-bpp tiles, as the SNES expects them in VRAM.
  std::vector<uint8_t> tiles(128, 0);
  for (int i = 0; i < 64; i++) tiles[size_t(i)] = uint8_t((i * 37 + 11) & 0xFF);  // by DMA, as they are
  for (int row = 0; row < 16; row++)                                            // conversion 2: pixel rows
    for (int x = 0; x < 8; x++) {
      const int i = row * 8 + x, pixel = (i * 5 + (i >> 3)) & 3;
      const size_t at = 64 + size_t(row / 8) * 16 + size_t(row % 8) * 2;
      for (int p = 0; p < 2; p++)
        if (pixel >> p & 1) tiles[at + size_t(p)] |= uint8_t(0x80 >> x);
    }
  for (int c = 0; c < 2; c++)  // conversion 1: 2-bit pixels packed lowest first, two bytes a row
    for (int row = 0; row < 8; row++) {
      const int lo = (c * 16 + row * 2) * 73 + 5, hi = (c * 16 + row * 2 + 1) * 73 + 5;
      const unsigned packed = unsigned(lo & 0xFF) | unsigned(hi & 0xFF) << 8;
      for (int x = 0; x < 8; x++) {
        const unsigned pixel = packed >> (2 * x) & 3;
        for (int p = 0; p < 2; p++)
          if (pixel >> p & 1) tiles[96 + size_t(c) * 16 + size_t(row) * 2 + size_t(p)] |= uint8_t(0x80 >> x);
      }
    }
  const uint16_t palette[4] = {0x0000, 0x001F, 0x03E0, 0x7C00};
  testsupport::Picture want;
  want.w = 256;
  want.h = 224;
  want.px.assign(size_t(want.w) * want.h, rgb(palette[0]));
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 64; x++) {
      const size_t t = size_t(x / 8);
      const int bit = 7 - x % 8;
      const int pixel = (tiles[t * 16 + size_t(y) * 2] >> bit & 1) | (tiles[t * 16 + size_t(y) * 2 + 1] >> bit & 1) << 1;
      want.px[size_t(y) * 256 + size_t(x)] = rgb(palette[pixel]);
    }
  EXPECT_EQ(run_to_picture("coproc_sa1_picture", image("coproc_sa1_picture"), want, 30), 0);
}

}  // namespace
