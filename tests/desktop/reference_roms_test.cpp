// Every public test ROM of the shared reference folder runs through the real
// command line headless; the frame dump of the chosen frame must match the ROM's
// expected screen at 5-bit precision per channel.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop_test_util.h"
#include "support/reference_screen.h"
#include "support/testdata.h"

#ifdef STARWARD_EXE

using namespace desktoptest;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// The frame dump's 32-bit top-down BMP.
bool read_bmp32(const std::string& path, Picture* out) {
  std::string f = read_text(path);
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') return false;
  const uint8_t* d = (const uint8_t*)f.data();
  auto le = [&](size_t o) { return (int32_t)((uint32_t)d[o] | d[o + 1] << 8 | d[o + 2] << 16 | (uint32_t)d[o + 3] << 24); };
  int w = le(18), h = -le(22);
  if (w <= 0 || h <= 0 || f.size() < 54 + (size_t)w * h * 4) return false;
  out->w = w, out->h = h;
  out->px.resize((size_t)w * h);
  memcpy(out->px.data(), d + 54, out->px.size() * 4);
  for (uint32_t& p : out->px) p &= 0xFFFFFF;
  return true;
}

std::vector<std::string> reference_roms() {
  std::vector<std::string> roms = reference_screen_roms();
  if (roms.empty()) roms.push_back("(missing reference folder)");
  return roms;
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
  std::string n;
  for (char c : info.param) n += isalnum((unsigned char)c) ? c : '_';
  return n;
}

// The frames a ROM's screen is looked for in: its test has finished by then; a
// screen that animates passes when any frame of the window matches.
struct FrameWindow {
  int from, to;
};
FrameWindow frame_window(const std::string& rom) {
  if (rom.find("SPC700") != std::string::npos) return {2300, 2400};
  if (rom.find("WaveHDMA") != std::string::npos || rom.find("HiColor") != std::string::npos) return {1, 300};
  return {300, 300};
}

int run_program(const std::string& cwd, const std::vector<std::string>& args, FrameWindow win) {
  return run_headless(cwd, args, cwd + "/run.log",
                      {{"LUMENFORGE_FRAMEDUMP_PIXELS", "1"},
                       {"LUMENFORGE_FRAMEDUMP_START", std::to_string(win.from)},
                       {"LUMENFORGE_FRAMEDUMP_END", std::to_string(win.to)}});
}
}  // namespace

class ReferenceRom : public testing::TestWithParam<std::string> {};

TEST_P(ReferenceRom, FrameMatchesExpectedScreen) {
  fs::path rom = fs::path(reference_screen_root()) / GetParam();
  ASSERT_TRUE(fs::exists(rom)) << "reference ROM missing: " << rom;
  fs::path png = reference_screen_png(rom.string());
  if (const char* why = reference_screen_known_difference(GetParam())) GTEST_SKIP() << why;
  FrameWindow win = frame_window(GetParam());
  TempDir dir;
  // The default settings but for the sound and the display aspect: at 8:7
  // (square pixels) a 256 x 224 output shows the picture pixel for pixel,
  // where the default 4:3 widens it.
  write_text(dir.file("config.ini"), std::string(kSoftwarePresenter) + "DisplayAspect = 1\n[Sound]\nEnableAudio = 0\n");
  // The frame dump is numbered one behind the simulated frame count.
  std::vector<std::string> args = {STARWARD_EXE, "--no-launcher", "--config", dir.file("config.ini"),
                                   "--framedump", dir.file("dump"), "--capture-out", dir.file("cap"),
                                   "--capture-size", "256x224", "--capture-from", std::to_string(win.to + 1),
                                   "--exit-at-frame", std::to_string(win.to + 1), rom.string()};
  int status = run_program(dir.path(), args, win);
  ASSERT_EQ(status, 0) << read_text(dir.file("run.log"));
  Picture want;
  std::string why;
  ASSERT_TRUE(read_png(png.string(), &want, &why)) << why;
  ScreenDiff best;
  best.count = 1 << 30;
  int best_frame = -1;
  for (int frame = win.from; frame <= win.to && best.count; frame++) {
    char name[32];
    snprintf(name, sizeof name, "frame_%06d.bmp", frame);
    Picture got;
    ASSERT_TRUE(read_bmp32(dir.file("dump/") + name, &got)) << "no frame dump " << name << "\n"
                                                            << read_text(dir.file("run.log"));
    ASSERT_EQ(got.w, want.w);
    ScreenDiff diff = compare_screen(got.px.data(), got.w, got.h, got.w, want);
    if (diff.count < best.count) best = diff, best_frame = frame;
  }
  EXPECT_EQ(best.count, 0) << "best frame " << best_frame << ": " << best.count << " pixels differ; first at ("
                           << best.x << ", " << best.y << "): got " << std::hex << best.ours << ", want " << best.want;
  // The capture of the same run holds the presented picture as PNG: the
  // field's own frame, unchanged on its way (no blending, no colour model, no
  // softening of a ROM that is not the title's).
  char cap[32];
  snprintf(cap, sizeof cap, "frame_%06d.png", win.to + 1);
  Picture shown, raw;
  ASSERT_TRUE(read_png(dir.file("cap/") + cap, &shown, &why)) << why << "\n" << read_text(dir.file("run.log"));
  char name[32];
  snprintf(name, sizeof name, "frame_%06d.bmp", win.to);
  ASSERT_TRUE(read_bmp32(dir.file("dump/") + name, &raw));
  ASSERT_EQ(shown.w, raw.w);
  ASSERT_EQ(shown.h, raw.h);
  size_t differ = 0, first = 0;
  for (size_t i = 0; i < raw.px.size(); i++)
    if ((shown.px[i] & 0xFFFFFF) != raw.px[i] && !differ++) first = i;
  EXPECT_EQ(differ, 0u) << "first at (" << first % raw.w << ", " << first / raw.w << "): " << std::hex
                        << shown.px[first] << " shown, " << raw.px[first] << " raw";
}

INSTANTIATE_TEST_SUITE_P(SharedFolder, ReferenceRom, testing::ValuesIn(reference_roms()), test_name);

#endif  // STARWARD_EXE
