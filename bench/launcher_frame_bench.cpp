// One whole launcher frame without a GPU (NewFrame, draw_launcher_frame,
// Render) for the dashboard, the settings view, the controller configuration
// and the mods view, with 200 shader presets in the shader folder: the goal
// is at least 1,000 frames per second each on one core.
#if defined(STARWARD_HAVE_KESTREL_SCREENS)
#include "kestrel-ui/screens/asset_paths.h"
#include "kestrel-ui/screens/fonts.h"
#include "kestrel-ui/screens/launcher_frame.h"
#include "kestrel-ui/screens/run_loop.h"
#include "kestrel-ui/screens/widget_kit.h"
#include "launcher_screens/fake_services.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// A temporary assets folder whose shader folder holds 200 presets.
std::string shader_assets() {
  static std::string root;
  if (!root.empty()) return root;
  root = screens_test::make_temp_dir("frame_bench");
  std::filesystem::path dir = std::filesystem::path(root) / "assets" / "shaders";
  std::filesystem::create_directories(dir / "crt");
  for (int i = 0; i < 200; ++i) {
    std::filesystem::path p = dir / (i % 2 ? "crt" : ".") / ("preset-" + std::to_string(i) + (i % 3 ? ".glslp" : ".glsl"));
    FILE* f = fopen(p.c_str(), "w");
    if (f) {
      fputs("shaders = 1\n", f);
      fclose(f);
    }
  }
  return root;
}

void BM_LauncherFrame(benchmark::State& state) {
  const int view = static_cast<int>(state.range(0));
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1100, 760);
  io.DeltaTime = 1.0f / 60;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  LauncherTheme theme;
  kui_theme_defaults(&theme);
  kui_active_theme = &theme;
  kui_set_assets_root(KESTREL_ASSETS_DIR);
  std::string f[4];
  for (int i = 0; i < 4; ++i) f[i] = kui_asset_path(kui_font_files[i]);
  kui_load_fonts(theme, f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(), 1);
  kui_set_assets_root(shader_assets().c_str());
  kui_install_launcher_screens();
  static KestrelLauncherCModProvider mods{};
  auto m = screens_test::make_model(nullptr, &mods);
  m->view = view;
  for (int i = 0; i < 3; ++i) {  // the first frames build the glyphs and settle the windows
    ImGui::NewFrame();
    draw_launcher_frame(m.get(), theme, 1100, 760);
    ImGui::Render();
  }
  for (auto _ : state) {
    ImGui::NewFrame();
    draw_launcher_frame(m.get(), theme, 1100, 760);
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  kui_set_assets_root(nullptr);
  kui_active_theme = nullptr;
  ImGui::DestroyContext(ctx);
}
// 0 dashboard, 1 settings, 2 controller configuration, 4 mods.
BENCHMARK(BM_LauncherFrame)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
#endif
