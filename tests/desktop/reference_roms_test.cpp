// Every public test ROM of the shared reference folder runs through the real
// command line headless; the frame dump of the chosen frame must match the ROM's
// expected screen at 5-bit precision per channel.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop_test_util.h"
#include "support/testdata.h"

#ifdef STARWARD_EXE

using namespace desktoptest;
namespace fs = std::filesystem;

namespace {
struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // 0x00RRGGBB
};

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// A small PNG reader for the reference screens (8-bit RGB, RGBA or palette, not
// interlaced).
bool read_png(const std::string& path, Picture* out, std::string* why) {
  std::string f = read_text(path);
  const uint8_t* d = (const uint8_t*)f.data();
  if (f.size() < 8 || memcmp(d, "\x89PNG\r\n\x1a\n", 8) != 0) return *why = "not a PNG", false;
  size_t at = 8;
  int w = 0, h = 0, depth = 0, type = 0, interlace = 0;
  std::vector<uint8_t> idat, plte;
  while (at + 12 <= f.size()) {
    uint32_t len = be32(d + at);
    std::string t((const char*)d + at + 4, 4);
    const uint8_t* c = d + at + 8;
    if (at + 12 + len > f.size()) return *why = "truncated chunk", false;
    if (t == "IHDR") {
      w = (int)be32(c), h = (int)be32(c + 4), depth = c[8], type = c[9], interlace = c[12];
    } else if (t == "PLTE") {
      plte.assign(c, c + len);
    } else if (t == "IDAT") {
      idat.insert(idat.end(), c, c + len);
    }
    at += 12 + len;
  }
  if (depth != 8 || interlace != 0 || (type != 2 && type != 6 && type != 3)) return *why = "unsupported PNG form", false;
  int bpp = type == 2 ? 3 : type == 6 ? 4 : 1;
  size_t stride = (size_t)w * bpp;
  std::vector<uint8_t> raw((stride + 1) * (size_t)h);
  uLongf n = (uLongf)raw.size();
  if (uncompress(raw.data(), &n, idat.data(), (uLong)idat.size()) != Z_OK || n != raw.size())
    return *why = "bad image data", false;
  std::vector<uint8_t> prev(stride, 0), cur(stride);
  out->w = w, out->h = h;
  out->px.assign((size_t)w * h, 0);
  for (int y = 0; y < h; y++) {
    const uint8_t* row = &raw[(size_t)y * (stride + 1)];
    uint8_t filter = row[0];
    for (size_t i = 0; i < stride; i++) {
      int a = i >= (size_t)bpp ? cur[i - bpp] : 0, b = prev[i], cc = i >= (size_t)bpp ? prev[i - bpp] : 0;
      int x = row[1 + i], v;
      switch (filter) {
        case 0: v = x; break;
        case 1: v = x + a; break;
        case 2: v = x + b; break;
        case 3: v = x + (a + b) / 2; break;
        case 4: {
          int p = a + b - cc, pa = abs(p - a), pb = abs(p - b), pc = abs(p - cc);
          v = x + (pa <= pb && pa <= pc ? a : pb <= pc ? b : cc);
          break;
        }
        default: return *why = "bad filter", false;
      }
      cur[i] = (uint8_t)v;
    }
    for (int x = 0; x < w; x++) {
      uint8_t r, g, b;
      if (type == 3) {
        size_t k = (size_t)cur[(size_t)x] * 3;
        if (k + 2 >= plte.size()) return *why = "bad palette index", false;
        r = plte[k], g = plte[k + 1], b = plte[k + 2];
      } else {
        r = cur[(size_t)x * bpp], g = cur[(size_t)x * bpp + 1], b = cur[(size_t)x * bpp + 2];
      }
      out->px[(size_t)y * w + x] = (uint32_t)r << 16 | g << 8 | b;
    }
    prev = cur;
  }
  return true;
}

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
  std::vector<std::string> roms;
  fs::path root = fs::path(STARWARD_SHARED_DIR) / "testdata" / "snes-test-roms";
  std::error_code ec;
  if (fs::is_directory(root, ec))
    for (auto& e : fs::recursive_directory_iterator(root, ec))
      if (e.is_regular_file() && e.path().extension() == ".sfc") {
        fs::path png = e.path();
        png.replace_extension(".png");
        if (fs::exists(png)) roms.push_back(fs::relative(e.path(), root).string());
      }
  std::sort(roms.begin(), roms.end());
  if (roms.empty()) roms.push_back("(missing reference folder)");
  return roms;
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
  std::string n;
  for (char c : info.param) n += isalnum((unsigned char)c) ? c : '_';
  return n;
}

int run_program(const std::string& cwd, const std::vector<std::string>& args, int frame) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(97);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv("LUMENFORGE_LOG_CONSOLE", "1", 1);
    setenv("LUMENFORGE_FRAMEDUMP_PIXELS", "1", 1);
    std::string f = std::to_string(frame);
    setenv("LUMENFORGE_FRAMEDUMP_START", f.c_str(), 1);
    setenv("LUMENFORGE_FRAMEDUMP_END", f.c_str(), 1);
    std::string log = cwd + "/run.log";
    if (!freopen(log.c_str(), "w", stdout) || !freopen(log.c_str(), "a", stderr)) _exit(96);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back((char*)a.c_str());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(95);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
}  // namespace

class ReferenceRom : public testing::TestWithParam<std::string> {};

TEST_P(ReferenceRom, FrameMatchesExpectedScreen) {
  fs::path root = fs::path(STARWARD_SHARED_DIR) / "testdata" / "snes-test-roms";
  fs::path rom = root / GetParam();
  ASSERT_TRUE(fs::exists(rom)) << "reference ROM missing: " << rom;
  fs::path png = rom;
  png.replace_extension(".png");
  const char* env = getenv("STARWARD_REFERENCE_FRAME");
  const int frame = env && atoi(env) > 0 ? atoi(env) : 300;
  TempDir dir;
  write_text(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n");
  std::vector<std::string> args = {STARWARD_EXE, "--no-launcher", "--config", dir.file("config.ini"),
                                   "--framedump", dir.file("dump"), "--capture-out", dir.file("cap"),
                                   "--capture-size", "256x224", "--capture-from", std::to_string(frame + 1),
                                   "--exit-at-frame", std::to_string(frame + 1), rom.string()};
  int status = run_program(dir.path(), args, frame);
  ASSERT_EQ(status, 0) << read_text(dir.file("run.log"));
  char name[32];
  snprintf(name, sizeof name, "frame_%06d.bmp", frame);
  Picture got, want;
  ASSERT_TRUE(read_bmp32(dir.file("dump/") + name, &got)) << "no frame dump " << name << "\n" << read_text(dir.file("run.log"));
  std::string why;
  ASSERT_TRUE(read_png(png.string(), &want, &why)) << why;
  ASSERT_EQ(got.w, want.w);
  int rows = std::min(got.h, want.h);
  int bad = 0, first_x = -1, first_y = -1;
  uint32_t first_got = 0, first_want = 0;
  for (int y = 0; y < rows; y++)
    for (int x = 0; x < got.w; x++) {
      uint32_t a = got.px[(size_t)y * got.w + x], b = want.px[(size_t)y * want.w + x];
      if ((a & 0xF8F8F8) != (b & 0xF8F8F8)) {
        if (!bad++) first_x = x, first_y = y, first_got = a, first_want = b;
      }
    }
  EXPECT_EQ(bad, 0) << bad << " pixels differ; first at (" << first_x << ", " << first_y << "): got " << std::hex
                    << first_got << ", want " << first_want;
  // The capture of the same run holds the presented picture as PNG.
  char cap[32];
  snprintf(cap, sizeof cap, "frame_%06d.png", frame + 1);
  EXPECT_TRUE(file_exists(dir.file("cap/") + cap)) << read_text(dir.file("run.log"));
}

INSTANTIATE_TEST_SUITE_P(SharedFolder, ReferenceRom, testing::ValuesIn(reference_roms()), test_name);

#endif  // STARWARD_EXE
