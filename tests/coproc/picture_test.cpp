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

namespace {

uint32_t rgb(uint16_t bgr555) {
  const uint32_t r = bgr555 & 31, g = (bgr555 >> 5) & 31, b = (bgr555 >> 10) & 31;
  return (r << 3) << 16 | (g << 3) << 8 | (b << 3);
}

// Runs the cartridge until its picture equals want (or the frames run out);
// returns the count of differing pixels of the closest frame.
int run_to_picture(const char* name, const testsupport::Picture& want, int frames) {
  coproc_install_tables();
  std::string bytes;
  EXPECT_TRUE(testsupport::read_file(testsupport::test_rom_path(name), &bytes)) << name;
  std::vector<uint8_t> rom(bytes.begin(), bytes.end());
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
  EXPECT_EQ(run_to_picture("coproc_gsu_picture", want, 30), 0);
}

}  // namespace
