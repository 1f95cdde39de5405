// The launcher screens' speed goals: the city figure's draw lists (under 1 ms),
// a whole frame of background art with the figure and a page of settings rows
// at 1100 x 880 through Mesa's OpenGL (at least 120 frames per second), and the
// emoji glyph budget (8,388,607 bytes) while the table fills.
#if defined(STARWARD_HAVE_KESTREL_SCREENS)
#include "host_av/xvfb_display.h"
#include "kestrel-ui/model/launcher_window.h"
#include "kestrel-ui/model/model_init.h"
#include "kestrel-ui/screens/asset_paths.h"
#include "kestrel-ui/screens/background_art.h"
#include "kestrel-ui/screens/fonts.h"
#include "kestrel-ui/screens/settings_rows.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <benchmark/benchmark.h>
#include <glad/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <memory>
#include <string>

namespace {

// Only the CPU side is timed: there is no window or renderer backend, and the frame ends without
// Render, so no pixels are drawn.
void BM_LauncherFigureDrawLists(benchmark::State& state) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1100, 880);
  io.DeltaTime = 1.0f / 60;
  // Tells ImGui that textures can be made on demand, so NewFrame accepts a font atlas that has not
  // been built beforehand.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  io.Fonts->AddFontDefault();
  float t = 0;
  for (auto _ : state) {
    ImGui::NewFrame();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    kui_draw_background_figure(dl, ImVec2(0, 0), ImVec2(1100, 880), t);
    benchmark::DoNotOptimize(dl->VtxBuffer.Size);
    ImGui::EndFrame();
    t += 1.0f / 60;
  }
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_LauncherFigureDrawLists)->Unit(benchmark::kMicrosecond);

void BM_LauncherBackgroundAndRowsFrame(benchmark::State& state) {
  std::string why;
  if (!hostav::xvfb_start(&why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  LauncherWindow w{};
  if (!kui_window_open(&w, "bench", 1100, 880)) {
    state.SkipWithError("no window");
    return;
  }
  // Without this the swap could wait for the display's refresh and cap the measured rate.
  SDL_GL_SetSwapInterval(0);
  SDL_SetWindowSize(w.window, 1100, 880);
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplSDL3_InitForOpenGL(w.window, w.gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  LauncherTheme theme;
  kui_theme_defaults(&theme);
  theme.style_variant = static_cast<int>(state.range(0));
  kui_active_theme = &theme;
  kui_set_assets_root(KESTREL_ASSETS_DIR);
  std::string f[4];
  for (int i = 0; i < 4; ++i) f[i] = kui_asset_path(kui_font_files[i]);
  kui_load_fonts(theme, f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(), 1);
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), nullptr, nullptr, nullptr);
  for (auto _ : state) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    // The SDL backend has just set the size from the real window; setting it again before
    // ImGui::NewFrame fixes the layout at 1100 x 880 whatever size the window got.
    ImGui::GetIO().DisplaySize = ImVec2(1100, 880);
    ImGui::NewFrame();
    kui_draw_background_art(ImVec2(0, 0), ImVec2(1100, 880));
    ImGui::SetNextWindowPos(ImVec2(60, 60));
    ImGui::SetNextWindowSize(ImVec2(600, 700));
    ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
    kui_section_heading("DISPLAY");
    for (int i = 0; i < 4; ++i) {
      // The same three rows are drawn four times, so each round needs its own ID scope to keep
      // equal widget IDs from clashing.
      ImGui::PushID(i);
      draw_window_scale_row(m.get(), theme);
      draw_run_ahead_row(m.get(), theme);
      draw_fullscreen_row(m.get(), theme);
      ImGui::PopID();
    }
    ImGui::End();
    ImGui::Render();
    glViewport(0, 0, 1100, 880);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // OpenGL may only queue the draw calls; waiting here charges the rendering to the frame that
    // asked for it.
    glFinish();
    kui_window_swap(&w);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext(ctx);
  // The theme is a local variable, so the global pointer to it must be cleared before the function
  // returns.
  kui_active_theme = nullptr;
  kui_set_assets_root(nullptr);
  kui_window_close(&w);
}
BENCHMARK(BM_LauncherBackgroundAndRowsFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

bool big_emoji(void*, const char*, size_t, int, int32_t* w, int32_t* h, std::vector<uint8_t>* px) {
  *w = *h = 512;  // 1 MiB each
  px->assign(512 * 512 * 4, 200);
  return true;
}

// Each pass asks for 64 glyphs under different names, 64 MiB in all, so the requests far exceed
// the budget.
void BM_LauncherEmojiBudget(benchmark::State& state) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  KuiEmojiRenderer r{nullptr, big_emoji};
  kui_set_emoji_renderer(&r);
  LauncherTheme theme;
  kui_theme_defaults(&theme);
  int64_t bytes = 0;
  for (auto _ : state) {
    // The table, glyph size and byte count are globals and are reset together; a count left from
    // the last pass would use up the budget early.
    kui_emoji_glyphs.clear();
    kui_emoji_glyph_px = 0;
    kui_emoji_glyph_bytes = 0;
    for (uint32_t i = 0; i < 64; ++i) {
      char s[8];
      snprintf(s, sizeof s, "e%u", i);
      kui_emoji_glyph_for(s, strlen(s));
    }
    kui_load_fonts(theme, nullptr, nullptr, nullptr, nullptr, 1);
    bytes = kui_emoji_glyph_bytes;
  }
  state.counters["glyph_bytes"] = static_cast<double>(bytes);
  // With a budget of 8,388,607 bytes, seven glyphs of 1,048,576 fit and an eighth passes it by one
  // byte. The check allows one glyph of overshoot, up to 9,437,183 bytes, so eight glyphs hold and
  // nine (9,437,184) fail.
  state.counters["budget_held"] = bytes <= KUI_EMOJI_PIXEL_BUDGET + 512 * 512 * 4 ? 1 : 0;
  kui_set_emoji_renderer(nullptr);
  kui_emoji_glyphs.clear();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_LauncherEmojiBudget)->Unit(benchmark::kMillisecond);

}  // namespace
#endif
