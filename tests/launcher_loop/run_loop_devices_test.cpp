// The run loop's device step on a Saturn row: a player on a gamepad keeps the
// pad it was given only while that pad is listed, otherwise the player has no
// current pad and its label says so; other players and rows are left alone.
#include "host_av/xvfb_display.h"
#include "kestrel-ui/model/controller_types.h"
#include "kestrel-ui/model/launcher_theme.h"
#include "kestrel-ui/model/launcher_window.h"
#include "kestrel-ui/model/model_init.h"
#include "kestrel-ui/screens/asset_paths.h"
#include "kestrel-ui/screens/run_loop.h"
#include "launcher_screens/fake_services.h"
#include "loop_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using loop_test::LoopDriver;

namespace {

class LoopDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(hostav::xvfb_start(&why)) << why;
    ASSERT_TRUE(kui_window_open(&window_, "Launcher", 1100, 760));
    kui_window_update_scale(&window_);
    kui_set_assets_root(KESTREL_ASSETS_DIR);
    kui_install_launcher_screens();
    kui_theme_defaults(&theme_);
    setenv("VEZ_SMOKE_FRAMES", "2", 1);
  }
  void TearDown() override {
    driver_.uninstall();
    unsetenv("VEZ_SMOKE_FRAMES");
    kui_set_assets_root(nullptr);
    kui_window_close(&window_);
  }
  std::unique_ptr<LauncherModel> model(const char* system) {
    LauncherHostConfig host{};
    host.system_display_name = system;
    auto m = std::make_unique<LauncherModel>();
    kui_model_init(m.get(), nullptr, &host, nullptr);
    // Player 1 was given gamepad 41 (listed as instance 40), which is not
    // connected here; player 2 plays on the keyboard.
    m->settings.f.SourceP[0] = KUI_SOURCE_GAMEPAD;
    m->settings.f.GamepadP[0] = 41;
    m->input.player_gamepad_instance[0] = 40;
    strcpy(m->input.player_pad_name[0], "Saturn pad");
    m->settings.f.SourceP[1] = KUI_SOURCE_KEYBOARD;
    strcpy(m->input.player_pad_name[1], "Keyboard pad");
    return m;
  }
  void run(LauncherModel* m) {
    driver_.install([](LoopDriver&, LauncherModel*, int) { return true; });
    window_.close_requested = 0;
    backend_run(&window_, m, &theme_);
    driver_.uninstall();
  }
  LauncherWindow window_{};
  LauncherTheme theme_{};
  LoopDriver driver_{&window_};
};

TEST_F(LoopDevices, SaturnPlayerWithoutItsListedPadIsDisconnected) {
  auto m = model("SEGA SATURN");
  ASSERT_STREQ(m->row->platform_id, "saturn");
  run(m.get());
  EXPECT_EQ(m->input.player_gamepad_instance[0], 0);
  EXPECT_STREQ(m->input.player_pad_name[0], "Gamepad disconnected");
  EXPECT_STREQ(m->input.player_pad_name[1], "Keyboard pad");  // not on a gamepad
}

}  // namespace
