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

class LoopDevices : public loop_test::LoopWindowTest {
 protected:
  void SetUp() override { open_window(1100, 760, "2"); }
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
    run_loop(m, [](LoopDriver&, LauncherModel*, int) { return true; });
  }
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
