// Frame blending, the picture-blend buffer and the presentation rectangle.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "lumenforge/desktop/video/frame_blend.h"
#include "lumenforge/desktop/video/picture_blend.h"
#include "lumenforge/ppu/hd_capture.h"
#include "lumenforge/desktop/video/present_rect.h"
#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/config/host_config.h"

// calloc that fails while a test asks it to (the frame-blend history's).
namespace {
bool g_calloc_fails = false;
}
extern "C" void* __libc_calloc(size_t n, size_t size);
extern "C" void* calloc(size_t n, size_t size) { return g_calloc_fails ? nullptr : __libc_calloc(n, size); }

TEST(FrameBlend, AveragesEachByteWithoutCarries) {
  FrameBlendHistory* h = frame_blend_create();
  ASSERT_NE(h, nullptr);
  uint32_t a[1] = {0xFF800100u}, b[1] = {0x00000300u};
  EXPECT_FALSE(frame_blend_apply(h, a, 1, 1, 4));   // first picture shown unchanged
  EXPECT_EQ(a[0], 0xFF800100u);
  EXPECT_TRUE(frame_blend_apply(h, b, 1, 1, 4));
  EXPECT_EQ(b[0], 0x7F400200u);
  frame_blend_destroy(h);
}

TEST(FrameBlend, ResetSizeChangePeekAndPadding) {
  FrameBlendHistory* h = frame_blend_create();
  uint32_t p[2] = {0x10101010u, 0x10101010u};
  EXPECT_FALSE(frame_blend_apply_peek(h, p, 2, 1, 8));   // nothing remembered yet
  EXPECT_FALSE(frame_blend_apply(h, p, 2, 1, 8));
  uint32_t q1[2] = {0x30303030u, 0x30303030u}, q2[2] = {0x50505050u, 0x50505050u};
  EXPECT_TRUE(frame_blend_apply_peek(h, q1, 2, 1, 8));   // two peeks blend with the same picture
  EXPECT_TRUE(frame_blend_apply_peek(h, q2, 2, 1, 8));
  EXPECT_EQ(q1[0], 0x20202020u);
  EXPECT_EQ(q2[0], 0x30303030u);
  EXPECT_FALSE(frame_blend_apply(h, p, 2, 1, 7));        // pitch below width x 4 refused
  EXPECT_FALSE(frame_blend_apply(h, p, 1 << 30, 1, 4));  // so is one below a width x 4 past 32 bits
  EXPECT_EQ(p[0], 0x10101010u);
  frame_blend_reset(h);
  uint32_t r[2] = {0x70707070u, 0x70707070u};
  EXPECT_FALSE(frame_blend_apply(h, r, 2, 1, 8));
  EXPECT_EQ(r[0], 0x70707070u);
  // New size, padded rows: unblended, then the next blends row by row.
  std::vector<uint32_t> pic(3 * 2, 0xAAAAAAAAu), pic2(3 * 2, 0x02020202u);
  pic[2] = pic[5] = 0xDEADBEEFu;                          // padding column stays untouched
  EXPECT_FALSE(frame_blend_apply(h, pic.data(), 2, 2, 12));
  pic2[2] = pic2[5] = 0xDEADBEEFu;
  EXPECT_TRUE(frame_blend_apply(h, pic2.data(), 2, 2, 12));
  EXPECT_EQ(pic2[0], 0x56565656u);
  EXPECT_EQ(pic2[4], 0x56565656u);
  EXPECT_EQ(pic2[5], 0xDEADBEEFu);
  frame_blend_destroy(h);
  frame_blend_destroy(nullptr);
}

TEST(PresentRect, AspectWholePixelsAndThinBars) {
  struct Case {
    int sw, sh, ww, wh;
    bool ignore;
    int aspect;
    bool whole, fill;
    PresentRect want;
  };
  const Case cases[] = {
      {256, 224, 1920, 1080, false, 0, false, false, {240, 0, 1440, 1080}},
      {256, 224, 1920, 1080, false, 0, true, false, {362, 92, 1195, 896}},
      {256, 224, 1920, 1080, false, 0, true, true, {240, 0, 1440, 1080}},   // fill turns whole off
      {256, 224, 1283, 1080, false, 1, false, false, {24, 0, 1234, 1080}},
      {256, 224, 1237, 1080, false, 1, false, false, {0, 0, 1237, 1080}},
      {256, 224, 1920, 1080, true, 0, false, false, {0, 0, 1920, 1080}},
      {256, 224, 1920, 1080, false, 7, false, false, {240, 0, 1440, 1080}},  // above 2 counts as 4:3
      {256, 224, 0, 0, false, 0, false, false, {0, 0, 1, 1}},
      {256, 224, 200, 150, false, 1, true, false, {14, 0, 171, 150}},        // shrinks without snapping
  };
  for (const Case& c : cases) {
    PresentRect r = present_rectangle(c.sw, c.sh, c.ww, c.wh, c.ignore, c.aspect, c.whole, c.fill);
    EXPECT_EQ(r.x, c.want.x) << c.ww << "x" << c.wh;
    EXPECT_EQ(r.y, c.want.y) << c.ww << "x" << c.wh;
    EXPECT_EQ(r.width, c.want.width) << c.ww << "x" << c.wh;
    EXPECT_EQ(r.height, c.want.height) << c.ww << "x" << c.wh;
  }
}

// The picture-blend buffer takes each line record's overlay, or is transparent
// for a title that blends, and is valid only when the presentation allows it.
TEST(PictureBlend, FeedTable) {
  const int W = 8, H = 3;
  std::vector<HdCaptureLine> lines(H);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < 1024; x++) {
      lines[y].picture[x] = 0x00ABCDEFu;
      lines[y].overlay[x] = 0x80000000u | uint32_t(y << 8 | x);
    }
  HdCaptureView fits{}, narrow{}, short_view{}, failed{};
  fits.width = W, fits.lines = H, fits.records = lines.data();
  narrow = fits, narrow.width = W - 1;
  short_view = fits, short_view.lines = H - 1;
  enum Want { INVALID, OVERLAY, CLEAR };
  struct Case {
    const char* what;
    const HdCaptureView* view;
    bool hd_mode7, frame_blending, title_blends;
    Want want;
  } const cases[] = {
      {"the capture's overlay rows", &fits, true, false, false, OVERLAY},
      {"a title that blends still takes the view", &fits, true, false, true, OVERLAY},
      {"mode 7 off", &fits, false, false, true, INVALID},
      {"frame blending", &fits, true, true, true, INVALID},
      {"a view of another width", &narrow, true, false, true, INVALID},
      {"a view of fewer lines", &short_view, true, false, true, INVALID},
      {"a failed export", &failed, true, false, true, INVALID},
      {"no view, a title that blends", nullptr, true, false, true, CLEAR},
      {"no view, no blend hook", nullptr, true, false, false, INVALID},
      {"no view, blending on", nullptr, true, true, true, INVALID},
  };
  PictureBlendBuffer b{};
  for (const Case& c : cases) {
    // Start from a valid buffer full of garbage.
    PictureBlendFeed seed{&fits, W, H, true, false, false};
    ASSERT_TRUE(picture_blend_feed(&b, seed));
    for (int i = 0; i < W * H; i++) b.pixels[i] = 0xDEADBEEFu;
    PictureBlendFeed f{c.view, W, H, c.hd_mode7, c.frame_blending, c.title_blends};
    const bool valid = picture_blend_feed(&b, f);
    EXPECT_EQ(valid, c.want != INVALID) << c.what;
    EXPECT_EQ(b.valid, valid) << c.what;
    if (!valid) continue;
    EXPECT_EQ(b.width, W);
    EXPECT_EQ(b.height, H);
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++)
        ASSERT_EQ(b.pixels[y * W + x], c.want == OVERLAY ? lines[y].overlay[x] : 0u) << c.what << " " << x << "," << y;
  }
  // A larger picture grows the buffer.
  std::vector<HdCaptureLine> more(2 * H);
  HdCaptureView big{};
  big.width = 2 * W, big.lines = 2 * H, big.records = more.data();
  more[2 * H - 1].overlay[2 * W - 1] = 0xFF123456u;
  ASSERT_TRUE(picture_blend_feed(&b, PictureBlendFeed{&big, 2 * W, 2 * H, true, false, false}));
  EXPECT_GE(b.capacity, size_t(4 * W * H));
  EXPECT_EQ(b.pixels[4 * W * H - 1], 0xFF123456u);
  picture_blend_free(&b);
  EXPECT_EQ(b.pixels, nullptr);
  EXPECT_FALSE(b.valid);
}

// The title's viewport hook reaches the OpenGL presenter's rectangle too, with
// its rectangle counted from the top edge like the SDL presenter's.
namespace {
void viewport_to_top_left(int, int, int, int, DesktopRect* r) {
  r->x = 10;
  r->y = 20;  // from the top
  r->w = 300;
  r->h = 200;
}
}  // namespace

TEST(PresentRect, TheTitlesViewportHookMovesTheOpenGlRectangle) {
  DesktopDescriptor d{};
  d.display_name = "Viewport";
  d.viewport_hook = viewport_to_top_left;
  g_desktop.d = &d;
  take_titles_and_rates();
  const PresentRect r = present_rectangle(256, 224, 640, 480, false, 0, false, false);
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.y, 480 - 20 - 200) << "y from the bottom edge";
  EXPECT_EQ(r.width, 300);
  EXPECT_EQ(r.height, 200);
  d.viewport_hook = nullptr;
  take_titles_and_rates();
  EXPECT_EQ(present_rectangle(256, 224, 640, 480, true, 0, false, false).width, 640) << "no hook: no change";
  g_desktop.d = nullptr;
}

// Without memory for its history, frame blending turns itself off and says so
// among the other diagnostics, on standard error.
TEST(FrameBlend, NoMemoryTurnsItOffOnStandardError) {
  config_reset_all();
  config_set_defaults();
  frame_blend_destroy(g_desktop.blend);
  g_desktop.blend = nullptr;
  g_config.FrameBlend = 1;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  g_calloc_fails = true;
  frame_blend_setup();
  g_calloc_fails = false;
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[video] frame blending unavailable (out of memory)\n");
  EXPECT_EQ(out, "");
  EXPECT_EQ(g_config.FrameBlend, 0);
  config_reset_all();
}
