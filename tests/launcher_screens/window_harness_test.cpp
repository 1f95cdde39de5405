// The screens in the launcher's own window under a private X server with
// Mesa's OpenGL 3.3 core: ImGui's SDL3 and OpenGL 3 back ends with the
// installed fonts, one screen per frame, read back with glReadPixels and
// compared with pictures this build made (tests/launcher_screens/golden; set
// SCREENS_WRITE_GOLDENS=1 to write them again), plus probes of single pixels.
#include "host_av/xvfb_display.h"
#include "kestrel-ui/model/launcher_textures.h"
#include "kestrel-ui/model/launcher_window.h"
#include "kestrel-ui/screens/asset_paths.h"
#include "kestrel-ui/screens/background_art.h"
#include "kestrel-ui/screens/fonts.h"
#include "kestrel-ui/screens/hotkeys_page.h"
#include "kestrel-ui/screens/netplay_dialogs.h"
#include "kestrel-ui/screens/settings_rows.h"
#include "kestrel-ui/screens/setup_progress.h"
#include "kestrel-ui/screens/widget_kit.h"
#include "fake_services.h"

#include <glad/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>
#include <imgui_impl_sdl3.h>
#include <stb_image_write.h>

#include <cfloat>
#include <cstdlib>
#include <functional>
#include <vector>

using screens_test::make_model;

namespace {

constexpr int kW = 800, kH = 600;

class WindowHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(hostav::xvfb_start(&why)) << why;
    ASSERT_TRUE(kui_window_open(&window_, "Screens", kW, kH));
    SDL_SetWindowSize(window_.window, kW, kH);
    SDL_SyncWindow(window_.window);
    kui_window_update_scale(&window_);
    ctx_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ASSERT_TRUE(ImGui_ImplSDL3_InitForOpenGL(window_.window, window_.gl_context));
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330"));
    kui_theme_defaults(&theme_);
    kui_active_theme = &theme_;
    kui_emoji_glyphs.clear();
    kui_emoji_glyph_px = 0;
    red_.g = red_.b = 30;
    red_.r = 235;
    KuiEmojiRenderer red{&red_, screens_test::SolidEmoji::render};
    kui_set_emoji_renderer(&red);
    kui_emoji_glyph_for("\xF0\x9F\x99\x82", 4);
    kui_set_assets_root(KESTREL_ASSETS_DIR);
    std::string f[4];
    for (int i = 0; i < 4; ++i) f[i] = kui_asset_path(kui_font_files[i]);
    kui_load_fonts(theme_, f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(), 1);
  }
  void TearDown() override {
    if (ctx_) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL3_Shutdown();
      ImGui::DestroyContext(ctx_);
    }
    kui_set_emoji_renderer(nullptr);
    kui_set_assets_root(nullptr);
    kui_emoji_glyphs.clear();
    kui_active_theme = nullptr;
    kui_window_close(&window_);
  }
  // One frame at a fixed time step with the mouse away; returns the picture, top row first.
  std::vector<uint8_t> frame(const std::function<void()>& body, bool live_mouse = false) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) ImGui_ImplSDL3_ProcessEvent(&e);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60;
    io.DisplaySize = ImVec2(kW, kH);
    io.DisplayFramebufferScale = ImVec2(1, 1);
    if (!live_mouse) io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    ImGui::NewFrame();
    kui_draw_background_art(ImVec2(0, 0), ImVec2(kW, kH));
    body();
    ImGui::Render();
    glViewport(0, 0, kW, kH);
    const LauncherColor& bg = theme_.background;
    glClearColor(bg.r, bg.g, bg.b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    std::vector<uint8_t> px(kW * kH * 4), flipped(kW * kH * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    for (int y = 0; y < kH; ++y) memcpy(&flipped[y * kW * 4], &px[(kH - 1 - y) * kW * 4], kW * 4);
    kui_window_swap(&window_);
    return flipped;
  }
  // The picture of the few frames a screen needs to settle (popups size on their second frame).
  std::vector<uint8_t> settled(const std::function<void()>& body) {
    for (int i = 0; i < 3; ++i) frame(body);
    return frame(body);
  }
  void compare(const std::vector<uint8_t>& got, const char* name) {
    std::string path = std::string(SCREENS_GOLDEN_DIR) + "/" + name + ".png";
    if (getenv("SCREENS_WRITE_GOLDENS")) {
      ASSERT_TRUE(stbi_write_png(path.c_str(), kW, kH, 4, got.data(), kW * 4));
      return;
    }
    int w = 0, h = 0;
    uint8_t* want = kui_image_decode_rgba(path.c_str(), &w, &h);
    ASSERT_NE(want, nullptr) << path;
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    int worst = 0;
    size_t off = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      if (i % 4 == 3) continue;
      int d = std::abs(int(got[i]) - int(want[i]));
      if (d > worst) worst = d, off = i;
    }
    kui_image_free(want);
    EXPECT_LE(worst, 8) << name << " differs at x=" << (off / 4) % kW << " y=" << (off / 4) / kW;
  }
  const uint8_t* at(const std::vector<uint8_t>& px, int x, int y) { return &px[(y * kW + x) * 4]; }

  LauncherWindow window_{};
  ImGuiContext* ctx_ = nullptr;
  LauncherTheme theme_{};
  screens_test::SolidEmoji red_;
};

void panel(const char* id, ImVec2 pos, ImVec2 size, const std::function<void()>& body) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::Begin(id, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  body();
  ImGui::End();
}

TEST_F(WindowHarness, ScreensMatchTheirPictures) {
  // A snes host with a netplay table and a Mods provider of test stand-ins.
  screens_test::FakeNet net;
  net.offer_all();
  KestrelLauncherCModProvider mods{};
  mods.feature_count = +[](void*) { return 0; };
  auto m = make_model(&net.table, &mods);
  ASSERT_STREQ(m->row->platform_id, "snes");
  m->settings.f.WindowScale = 3;
  compare(settled([&] {
            panel("##display", ImVec2(40, 40), ImVec2(520, 360), [&] {
              kui_section_heading("DISPLAY");
              draw_window_scale_row(m.get(), theme_);
              draw_run_ahead_row(m.get(), theme_);
              draw_fullscreen_row(m.get(), theme_);
              int ms = 70;
              kui_section_heading("AUDIO");
              draw_audio_latency_slider("##latency", &ms);
            });
          }),
          "background_settings_rows");
  for (int i = 0; i < KUI_HOST_HOTKEYS; ++i) snprintf(m->input.host_hotkey_labels[i], 32, "F%d", i + 1);
  strcpy(m->input.host_hotkey_labels[2], "F5");
  compare(settled([&] { panel("##hotkeys", ImVec2(20, 20), ImVec2(760, 400), [&] { draw_hotkeys_page(m.get(), theme_); }); }),
          "hotkeys_grid");
  strcpy(m->job_title, "Preparing game image");
  m->host.display_title = "Starward Saga";
  strcpy(m->status_text, "Reading the game image\xE2\x80\xA6");
  m->progress = 0.4f;
  compare(settled([&] { draw_setup_progress(m.get(), theme_); }), "setup_progress");
  m->ui.net.join_open = 1;
  strcpy(m->ui.net.join_ip, "192.168.1.20");
  compare(settled([&] { draw_join_direct_dialog(m.get(), theme_); }), "join_direct_dialog");
}

TEST_F(WindowHarness, ProbesEmojiColourAndThemeCorner) {
  std::vector<uint8_t> px = settled([&] {
    panel("##text", ImVec2(100, 100), ImVec2(300, 80), [&] {
      ImGui::TextUnformatted("ok \xF3\xB0\x80\x80 \xE6\x97\xA5\xE6\x9C\xAC \xE2\x98\x85");
    });
  });
  // The colour glyph sits in the text line: some pixels there are strongly red.
  int red = 0;
  for (int y = 100; y < 180; ++y)
    for (int x = 100; x < 400; ++x) {
      const uint8_t* p = at(px, x, y);
      if (p[0] > 180 && p[1] < 90 && p[2] < 90) ++red;
    }
  EXPECT_GT(red, 50);
  // The bottom-left corner is the theme's background (the gradient's end, no scanline on that row).
  const uint8_t* c = at(px, 0, kH - 1);
  const LauncherColor& bg = theme_.background;
  EXPECT_NEAR(c[0], bg.r * 255, 3);
  EXPECT_NEAR(c[1], bg.g * 255, 3);
  EXPECT_NEAR(c[2], bg.b * 255, 3);
}

// Input the way the debug script sends it: SDL events pushed into the queue,
// read by the frame's event pump and handed to ImGui's SDL3 back end.
TEST_F(WindowHarness, SdlEventsClickAndType) {
  auto m = make_model(nullptr, nullptr);
  m->ui.net.join_open = 1;
  auto draw = [&] { draw_join_direct_dialog(m.get(), theme_); };
  settled(draw);
  SDL_WindowID id = SDL_GetWindowID(window_.window);
  auto push_mouse = [&](float x, float y) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = id;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
  };
  auto click = [&](float x, float y) {
    for (bool down : {true, false}) {
      push_mouse(x, y);
      SDL_Event e{};
      e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
      e.button.windowID = id;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.down = down;
      e.button.x = x;
      e.button.y = y;
      SDL_PushEvent(&e);
      frame(draw, true);
    }
  };
  ImGuiWindow* w = ImGui::FindWindowByName("Join Direct");
  ASSERT_NE(w, nullptr);
  // The Host IP field, then its text.
  click(w->Pos.x + 100, w->Pos.y + 197);
  SDL_Event text{};
  text.type = SDL_EVENT_TEXT_INPUT;
  text.text.windowID = id;
  text.text.text = "10.0.0.9";
  SDL_PushEvent(&text);
  frame(draw, true);
  frame(draw, true);
  EXPECT_STREQ(m->ui.net.join_ip, "10.0.0.9");
  // Cancel closes the dialog.
  click(w->Pos.x + 82, w->Pos.y + 331);
  frame(draw, true);
  EXPECT_FALSE(m->ui.net.join_open);
}

}  // namespace
