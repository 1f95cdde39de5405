// The public test ROMs boot in the whole machine (CPU, APU, DMA/HDMA, PPU,
// frame driver) and must show their expected screen, compared at 5-bit
// precision per channel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/machine/beam_scheduler.h"
#include "lumenforge/machine/frame_driver.h"
#include "lumenforge/machine/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "support/reference_screen.h"
#include "support/testdata.h"

namespace {

struct RomCase {
  const char* rom;  // below testdata/snes-test-roms/, without ".sfc"
  int frames;
};

std::string case_name(const RomCase& c) {
  std::string s = c.rom;
  std::string out;
  for (char ch : s) out.push_back(isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
  return out;
}

// Two ways to run the machine: the frame driver renders each field's lines
// as it produces them; the beam scheduler (this title's runner) steps the PPU
// state-only while the guest runs and re-renders the field from the beam
// picture history afterwards.
struct Runner {
  bool beam = false;
  std::vector<uint32_t> frame = std::vector<uint32_t>(256 * 240);
  bool create(const std::string& rom) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(rom.data());
    if (!beam) return frame_driver_machine_create(bytes, rom.size(), nullptr) != nullptr;
    game_info_bind(beam_game_info_build("beam", "beam"));
    if (!SnesInit(bytes, rom.size())) return false;
    ppu_set_frame_buffer(g_snes->ppu, frame.data(), 256 * 4, 0);
    return true;
  }
  bool run_frame() {
    if (!beam) return frame_driver_run_frames(1, 0) == 1;
    machine_run_frame(0);
    if (g_game_info && g_game_info->on_field_done) g_game_info->on_field_done();
    return true;
  }
  const uint32_t* picture(int* w, int* h, int* pitch) {
    if (!beam) return frame_driver_picture(w, h, pitch);
    *w = 256, *h = 224, *pitch = 256;
    return frame.data();
  }
  ~Runner() {
    machine_destroy();
    if (beam) game_info_bind(nullptr);
  }
};

class TestRomScreens : public ::testing::TestWithParam<std::tuple<RomCase, bool>> {};

TEST_P(TestRomScreens, ShowsTheExpectedScreen) {
  const RomCase& c = std::get<0>(GetParam());
  if (const char* why = testsupport::reference_screen_known_difference(c.rom)) GTEST_SKIP() << why;
  Runner runner;
  runner.beam = std::get<1>(GetParam());
  std::string base = std::string("testdata/snes-test-roms/") + c.rom;
  std::string rom_bytes;
  ASSERT_TRUE(testsupport::read_file(testsupport::shared_path(base + ".sfc"), &rom_bytes));
  testsupport::Picture want;
  std::string err;
  ASSERT_TRUE(testsupport::read_png(testsupport::shared_path(base + ".png"), &want, &err)) << err;
  const int ew = want.w, eh = want.h;
  const std::vector<uint32_t>& expect = want.px;

  // A 225-row capture holds the blank line 0 above the picture.
  int skip = eh == 225 ? 1 : 0;
  ASSERT_TRUE(runner.create(rom_bytes));
  // Some screens animate: the ROM passes when any frame up to the limit shows
  // the expected picture exactly.
  int best = 1 << 30, best_frame = 0, first_x = -1, first_y = -1;
  uint32_t got0 = 0, want0 = 0;
  for (int frame = 1; frame <= c.frames && best != 0; frame++) {
    ASSERT_TRUE(runner.run_frame());
    int w = 0, h = 0, pitch = 0;
    const uint32_t* pic = runner.picture(&w, &h, &pitch);
    ASSERT_NE(nullptr, pic);
    int rows = eh - skip < h ? eh - skip : h;
    int cols = ew < w ? ew : w;
    int bad = 0, fx = -1, fy = -1;
    uint32_t g0 = 0, w0 = 0;
    for (int y = 0; y < rows; y++) {
      for (int x = 0; x < cols; x++) {
        uint32_t g = pic[size_t(y) * pitch + x], e = expect[size_t(y + skip) * ew + x];
        if (!testsupport::screen_pixel_matches(g & 0xFFFFFF, e)) {
          if (!bad++) fx = x, fy = y, g0 = g, w0 = e;
        }
      }
    }
    if (bad < best) {
      best = bad, best_frame = frame;
      first_x = fx, first_y = fy, got0 = g0, want0 = w0;
    }
  }
  EXPECT_EQ(0, best) << c.rom << ": best frame " << best_frame << " still has " << best
                     << " differing pixels; first at (" << first_x << ", " << first_y << ") got 0x" << std::hex
                     << got0 << " want 0x" << want0;
}

// Every ROM of the set that comes with its expected screen, except the mode 7
// demo, whose capture shows a rotation and zoom chosen with the joypad. The
// SPC700 suites take about 1,700 frames to reach their last page.
const RomCase kRoms[] = {
    {"HelloWorld/HelloWorld", 200},
    {"BANK/HiROMFastROM/BANKHiROMFastROM", 200},
    {"BANK/HiROMSlowROM/BANKHiROMSlowROM", 200},
    {"BANK/LoROMFastROM/BANKLoROMFastROM", 200},
    {"BANK/LoROMSlowROM/BANKLoROMSlowROM", 200},
    {"BANK/WRAM/BANKWRAM", 200},
    {"CPUTest/CPU/ADC/CPUADC", 400},
    {"CPUTest/CPU/AND/CPUAND", 400},
    {"CPUTest/CPU/ASL/CPUASL", 400},
    {"CPUTest/CPU/BIT/CPUBIT", 400},
    {"CPUTest/CPU/BRA/CPUBRA", 400},
    {"CPUTest/CPU/CMP/CPUCMP", 400},
    {"CPUTest/CPU/DEC/CPUDEC", 400},
    {"CPUTest/CPU/EOR/CPUEOR", 400},
    {"CPUTest/CPU/INC/CPUINC", 400},
    {"CPUTest/CPU/JMP/CPUJMP", 400},
    {"CPUTest/CPU/LDR/CPULDR", 400},
    {"CPUTest/CPU/LSR/CPULSR", 400},
    {"CPUTest/CPU/MOV/CPUMOV", 400},
    {"CPUTest/CPU/MSC/CPUMSC", 400},
    {"CPUTest/CPU/ORA/CPUORA", 400},
    {"CPUTest/CPU/PHL/CPUPHL", 400},
    {"CPUTest/CPU/PSR/CPUPSR", 400},
    {"CPUTest/CPU/RET/CPURET", 400},
    {"CPUTest/CPU/ROL/CPUROL", 400},
    {"CPUTest/CPU/ROR/CPUROR", 400},
    {"CPUTest/CPU/SBC/CPUSBC", 400},
    {"CPUTest/CPU/STR/CPUSTR", 400},
    {"CPUTest/CPU/TRN/CPUTRN", 400},
    {"CPUTest/SPC700/ADC/SPC700ADC", 2400},
    {"CPUTest/SPC700/AND/SPC700AND", 2400},
    {"CPUTest/SPC700/DEC/SPC700DEC", 2400},
    {"CPUTest/SPC700/EOR/SPC700EOR", 2400},
    {"CPUTest/SPC700/INC/SPC700INC", 2400},
    {"CPUTest/SPC700/ORA/SPC700ORA", 2400},
    {"CPUTest/SPC700/SBC/SPC700SBC", 2400},
    {"PPU/BGMAP/8x8/2BPP/8x8BG1Map2BPP32x328PAL/8x8BG1Map2BPP32x328PAL", 300},
    {"PPU/BGMAP/8x8/2BPP/8x8BG2Map2BPP32x328PAL/8x8BG2Map2BPP32x328PAL", 300},
    {"PPU/BGMAP/8x8/2BPP/8x8BG3Map2BPP32x328PAL/8x8BG3Map2BPP32x328PAL", 300},
    {"PPU/BGMAP/8x8/2BPP/8x8BG4Map2BPP32x328PAL/8x8BG4Map2BPP32x328PAL", 300},
    {"PPU/BGMAP/8x8/4BPP/8x8BGMap4BPP32x328PAL/8x8BGMap4BPP32x328PAL", 300},
    {"PPU/BGMAP/8x8/8BPP/TileFlip/8x8BGMapTileFlip", 300},
    {"PPU/Blend/HiColor/HiColor1241DLair/HiColor1241DLair", 300},
    {"PPU/Blend/HiColor/HiColor3840/HiColor3840", 300},
    {"PPU/Blend/HiColor/HiColor575Myst/HiColor575Myst", 300},
    {"PPU/HDMA/WaveHDMA/WaveHDMA", 300},
};

INSTANTIATE_TEST_SUITE_P(Shared, TestRomScreens, ::testing::Combine(::testing::ValuesIn(kRoms), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<RomCase, bool>>& i) {
                           return case_name(std::get<0>(i.param)) +
                                  (std::get<1>(i.param) ? "_BeamScheduler" : "_FrameDriver");
                         });

}  // namespace
