// The run loop and a host's fixed controller and per-game controller rows: the
// pictures they name (and the box art) are loaded for the run, and a microphone test is asked to
// stop on every pass in which the fixed controller's block is not on screen.
#include "host_av/xvfb_display.h"
#include "kestrel-ui/model/launcher_theme.h"
#include "kestrel-ui/model/launcher_window.h"
#include "kestrel-ui/model/model_init.h"
#include "kestrel-ui/model/page_registry.h"
#include "kestrel-ui/screens/asset_paths.h"
#include "kestrel-ui/screens/controller_paks.h"
#include "kestrel-ui/screens/cover.h"
#include "kestrel-ui/screens/player_devices.h"
#include "kestrel-ui/screens/run_loop.h"
#include "loop_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using loop_test::LoopDriver;

namespace {

// The host side: a microphone whose test commands are logged.
struct TestMicrophone {
  struct Call {
    int command, device;
  };
  std::vector<Call> calls;
  int device = 2;
  KuiFixedController fixed{};
  KuiGameControllerRow rows[10]{};

  TestMicrophone() {
    fixed.title = "Built-in microphone";
    fixed.image = "assets/img/verdict_ok.tga";
    fixed.device_index = &device;
    fixed.mic_user_data = this;
    fixed.mic_test = [](void* u, int32_t command, int32_t dev, KuiMicTestStatus* status) {
      static_cast<TestMicrophone*>(u)->calls.push_back({command, dev});
      if (status) *status = KuiMicTestStatus{};
    };
    // Ten rows; only the tenth is offered to player 1 and carries a picture.
    for (int i = 0; i < 10; ++i) rows[i] = {i + 1, 0, 0, 0, "Type", nullptr, nullptr};
    rows[9].player_mask = 1;
    rows[9].image = "assets/img/verdict_bad.tga";
  }
  int stops() const {
    int n = 0;
    for (const Call& c : calls)
      if (c.command == KUI_MIC_TEST_STOP) {
        EXPECT_EQ(c.device, device);
        ++n;
      }
    return n;
  }
};

class LoopFixedController : public loop_test::LoopWindowTest {
 protected:
  void SetUp() override { open_window(1100, 760, "3"); }
  std::unique_ptr<LauncherModel> model(TestMicrophone& mic) {
    LauncherHostConfig host{};
    host.player_note = &mic.fixed;
    host.game_controller_rows = mic.rows;
    host.game_controller_row_count = 10;
    auto m = std::make_unique<LauncherModel>();
    kui_model_init(m.get(), nullptr, &host, nullptr);
    return m;
  }
};

TEST_F(LoopFixedController, PicturesOfTheHostsRecordsAreLoadedForTheRun) {
  TestMicrophone mic;
  auto m = model(mic);
  ASSERT_EQ(m->settings.f.ControllerTypeP[0], 10);  // the one type offered to player 1
  bool fixed_loaded = false, row_loaded = false, row_shown = false, cover_loaded = false;
  driver_.install([&](LoopDriver&, LauncherModel* model, int) {
    cover_loaded = kui_cover_texture.name != 0;  // the default box art, drawn by the game panel
    fixed_loaded = kui_fixed_controller_texture.name != 0;
    row_loaded = kui_controller_row_textures[9].name != 0;
    row_shown = kui_player_device_image(model, 0) == &kui_controller_row_textures[9];
    return true;
  });
  backend_run(&window_, m.get(), &theme_);
  EXPECT_TRUE(cover_loaded);
  EXPECT_TRUE(fixed_loaded);
  EXPECT_TRUE(row_loaded);
  EXPECT_TRUE(row_shown);
  EXPECT_EQ(kui_fixed_controller_texture.name, 0u);  // freed with the run
  EXPECT_EQ(kui_cover_texture.name, 0u);
}

TEST_F(LoopFixedController, MicrophoneTestStopsWhileItsBlockIsOffScreen) {
  struct Case {
    const char* name;
    LauncherView view;
    int player;  // the fixed controller's player
    bool stopped;
  } cases[] = {
      {"dashboard on its player's tab", KUI_VIEW_DASHBOARD, 0, false},
      {"dashboard on another player's tab", KUI_VIEW_DASHBOARD, 1, true},
      {"settings view", KUI_VIEW_SETTINGS, 0, true},
  };
  for (const Case& c : cases) {
    TestMicrophone mic;
    mic.fixed.player = c.player;
    auto m = model(mic);
    m->view = c.view;
    run_loop(m.get(), [](LoopDriver&, LauncherModel*, int) { return true; });
    EXPECT_EQ(mic.stops() > 0, c.stopped) << c.name;
    if (c.stopped) EXPECT_GE(mic.stops(), 3) << c.name;  // every pass
  }
}

}  // namespace
