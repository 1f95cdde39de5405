// Boots each public test ROM with the frame driver and compares the picture
// with the ROM's expected screen at 5-bit precision per channel. A ROM passes
// when some frame within its budget matches (animated screens): 600 frames,
// more for the SPC700 tests, whose APU program waits about one second
// (256 periods of timer 0 at 250 Hz) after each case.
//
// PPU/Mode7/RotZoom is not in the table: its picture moves only with pad
// input, and its expected screen shows a view reached by input that is not
// recorded with it.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "lumenforge/machine/beam_scheduler.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/frame_driver.h"
#include "lumenforge/machine/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/snes.h"
#include "support/testdata.h"

namespace {

struct ScreenRom {
  const char* rom;  // under snes-test-roms/
  const char* png;
  int frames = 600;
  // The expected screen was taken after the console's reset button: when
  // the guest has stopped at STP, the CPU is reset (memory kept) once.
  bool reset_after_stop = false;
};

const ScreenRom kRoms[] = {
    {"BANK/HiROMFastROM/BANKHiROMFastROM.sfc", "BANK/HiROMFastROM/BANKHiROMFastROM.png"},
    {"BANK/HiROMSlowROM/BANKHiROMSlowROM.sfc", "BANK/HiROMSlowROM/BANKHiROMSlowROM.png"},
    {"BANK/LoROMFastROM/BANKLoROMFastROM.sfc", "BANK/LoROMFastROM/BANKLoROMFastROM.png"},
    {"BANK/LoROMSlowROM/BANKLoROMSlowROM.sfc", "BANK/LoROMSlowROM/BANKLoROMSlowROM.png"},
    {"BANK/WRAM/BANKWRAM.sfc", "BANK/WRAM/BANKWRAM.png"},
    {"CPUTest/CPU/ADC/CPUADC.sfc", "CPUTest/CPU/ADC/CPUADC.png"},
    {"CPUTest/CPU/AND/CPUAND.sfc", "CPUTest/CPU/AND/CPUAND.png"},
    {"CPUTest/CPU/ASL/CPUASL.sfc", "CPUTest/CPU/ASL/CPUASL.png"},
    {"CPUTest/CPU/BIT/CPUBIT.sfc", "CPUTest/CPU/BIT/CPUBIT.png"},
    {"CPUTest/CPU/BRA/CPUBRA.sfc", "CPUTest/CPU/BRA/CPUBRA.png"},
    {"CPUTest/CPU/CMP/CPUCMP.sfc", "CPUTest/CPU/CMP/CPUCMP.png"},
    {"CPUTest/CPU/DEC/CPUDEC.sfc", "CPUTest/CPU/DEC/CPUDEC.png"},
    {"CPUTest/CPU/EOR/CPUEOR.sfc", "CPUTest/CPU/EOR/CPUEOR.png"},
    {"CPUTest/CPU/INC/CPUINC.sfc", "CPUTest/CPU/INC/CPUINC.png"},
    {"CPUTest/CPU/JMP/CPUJMP.sfc", "CPUTest/CPU/JMP/CPUJMP.png"},
    {"CPUTest/CPU/LDR/CPULDR.sfc", "CPUTest/CPU/LDR/CPULDR.png"},
    {"CPUTest/CPU/LSR/CPULSR.sfc", "CPUTest/CPU/LSR/CPULSR.png"},
    {"CPUTest/CPU/MOV/CPUMOV.sfc", "CPUTest/CPU/MOV/CPUMOV.png"},
    {"CPUTest/CPU/MSC/CPUMSC.sfc", "CPUTest/CPU/MSC/CPUMSC.png", 600, true},
    {"CPUTest/CPU/ORA/CPUORA.sfc", "CPUTest/CPU/ORA/CPUORA.png"},
    {"CPUTest/CPU/PHL/CPUPHL.sfc", "CPUTest/CPU/PHL/CPUPHL.png"},
    {"CPUTest/CPU/PSR/CPUPSR.sfc", "CPUTest/CPU/PSR/CPUPSR.png"},
    {"CPUTest/CPU/RET/CPURET.sfc", "CPUTest/CPU/RET/CPURET.png"},
    {"CPUTest/CPU/ROL/CPUROL.sfc", "CPUTest/CPU/ROL/CPUROL.png"},
    {"CPUTest/CPU/ROR/CPUROR.sfc", "CPUTest/CPU/ROR/CPUROR.png"},
    {"CPUTest/CPU/SBC/CPUSBC.sfc", "CPUTest/CPU/SBC/CPUSBC.png"},
    {"CPUTest/CPU/STR/CPUSTR.sfc", "CPUTest/CPU/STR/CPUSTR.png"},
    {"CPUTest/CPU/TRN/CPUTRN.sfc", "CPUTest/CPU/TRN/CPUTRN.png"},
    {"CPUTest/SPC700/ADC/SPC700ADC.sfc", "CPUTest/SPC700/ADC/SPC700ADC.png", 2400},
    {"CPUTest/SPC700/AND/SPC700AND.sfc", "CPUTest/SPC700/AND/SPC700AND.png", 2400},
    {"CPUTest/SPC700/DEC/SPC700DEC.sfc", "CPUTest/SPC700/DEC/SPC700DEC.png", 2400},
    {"CPUTest/SPC700/EOR/SPC700EOR.sfc", "CPUTest/SPC700/EOR/SPC700EOR.png", 2400},
    {"CPUTest/SPC700/INC/SPC700INC.sfc", "CPUTest/SPC700/INC/SPC700INC.png", 2400},
    {"CPUTest/SPC700/ORA/SPC700ORA.sfc", "CPUTest/SPC700/ORA/SPC700ORA.png", 2400},
    {"CPUTest/SPC700/SBC/SPC700SBC.sfc", "CPUTest/SPC700/SBC/SPC700SBC.png", 2400},
    {"HelloWorld/HelloWorld.sfc", "HelloWorld/HelloWorld.png"},
    {"PPU/BGMAP/8x8/2BPP/8x8BG1Map2BPP32x328PAL/8x8BG1Map2BPP32x328PAL.sfc",
     "PPU/BGMAP/8x8/2BPP/8x8BG1Map2BPP32x328PAL/8x8BG1Map2BPP32x328PAL.png"},
    {"PPU/BGMAP/8x8/2BPP/8x8BG2Map2BPP32x328PAL/8x8BG2Map2BPP32x328PAL.sfc",
     "PPU/BGMAP/8x8/2BPP/8x8BG2Map2BPP32x328PAL/8x8BG2Map2BPP32x328PAL.png"},
    {"PPU/BGMAP/8x8/2BPP/8x8BG3Map2BPP32x328PAL/8x8BG3Map2BPP32x328PAL.sfc",
     "PPU/BGMAP/8x8/2BPP/8x8BG3Map2BPP32x328PAL/8x8BG3Map2BPP32x328PAL.png"},
    {"PPU/BGMAP/8x8/2BPP/8x8BG4Map2BPP32x328PAL/8x8BG4Map2BPP32x328PAL.sfc",
     "PPU/BGMAP/8x8/2BPP/8x8BG4Map2BPP32x328PAL/8x8BG4Map2BPP32x328PAL.png"},
    {"PPU/BGMAP/8x8/4BPP/8x8BGMap4BPP32x328PAL/8x8BGMap4BPP32x328PAL.sfc",
     "PPU/BGMAP/8x8/4BPP/8x8BGMap4BPP32x328PAL/8x8BGMap4BPP32x328PAL.png"},
    {"PPU/BGMAP/8x8/8BPP/TileFlip/8x8BGMapTileFlip.sfc", "PPU/BGMAP/8x8/8BPP/TileFlip/8x8BGMapTileFlip.png"},
    {"PPU/Blend/HiColor/HiColor1241DLair/HiColor1241DLair.sfc", "PPU/Blend/HiColor/HiColor1241DLair/HiColor1241DLair.png"},
    {"PPU/Blend/HiColor/HiColor3840/HiColor3840.sfc", "PPU/Blend/HiColor/HiColor3840/HiColor3840.png"},
    {"PPU/Blend/HiColor/HiColor575Myst/HiColor575Myst.sfc", "PPU/Blend/HiColor/HiColor575Myst/HiColor575Myst.png"},
    {"PPU/HDMA/RedSpaceHDMA/RedSpaceHDMA.sfc", "PPU/HDMA/RedSpaceHDMA/RedspaceHDMA.png"},
    {"PPU/HDMA/WaveHDMA/WaveHDMA.sfc", "PPU/HDMA/WaveHDMA/WaveHDMA.png"},
};


struct Expected {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;  // 8-bit values, 3 per pixel, rows of the picture lines 1..224
};

// The expected screens were captured with different 5-to-8-bit expansions:
// c << 3, c << 3 | c >> 2, and a rounded c * 8.25 (which turns 30 into 248).
// A channel matches when the expected value is one of the expansions of the
// machine's 5-bit value; the machine's own expansion is c << 3 | c >> 2, so c
// is its value >> 3.
bool channel_matches(uint8_t ours, uint8_t want) {
  if ((ours >> 3) == (want >> 3)) return true;
  const int c = ours >> 3;
  const int rounded = (c * 33 + 2) / 4;
  return want == (rounded > 255 ? 255 : rounded) || want == ((c << 3) | (c >> 2)) || want == (c << 3);
}

bool load_expected(const std::string& path, Expected* out) {
  int w, h, n;
  unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 3);
  if (!px) return false;
  // A 225-row screen includes line 0; the picture starts at line 1.
  const int skip = h > 224 ? h - 224 : 0;
  out->w = w;
  out->h = h - skip;
  out->rgb.resize(size_t(out->w) * out->h * 3);
  for (int y = 0; y < out->h; y++)
    for (int x = 0; x < w * 3; x++) out->rgb[size_t(y) * w * 3 + x] = px[size_t(y + skip) * w * 3 + x];
  stbi_image_free(px);
  return true;
}

// Pixels that differ at 5-bit precision.
int mismatches(const Expected& e, const uint32_t* pic, int pitch) {
  int bad = 0;
  for (int y = 0; y < e.h && y < 224; y++)
    for (int x = 0; x < e.w && x < 256; x++) {
      const uint32_t p = pic[size_t(y) * pitch + x];
      const uint8_t* q = &e.rgb[(size_t(y) * e.w + x) * 3];
      if (!channel_matches(uint8_t(p >> 16), q[0]) || !channel_matches(uint8_t(p >> 8), q[1]) ||
          !channel_matches(uint8_t(p), q[2]))
        bad++;
    }
  return bad;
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

void PrintTo(const ScreenRom& r, std::ostream* os) { *os << r.rom; }

class TestRomScreens : public ::testing::TestWithParam<ScreenRom> {};

// Runs the ROM under the chosen runner; returns the closest frame's mismatch.
void run_rom(const ScreenRom& r, bool beam);

TEST_P(TestRomScreens, MatchesExpectedScreen) { run_rom(GetParam(), false); }

void run_rom(const ScreenRom& r, bool beam) {
  const std::string rom_path = testsupport::shared_path(std::string("testdata/snes-test-roms/") + r.rom);
  const std::string png_path = testsupport::shared_path(std::string("testdata/snes-test-roms/") + r.png);
  std::string bytes;
  ASSERT_TRUE(testsupport::read_file(rom_path, &bytes)) << rom_path;
  Expected want;
  ASSERT_TRUE(load_expected(png_path, &want)) << png_path;
  std::vector<uint8_t> rom(bytes.begin(), bytes.end());
  ASSERT_NE(frame_driver_machine_create(rom.data(), rom.size(), "testrom"), nullptr) << r.rom;
  int w, h, pitch;
  const uint32_t* pic = frame_driver_picture(&w, &h, &pitch);
  if (beam) {
    game_info_bind(beam_game_info_build("testrom", "save"));
    beam_scheduler_reset();
  }
  int best = 1 << 30, best_frame = -1;
  std::vector<uint32_t> best_pic(size_t(pitch) * h);
  bool was_reset = false;
  for (int f = 1; f <= r.frames; f++) {
    frame_driver_run_frames(1, 0);
    if (r.reset_after_stop && !was_reset) {
      const uint32_t pc = frame_driver_resume_pc();
      if (pc && snes_read(g_snes, pc) == 0xDB) {  // STP
        frame_driver_reset();
        was_reset = true;
      }
    }
    const int bad = mismatches(want, pic, pitch);
    if (bad < best) {
      best = bad;
      best_frame = f;
      best_pic.assign(pic, pic + size_t(pitch) * h);
    }
    if (bad == 0) break;
  }
  if (best != 0) {
    std::string name = r.rom;
    name = name.substr(name.rfind('/') + 1);
    write_ppm(name + (beam ? ".beam" : "") + ".best.ppm", best_pic.data(), pitch);
  }
  EXPECT_EQ(best, 0) << r.rom << ": closest frame " << best_frame << " differs in " << best << " of "
                     << want.w * want.h << " pixels";
  machine_destroy();
  game_info_bind(nullptr);
}

std::string rom_test_name(const ::testing::TestParamInfo<ScreenRom>& info) {
  std::string n = info.param.rom;
  n = n.substr(n.rfind('/') + 1);
  n = n.substr(0, n.find('.'));
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Public, TestRomScreens, ::testing::ValuesIn(kRoms), rom_test_name);

// The same screens under the beam scheduler: frames from V-blank to V-blank,
// interrupts by beam position, HDMA by the beam, and each field re-rendered
// from the picture history after it ends.
class TestRomScreensBeam : public ::testing::TestWithParam<ScreenRom> {};
TEST_P(TestRomScreensBeam, MatchesExpectedScreen) { run_rom(GetParam(), true); }
INSTANTIATE_TEST_SUITE_P(Public, TestRomScreensBeam, ::testing::ValuesIn(kRoms), rom_test_name);

}  // namespace
