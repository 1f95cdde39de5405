// The OpenGL presenter with high-resolution mode 7 in its real window under
// Xvfb: a captured perspective field at scale 8 is drawn by the HD renderer
// and the window read back equals the CPU picture sampled as the visible
// viewport samples it; without Mode7Enabled the software picture shows; a
// preset that keeps history runs on HD pictures without taking the renderer's
// target; the mode 7 hooks.
#include <SDL3/SDL.h>
#include <glad/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../desktop/desktop_test_util.h"
#include "bmp_file.h"
#include "gl_window.h"
#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/capture/frame_dump.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/desktop/app/second_core.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/desktop/video/frame_blend.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/desktop/config/text_util.h"
#include "lumenforge/desktop/osd/osd.h"
#include "lumenforge/desktop/video/presenter_gl.h"
#include "lumenforge/desktop/video/screenshot.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "lumenforge/desktop/video/snes_hd.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/hd_capture.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/ppu/hd_capture_frame.h"
#include "support/mode7_fields.h"
#include "xvfb_display.h"

namespace {
using testsupport::Mode7Ppu;

// A name that is not in the table gives the first case rather than an error, so the caller gets a
// usable reference; this needs a table with at least one entry.
const testsupport::Mode7Case& find_case(const char* name) {
  for (const auto& c : testsupport::mode7_cases())
    if (c.name == name) return c;
  return testsupport::mode7_cases()[0];
}


// The numbers in these tests hang on the 1024 x 768 window and the 256 x 224 picture shown 4:3,
// which fills it: a native pixel is 4 window columns wide and 768 / 224 = 3.43 rows high. At scale
// 8 the HD raster is 2048 x 1792. Changing the window, picture or scale means reworking the
// expected coordinates. capture_ is declared after m_ and so is destroyed before it.
class PresenterHd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(hostav::presenter_video_start(&why)) << why;
    // Screenshots go to a path relative to the working directory, so the test moves into its own
    // temporary folder before anything is presented.
    ASSERT_EQ(0, chdir(dir_.path().c_str()));
    g_config.Mode7Enabled = 1;
    g_config.Mode7Scale = 8;
    string_replace_owned(&g_config.Shader, nullptr);
    RendererOps ops{};
    gl_present_fill_ops(&ops);
    window_ = SDL_CreateWindow("presenter hd", 1024, 768, SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(gl_present_init(window_));
    // One perspective field is captured for the whole test. m_ keeps the software picture of it,
    // capture_ the recorded field for the HD renderer.
    capture_.reset(testsupport::mode7_capture_case(find_case("perspective_rotated"), 224, 1, &m_));
    ASSERT_NE(capture_, nullptr);
  }
  // GoogleTest runs this even when an assertion in SetUp stopped it early, hence the test of
  // window_. The hooks and g_config are globals that outlive the fixture, so they are reset here.
  // The presenter goes before the window its context belongs to, and the video subsystem goes
  // last.
  void TearDown() override {
    gl_present_set_mode7_hook(nullptr);
    gl_present_set_mode7_scale_hook(nullptr);
    gl_present_destroy();
    if (window_) SDL_DestroyWindow(window_);
    string_replace_owned(&g_config.Shader, nullptr);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // Leaves the temporary folder before dir_ is destroyed, so that it is not the current
    // directory by then. The empty branch merely uses up the result.
    if (chdir("/") != 0) {
    }
  }
  // Shows the software picture of the field and, with hd_source, hands over its capture between
  // begin and end. A source counts for one frame: a later call with false has no HD picture. The
  // assertions return from this helper alone, so a caller carries on after a failure unless it
  // checks for one.
  void present(bool hd_source, hostav::Bmp* shot = nullptr, const uint32_t* overlay = nullptr) {
    void* pixels = nullptr;
    int pitch = 0;
    gl_present_begin_frame(256, 224, &pixels, &pitch);
    ASSERT_NE(pixels, nullptr);
    // A single copy is enough because the rows have no padding: the pitch of a 256-pixel picture
    // is 1024 bytes.
    memcpy(pixels, m_.frame.data(), 256 * 224 * 4);
    if (hd_source) gl_present_set_hd_source(hd_capture_completed(capture_.get()), overlay, overlay ? 256 * 4 : 0);
    if (shot) gl_present_request_screenshot();
    gl_present_end_frame();
    if (!shot) return;
    std::string why;
    ASSERT_TRUE(hostav::read_bmp(screenshot_last_path(), shot, &why)) << why;
  }
  desktoptest::TempDir dir_;
  SDL_Window* window_ = nullptr;
  Mode7Ppu m_;
  testsupport::HdCapturePtr capture_;
};

TEST_F(PresenterHd, ScaleEightPerspectiveInTheWindowEqualsTheCpuPicture) {
  hostav::Bmp shot;
  present(true, &shot);
  GlPresentInfo info;
  gl_present_info(&info);
  EXPECT_TRUE(info.hd_rendered);
  ASSERT_EQ(info.rect.width, 1024);
  ASSERT_EQ(info.rect.height, 768);
  // Keep the picture for the record of this feature.
  std::string keep = std::string(SDL_GetBasePath()) + "hd_perspective_scale8.bmp";
  // The screenshot lies in the test's temporary folder, the copy beside the test program. If
  // either file cannot be opened the copy is skipped and the result of the test does not change.
  if (FILE* in = fopen(screenshot_last_path(), "rb")) {
    if (FILE* out = fopen(keep.c_str(), "wb")) {
      char buf[65536];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, out);
      fclose(out);
    }
    fclose(in);
  }
  const HdCaptureFrame* f = hd_capture_completed(capture_.get());
  // 256 * 8 by 224 * 8 pixels, the full raster at scale 8.
  std::vector<uint32_t> cpu(size_t(2048) * 1792);
  ASSERT_TRUE(hd_capture_render_cpu(f, 8, cpu.data(), 2048 * 4));
  size_t bad = 0;
  for (int y = 0; y < 768; y++)
    for (int x = 0; x < 1024; x++) {
      // The raster pixel under the centre of a window pixel. Across, (x + 0.5) * 2048 / 1024 is 2x
      // + 1 halves of two, so column 0 takes raster column 1 and column 1023 takes 2047. Down, (2y
      // + 1) * 1792 / 1536 truncates: row 0 gives 1, row 1 gives 3 and row 767 gives 1790, so the
      // index stays below 1792.
      uint32_t px = uint32_t(2 * x + 1), py = uint32_t(((2 * y + 1) * 1792) / (2 * 768));
      // The screenshot counts rows from the bottom and the CPU picture from the top, hence 767 -
      // y. The whole 32-bit words are compared, so the top byte has to agree as well as the
      // colour.
      bad += shot.at(x, 767 - y) != cpu[size_t(py) * 2048 + px];
    }
  EXPECT_EQ(bad, 0u);
  SnesHdStats st;
  ASSERT_TRUE(gl_present_hd_stats(&st));
  // The raster keeps its full 2048 columns, while the output has just the 1024 the window can
  // show.
  EXPECT_EQ(st.raster_width, 2048u);
  EXPECT_EQ(st.output_width, 1024u);
}

TEST_F(PresenterHd, SoftwarePictureWithoutModeSevenOrSource) {
  // Takes away one condition at a time: variant 0 hands over a capture with mode 7 switched off,
  // variant 1 switches it on and hands over nothing.
  for (int variant = 0; variant < 2; variant++) {
    g_config.Mode7Enabled = variant == 0 ? 0 : 1;
    hostav::Bmp shot;
    present(variant == 0, &shot);  // variant 1: enabled but no source
    GlPresentInfo info;
    gl_present_info(&info);
    EXPECT_FALSE(info.hd_rendered) << variant;
    EXPECT_FALSE(info.gpu_rendered) << variant;
  }
  SnesHdStats st;
  // The statistics come from the HD renderer, which is made when an HD picture first needs it.
  // Neither variant got that far, so there is nothing to report.
  EXPECT_FALSE(gl_present_hd_stats(&st)) << "no renderer was made";
}

TEST_F(PresenterHd, HistoryPresetRunsOnHdPicturesAndLeavesTheTargetAlone) {
  const std::string path = dir_.file("prev.glsl");
  FILE* fp = fopen(path.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  // One source serves both stages, chosen by the VERTEX and FRAGMENT defines. Reading PrevTexture
  // is what makes the preset need the picture before this one; the output is an even mix of the
  // two.
  fputs("#version 330\n#if defined(VERTEX)\nin vec2 VertexCoord;\nin vec2 TexCoord;\nout vec2 uv;\n"
        "uniform mat4 MVPMatrix;\nvoid main() { gl_Position = MVPMatrix * vec4(VertexCoord, 0.0, 1.0); uv = TexCoord; }\n"
        "#elif defined(FRAGMENT)\nin vec2 uv;\nout vec4 FragColor;\nuniform sampler2D Texture;\nuniform sampler2D PrevTexture;\n"
        "void main() { FragColor = 0.5 * texture(Texture, uv) + 0.5 * texture(PrevTexture, uv); }\n#endif\n",
        fp);
  fclose(fp);
  string_replace_owned(&g_config.Shader, path.c_str());
  // Changing g_config.Shader has no effect on the running presenter until the settings are
  // applied, both here and when the preset is taken away again.
  gl_present_apply_settings();
  ASSERT_TRUE(gl_present_shader_active());
  for (int i = 0; i < 4; i++) present(true);
  // OpenGL keeps an error flag until it is read, so this one check covers the four frames above.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  string_replace_owned(&g_config.Shader, nullptr);
  gl_present_apply_settings();
  hostav::Bmp shot;
  present(true, &shot);
  SnesHdStats st;
  ASSERT_TRUE(gl_present_hd_stats(&st));
  // Four frames with the preset and one after it make 5. A renderer made anew on the way would
  // have counted fewer.
  EXPECT_EQ(st.frames_rendered, 5u) << "the renderer's target survived the chain";
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// An opaque overlay (the host's on-screen display) stays over redrawn pixels.
TEST_F(PresenterHd, OverlayStaysOverTheHdPicture) {
  // Alpha 0 everywhere but in the red block lets the HD picture through.
  std::vector<uint32_t> overlay(256 * 224, 0);
  for (int y = 100; y < 110; y++)
    for (int x = 40; x < 80; x++) overlay[size_t(y) * 256 + x] = 0xFFFF0000u;  // opaque red
  hostav::Bmp shot;
  present(true, &shot, overlay.data());
  GlPresentInfo info;
  gl_present_info(&info);
  // The rows tested below are 344 to 374: 100 * 768 / 224 truncates to 342, 110 * 768 / 224 to
  // 377, and two rows are left out at each edge. Window row 342, for one, has its centre at native
  // row 99.9, still above the block.
  ASSERT_TRUE(info.hd_rendered);
  // Native pixel (x, y) covers window columns 4x..4x+3 and rows 768 y / 224 on.
  for (int wy = 100 * 768 / 224 + 2; wy < 110 * 768 / 224 - 2; wy++)
    for (int wx = 40 * 4; wx < 80 * 4; wx++) ASSERT_EQ(shot.at(wx, 767 - wy), 0xFF0000u) << wx << "," << wy;
  // Native pixel (30, 50) lies outside the block, so a picture painted red all over would not
  // pass.
  EXPECT_NE(shot.at(30 * 4, 767 - 50 * 768 / 224), 0xFF0000u);
}

// The hooks are plain function pointers, and a lambda that captures cannot become one, so they
// report through these globals.
int g_hook_calls = 0;
uint32_t g_scale_seen = 0;
// Starts at -1 because 0 is a real answer: it reports that no HD picture was drawn.
int g_effective_seen = -1;

TEST_F(PresenterHd, ModeSevenHooks) {
  gl_present_set_mode7_scale_hook([](uint32_t scale, int effective) {
    g_scale_seen = scale;
    g_effective_seen = effective;
  });
  present(true);
  EXPECT_EQ(g_scale_seen, 8u);
  EXPECT_EQ(g_effective_seen, 8) << "visible samples: the requested scale";
  // Linear filtering switches from visible samples to the full target. The result is 2048 / 256 =
  // 8, the same number as before reached by another route.
  g_config.LinearFiltering = 1;
  present(true);
  EXPECT_EQ(g_effective_seen, 2048 / 256) << "full target: target width / picture width";
  g_config.LinearFiltering = 0;
  present(false);
  EXPECT_EQ(g_effective_seen, 0) << "no HD picture";
  // Counts calls that bring a renderer, then returns 0 to decline the picture.
  gl_present_set_mode7_hook([](SnesHdRenderer* r, uint32_t, int, int, bool, SnesHdTarget*) -> int {
    g_hook_calls += r != nullptr;
    return 0;
  });
  present(true);
  EXPECT_EQ(g_hook_calls, 1);
  GlPresentInfo info;
  gl_present_info(&info);
  EXPECT_TRUE(info.hd_rendered) << "a hook that declines leaves the capture to the renderer";
}

// The title's descriptor brings its mode 7 render hook (blend_hook) and mode 7
// scale hook (blend_hook_b); taking the descriptor hands both to the presenter.
int title_mode7_hook(SnesHdRenderer* r, uint32_t, int, int, bool, SnesHdTarget*) {
  g_hook_calls += r != nullptr;
  return 0;
}
void title_mode7_scale_hook(uint32_t scale, int effective) {
  g_scale_seen = scale;
  g_effective_seen = effective;
}

TEST_F(PresenterHd, TheTitlesBlendHooksAreItsModeSevenHooks) {
  // g_desktop is global, so the whole of it is copied here and put back at the end.
  const DesktopHost saved = g_desktop;
  DesktopDescriptor d{};
  // The descriptor holds these hooks as void*, so the compiler cannot check their signatures. Both
  // functions must have exactly the parameter lists the presenter calls them with.
  d.blend_hook = reinterpret_cast<void*>(title_mode7_hook);
  d.blend_hook_b = reinterpret_cast<void*>(title_mode7_scale_hook);
  adopt_descriptor(&d);
  g_hook_calls = 0;
  g_scale_seen = 0;
  present(true);
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_EQ(g_scale_seen, 8u);
  DesktopDescriptor none{};
  adopt_descriptor(&none);
  present(true);
  EXPECT_EQ(g_hook_calls, 1) << "a title without hooks takes them away";
  // d and none are locals of this test, so the descriptor pointers are cleared before the two go
  // out of scope.
  desktop_set_descriptor(nullptr);
  second_core_set_descriptor(nullptr);
  g_desktop = saved;
}

// The host's picture presentation with the OpenGL presenter: the picture-blend
// buffer carries the capture's overlay rows to the HD renderer; with frame
// blending on the software picture shows; a title's own capture source feeds
// the buffer that the presenter lays over its mode 7 hook's picture.
const HdCaptureView* g_title_view = nullptr;
// The field that the hook lambda below draws, passed through a global because the lambda cannot
// capture it.
const HdCaptureFrame* g_hook_frame = nullptr;
// A null view means that the title has no capture for this field.
const HdCaptureView* title_capture_source(void) { return g_title_view; }
int title_present(uint32_t*, int, const uint32_t*, int, int, float) { return 0; }

TEST_F(PresenterHd, PresentFrameFeedsThePictureBlendBuffer) {
  // The captured frame is opened for writing to plant a green block in its overlay rows. Both the
  // presenter and the CPU renderer read this frame, so the block must appear in both pictures.
  HdCaptureFrame* f = const_cast<HdCaptureFrame*>(hd_capture_completed(capture_.get()));
  ASSERT_NE(f, nullptr);
  for (int y = 60; y < 80; y++)
    for (int x = 100; x < 140; x++) f->records[y].overlay[x] = 0xFF00FF00u;  // opaque green
  const DesktopHost saved = g_desktop;
  // Without a descriptor there is no title source, and present_frame uses the host's own capture
  // set below.
  g_desktop.d = nullptr;
  g_desktop.pic_w = 256;
  g_desktop.pic_h = 224;
  g_desktop.frame_buffer.assign(m_.frame.begin(), m_.frame.begin() + 256 * 224);
  // The buffer has room for 240 lines. Growing it after the copy keeps the 224 picture lines and
  // fills the other 16 with zeros.
  g_desktop.frame_buffer.resize(256 * 240);
  g_desktop.last_picture.assign(256 * 224, 0);
  // Borrowed: capture_ still owns it, and restoring g_desktop at the end drops the pointer before
  // the fixture frees the capture.
  g_desktop.hd_capture = capture_.get();
  g_desktop.picture_blend = PictureBlendBuffer{};
  presenter_set_current(&kGlRendererOps);
  auto shown = [](hostav::Bmp* shot) {
    // present_frame begins and ends the frame itself, so the request has to be made beforehand; it
    // waits for the end of that frame.
    gl_present_request_screenshot();
    present_frame(1.0);
    std::string why;
    ASSERT_TRUE(hostav::read_bmp(screenshot_last_path(), shot, &why)) << why;
  };

  // The host's capture: the window equals the CPU picture with the overlay.
  hostav::Bmp shot;
  shown(&shot);
  GlPresentInfo info;
  gl_present_info(&info);
  EXPECT_TRUE(info.hd_rendered);
  EXPECT_TRUE(g_desktop.picture_blend.valid);
  std::vector<uint32_t> cpu(size_t(2048) * 1792);
  ASSERT_TRUE(hd_capture_render_cpu(f, 8, cpu.data(), 2048 * 4));
  size_t bad = 0;
  for (int y = 0; y < 768; y++)
    for (int x = 0; x < 1024; x++) {
      uint32_t px = uint32_t(2 * x + 1), py = uint32_t(((2 * y + 1) * 1792) / (2 * 768));
      bad += shot.at(x, 767 - y) != cpu[size_t(py) * 2048 + px];
    }
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(shot.at(120 * 4, 767 - 70 * 768 / 224), 0x00FF00u);

  // The on-screen display is blended into the buffer too, so its panel stays
  // over the redrawn picture; the rest of the buffer keeps the capture's rows.
  osd_toast("HD", 60000);
  shown(&shot);
  const PictureBlendBuffer& b = g_desktop.picture_blend;
  ASSERT_TRUE(b.valid);
  EXPECT_EQ(b.pixels[2 * 256 + 2], 0xFF202020u) << "the panel's fill, opaque";
  // Pixel (200, 100) lies outside both the panel and the green block, so it must still be the
  // capture's own overlay value.
  EXPECT_EQ(b.pixels[100 * 256 + 200], f->records[100].overlay[200]);
  EXPECT_EQ(b.pixels[70 * 256 + 120], 0xFF00FF00u);
  // Window (9, 8 from the top) falls on native pixel (2, 2), the panel's corner: 9 / 4 and 8 * 224
  // / 768 both truncate to 2.
  EXPECT_EQ(shot.at(9, 767 - 8), 0x202020u) << "the panel over the HD picture";
  // The toast would last 60 seconds and cover part of the pictures that follow.
  osd_reset();

  // Frame blending on: the buffer is invalid and the software picture shows.
  g_config.FrameBlend = 1;
  g_desktop.blend = frame_blend_create();
  shown(&shot);
  gl_present_info(&info);
  EXPECT_FALSE(info.hd_rendered);
  EXPECT_FALSE(g_desktop.picture_blend.valid);
  // The test made this object, so it destroys it and clears the pointer before g_desktop is
  // restored.
  frame_blend_destroy(g_desktop.blend);
  g_desktop.blend = nullptr;
  g_config.FrameBlend = 0;

  // The title's own source and mode 7 hook: the hook draws the field without
  // an overlay and the presenter lays the buffer over it.
  static HdCaptureView view;
  ASSERT_TRUE(hd_capture_export(f, &view));
  g_title_view = &view;
  g_hook_frame = f;
  DesktopDescriptor d{};
  d.hd_capture_source = title_capture_source;
  d.present_hook = title_present;
  g_desktop.d = &d;
  // The hook passes an all-transparent overlay in place of the capture's own. Any green in the
  // window therefore comes from the presenter laying the blend buffer on top, not from the hook's
  // drawing.
  gl_present_set_mode7_hook([](SnesHdRenderer* r, uint32_t scale, int w, int h, bool visible, SnesHdTarget* t) -> int {
    static std::vector<uint32_t> clear(256 * 224, 0);
    return snes_hd_render_to_texture(r, g_hook_frame, scale, uint32_t(w), uint32_t(h), visible, 134217728ull, nullptr, 0,
                                     clear.data(), 256 * 4, t);
  });
  shown(&shot);
  gl_present_info(&info);
  EXPECT_TRUE(info.hd_rendered);
  EXPECT_TRUE(g_desktop.picture_blend.valid);
  // Window rows 207 to 271 and columns 400 to 559, the inside of the green block with two rows
  // left out at each edge.
  for (int wy = 60 * 768 / 224 + 2; wy < 80 * 768 / 224 - 2; wy++)
    for (int wx = 100 * 4; wx < 140 * 4; wx++) ASSERT_EQ(shot.at(wx, 767 - wy), 0x00FF00u) << wx << "," << wy;
  // Away from the block the hook's picture must match the CPU picture. Window (20, 20 from the
  // top) maps to raster column 2 * 20 + 1 = 41 and row 41 * 1792 / 1536 = 47.
  EXPECT_EQ(shot.at(20, 767 - 20), cpu[size_t((41 * 1792) / (2 * 768)) * 2048 + 41]);

  // A title source that has no capture this field and no blend hook: nothing
  // is handed over, the software picture shows.
  g_title_view = nullptr;
  gl_present_set_mode7_hook(nullptr);
  shown(&shot);
  gl_present_info(&info);
  EXPECT_FALSE(info.hd_rendered);
  EXPECT_FALSE(g_desktop.picture_blend.valid);

  // Freed before g_desktop is restored, since the assignment overwrites the buffer's pointers.
  picture_blend_free(&g_desktop.picture_blend);
  presenter_set_current(nullptr);
  g_desktop = saved;
}

// A field the title presented itself: present_frame shows its picture, not
// the PPU's, and counts an enhanced composition.
TEST_F(PresenterHd, PresentFrameShowsTheEnhancedPicture) {
  const DesktopHost saved = g_desktop;
  g_config.Mode7Enabled = 0;
  g_desktop.d = nullptr;
  g_desktop.pic_w = 256;
  g_desktop.pic_h = 224;
  // A flat colour stands for the PPU's picture and a gradient, red from x and blue from y, for the
  // title's, so a sampled pixel tells which one was shown.
  g_desktop.frame_buffer.assign(256 * 240, 0xFF102030u);
  g_desktop.last_picture.assign(256 * 224, 0);
  g_desktop.hd_capture = nullptr;
  g_desktop.outputs = FrameOutputCounts{};
  g_desktop.enhanced.pixels.resize(256 * 224);
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) g_desktop.enhanced.pixels[size_t(y) * 256 + x] = 0xFF000000u | uint32_t(x) << 16 | uint32_t(y);
  g_desktop.enhanced.width = 256;
  g_desktop.enhanced.height = 224;
  presenter_set_current(&kGlRendererOps);
  // The same two pictures are presented twice and just the ready flag differs: first the title's
  // picture shows, then the PPU's.
  for (bool ready : {true, false}) {
    g_desktop.enhanced.ready = ready;
    gl_present_request_screenshot();
    present_frame(1.0);
    hostav::Bmp shot;
    std::string why;
    ASSERT_TRUE(hostav::read_bmp(screenshot_last_path(), &shot, &why)) << why;
    for (int y : {0, 100, 223})
      for (int x : {0, 77, 255}) {
        // A point inside the window area of native pixel (x, y): column 4x + 2, and the centre of
        // the row, where y = 0 gives 1, y = 100 gives 344 and y = 223 gives 766.
        const int wx = x * 4 + 2, wy = (2 * y + 1) * 768 / (2 * 224);
        EXPECT_EQ(shot.at(wx, 767 - wy), ready ? (uint32_t(x) << 16 | uint32_t(y)) : 0x102030u) << x << "," << y;
      }
    // The frozen menus and the thumbnails get the picture that was shown.
    EXPECT_EQ(g_desktop.last_picture[100 * 256 + 77], ready ? 0xFF000000u | 77u << 16 | 100u : 0xFF102030u);
  }
  EXPECT_EQ(g_desktop.outputs.enhanced_compositions, 1u);
  EXPECT_EQ(g_desktop.outputs.ppu_compositions, 1u);
  presenter_set_current(nullptr);
  g_desktop = saved;
  g_config.Mode7Enabled = 1;
}

// The title's picture provider: its surface is what the window shows (an
// external composition); with provider_blend the picture-blend buffer is fed
// at the surface's size from the title's capture source. A surface out of
// bounds ends the program.
std::vector<uint32_t> g_surface;
// What provide hands out: size in pixels, pitch in bytes. A test that wants another surface sets
// all three and fills g_surface to match, because the surface borrows that vector's memory.
int g_surface_w = 320, g_surface_h = 240;
int64_t g_surface_pitch = 320 * 4;
int provide(const uint32_t*, int, int, int, int, DesktopPresentSurface* out) {
  out->pixels = g_surface.data();
  out->pitch = g_surface_pitch;
  out->width = g_surface_w;
  out->height = g_surface_h;
  return 1;
}
std::vector<HdCaptureLine> g_provider_lines;
HdCaptureView g_provider_view{};
const HdCaptureView* provider_view(void) { return &g_provider_view; }

TEST_F(PresenterHd, PictureProviderSurfaceAndItsBlendBuffer) {
  const DesktopHost saved = g_desktop;
  g_surface.assign(320 * 240, 0);
  // x takes bits 12 to 20 and y bits 0 to 7. They never overlap, so each of the 320 x 240 pixels
  // has a colour of its own.
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) g_surface[size_t(y) * 320 + x] = 0xFF000000u | uint32_t(x) << 12 | uint32_t(y);
  g_provider_lines.assign(240, HdCaptureLine{});
  // A half-transparent value, which must reach the blend buffer unchanged at index 10 * 320 + 20.
  g_provider_lines[10].overlay[20] = 0x80402010u;
  g_provider_view = HdCaptureView{};
  g_provider_view.width = 320;
  g_provider_view.lines = 240;
  // The view points into the vector, which must not be resized while the view is in use.
  g_provider_view.records = g_provider_lines.data();
  DesktopDescriptor d{};
  d.picture_provider = provide;
  d.provider_blend = 1;
  d.hd_capture_source = provider_view;
  g_desktop.d = &d;
  g_desktop.pic_w = 256;
  g_desktop.pic_h = 224;
  g_desktop.frame_buffer.assign(256 * 240, 0);
  g_desktop.last_picture.assign(256 * 224, 0);
  g_desktop.hd_capture = nullptr;
  g_desktop.picture_blend = PictureBlendBuffer{};
  g_desktop.outputs = FrameOutputCounts{};
  presenter_set_current(&kGlRendererOps);
  gl_present_request_screenshot();
  present_frame(1.0);
  hostav::Bmp shot;
  std::string why;
  ASSERT_TRUE(hostav::read_bmp(screenshot_last_path(), &shot, &why)) << why;
  GlPresentInfo info;
  gl_present_info(&info);
  const int rw = info.rect.width, rh = info.rect.height;
  ASSERT_GT(rw, 0);
  for (int y : {5, 120, 239})
    for (int x : {3, 160, 319}) {
      // The window point at the centre of surface pixel (x, y). In a rectangle 1024 wide, x = 3
      // gives 7 * 1024 / 640 = 11, within the columns that pixel covers.
      const int wx = info.rect.x + (2 * x + 1) * rw / (2 * 320), wy = info.rect.y + (2 * y + 1) * rh / (2 * 240);
      EXPECT_EQ(shot.at(wx, 767 - wy), uint32_t(x) << 12 | uint32_t(y)) << x << "," << y;
    }
  EXPECT_EQ(g_desktop.outputs.external_compositions, 1u);
  EXPECT_EQ(g_desktop.outputs.ppu_compositions, 0u);
  const PictureBlendBuffer& b = g_desktop.picture_blend;
  ASSERT_TRUE(b.valid);
  EXPECT_EQ(b.width, 320);
  EXPECT_EQ(b.height, 240);
  EXPECT_EQ(b.pixels[10 * 320 + 20], 0x80402010u);
  // Without provider_blend the buffer is not fed.
  d.provider_blend = 0;
  // Cleared by hand because the first presentation left it true; it can become true again just by
  // being fed.
  g_desktop.picture_blend.valid = false;
  present_frame(1.0);
  EXPECT_FALSE(g_desktop.picture_blend.valid);
  picture_blend_free(&g_desktop.picture_blend);
  presenter_set_current(nullptr);
  g_desktop = saved;
}

// Runs in the child process of the death test, so it restores nothing. The surface holds 16 pixels
// whatever size is claimed, so the bounds must be checked before any pixel is read. Reaching
// exit(0) means the surface was accepted, and the expected exit code of 1 then fails the test.
void present_surface(int w, int h, int64_t pitch) {
  static DesktopDescriptor d{};
  d.picture_provider = provide;
  g_desktop.d = &d;
  g_surface.assign(16, 0);
  g_surface_w = w, g_surface_h = h, g_surface_pitch = pitch;
  g_desktop.frame_buffer.assign(256 * 240, 0);
  presenter_set_current(&kSdlRendererOps);
  present_frame(1.0);
  exit(0);
}

// A --framedump run with VRAM files on writes them for a frame the title's
// picture provider presented too.
TEST_F(PresenterHd, FramedumpWritesTheVideoFilesOfAProvidedPicture) {
  desktoptest::TempDir dir;
  setenv("LUMENFORGE_FRAMEDUMP_PIXELS", "1", 1);
  setenv("LUMENFORGE_FRAMEDUMP_VIDEO", "1", 1);
  setenv("LUMENFORGE_FRAMEDUMP_START", "6", 1);  // the dump settings stay: one frame only
  setenv("LUMENFORGE_FRAMEDUMP_END", "6", 1);
  testing::internal::CaptureStderr();
  const bool begun = framedump_begin(dir.file("fd").c_str());
  testing::internal::GetCapturedStderr();
  // With the machine's callback taken away, the files looked for below have to come from
  // present_frame.
  machine_set_frame_dump_callback(nullptr);
  for (const char* v : {"LUMENFORGE_FRAMEDUMP_PIXELS", "LUMENFORGE_FRAMEDUMP_VIDEO", "LUMENFORGE_FRAMEDUMP_START",
                        "LUMENFORGE_FRAMEDUMP_END"})
    unsetenv(v);
  // Checked after the variables are unset, so that a failure here does not leave them to later
  // tests.
  ASSERT_TRUE(begun);
  const DesktopHost saved = g_desktop;
  Snes* const saved_machine = g_snes;
  // A bare machine with nothing but a PPU, enough for the video files to be written from. g_snes
  // points to this local until it is restored below.
  Snes machine{};
  machine.ppu = ppu_new();
  g_snes = &machine;
  DesktopDescriptor d{};
  d.picture_provider = provide;
  g_desktop.d = &d;
  g_surface.assign(32 * 8, 0x123456);
  g_surface_w = 32, g_surface_h = 8, g_surface_pitch = 32 * 4;
  g_desktop.frame_buffer.assign(256 * 240, 0);
  // The counter is already one past the frame being shown: 7 stands for frame 6, the single frame
  // that the dump range lets through.
  g_desktop.frames = 7;
  presenter_set_current(&kGlRendererOps);
  present_frame(1.0);
  presenter_set_current(nullptr);
  g_desktop = saved;
  g_snes = saved_machine;
  // Freed once g_snes points elsewhere, so the global never refers to a freed PPU.
  ppu_free(machine.ppu);
  EXPECT_TRUE(desktoptest::file_exists(dir.file("fd/frame_000006.bmp")));
  EXPECT_TRUE(desktoptest::file_exists(dir.file("fd/frame_000006_vram.bin")));
  EXPECT_TRUE(desktoptest::file_exists(dir.file("fd/frame_000006_ppu.json")));
}

// GoogleTest runs suites whose names end in DeathTest before the others. Each surface is presented
// in a child process, so g_desktop and the surface globals of this process stay as they were.
TEST(PictureProviderDeathTest, SurfacesOutOfBoundsAreFatal) {
  // Each case breaks one rule and keeps the rest: no width, too wide, too high, and a pitch of 39
  // bytes where 10 pixels need 40.
  struct Case {
    int w, h;
    int64_t pitch;
  } const cases[] = {{0, 10, 0}, {16385, 10, 16385 * 4}, {10, 16385, 40}, {10, 10, 39}};
  for (const Case& c : cases)
    EXPECT_EXIT(present_surface(c.w, c.h, c.pitch), testing::ExitedWithCode(1), "Invalid game presentation surface")
        << c.w << "x" << c.h << " pitch " << c.pitch;
}

}  // namespace
