// The public test ROMs' expected screens: PNG decoding, the folder listing and the
// 5-bit comparison every picture test uses.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // 0x00RRGGBB
};

// 8-bit RGB, RGBA or palette PNGs, not interlaced.
bool read_png(const std::string& path, Picture* out, std::string* why);

// One 8-bit channel of ours against the expected screen's, at 5-bit precision. The
// screens expand 5-bit colour in more than one way (31 as 248 or 255, 30 as 247 or
// 248), so a channel matches when the expected byte truncates or rounds to ours.
inline bool screen_channel_matches(uint32_t ours8, uint32_t want8) {
  uint32_t c = ours8 >> 3;
  return (want8 >> 3) == c || (want8 * 31 + 127) / 255 == c;
}
inline bool screen_pixel_matches(uint32_t ours, uint32_t want) {
  for (int shift = 0; shift < 24; shift += 8)
    if (!screen_channel_matches((ours >> shift) & 0xFF, (want >> shift) & 0xFF)) return false;
  return true;
}

struct ScreenDiff {
  int count = 0;        // pixels that differ
  int x = -1, y = -1;   // the first of them
  uint32_t ours = 0, want = 0;
};
// Compares the rows both pictures have (a 225-row screen's blank first row is
// skipped); ours has rows pitch_px apart.
ScreenDiff compare_screen(const uint32_t* ours, int width, int height, int pitch_px, const Picture& want);

// Every ROM below testdata/snes-test-roms that has an expected screen, relative to
// that folder, sorted. Empty when the folder is missing.
std::vector<std::string> reference_screen_roms();
std::string reference_screen_root();
// The expected screen of a ROM (absolute, or relative to the folder): the PNG beside
// it with the same name, letter case aside. Empty when there is none.
std::string reference_screen_png(const std::string& rom_path);

// Why a ROM of the folder cannot show its expected screen in this system, or null.
// Each entry names a behaviour this system defines on purpose, or input the
// folder does not record.
const char* reference_screen_known_difference(const std::string& rom);

}  // namespace testsupport
