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
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/config/text_util.h"
#include "lumenforge/desktop/video/presenter_gl.h"
#include "lumenforge/desktop/video/screenshot.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "lumenforge/desktop/video/snes_hd.h"
#include "lumenforge/ppu/hd_capture.h"
#include "support/mode7_fields.h"
#include "xvfb_display.h"

namespace {
using testsupport::Mode7Ppu;

const testsupport::Mode7Case& find_case(const char* name) {
  for (const auto& c : testsupport::mode7_cases())
    if (c.name == name) return c;
  return testsupport::mode7_cases()[0];
}


class PresenterHd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(hostav::presenter_video_start(&why)) << why;
    ASSERT_EQ(0, chdir(dir_.path().c_str()));
    g_config.Mode7Enabled = 1;
    g_config.Mode7Scale = 8;
    string_replace_owned(&g_config.Shader, nullptr);
    RendererOps ops{};
    gl_present_fill_ops(&ops);
    window_ = SDL_CreateWindow("presenter hd", 1024, 768, SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(gl_present_init(window_));
    capture_.reset(testsupport::mode7_capture_case(find_case("perspective_rotated"), 224, 1, &m_));
    ASSERT_NE(capture_, nullptr);
  }
  void TearDown() override {
    gl_present_set_mode7_hook(nullptr);
    gl_present_set_mode7_scale_hook(nullptr);
    gl_present_destroy();
    if (window_) SDL_DestroyWindow(window_);
    string_replace_owned(&g_config.Shader, nullptr);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (chdir("/") != 0) {
    }
  }
  void present(bool hd_source, hostav::Bmp* shot = nullptr) {
    void* pixels = nullptr;
    int pitch = 0;
    gl_present_begin_frame(256, 224, &pixels, &pitch);
    ASSERT_NE(pixels, nullptr);
    memcpy(pixels, m_.frame.data(), 256 * 224 * 4);
    if (hd_source) gl_present_set_hd_source(hd_capture_completed(capture_.get()), nullptr, 0);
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
  std::vector<uint32_t> cpu(size_t(2048) * 1792);
  ASSERT_TRUE(hd_capture_render_cpu(f, 8, cpu.data(), 2048 * 4));
  size_t bad = 0;
  for (int y = 0; y < 768; y++)
    for (int x = 0; x < 1024; x++) {
      uint32_t px = uint32_t(2 * x + 1), py = uint32_t(((2 * y + 1) * 1792) / (2 * 768));
      bad += shot.at(x, 767 - y) != cpu[size_t(py) * 2048 + px];
    }
  EXPECT_EQ(bad, 0u);
  SnesHdStats st;
  ASSERT_TRUE(gl_present_hd_stats(&st));
  EXPECT_EQ(st.raster_width, 2048u);
  EXPECT_EQ(st.output_width, 1024u);
}

TEST_F(PresenterHd, SoftwarePictureWithoutModeSevenOrSource) {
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
  EXPECT_FALSE(gl_present_hd_stats(&st)) << "no renderer was made";
}

TEST_F(PresenterHd, HistoryPresetRunsOnHdPicturesAndLeavesTheTargetAlone) {
  const std::string path = dir_.file("prev.glsl");
  FILE* fp = fopen(path.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  fputs("#version 330\n#if defined(VERTEX)\nin vec2 VertexCoord;\nin vec2 TexCoord;\nout vec2 uv;\n"
        "uniform mat4 MVPMatrix;\nvoid main() { gl_Position = MVPMatrix * vec4(VertexCoord, 0.0, 1.0); uv = TexCoord; }\n"
        "#elif defined(FRAGMENT)\nin vec2 uv;\nout vec4 FragColor;\nuniform sampler2D Texture;\nuniform sampler2D PrevTexture;\n"
        "void main() { FragColor = 0.5 * texture(Texture, uv) + 0.5 * texture(PrevTexture, uv); }\n#endif\n",
        fp);
  fclose(fp);
  string_replace_owned(&g_config.Shader, path.c_str());
  gl_present_apply_settings();
  ASSERT_TRUE(gl_present_shader_active());
  for (int i = 0; i < 4; i++) present(true);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  string_replace_owned(&g_config.Shader, nullptr);
  gl_present_apply_settings();
  hostav::Bmp shot;
  present(true, &shot);
  SnesHdStats st;
  ASSERT_TRUE(gl_present_hd_stats(&st));
  EXPECT_EQ(st.frames_rendered, 5u) << "the renderer's target survived the chain";
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

int g_hook_calls = 0;
uint32_t g_scale_seen = 0;
int g_effective_seen = -1;

TEST_F(PresenterHd, ModeSevenHooks) {
  gl_present_set_mode7_scale_hook([](uint32_t scale, int effective) {
    g_scale_seen = scale;
    g_effective_seen = effective;
  });
  present(true);
  EXPECT_EQ(g_scale_seen, 8u);
  EXPECT_EQ(g_effective_seen, 8) << "visible samples: the requested scale";
  g_config.LinearFiltering = 1;
  present(true);
  EXPECT_EQ(g_effective_seen, 2048 / 256) << "full target: target width / picture width";
  g_config.LinearFiltering = 0;
  present(false);
  EXPECT_EQ(g_effective_seen, 0) << "no HD picture";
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

}  // namespace
