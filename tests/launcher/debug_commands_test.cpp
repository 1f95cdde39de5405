// The debug script driving the launcher model through the launcher's own script
// host: views, players, captures, imports and pad events, and the refusals.
#include "kestrel-ui/input/debug_script.h"
#include "kestrel-ui/model/debug_commands.h"
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/text_util.h"
#include "launcher/model_fixtures.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct DebugCommands : testing::Test {
  void SetUp() override { kui_debug_script_set_host(kui_debug_script_launcher_host(nullptr)); }
  void TearDown() override {
    kui_debug_script_parse(nullptr);
    kui_debug_script_set_host(nullptr);
  }
  // Runs the script to its end, one command per step; the steps' log.
  std::string run(LauncherModel* m, const char* script, int steps = 16) {
    kui_debug_script_parse(script);
    testing::internal::CaptureStderr();
    for (int i = 0; i < steps && kui_debug_script_step(nullptr, m) == 0; ++i) {
    }
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(DebugCommands, ModelCommandsActThroughTheModel) {
  LauncherHostConfig h{};
  auto m = launcher_model(h);
  std::string log = run(m.get(), "view:settings;player:12;mod-select:3;cappad:2,1");
  EXPECT_EQ(log.find("unknown command"), std::string::npos) << log;
  EXPECT_EQ(m->view, 1);
  EXPECT_EQ(m->selected_player, 7);
  EXPECT_EQ(m->ui.mod_selected_feature, 3);
  EXPECT_TRUE(m->capture_active);
  EXPECT_TRUE(m->capture_pad);
  EXPECT_TRUE(m->capture_alt_slot);
  // A number past the int range is clamped as the nearest end, not its low bits.
  run(m.get(), "player:4294967296");
  EXPECT_EQ(m->selected_player, 7);
  run(m.get(), "player:-4294967295");
  EXPECT_EQ(m->selected_player, 0);
  // An unknown view name leaves the view; an unknown command is said.
  log = run(m.get(), "view:nowhere;frobnicate:1");
  EXPECT_EQ(m->view, 1);
  EXPECT_NE(log.find("[dbg] unknown command: frobnicate:1\n"), std::string::npos) << log;
}

TEST_F(DebugCommands, RefusalsAreSaidAndTheScriptGoesOn) {
  ScratchDir d;
  std::string save = d.path + "/game.srm";
  LauncherHostConfig h{};
  h.native_save_path = save.c_str();
  auto m = launcher_model(h);
  std::string empty = d.file("empty.srm", "");
  std::string log = run(m.get(), ("system-file:|x;import-save-source:4;import-save:" + empty + ";view:mods").c_str());
  EXPECT_NE(log.find("[dbg] Invalid system-file selection\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[dbg] Save source selection refused\n"), std::string::npos) << log;
  // Without the host's save-import provider the picked file goes to the native save.
  EXPECT_STREQ(m->save_status, "Save import rejected: the file is empty or unreadable.");
  EXPECT_EQ(m->view, 4);
}

// The save import of a script works on the game panel's selected source, and
// "media-options:" reaches the host's callback.
TEST_F(DebugCommands, SaveImportSourceIsThePanelsAndMediaOptionsReachTheHost) {
  SaveImportHost host(2, [](void*, int, SaveImportEntry* out) {
    out->valid = 1;
    return 1;
  });
  auto m = host.model();
  m->selected_tab = 1;  // the player clicked the second source's tab
  std::string log = run(m.get(), "import-save:/saves/b.srm");
  EXPECT_EQ(log.find("refused"), std::string::npos) << log;
  EXPECT_EQ(m->save_import_pending_index, 1);
  m->save_import_state = 0;
  log = run(m.get(), "import-save-source:0;import-save:/saves/a.srm");
  EXPECT_EQ(log.find("refused"), std::string::npos) << log;
  EXPECT_EQ(m->selected_tab, 0);  // the panel shows the script's choice
  EXPECT_EQ(m->save_import_pending_index, 0);
  m->save_import_state = 0;
  log = run(m.get(), "import-save-source:4294967297");  // past the int range: no source
  EXPECT_NE(log.find("[dbg] Save source selection refused\n"), std::string::npos) << log;
  EXPECT_EQ(m->selected_tab, 0);

  static std::vector<int> asked;
  asked.clear();
  m->system_data.show_original_changed = [](void*, int32_t on) {
    asked.push_back(on);
    return on ? 1 : 0;
  };
  run(m.get(), "media-options:7;media-options:4294967296;media-options:0");
  EXPECT_EQ(asked, (std::vector<int>{1, 1, 0}));
  EXPECT_TRUE(m->system_data.show_original_unsaved);  // the host refused the last change
}

TEST_F(DebugCommands, WaitReadyHoldsTheScriptWhileAJobRuns) {
  LauncherHostConfig h{};
  auto m = launcher_model(h);
  m->job_busy = true;
  kui_debug_script_parse("wait-ready;view:mods");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kui_debug_script_step(nullptr, m.get()), 0);
  EXPECT_EQ(m->view, 0);
  m->job_busy = false;
  EXPECT_EQ(kui_debug_script_step(nullptr, m.get()), 0);
  EXPECT_EQ(kui_debug_script_step(nullptr, m.get()), 0);
  EXPECT_EQ(m->view, 4);
}

TEST_F(DebugCommands, PadEventsComeFromTheScriptsOwnInstance) {
  ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS));
  SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
  LauncherHostConfig h{};
  auto m = launcher_model(h);
  // A malformed number reads as 0: "padaxis:2" and "padaxis:2,x" move axis 2 to 0.
  run(m.get(), "padbutton:3;padbutton:32;padbutton:4294967299;padaxis:4,-32768;padaxis:6,0;padaxis:2;padaxis:2,x");
  SDL_Event e;
  std::vector<std::pair<uint32_t, int>> seen;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e.type == SDL_EVENT_GAMEPAD_BUTTON_UP) {
      EXPECT_EQ(e.gbutton.which, 42u);
      seen.push_back({e.type, e.gbutton.button});
    } else if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
      EXPECT_EQ(e.gaxis.which, 42u);
      EXPECT_EQ(e.gaxis.value, e.gaxis.axis == 4 ? -32768 : 0);
      seen.push_back({e.type, e.gaxis.axis});
    }
  }
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, int>>{{SDL_EVENT_GAMEPAD_BUTTON_DOWN, 3},
                                                         {SDL_EVENT_GAMEPAD_BUTTON_UP, 3},
                                                         {SDL_EVENT_GAMEPAD_AXIS_MOTION, 4},
                                                         {SDL_EVENT_GAMEPAD_AXIS_MOTION, 2},
                                                         {SDL_EVENT_GAMEPAD_AXIS_MOTION, 2}}));
  SDL_Quit();
}

// "resource-import:" hands the selected feature's package and id, the NAME as the
// resource key and the PATH to the content import, which passes them on to the
// provider with the game image; a NAME the feature does not list goes the same way,
// and a package id of up to 95 characters fits.
TEST_F(DebugCommands, ResourceImportPassesTheSelectedFeatureAndTheKey) {
  static std::vector<std::string> seen;
  static std::string package;
  KestrelLauncherCModProvider p{};
  p.feature_get = [](void*, int i, KestrelLauncherCModFeature* f) {
    if (i != 0) return 0;
    kui_copy_str(f->package_id, sizeof f->package_id, package.c_str());
    kui_copy_str(f->id, sizeof f->id, "feat");
    return 1;
  };
  p.import_content = [](void*, const char* pkg, const char* feature, const char* key, const char* source,
                        const char* game, KuiJobProgressFn, void*, char*, size_t) {
    seen = {pkg, feature, key, source, game};
    return 1;
  };
  LauncherHostConfig h{};
  h.mod_provider = &p;
  const struct {
    std::string package;
    const char* key;
  } cases[] = {{"pkg", "music"}, {"pkg", "nothing"}, {std::string(95, 'p'), "music"}};
  for (const auto& c : cases) {
    seen.clear();
    package = c.package;
    const char* key = c.key;
    auto m = launcher_model(h);
    kui_copy_str(m->image_path, sizeof m->image_path, "/games/game.sfc");
    run(m.get(), (std::string("mod-select:0;resource-import:") + key + ":/content/music").c_str());
    kui_run_queued_import(m.get());
    kui_job_wait_idle(m.get());
    EXPECT_EQ(seen, (std::vector<std::string>{package, "feat", key, "/content/music", "/games/game.sfc"})) << key;
  }
}

}  // namespace
