// The run loop's device step. On a Saturn row a player on a gamepad keeps the
// pad it was given only while that pad is listed, otherwise the player has no
// current pad and its label says so; other players and rows are left alone. On
// a psx row the players' pads are recorded in input.ini at every refresh.
#include "host_av/xvfb_display.h"
#include "kestrel-ui/input/platform_bindings.h"
#include "kestrel-ui/model/controller_types.h"
#include "kestrel-ui/model/launcher_theme.h"
#include "kestrel-ui/model/launcher_window.h"
#include "kestrel-ui/model/model_init.h"
#include "kestrel-ui/screens/asset_paths.h"
#include "kestrel-ui/screens/controller_page.h"
#include "kestrel-ui/screens/run_loop.h"
#include "launcher_screens/fake_services.h"
#include "loop_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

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
  // A psx model whose player 1 plays on pad 0300feedbeef (not connected here),
  // its bindings beside keybinds.ini in a fresh folder; input.ini holds ini
  // when it is given. Runs the loop for one frame.
  std::unique_ptr<LauncherModel> run_psx(const char* ini, const char* pad_name) {
    dir_ = screens_test::make_temp_dir("loop_pads");
    EXPECT_FALSE(dir_.empty());
    if (ini) std::ofstream(dir_ + "/input.ini") << ini;
    const std::string keybinds = dir_ + "/keybinds.ini";
    kui_input_set_paths(nullptr, keybinds.c_str());
    LauncherHostConfig host{};
    host.system_display_name = "PLAYSTATION";
    auto m = std::make_unique<LauncherModel>();
    kui_model_init(m.get(), nullptr, &host, nullptr);
    EXPECT_STREQ(m->row->platform_id, "psx");
    m->settings.f.SourceP[0] = KUI_SOURCE_GAMEPAD;
    strcpy(m->settings.f.GuidP[0], "0300feedbeef");
    strcpy(m->input.player_pad_name[0], pad_name);
    m->settings.f.DeadzoneP[0] = 30;
    int passes = 0;
    run_loop(m.get(), [&](LoopDriver&, LauncherModel*, int pass) {
      passes = pass + 1;
      return false;  // quit after the first frame
    });
    EXPECT_GE(passes, 1);
    EXPECT_NE(m->exit_request, 1);
    kui_input_set_paths(nullptr, nullptr);
    return m;
  }
  std::string input_ini() const {
    std::ifstream in(dir_ + "/input.ini");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void TearDown() override {
    if (!dir_.empty()) EXPECT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
    loop_test::LoopWindowTest::TearDown();
  }
  std::string dir_;
};

TEST_F(LoopDevices, SaturnPlayerWithoutItsListedPadIsDisconnected) {
  auto m = model("SEGA SATURN");
  ASSERT_STREQ(m->row->platform_id, "saturn");
  run(m.get());
  EXPECT_EQ(m->input.player_gamepad_instance[0], 0);
  EXPECT_STREQ(m->input.player_pad_name[0], "Gamepad disconnected");
  EXPECT_STREQ(m->input.player_pad_name[1], "Keyboard pad");  // not on a gamepad
}

// Player 2 was given pad 40, which is not connected here: after the loop's
// refresh of the list the card of a gamepad player without a pad reads
// "disconnected" on the Wii, GameCube and Saturn rows; on the snes row the
// gamepad source is enough. Only the snes refresh forgets the pad's index.
TEST_F(LoopDevices, UnpluggedPadReadsDisconnectedOnlyWhereAPadIsOwned) {
  const struct {
    const char* system;
    const char* status;
    int remembered;  // the stored pad index + 1 after the refresh
  } cases[] = {
      {"SUPER NINTENDO", "connected", 0},
      {"NINTENDO WII", "disconnected", 41},
      {"NINTENDO GAMECUBE", "disconnected", 41},
      {"SEGA SATURN", "disconnected", 41},
  };
  for (const auto& c : cases) {
    LauncherHostConfig host{};
    host.system_display_name = c.system;
    auto m = std::make_unique<LauncherModel>();
    kui_model_init(m.get(), nullptr, &host, nullptr);
    m->player_count = 2;
    kui_assign_input_source(m.get(), 1, KUI_SOURCE_GAMEPAD, 40, "Pad", "030000005e040000ea02000000007801");
    EXPECT_STREQ(kui_player_connection_status(m.get(), 1, false), "connected") << c.system;
    run(m.get());
    EXPECT_STREQ(kui_player_connection_status(m.get(), 1, false), c.status) << c.system;
    EXPECT_EQ(m->settings.f.GamepadP[1], c.remembered) << c.system;
  }
}

// A psx player's pad is recorded in input.ini after a device refresh, not
// only when the launcher ends with play: quitting keeps it too.
TEST_F(LoopDevices, PsxPadsGivenToPlayersAreRecordedAfterARefresh) {
  run_psx(nullptr, "Blue Pad");
  const std::string text = input_ini();
  EXPECT_NE(text.find("0300feedbeef = Blue Pad\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[mapping.0300feedbeef]\n"), std::string::npos) << text;
}

// A record that already says what the refresh records is written again: the
// hand-edited section comes back in the launcher's own form.
TEST_F(LoopDevices, PsxPadRecordIsWrittenAgainAtARefresh) {
  run_psx("[gamepads]\n0300feedbeef = Blue Pad\n[mapping]\nls_up = lefty-\n"
          "[mapping.0300feedbeef]\n# my pad\ndeadzone = 30\nname_custom = 0\n",
          "Blue Pad");
  const std::string text = input_ini();
  EXPECT_EQ(text.find("# my pad"), std::string::npos) << text;
  EXPECT_NE(text.find("[mapping.0300feedbeef]\ndeadzone  = 30\nname_custom = 0\n"), std::string::npos) << text;
}

// A pad the user named "Gamepad" that is not connected keeps the default pad
// name the refresh gave it: only a listed pad names the player's pad.
TEST_F(LoopDevices, PsxPadNamedGamepadByTheUserShowsTheDefaultNameWhileAway) {
  auto m = run_psx("[gamepads]\n0300feedbeef = Gamepad\n[mapping]\nls_up = lefty-\n"
                   "[mapping.0300feedbeef]\nname_custom = 1\n",
                   "");
  EXPECT_STREQ(m->input.player_pad_name[0], "Controller \xe2\x80\xa6" "feedbeef");
  EXPECT_NE(input_ini().find("0300feedbeef = Gamepad\n"), std::string::npos);
}

// A psx gamepad capture that waits for its buttons to be let go stops waiting
// once the selected player's pad is idle; a player without a pad, or whose pad
// was unplugged, has nothing held.
TEST_F(LoopDevices, PsxCaptureStopsWaitingWhenThePlayersPadHoldsNothing) {
  const struct {
    const char* name;
    int source, current;
  } cases[] = {{"no gamepad", KUI_SOURCE_KEYBOARD, 0}, {"its pad unplugged", KUI_SOURCE_GAMEPAD, 40}};
  dir_ = screens_test::make_temp_dir("loop_capture");
  ASSERT_FALSE(dir_.empty());
  const std::string keybinds = dir_ + "/keybinds.ini";
  kui_input_set_paths(nullptr, keybinds.c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherHostConfig host{};
    host.system_display_name = "PLAYSTATION";
    auto m = std::make_unique<LauncherModel>();
    kui_model_init(m.get(), nullptr, &host, nullptr);
    ASSERT_STREQ(m->row->platform_id, "psx");
    m->settings.f.SourceP[0] = c.source;
    m->input.player_gamepad_instance[0] = c.current;
    m->selected_player = 0;
    m->capture_active = true;
    m->capture_pad = true;
    m->capture_target = 2;
    m->ui.capture_wait_release = 1;
    bool capturing = false;
    int waiting = -1;
    run_loop(m.get(), [&](LoopDriver&, LauncherModel* mm, int) {
      capturing = mm->capture_active;
      waiting = mm->ui.capture_wait_release;
      return false;
    });
    EXPECT_TRUE(capturing);
    EXPECT_EQ(waiting, 0);
  }
  kui_input_set_paths(nullptr, nullptr);
}

}  // namespace
