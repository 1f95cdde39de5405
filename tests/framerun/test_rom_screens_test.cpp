// Boots each public test ROM with the frame driver and compares the picture
// with the ROM's expected screen at 5-bit precision per channel. A ROM passes
// when some frame within its budget matches (animated screens): 600 frames,
// more for the SPC700 tests, whose APU program waits about one second
// (256 periods of timer 0 at 250 Hz) after each case.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lumenforge/machine/bus.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/machine/snes.h"
#include "support/reference_screen.h"
#include "support/rom_runner.h"

namespace {

int frame_budget(const std::string& rom) { return rom.find("SPC700") != std::string::npos ? 2400 : 600; }
// The expected screen was taken after the console's reset button: when the
// guest has stopped at STP, the CPU is reset (memory kept) once.
bool reset_after_stop(const std::string& rom) { return rom.find("CPUMSC") != std::string::npos; }

std::vector<std::string> screen_roms() {
  std::vector<std::string> roms = testsupport::reference_screen_roms();
  if (roms.empty()) roms.push_back("(missing reference folder)");
  return roms;
}

void write_ppm(const std::string& path, const uint32_t* pic, int pitch) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fprintf(f, "P6\n256 224\n255\n");
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) {
      uint32_t p = pic[size_t(y) * pitch + x];
      uint8_t b[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
      fwrite(b, 1, 3, f);
    }
  fclose(f);
}

class TestRomScreens : public ::testing::TestWithParam<std::string> {};

// Runs the ROM under the chosen runner; returns the closest frame's mismatch.
void run_rom(const std::string& r, bool beam);

TEST_P(TestRomScreens, MatchesExpectedScreen) { run_rom(GetParam(), false); }

void run_rom(const std::string& r, bool beam) {
  if (const char* why = testsupport::reference_screen_known_difference(r)) GTEST_SKIP() << why;
  const std::string rom_path = testsupport::shared_rom_path(r);
  const std::string png_path = testsupport::reference_screen_png(rom_path);
  std::vector<uint8_t> rom;
  ASSERT_TRUE(testsupport::read_rom(rom_path, &rom)) << rom_path;
  testsupport::Picture want;
  std::string why;
  ASSERT_TRUE(testsupport::read_png(png_path, &want, &why)) << png_path << ": " << why;
  ASSERT_NE(testsupport::rom_start(rom, beam), nullptr) << r;
  int w, h, pitch;
  const uint32_t* pic = frame_driver_picture(&w, &h, &pitch);
  int best = 1 << 30, best_frame = -1;
  std::vector<uint32_t> best_pic(size_t(pitch) * h);
  bool was_reset = false;
  const int frames = frame_budget(r);
  for (int f = 1; f <= frames; f++) {
    frame_driver_run_frames(1, 0);
    if (reset_after_stop(r) && !was_reset) {
      const uint32_t pc = frame_driver_resume_pc();
      if (pc && snes_read(g_snes, pc) == 0xDB) {  // STP
        frame_driver_reset();
        was_reset = true;
      }
    }
    const int bad = testsupport::compare_screen(pic, w, h, pitch, want).count;
    if (bad < best) {
      best = bad;
      best_frame = f;
      best_pic.assign(pic, pic + size_t(pitch) * h);
    }
    if (bad == 0) break;
  }
  if (best != 0) {
    std::string name = r.substr(r.rfind('/') + 1);
    write_ppm(name + (beam ? ".beam" : "") + ".best.ppm", best_pic.data(), pitch);
  }
  EXPECT_EQ(best, 0) << r << ": closest frame " << best_frame << " differs in " << best << " of "
                     << want.w * want.h << " pixels";
  testsupport::rom_stop();
}

std::string rom_test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param;
  n = n.substr(n.rfind('/') + 1);
  n = n.substr(0, n.find('.'));
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Public, TestRomScreens, ::testing::ValuesIn(screen_roms()), rom_test_name);

// The same screens under the beam scheduler: frames from V-blank to V-blank,
// interrupts by beam position, HDMA by the beam, and each field re-rendered
// from the picture history after it ends.
class TestRomScreensBeam : public ::testing::TestWithParam<std::string> {};
TEST_P(TestRomScreensBeam, MatchesExpectedScreen) { run_rom(GetParam(), true); }
INSTANTIATE_TEST_SUITE_P(Public, TestRomScreensBeam, ::testing::ValuesIn(screen_roms()), rom_test_name);

}  // namespace
