// The public test ROMs boot in the whole machine (CPU, APU, DMA/HDMA, PPU,
// frame driver) and must show their expected screen, compared at 5-bit
// precision per channel.
#include <gtest/gtest.h>
#include <zlib.h>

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
#include "support/testdata.h"

namespace {

// A minimal PNG reader for the expected screens: 8-bit greyscale, RGB, RGBA or
// palette images without interlacing. Pixels come out as 0x00RRGGBB.
bool read_png(const std::string& path, int* width, int* height, std::vector<uint32_t>* out, std::string* err) {
  std::string bytes;
  if (!testsupport::read_file(path, &bytes)) {
    *err = "cannot read " + path;
    return false;
  }
  const uint8_t* d = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = bytes.size();
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  if (n < 8 || memcmp(d, sig, 8) != 0) {
    *err = "not a PNG";
    return false;
  }
  auto be32 = [](const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; };
  uint32_t w = 0, h = 0;
  int depth = 0, type = 0, interlace = 0;
  std::vector<uint8_t> idat, plte;
  size_t pos = 8;
  while (pos + 12 <= n) {
    uint32_t len = be32(d + pos);
    if (pos + 12 + len > n) break;
    const uint8_t* tag = d + pos + 4;
    const uint8_t* body = d + pos + 8;
    if (!memcmp(tag, "IHDR", 4) && len >= 13) {
      w = be32(body);
      h = be32(body + 4);
      depth = body[8];
      type = body[9];
      interlace = body[12];
    } else if (!memcmp(tag, "PLTE", 4)) {
      plte.assign(body, body + len);
    } else if (!memcmp(tag, "IDAT", 4)) {
      idat.insert(idat.end(), body, body + len);
    } else if (!memcmp(tag, "IEND", 4)) {
      break;
    }
    pos += 12 + len;
  }
  if (!w || !h || depth != 8 || interlace || (type != 0 && type != 2 && type != 3 && type != 6)) {
    *err = "unsupported PNG layout";
    return false;
  }
  int channels = type == 2 ? 3 : type == 6 ? 4 : 1;
  size_t stride = size_t(w) * channels;
  std::vector<uint8_t> raw((stride + 1) * h);
  uLongf raw_len = raw.size();
  if (uncompress(raw.data(), &raw_len, idat.data(), idat.size()) != Z_OK || raw_len != raw.size()) {
    *err = "bad image data";
    return false;
  }
  std::vector<uint8_t> img(stride * h), prev(stride, 0);
  for (uint32_t y = 0; y < h; y++) {
    const uint8_t* src = &raw[y * (stride + 1)];
    uint8_t* row = &img[y * stride];
    int filter = src[0];
    for (size_t i = 0; i < stride; i++) {
      int a = i >= size_t(channels) ? row[i - channels] : 0;
      int b = prev[i];
      int c = i >= size_t(channels) ? prev[i - channels] : 0;
      int x = src[1 + i];
      switch (filter) {
        case 1: x += a; break;
        case 2: x += b; break;
        case 3: x += (a + b) / 2; break;
        case 4: {
          int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
          x += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default: break;
      }
      row[i] = uint8_t(x);
    }
    memcpy(prev.data(), row, stride);
  }
  out->resize(size_t(w) * h);
  for (size_t i = 0; i < size_t(w) * h; i++) {
    const uint8_t* p = &img[i * channels];
    uint32_t r, g, b;
    if (type == 3) {
      size_t k = size_t(p[0]) * 3;
      r = k + 2 < plte.size() ? plte[k] : 0;
      g = k + 2 < plte.size() ? plte[k + 1] : 0;
      b = k + 2 < plte.size() ? plte[k + 2] : 0;
    } else if (type == 0) {
      r = g = b = p[0];
    } else {
      r = p[0], g = p[1], b = p[2];
    }
    (*out)[i] = r << 16 | g << 8 | b;
  }
  *width = int(w);
  *height = int(h);
  return true;
}

// One 8-bit channel of the expected picture against a 5-bit component of
// ours. The captures expand 5-bit colour in more than one way (31 as 248 or
// 255, 30 as 247 or 248), so a channel matches by truncation or by rounding.
bool same_channel(uint32_t ours8, uint32_t want8) {
  uint32_t c = ours8 >> 3;
  return (want8 >> 3) == c || (want8 * 31 + 127) / 255 == c;
}

bool same_colour(uint32_t ours, uint32_t want) {
  for (int shift = 0; shift < 24; shift += 8)
    if (!same_channel((ours >> shift) & 0xFF, (want >> shift) & 0xFF)) return false;
  return true;
}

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
  Runner runner;
  runner.beam = std::get<1>(GetParam());
  std::string base = std::string("testdata/snes-test-roms/") + c.rom;
  std::string rom_bytes;
  ASSERT_TRUE(testsupport::read_file(testsupport::shared_path(base + ".sfc"), &rom_bytes));
  int ew = 0, eh = 0;
  std::vector<uint32_t> expect;
  std::string err;
  ASSERT_TRUE(read_png(testsupport::shared_path(base + ".png"), &ew, &eh, &expect, &err)) << err;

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
        if (!same_colour(g, e)) {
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
