// One whole launcher frame without a GPU (NewFrame, draw_launcher_frame,
// Render) for the dashboard, the settings view, the controller configuration
// and the mods view, with 200 shader presets in the shader folder: the goal
// is at least 1,000 frames per second each on one core.
#if defined(STARWARD_HAVE_KESTREL_SCREENS)
#include "kestrel-ui/model/model_init.h"
#include "kestrel-ui/screens/asset_paths.h"
#include "kestrel-ui/screens/shader_presets.h"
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
  // The folder is made once per process and its path kept here. The benchmark function runs once
  // per argument and may be repeated to settle the iteration count, so later calls return at once
  // and write no files.
  static std::string root;
  if (!root.empty()) return root;
  root = screens_test::make_temp_dir("frame_bench");
  std::filesystem::path dir = std::filesystem::path(root) / "assets" / "shaders";
  std::filesystem::create_directories(dir / "crt");
  for (int i = 0; i < 200; ++i) {
    // Odd numbers go into crt, even ones stay in the top folder, and multiples of three get the
    // other extension: 1 becomes crt/preset-1.glslp, 3 becomes crt/preset-3.glsl and 4 becomes
    // preset-4.glslp.
    std::filesystem::path p = dir / (i % 2 ? "crt" : ".") / ("preset-" + std::to_string(i) + (i % 3 ? ".glslp" : ".glsl"));
    FILE* f = fopen(p.c_str(), "w");
    if (f) {
      fputs("shaders = 1\n", f);
      fclose(f);
    }
  }
  return root;
}

// Twelve features of three packages, each with a boolean, a choice and a number.
struct BenchMods {
  // Value-initialised, so a callback the constructor does not set stays null. The lambdas capture
  // nothing, which lets them convert to plain function pointers.
  KestrelLauncherCModProvider table{};
  BenchMods() {
    table.feature_count = [](void*) { return 12; };
    table.feature_get = [](void*, int i, KestrelLauncherCModFeature* f) {
      // An index out of range returns 0 and leaves the record untouched.
      if (i < 0 || i >= 12) return 0;
      snprintf(f->id, sizeof f->id, "feature-%d", i);
      // Integer division groups the features by four: 0 to 3 in package.0, 4 to 7 in package.1, 8
      // to 11 in package.2.
      snprintf(f->package_id, sizeof f->package_id, "package.%d", i / 4);
      snprintf(f->name, sizeof f->name, "Feature number %d", i);
      snprintf(f->description, sizeof f->description, "What feature %d changes in the game, in a sentence or two.", i);
      f->enabled = i % 2;
      f->option_count = 3;
      return 1;
    };
    // Reports success but stores nothing, so the features read the same in every frame.
    table.feature_enable = [](void*, const char*, const char*, int) { return 1; };
    table.feature_option_get = [](void*, const char*, const char*, int j, KestrelLauncherCModOption* o) {
      if (j < 0 || j > 2) return 0;
      snprintf(o->key, sizeof o->key, "option-%d", j);
      snprintf(o->label, sizeof o->label, "Option %d", j);
      o->type = j == 0 ? 0 : j == 1 ? 1 : 2;
      snprintf(o->value, sizeof o->value, "%s", j == 0 ? "true" : j == 1 ? "a" : "5");
      // Must agree with the range feature_choice_get accepts: option 1 has choices 0 and 1, and
      // its value "a" is the first of them.
      o->choice_count = j == 1 ? 2 : 0;
      o->minimum = 0;
      o->maximum = 10;
      o->step = 1;
      return 1;
    };
    table.feature_choice_get = [](void*, const char*, const char*, const char*, int k, KestrelLauncherCModChoice* c) {
      if (k < 0 || k > 1) return 0;
      snprintf(c->value, sizeof c->value, "%s", k ? "b" : "a");
      snprintf(c->label, sizeof c->label, "%s", k ? "Bee" : "Ay");
      return 1;
    };
    table.feature_set_option = [](void*, const char*, const char*, const char*, const char*) { return 1; };
  }
};

void BM_LauncherFrame(benchmark::State& state) {
  const LauncherView view = static_cast<LauncherView>(state.range(0));
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Without an ini file ImGui neither loads nor saves window positions, so one run cannot change
  // the layout of the next.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1100, 760);
  io.DeltaTime = 1.0f / 60;
  // No renderer runs here; the flag tells ImGui that textures are handled on demand, so NewFrame
  // does not require a font atlas built beforehand.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  LauncherTheme theme;
  kui_theme_defaults(&theme);
  kui_active_theme = &theme;
  kui_set_assets_root(KESTREL_ASSETS_DIR);
  std::string f[4];
  // The font paths are resolved while the root is still the real assets folder; the temporary one
  // set below has only shaders.
  for (int i = 0; i < 4; ++i) f[i] = kui_asset_path(kui_font_files[i]);
  kui_load_fonts(theme, f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(), 1);
  kui_set_assets_root(shader_assets().c_str());
  kui_set_shader_folder((shader_assets() + "/assets/shaders").c_str());
  kui_install_launcher_screens();
  // Static, so the table that host points to outlives each run.
  static BenchMods mods;
  LauncherHostConfig host{};
  host.mod_provider = &mods.table;
  host.shader_offered = 1;  // the settings view lists the 200 presets
  host.vsync_offered = 1;
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), nullptr, &host, nullptr);
  m->image_selected = true;
  snprintf(m->image_path, sizeof m->image_path, "%s", "/games/starward.sfc");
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
  state.counters["presets"] = static_cast<double>(kui_shader_presets().size());
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  kui_set_assets_root(nullptr);
  // The global points at the local theme, so it is cleared before that goes out of scope.
  kui_active_theme = nullptr;
  ImGui::DestroyContext(ctx);
}
// 0 dashboard, 1 settings, 2 controller configuration, 4 mods.
BENCHMARK(BM_LauncherFrame)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
#endif
