// Synthetic cartridges whose chip computes a picture that reaches the screen
// through the machine's own PPU, compared with the picture worked out in
// chip_pictures.h.
#include <gtest/gtest.h>

#include "chip_pictures.h"
#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/coprocessor_ops.h"

namespace {

// Runs the cartridge until its picture equals the wanted one (or the frames run
// out); the count of differing pixels of the closest frame.
int run_to_picture(const chippictures::ChipPicture& c, int frames) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::vector<uint8_t> rom = c.image;
  Snes* s = frame_driver_machine_create(rom.data(), rom.size(), "coproc", coproc_machine_create);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_NE(s, nullptr) << c.name;
  int best = 1 << 30;
  if (s) {
    int w, h, pitch;
    const uint32_t* pic = frame_driver_picture(&w, &h, &pitch);
    for (int f = 0; f < frames && best; f++) {
      frame_driver_run_frames(1, 0);
      best = std::min(best, testsupport::compare_screen(pic, w, h, pitch, c.want).count);
    }
  }
  machine_destroy();
  game_info_bind(nullptr);
  cart_set_coprocessor_ops(nullptr);
  return best;
}

TEST(ChipPictures, EachChipsPictureThroughThePpu) {
  for (const auto& c : chippictures::all()) {
    ASSERT_FALSE(c.image.empty()) << c.name;
    EXPECT_EQ(run_to_picture(c, 60), 0) << c.name;
  }
}

TEST(ChipPictures, SuperFxInEveryColourDepthAndScreenHeight) {
  for (int depth : {0, 1, 3})
    for (int height = 0; height < 4; height++) {
      const chippictures::ChipPicture c = chippictures::superfx_mode(depth, height);
      ASSERT_FALSE(c.image.empty()) << c.name;
      EXPECT_EQ(run_to_picture(c, 60), 0) << c.name;
    }
}

}  // namespace
