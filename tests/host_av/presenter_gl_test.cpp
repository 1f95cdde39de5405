// The OpenGL presenter in a real window on a private X server (Mesa's software
// rasteriser): the picture read back from the window equals a CPU model of the
// scaled picture (nearest and linear filtering, aspect modes, black bars,
// whole-pixel scaling); the context fallback; no presenter is chosen when the
// OpenGL presenter cannot start; screenshot files.
#include <SDL3/SDL.h>
#include <dirent.h>
#include <glad/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../desktop/desktop_test_util.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/osd/osd.h"
#include "lumenforge/desktop/video/gpu_layers.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/desktop/video/presenter_gl.h"
#include "lumenforge/desktop/video/screenshot.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "bmp_file.h"
#include "mods/mods_fixture.h"
#include "gl_window.h"
#include "xvfb_display.h"

namespace {
using hostav::Bmp;
using hostav::read_bmp;

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> r;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') r.push_back(e->d_name);
    closedir(d);
  }
  return r;
}

// A picture in which every pixel differs from its neighbours.
uint32_t pattern(int x, int y) {
  return 0xFF000000u | (uint32_t)((x * 5) & 255) << 16 | (uint32_t)((y * 3 + 17) & 255) << 8 |
         (uint32_t)((x ^ y) & 255);
}

int channel(uint32_t c, int i) { return (int)(c >> (8 * i)) & 255; }

class GlPresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(hostav::presenter_video_start(&why)) << why;
    ASSERT_EQ(0, chdir(dir_.path().c_str()));
    gl_present_set_context_request(4, 0);
    gl_present_set_fragment_overrides(nullptr, nullptr);
  }
  void TearDown() override {
    gl_present_destroy();
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    gl_present_set_context_request(4, 0);
    gl_present_set_fragment_overrides(nullptr, nullptr);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (chdir("/") != 0) {
    }
  }
  bool open_window(int w, int h) {
    RendererOps ops{};
    gl_present_fill_ops(&ops);
    window_ = SDL_CreateWindow("host-av test", w, h, SDL_WINDOW_OPENGL);
    if (!window_) return false;
    SDL_PumpEvents();
    return true;
  }
  // Presents the picture with a screenshot request and reads the file back.
  void present_and_read(int pw, int ph, Bmp* bmp) {
    void* pixels = nullptr;
    int pitch = 0;
    gl_present_begin_frame(pw, ph, &pixels, &pitch);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(pitch, pw * 4);
    for (int y = 0; y < ph; y++)
      for (int x = 0; x < pw; x++) ((uint32_t*)pixels)[(size_t)y * pw + x] = pattern(x, y);
    gl_present_request_screenshot();
    gl_present_end_frame();
    std::string path = screenshot_last_path();
    ASSERT_FALSE(path.empty()) << "no screenshot written";
    std::string why;
    ASSERT_TRUE(read_bmp(path, bmp, &why)) << why;
    remove(path.c_str());
  }
  desktoptest::TempDir dir_;
  SDL_Window* window_ = nullptr;
};

struct ScaleCase {
  const char* name;
  int window_w, window_h;
  int display_aspect;
  bool ignore_aspect, whole, fill, linear;
  PresentRect rect;  // expected, y from the bottom
};

// Rectangles worked out by hand for a 256 x 224 picture: 4:3 is 298.67 x 224,
// 8:7 is 256 x 224, the square display 224 x 224.
const ScaleCase kScaleCases[] = {
    {"4:3 fills 640x480 exactly", 640, 480, 0, false, false, false, false, {0, 0, 640, 480}},
    {"4:3 whole pixels in 800x600: x2 with bars", 800, 600, 0, false, true, false, false, {101, 76, 597, 448}},
    {"whole pixels and fill: no snapping", 800, 600, 0, false, true, true, false, {0, 0, 800, 600}},
    {"8:7 pillar-boxed in 640x480", 640, 480, 1, false, false, false, false, {45, 0, 549, 480}},
    {"square display letter-boxed in 500x700", 500, 700, 2, false, false, false, false, {0, 100, 500, 500}},
    {"aspect ignored: stretched", 700, 300, 0, true, false, false, false, {0, 0, 700, 300}},
    {"linear filtering, 4:3 in 640x480", 640, 480, 0, false, false, false, true, {0, 0, 640, 480}},
    {"linear asked with whole pixels: nearest", 800, 600, 0, false, true, false, true, {101, 76, 597, 448}},
};

// The texel a pixel centre falls on; *tie when the centre lies on a texel edge
// (either neighbour is then a correct rasterisation).
int nearest_texel(int p, int size, int tex, bool* tie) {
  long num = (2L * p + 1) * tex, den = 2L * size;
  *tie = num % den == 0;
  int t = (int)(num / den);
  return t >= tex ? tex - 1 : t;
}

uint32_t bilinear(int px, int py_top, const PresentRect& r, int tw, int th) {
  double u = (px + 0.5) / r.width * tw - 0.5, v = (py_top + 0.5) / r.height * th - 0.5;
  int x0 = (int)floor(u), y0 = (int)floor(v);
  double fx = u - x0, fy = v - y0;
  auto clampi = [](int a, int hi) { return a < 0 ? 0 : (a > hi ? hi : a); };
  int xa = clampi(x0, tw - 1), xb = clampi(x0 + 1, tw - 1), ya = clampi(y0, th - 1), yb = clampi(y0 + 1, th - 1);
  uint32_t out = 0;
  for (int c = 0; c < 3; c++) {
    double top = channel(pattern(xa, ya), c) * (1 - fx) + channel(pattern(xb, ya), c) * fx;
    double bot = channel(pattern(xa, yb), c) * (1 - fx) + channel(pattern(xb, yb), c) * fx;
    int val = (int)(top * (1 - fy) + bot * fy + 0.5);
    out |= (uint32_t)val << (8 * c);
  }
  return out;
}

TEST_F(GlPresenterTest, WindowReadBackEqualsTheScaledPicture) {
  for (const ScaleCase& c : kScaleCases) {
    SCOPED_TRACE(c.name);
    g_config.DisplayAspect = (uint8_t)c.display_aspect;
    g_config.IgnoreAspectRatio = c.ignore_aspect;
    g_config.LinearFiltering = c.linear;
    gl_present_set_whole_pixels(c.whole);
    gl_present_set_fill(c.fill);
    ASSERT_TRUE(open_window(c.window_w, c.window_h)) << SDL_GetError();
    ASSERT_TRUE(gl_present_init(window_));
    Bmp bmp;
    ASSERT_NO_FATAL_FAILURE(present_and_read(256, 224, &bmp));
    GlPresentInfo info;
    gl_present_info(&info);
    ASSERT_EQ(bmp.w, c.window_w);
    ASSERT_EQ(bmp.h, c.window_h);
    EXPECT_EQ(info.rect.x, c.rect.x);
    EXPECT_EQ(info.rect.y, c.rect.y);
    EXPECT_EQ(info.rect.width, c.rect.width);
    EXPECT_EQ(info.rect.height, c.rect.height);
    bool linear = c.linear && !c.whole;
    EXPECT_EQ(info.linear, linear);
    const PresentRect& r = c.rect;
    long bad = 0, bars_bad = 0;
    std::string first;
    for (int wy = 0; wy < bmp.h; wy++) {
      for (int wx = 0; wx < bmp.w; wx++) {
        uint32_t got = bmp.at(wx, wy);
        bool inside = wx >= r.x && wx < r.x + r.width && wy >= r.y && wy < r.y + r.height;
        if (!inside) {
          if (got != 0) bars_bad++;
          continue;
        }
        int px = wx - r.x, py = r.height - 1 - (wy - r.y);
        bool ok;
        if (linear) {
          uint32_t want = bilinear(px, py, r, 256, 224);
          ok = true;
          for (int ch = 0; ch < 3; ch++)
            if (abs(channel(want, ch) - channel(got, ch)) > 3) ok = false;
        } else {
          bool tx, ty;
          int tx0 = nearest_texel(px, r.width, 256, &tx), ty0 = nearest_texel(py, r.height, 224, &ty);
          ok = false;
          for (int dx = 0; dx <= (tx ? 1 : 0) && !ok; dx++)
            for (int dy = 0; dy <= (ty ? 1 : 0) && !ok; dy++)
              if (tx0 - dx >= 0 && ty0 - dy >= 0 && (pattern(tx0 - dx, ty0 - dy) & 0xFFFFFF) == got) ok = true;
        }
        if (!ok && bad++ == 0) {
          char m[128];
          snprintf(m, sizeof m, "first difference at window (%d, %d from bottom): got %06x", wx, wy, got);
          first = m;
        }
      }
    }
    EXPECT_EQ(bad, 0) << first;
    EXPECT_EQ(bars_bad, 0) << "the bars around the picture are not black";
    gl_present_destroy();
    SDL_DestroyWindow(window_);
    window_ = nullptr;
  }
}

TEST_F(GlPresenterTest, HiResPictureWithDivisorTwoHasLogicalWidth256) {
  ASSERT_TRUE(open_window(640, 480));
  ASSERT_TRUE(gl_present_init(window_));
  gl_present_set_horizontal_divisor(2);
  void* px = nullptr;
  int pitch = 0;
  gl_present_begin_frame(512, 224, &px, &pitch);
  ASSERT_NE(px, nullptr);
  memset(px, 0, (size_t)pitch * 224);
  gl_present_end_frame();
  gl_present_set_horizontal_divisor(1);
  GlPresentInfo info;
  gl_present_info(&info);
  EXPECT_EQ(info.logical_w, 256);
  EXPECT_EQ(info.logical_h, 224);
}

// A picture with nothing to fill (an empty size, or a buffer that cannot be
// had) is still this frame's picture: the window shows black, not the last
// picture again at its old size.
TEST_F(GlPresenterTest, PictureWithoutABufferShowsBlackNotTheLastPicture) {
  struct Case {
    const char* name;
    int w, h;
  } cases[] = {
      {"empty size", 0, 0},
      {"negative width", -5, 224},
      {"no memory for the buffer", 1 << 20, 1 << 20},
  };
  ASSERT_TRUE(open_window(320, 240));
  ASSERT_TRUE(gl_present_init(window_));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bmp bmp;
    ASSERT_NO_FATAL_FAILURE(present_and_read(256, 224, &bmp));
    ASSERT_NE(bmp.at(160, 120), 0u) << "the picture before";
    void* px = &bmp;
    int pitch = -1;
    gl_present_begin_frame(c.w, c.h, &px, &pitch);
    EXPECT_EQ(px, nullptr);
    gl_present_request_screenshot();
    gl_present_end_frame();
    GlPresentInfo info;
    gl_present_info(&info);
    EXPECT_EQ(info.logical_w, c.w > 0 ? c.w : 0);
    std::string why;
    ASSERT_TRUE(read_bmp(screenshot_last_path(), &bmp, &why)) << why;
    long lit = 0;
    for (int y = 0; y < bmp.h; y++)
      for (int x = 0; x < bmp.w; x++) lit += bmp.at(x, y) != 0;
    EXPECT_EQ(lit, 0) << "pixels of the last picture shown again";
  }
}

TEST_F(GlPresenterTest, ContextFallsBackTo33WhenTheFirstVersionIsRefused) {
  ASSERT_TRUE(open_window(320, 240));
  gl_present_set_context_request(9, 0);  // no driver offers 9.0
  ASSERT_TRUE(gl_present_init(window_));
  GlPresentInfo info;
  gl_present_info(&info);
  EXPECT_EQ(info.context_major, 3);
  EXPECT_EQ(info.context_minor, 3);
  Bmp bmp;
  ASSERT_NO_FATAL_FAILURE(present_and_read(256, 224, &bmp));
  // Window row 120 from the bottom is row 119 from the top: texel row 239 * 224 / 480 = 111.
  EXPECT_EQ(bmp.at(160, 120) & 0xFFFFFF, pattern(128, 111) & 0xFFFFFF);
}

// Without its present program the presenter does not start and is no choice:
// the start-up then makes a window without OpenGL for SDL's renderer (or gives
// up). Without its colour program it prints the log and carries on: the
// picture is shown, a screenshot is written, only its flash is missing.
TEST_F(GlPresenterTest, BrokenBuiltInPrograms) {
  ASSERT_TRUE(open_window(320, 240));
  ASSERT_EQ(g_config.OutputMethod, 2);
  const char* broken = "#version 330 core\nthis does not compile\n";
  gl_present_set_fragment_overrides(broken, nullptr);
  EXPECT_FALSE(gl_present_init(window_));
  EXPECT_EQ(presenter_choose(window_), nullptr);

  gl_present_set_fragment_overrides(nullptr, broken);
  fflush(stdout);
  testing::internal::CaptureStdout();
  bool started = gl_present_init(window_);
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(started) << "a broken colour program refused the presenter";
  EXPECT_EQ(out.rfind("OpenGL shader compile failed: ", 0), 0u) << out;
  Bmp bmp;
  ASSERT_NO_FATAL_FAILURE(present_and_read(256, 224, &bmp));
  EXPECT_EQ(bmp.at(160, 120) & 0xFFFFFF, pattern(128, 111) & 0xFFFFFF);
  EXPECT_LT(gl_present_flash_start(), 0) << "a flash without its program";

  gl_present_set_fragment_overrides(nullptr, nullptr);
  EXPECT_EQ(presenter_choose(window_)->init, kGlRendererOps.init);
}

// Two screenshots in the same second get two names: writing the second over
// the first would lose the player's earlier screenshot. The flash confirms
// each; the display shows no words for it.
TEST_F(GlPresenterTest, SecondScreenshotInOneSecondNeverOverwritesTheFirstAndSurvivesStaleErrors) {
  ASSERT_TRUE(open_window(320, 240));
  ASSERT_TRUE(gl_present_init(window_));
  osd_reset();
  void* px = nullptr;
  int pitch = 0;
  for (int i = 0; i < 2; i++) {
    gl_present_begin_frame(256, 224, &px, &pitch);
    memset(px, 0x40, (size_t)pitch * 224);
    // An error left behind by some other code must not fail the read-back.
    glBindTexture(GL_TEXTURE_2D, 987654);
    gl_present_request_screenshot();
    gl_present_end_frame();
    EXPECT_NE(screenshot_last_path()[0], 0) << "screenshot " << i;
    EXPECT_GE(gl_present_flash_start(), 0) << "screenshot " << i;
    uint32_t* panel;
    int pw, ph;
    EXPECT_FALSE(osd_panel(&panel, &pw, &ph)) << "screenshot " << i;
  }
  std::vector<std::string> files = list_dir("screenshots");
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& f : files) {
    Bmp bmp;
    std::string why;
    EXPECT_TRUE(read_bmp("screenshots/" + f, &bmp, &why)) << why;
    EXPECT_EQ(bmp.w, 320);
    EXPECT_EQ(bmp.h, 240);
  }
}

// A screenshot needs no memory beyond its pixels: with every larger request
// refused the file is still written whole, and the game goes on.
TEST_F(GlPresenterTest, ScreenshotNeedsNoCopyOfTheWholeFile) {
  ASSERT_TRUE(open_window(320, 240));
  ASSERT_TRUE(gl_present_init(window_));
  Bmp bmp;
  // The first screenshot readies every draw it makes (the flash included).
  ASSERT_NO_FATAL_FAILURE(present_and_read(256, 224, &bmp));
  void* pixels = nullptr;
  int pitch = 0;
  gl_present_begin_frame(256, 224, &pixels, &pitch);
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) ((uint32_t*)pixels)[(size_t)y * 256 + x] = pattern(x, y);
  gl_present_request_screenshot();
  struct Refused {
    Refused() { modstest::fail_allocations_from((size_t)320 * 240 * 4); }
    ~Refused() { modstest::fail_allocations_from(0); }
  };
  {
    Refused refused;
    gl_present_end_frame();
  }
  std::string why;
  ASSERT_TRUE(read_bmp(screenshot_last_path(), &bmp, &why)) << why;
  EXPECT_EQ(bmp.w, 320);
  EXPECT_EQ(bmp.h, 240);
  EXPECT_EQ(bmp.at(160, 120) & 0xFFFFFF, pattern(128, 111) & 0xFFFFFF);
}

TEST_F(GlPresenterTest, ScreenshotThatCannotBeWrittenIsNotReportedSaved) {
  ASSERT_TRUE(open_window(320, 240));
  ASSERT_TRUE(gl_present_init(window_));
  FILE* blocker = fopen("screenshots", "w");  // a file where the folder should be
  ASSERT_NE(blocker, nullptr);
  fclose(blocker);
  void* px = nullptr;
  int pitch = 0;
  gl_present_begin_frame(256, 224, &px, &pitch);
  memset(px, 0, (size_t)pitch * 224);
  gl_present_request_screenshot();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  gl_present_end_frame();
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(screenshot_last_path()[0], 0);
  EXPECT_EQ(out.find("Screenshot saved"), std::string::npos) << out;
  EXPECT_NE(err.find("Screenshot: couldn't open 'screenshots/screenshot_"), std::string::npos) << "names the file: " << err;
  EXPECT_LT(gl_present_flash_start(), 0) << "no flash";
}

// A window that cannot be read back gives no screenshot: the buffer holds
// whatever memory it was given, and a file of that is no picture of the game.
TEST_F(GlPresenterTest, WindowThatCannotBeReadBackWritesNoScreenshot) {
  ASSERT_TRUE(open_window(320, 240));
  ASSERT_TRUE(gl_present_init(window_));
  void* px = nullptr;
  int pitch = 0;
  gl_present_begin_frame(256, 224, &px, &pitch);
  memset(px, 0x40, (size_t)pitch * 224);
  // A pixel-pack buffer far too small for the window fails the read.
  GLuint pack = 0;
  glGenBuffers(1, &pack);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, pack);
  glBufferData(GL_PIXEL_PACK_BUFFER, 16, nullptr, GL_STREAM_READ);
  gl_present_request_screenshot();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  gl_present_end_frame();
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glDeleteBuffers(1, &pack);
  EXPECT_EQ(screenshot_last_path()[0], 0);
  EXPECT_TRUE(list_dir("screenshots").empty()) << "no file";
  EXPECT_EQ(out.find("Screenshot saved"), std::string::npos) << out;
  EXPECT_NE(err.find("Screenshot: couldn't read the window back\n"), std::string::npos) << err;
  EXPECT_LT(gl_present_flash_start(), 0) << "no flash";
}

// A picture composed from GPU layers replaces the software picture, which is
// where the on-screen display is drawn: the presenter lays the display over it.
TEST_F(GlPresenterTest, OnScreenDisplayShowsOverAPictureComposedFromLayers) {
  ASSERT_TRUE(open_window(640, 480));
  ASSERT_TRUE(gl_present_init(window_));
  g_config.DisplayAspect = 0;
  g_config.IgnoreAspectRatio = 0;
  std::vector<uint32_t> palette(32768, 0xFF3060C0u);
  std::vector<uint16_t> words((size_t)256 * 224 * 2);
  for (size_t i = 0; i < words.size(); i += 2) words[i] = 0x8005, words[i + 1] = 1;
  GpuLayer layer{};
  layer.pixels = words.data();
  layer.width = 256, layer.height = 224, layer.row_length = 256;
  layer.kind = GPU_LAYER_COLOUR;
  layer.key = 1;
  GpuLayerFrame frame{};
  frame.width = 256, frame.height = 224, frame.palette = palette.data(), frame.palette_key = 1;
  frame.layer_count = 1, frame.layers = &layer;
  auto present_layers = [&](Bmp* bmp) {
    frame.scale = gpu_layers_begin(256, 224);
    ASSERT_EQ(frame.scale, 2);
    void* px = nullptr;
    int pitch = 0;
    gl_present_begin_frame(256, 224, &px, &pitch);
    memset(px, 0, (size_t)pitch * 224);
    gpu_layers_submit_frame(&frame);
    gl_present_request_screenshot();
    gl_present_end_frame();
    GlPresentInfo info;
    gl_present_info(&info);
    ASSERT_TRUE(info.gpu_rendered);
    std::string why;
    ASSERT_TRUE(read_bmp(screenshot_last_path(), bmp, &why)) << why;
  };
  osd_reset();
  osd_toast("LAYERS", 60000);
  Bmp bmp;
  ASSERT_NO_FATAL_FAILURE(present_layers(&bmp));
  // The panel sits at picture (2, 2), 52 x 12 picture pixels: window (5..135, 5..35) from the top.
  EXPECT_EQ(bmp.at(8, 479 - 8), 0x202020u) << "the panel's fill over the layers";
  EXPECT_EQ(bmp.at(320, 479 - 240), 0x3060C0u) << "the layers elsewhere";
  osd_reset();
  ASSERT_NO_FATAL_FAILURE(present_layers(&bmp));
  EXPECT_EQ(bmp.at(8, 479 - 8), 0x3060C0u) << "no display, no panel";
  osd_reset();
}

// A window the presenter could not make a context for (the host then falls
// back to SDL's renderer): the layers stay off without touching OpenGL, and
// come up once a presenter with a context asks.
TEST_F(GlPresenterTest, LayersStayOffWithoutTheContext) {
  SDL_Window* plain = SDL_CreateWindow("no OpenGL", 640, 480, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(gl_present_init(plain));
  EXPECT_EQ(gpu_layers_begin(256, 224), 0);
  SDL_DestroyWindow(plain);
  ASSERT_TRUE(open_window(640, 480));
  ASSERT_TRUE(gl_present_init(window_));
  EXPECT_EQ(gpu_layers_begin(256, 224), 2);
}

}  // namespace

TEST(ScreenshotFile, HeaderAndNamesTable) {
  desktoptest::TempDir dir;
  std::vector<uint8_t> px(3 * 2 * 4, 0x7F);
  std::string p = dir.file("a.bmp");
  ASSERT_TRUE(screenshot_write_bmp(p.c_str(), px.data(), 3, 2));
  Bmp bmp;
  std::string why;
  ASSERT_TRUE(read_bmp(p, &bmp, &why)) << why;
  EXPECT_EQ(bmp.w, 3);
  EXPECT_EQ(bmp.h, 2);
  EXPECT_FALSE(screenshot_write_bmp(dir.file("missing/a.bmp").c_str(), px.data(), 3, 2));

  struct tm t = {};
  t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 21, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7;
  const char* want[] = {"/screenshot_20261221_090507.bmp", "/screenshot_20261221_090507_2.bmp",
                        "/screenshot_20261221_090507_3.bmp"};
  for (const char* w : want) {
    char out[256];
    ASSERT_TRUE(screenshot_reserve_path(dir.path().c_str(), &t, out, sizeof out));
    EXPECT_EQ(std::string(out), dir.path() + w);
  }
  char out[256];
  ASSERT_TRUE(screenshot_reserve_path(dir.path().c_str(), nullptr, out, sizeof out));
  EXPECT_EQ(std::string(out), dir.path() + "/screenshot_19000100_000000.bmp");
  char tiny[8];
  EXPECT_FALSE(screenshot_reserve_path(dir.path().c_str(), &t, tiny, sizeof tiny));
}

TEST(SwapInterval, FromTheTitleRateFrameDelayTvModeAndVsync) {
  struct {
    bool title_rate, no_delay, tv;
    int vsync, want;
  } cases[] = {
      {false, false, false, 0, 0}, {false, false, false, 1, 1}, {false, false, false, 2, -1},
      {false, false, true, 0, 1},  {true, false, true, 1, 0},   {false, true, true, 2, 0},
  };
  for (auto& c : cases)
    EXPECT_EQ(swap_interval_for(c.title_rate, c.no_delay, c.tv, c.vsync), c.want)
        << c.title_rate << c.no_delay << c.tv << c.vsync;
}
