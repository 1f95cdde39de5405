// A whole machine with 128 moving sprites (tests/ppu/sprite_field.s), sprite
// limits on: under the beam scheduler the lines run as the beam passes keep
// only the range-over and time-over flags and the field is drawn afterwards
// from the picture history; under the frame driver every line is drawn as the
// beam passes. The guest's STAT77 log and every picture must be the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/machine/snes.h"
#include "support/rom_runner.h"
#include "support/testdata.h"

namespace {

constexpr int kFields = 70;

struct RomRun {
  std::vector<std::vector<uint32_t>> pictures;
  std::vector<uint8_t> flags;  // STAT77 as the NMI of each field read it
};

RomRun run(bool beam) {
  RomRun out;
  std::vector<uint8_t> rom;
  const std::string path = testsupport::test_rom_path("ppu_sprite_field");
  EXPECT_TRUE(testsupport::read_rom(path, &rom)) << path;
  if (rom.empty()) return out;
  // The frame driver's run keeps its own record id.
  EXPECT_NE(testsupport::rom_start(rom, beam, beam ? "testrom" : nullptr), nullptr);
  if (!g_snes) return out;
  int w = 0, h = 0, pitch = 0;
  const uint32_t* pic = frame_driver_picture(&w, &h, &pitch);
  for (int f = 0; f < kFields; f++) {
    frame_driver_run_frames(1, 0);
    std::vector<uint32_t> copy;
    for (int y = 0; y < 224; y++) copy.insert(copy.end(), pic + size_t(y) * pitch, pic + size_t(y) * pitch + 256);
    out.pictures.push_back(copy);
  }
  out.flags.assign(g_snes->ram + 0x600, g_snes->ram + 0x600 + 64);
  testsupport::rom_stop();
  return out;
}

TEST(SpriteFieldRom, BeamFieldsEqualTheFrameDriversWithTheSameSpriteFlags) {
  RomRun fd = run(false);
  RomRun beam = run(true);
  ASSERT_EQ(size_t(kFields), fd.pictures.size());
  ASSERT_EQ(size_t(kFields), beam.pictures.size());
  // Field k of the guest's log is the same field under both runners.
  int time_over = 0;
  for (int k = 2; k < 60; k++) {
    EXPECT_EQ(fd.flags[k] & 0xC0, beam.flags[k] & 0xC0) << "field " << k;
    time_over += (fd.flags[k] & 0x80) != 0;
  }
  EXPECT_GT(time_over, 5);
  // The runners' frames start at different lines, so the beam's picture k is
  // the frame driver's picture k + d for one d in -1..1 (the sprites move
  // every field: no other picture matches); after the first fields the same d
  // holds for every field.
  int d = -2;
  for (int c = -1; c <= 1 && d == -2; c++)
    if (beam.pictures[20] == fd.pictures[20 + c]) d = c;
  ASSERT_NE(-2, d) << "no frame driver picture equals the beam's picture 20";
  for (int k = 8; k < kFields - 1; k++) EXPECT_TRUE(beam.pictures[k] == fd.pictures[k + d]) << "beam field " << k;
  EXPECT_NE(fd.pictures[10], fd.pictures[11]) << "the sprites move";
}

}  // namespace
