// Gamepad slots with SDL virtual joysticks: device assignment, raw joysticks,
// the self-test pad, device events, sticks, triggers, pad bindings, pad words
// and the save-state menu's pad binding.
#include <gtest/gtest.h>

#include <string>

#include "host_input_util.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/input/pad_gesture.h"
#include "lumenforge/desktop/input/gamepads.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/input/input_events.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/config/keymap.h"
#include "lumenforge/desktop/input/raw_joysticks.h"
#include "lumenforge/desktop/menus/state_menu_input.h"
#include "lumenforge/desktop/input/selftest_pad.h"
#include "lumenforge/machine/joypad.h"
#include "lumenforge/desktop/app/desktop_host.h"

using namespace hostinput;

namespace {
// A virtual device: gamepad (SDL maps it) or plain joystick (no mapping).
struct Virtual {
  SDL_JoystickID id = 0;
  SDL_Joystick* joy = nullptr;
  Virtual(const char* name, bool gamepad, uint16_t vendor = 0, uint16_t product = 0) {
    SDL_VirtualJoystickDesc d;
    SDL_INIT_INTERFACE(&d);
    d.type = gamepad ? SDL_JOYSTICK_TYPE_GAMEPAD : SDL_JOYSTICK_TYPE_UNKNOWN;
    d.naxes = 6;
    d.nbuttons = 15;
    d.name = name;
    d.vendor_id = vendor;
    d.product_id = product;
    id = SDL_AttachVirtualJoystick(&d);
    joy = SDL_OpenJoystick(id);  // the test's own handle, to drive it
  }
  ~Virtual() {
    if (joy) SDL_CloseJoystick(joy);
    if (id) SDL_DetachVirtualJoystick(id);
  }
  std::string guid() const {
    char t[33];
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), t, sizeof t);
    return t;
  }
};

void drain_events() {
  SDL_UpdateJoysticks();
  SDL_Event e;
  while (SDL_PollEvent(&e)) input_event(&e);
}

int slot_of(SDL_JoystickID id) {
  PadSlot* s = gamepad_slot_by_id((int)id);
  return s ? s->player : -1;
}

DesktopDescriptor g_desc;

class Gamepads : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sdl_up()) << SDL_GetError();
    drain_events();
    config_reset_all();
    config_set_defaults();
    hotkeys_reset();
    gamepads_reset();
    keybinds_set_mouse_buttons(0);
    keyboard_pads_update(nullptr);
    memset(&g_desc, 0, sizeof g_desc);
    g_desc.player_count = 4;
    desktop_set_descriptor(&g_desc);
    for (int p = 0; p < 4; p++) g_config.EnableGamepad[p] = 1;
  }
  void TearDown() override {
    gamepads_close_all();
    selftest_pad_detach();
    drain_events();
    gamepads_reset();
    desktop_set_descriptor(nullptr);
    config_reset_all();
  }
  // Opens one device as the scan and the device events do; returns stdout.
  std::string open(SDL_JoystickID id) {
    testing::internal::CaptureStdout();
    open_gamepad((int)id);
    return testing::internal::GetCapturedStdout();
  }
};
}  // namespace

TEST_F(Gamepads, AssignmentRules) {
  Virtual a("pad A", true, 0x1111, 1), b("pad B", true, 0x2222, 2), c("pad C", true, 0x3333, 3);
  ASSERT_TRUE(SDL_IsGamepad(a.id));
  EXPECT_EQ(open(a.id), "Found controller 'pad A' assigning to player 1\n");
  EXPECT_EQ(open(a.id), "") << "a second open of a held device is dropped";
  // Player 2 pins another GUID: B goes to player 3.
  snprintf(g_config.Guid[1], sizeof g_config.Guid[1], "%s", c.guid().c_str());
  EXPECT_EQ(open(b.id), "Found controller 'pad B' assigning to player 3\n");
  EXPECT_EQ(open(c.id), "Found controller 'pad C' assigning to player 2\n");
  EXPECT_EQ(slot_of(a.id), 0);
  EXPECT_EQ(slot_of(b.id), 2);
  EXPECT_EQ(slot_of(c.id), 1);
  // Removing a pad empties its slot.
  gamepads_close_all();
  EXPECT_EQ(slot_of(a.id), -1);

  // A pinned device id takes precedence; a player reserved for a connected
  // other gamepad is passed over.
  g_config.Guid[1][0] = 0;
  gamepad_set_wanted_device(0, (int)c.id + 1);
  EXPECT_EQ(open(a.id), "Found controller 'pad A' assigning to player 2\n");
  EXPECT_EQ(open(c.id), "Found controller 'pad C' assigning to player 1\n");
  gamepads_close_all();
  gamepad_set_wanted_device(0, 0);

  // Disabled players and a full house.
  g_config.EnableGamepad[0] = g_config.EnableGamepad[2] = g_config.EnableGamepad[3] = 0;
  EXPECT_EQ(open(a.id), "Found controller 'pad A' assigning to player 2\n");
  EXPECT_EQ(open(b.id), "Found controller 'pad B' assigning to player 0\n");
  EXPECT_EQ(slot_of(b.id), -1);
}

// Without a device the scan says so with its advice; a pad plugged in later
// is taken up by its added event.
TEST_F(Gamepads, ScanWithoutDevicesAndAPadPluggedInLater) {
  // The scan's tagged lines are diagnostics, on standard error.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  gamepads_scan();
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(out.find("[Gamepad] SDL reports 0 joystick(s)."), std::string::npos) << out;
  EXPECT_NE(out.find("[Gamepad] No joysticks detected. On Windows, plug controller in BEFORE launching, or check that "
                     "XInput drivers are installed.\n"),
            std::string::npos)
      << out;
  Virtual a("late pad", true, 0x1111, 1);
  SDL_Event e;
  bool taken = false;
  testing::internal::CaptureStdout();
  while (SDL_PollEvent(&e))
    if (e.type == SDL_EVENT_GAMEPAD_ADDED) taken = input_event(&e);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(taken);
  EXPECT_EQ(slot_of(a.id), 0);
}

// A keyboard direction held wins over a stick left off centre: that player's
// stick directions are cleared, the other player's stay.
TEST_F(Gamepads, KeyboardDirectionsClearTheStickDirections) {
  pad_slot(0)->stick_dirs = 0x80;
  pad_slot(1)->stick_dirs = 0x20;
  gamepads_keyboard_directions_win();
  EXPECT_EQ(pad_slot(0)->stick_dirs, 0x80) << "no key held";
  hotkey_dispatch(CMD_P1_FIRST, true);  // player 1's Up
  gamepads_keyboard_directions_win();
  EXPECT_EQ(pad_slot(0)->stick_dirs, 0);
  EXPECT_EQ(pad_slot(1)->stick_dirs, 0x20);
  hotkey_dispatch(CMD_P1_FIRST, false);
  hotkey_dispatch(CMD_P2_FIRST + 3, true);  // player 2's Right
  gamepads_keyboard_directions_win();
  EXPECT_EQ(pad_slot(1)->stick_dirs, 0);
  hotkey_dispatch(CMD_P2_FIRST + 3, false);
}

// After the in-game launcher a player's pads are assigned again when its pin
// names another connected gamepad, not only when its source, flag or GUID changed.
TEST_F(Gamepads, InGameLauncherReassignsAPlayerPinnedToAnotherPad) {
  Virtual a("pad A", true, 0x1111, 1), b("pad B", true, 0x2222, 2);
  testing::internal::CaptureStdout();
  open_gamepad((int)a.id);
  open_gamepad((int)b.id);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(slot_of(a.id), 0);
  const HostConfig before = g_config;
  EXPECT_FALSE(ingame_pad_player_changed(before, 0));
  gamepad_set_wanted_device(0, (int)b.id + 1);  // player 1 now pinned to pad B
  EXPECT_TRUE(ingame_pad_player_changed(before, 0));
  gamepad_set_wanted_device(0, (int)a.id + 1);  // pinned to the pad it holds
  EXPECT_FALSE(ingame_pad_player_changed(before, 0));
  gamepad_set_wanted_device(0, 0);
}

TEST_F(Gamepads, RawJoysticks) {
  Virtual raw1("stick one", false), raw2("stick two", false);
  if (SDL_IsGamepad(raw1.id)) GTEST_SKIP() << "SDL maps every virtual device as a gamepad";
  testing::internal::CaptureStdout();
  open_raw_joystick((int)raw1.id);
  g_config.EnableGamepad[1] = 0;  // player 2 off: the second goes to player 3
  open_raw_joystick((int)raw2.id);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Found unmapped raw joystick 'stick one' assigning to player 1\n"
            "Found unmapped raw joystick 'stick two' assigning to player 3\n");
  PadSlot* s = gamepad_slot_by_id((int)raw2.id);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->raw);
  // A gamepad is never opened here.
  Virtual pad("pad", true);
  testing::internal::CaptureStdout();
  open_raw_joystick((int)pad.id);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(slot_of(pad.id), -1);
  // Raw button and axis events reach the slot; raw removal empties it.
  SDL_SetJoystickVirtualButton(raw2.joy, 3, true);
  SDL_SetJoystickVirtualAxis(raw2.joy, 0, 30000);
  drain_events();
  EXPECT_EQ(s->buttons, 1u << 3);
  EXPECT_EQ(s->stick_dirs, 0x80);
  gamepads_close_all();
  // A GUID filter naming another device keeps the joystick away.
  g_config.EnableGamepad[1] = 1;
  snprintf(g_config.Guid[0], sizeof g_config.Guid[0], "%s", pad.guid().c_str());
  testing::internal::CaptureStdout();
  open_raw_joystick((int)raw1.id);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Found unmapped raw joystick 'stick one' assigning to player 2\n");
  // A device that cannot be opened is a failure, told on standard error.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  open_raw_joystick(987654);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(err.rfind("Could not open raw joystick 987654: ", 0), 0u) << err;
}

TEST_F(Gamepads, SelfTestPadIsTheOnlyDevice) {
  Virtual other("real pad", true);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(selftest_pad_attach_value(0));
  gamepads_scan();
  std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("[overlay_selftest_pad] virtual gamepad attached\n", 0), 0u) << err;
  EXPECT_NE(err.find("name=lumenforge self-test pad is_game_controller=1"), std::string::npos) << err;
  EXPECT_NE(out.find("Found controller 'lumenforge self-test pad' assigning to player 1\n"), std::string::npos);
  EXPECT_EQ(out.find("'real pad'"), std::string::npos) << "other devices are closed again";
  EXPECT_EQ(slot_of(other.id), -1);
  EXPECT_EQ(slot_of((SDL_JoystickID)selftest_pad_id()), 0);

  // Its buttons travel as SDL events into the pad word (defaults of [GamepadMap]).
  padmap_add_defaults();
  selftest_pad_set_button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  selftest_pad_set_button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
  drain_events();
  EXPECT_EQ(gamepad_pad_word(), 0x1u | 0x40u);
  selftest_pad_set_axis(SDL_GAMEPAD_AXIS_LEFTY, -20000);
  drain_events();
  EXPECT_EQ(pad_word_all_sources() & 0xFF, 0x1u | 0x40u | 0x10u);
  // Unplugging releases everything, a held Turbo included.
  padmap_add(5, 0, CMD_TURBO);  // Guide
  selftest_pad_set_button(SDL_GAMEPAD_BUTTON_GUIDE, true);
  drain_events();
  EXPECT_TRUE(hotkey_turbo());
  selftest_pad_detach();
  drain_events();
  EXPECT_FALSE(hotkey_turbo());
  EXPECT_EQ(gamepad_pad_word(), 0u);
  EXPECT_EQ(pad_slot(0)->device, -1);
}

// OVERLAY_SELFTEST_PAD is a number in any base ("0x1e" is 30, "010" is 8; a
// text without digits reads as 0); unset or negative attaches nothing.
TEST_F(Gamepads, SelfTestPadSettingTakesAnyBase) {
  struct Case {
    const char* value;
    long scenario;
  } cases[] = {{"0x1e", 30}, {"010", 8}, {"12", 12}, {"yes", 0}, {"-1", -1}, {nullptr, -1}};
  for (const Case& c : cases) {
    if (c.value)
      setenv("LUMENFORGE_OVERLAY_SELFTEST_PAD", c.value, 1);
    else
      unsetenv("LUMENFORGE_OVERLAY_SELFTEST_PAD");
    testing::internal::CaptureStderr();
    EXPECT_EQ(selftest_pad_attach(), c.scenario >= 0) << (c.value ? c.value : "(unset)");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(selftest_pad_attached(), c.scenario >= 0);
    EXPECT_EQ(selftest_pad_scenario(), c.scenario) << (c.value ? c.value : "(unset)");
    selftest_pad_detach();
  }
  unsetenv("LUMENFORGE_OVERLAY_SELFTEST_PAD");
}

TEST_F(Gamepads, StickSectors) {
  struct Case {
    int x, y;
    uint8_t dirs;
  } cases[] = {
      {0, -20000, 0x10},     {14142, 14142, 0xA0}, {20000, 0, 0x80},      {-20000, 0, 0x40},
      {0, 20000, 0x20},      {14142, -14142, 0x90}, {-14142, -14142, 0x50}, {-14142, 14142, 0x60},
      {2000, 2000, 0},       {3277, 0, 0x80},       {3276, 0, 0},           {20000, -7000, 0x80},
      {20000, -9000, 0x90},  {-32768, -32768, 0x50},
  };
  for (const Case& c : cases) EXPECT_EQ(stick_direction(c.x, c.y, 3277), c.dirs) << c.x << "," << c.y;
  PadSlot* s = pad_slot(1);
  g_config.Deadzone[1] = 10000;
  pad_axis_change(s, 0, 5000);
  pad_axis_change(s, 1, 5000);
  EXPECT_EQ(s->stick_dirs, 0) << "player 2's own deadzone";
  pad_axis_change(s, 1, -15000);
  EXPECT_EQ(s->stick_dirs, 0x10);
  // Player 2's stick is added to the game's pad word after the held-button
  // filter: the menus, the filter and the gestures never see it.
  EXPECT_EQ(pad_word_all_sources(), 0u);
}

TEST_F(Gamepads, TriggerHysteresis) {
  PadSlot* s = pad_slot(0);
  struct Step {
    int value;
    bool pressed;
  } steps[] = {{14000, false}, {16000, true}, {13000, true}, {12000, true}, {11999, false}, {-5000, false}};
  for (const Step& st : steps) {
    pad_axis_change(s, 5, st.value);
    EXPECT_EQ((s->buttons >> PAD_INPUT_RIGHT_TRIGGER) & 1, st.pressed ? 1u : 0u) << st.value;
  }
  EXPECT_EQ(s->right_trigger, 0) << "negative stored as 0";
}

TEST_F(Gamepads, PadBindingCodes) {
  int16_t axes[6] = {0, 0, -20000, 0, 0, 20000};
  struct Case {
    int code;
    uint32_t buttons;
    bool active;
  } cases[] = {
      {0, 0xFFFF, false},  {-1, 0xFFFF, false}, {1, 1, true},       {1, 2, false},     {32, 1u << 31, true},
      {33, 0xFFFFFFFF, false}, {99, 0xFFFF, false}, {104, 0, true},  {105, 0, false},   {111, 0, true},
      {110, 0, false},     {112, 0xFFFF, false}, {1000, 0xFFFF, false}, {1384, 0x180, true}, {1384, 0x080, false},
  };
  for (const Case& c : cases) EXPECT_EQ(pad_binding_active(c.code, c.buttons, axes), c.active) << c.code;
}

TEST_F(Gamepads, StateMenuBindingArmsAfterRelease) {
  g_desc.pad_state_actions = 1;
  g_config.SaveStateMenuPad = 1 + SDL_GAMEPAD_BUTTON_NORTH;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(selftest_pad_attach_value(0));
  gamepads_scan();
  testing::internal::GetCapturedStdout();
  // Held from before the game started: nothing until released once.
  selftest_pad_set_button(SDL_GAMEPAD_BUTTON_NORTH, true);
  drain_events();
  state_menu_pad_poll();
  EXPECT_FALSE(state_menu_pad_requested());
  state_menu_pad_poll();
  EXPECT_FALSE(state_menu_pad_requested());
  selftest_pad_set_button(SDL_GAMEPAD_BUTTON_NORTH, false);
  drain_events();
  state_menu_pad_poll();
  selftest_pad_set_button(SDL_GAMEPAD_BUTTON_NORTH, true);
  drain_events();
  state_menu_pad_poll();
  EXPECT_TRUE(state_menu_pad_requested());
  state_menu_pad_poll();
  EXPECT_FALSE(state_menu_pad_requested()) << "once per press";
}

TEST_F(Gamepads, MultitapPadsFromAllSources) {
  g_desc.player_count = 6;
  machine_set_multitap(1, true);  // a multitap on port 2: five pads
  int pads = machine_pad_count();
  ASSERT_GE(pads, 5);
  hotkey_dispatch(CMD_P3_FIRST + 6, true);       // player 3: A from a key command
  pad_slot(3)->stick_dirs = 0x20;                // player 4's stick
  g_config.Source[4] = 1;                        // player 5 on the keyboard
  keybinds_set(5, 6, 40);                        // start = Return
  uint8_t keys[512] = {};
  keys[40] = 1;
  keyboard_pads_update(keys);
  multitap_pads_update(1);
  EXPECT_EQ(input_get_pad(2), 0x100);
  EXPECT_EQ(input_get_pad(3), 0x20);
  EXPECT_EQ(input_get_pad(4), 0x8);
  machine_set_multitap(1, false);
}

TEST_F(Gamepads, GesturesSeeThePadWordAndTheSlotButtons) {
  gamepads_install_gesture_sources();
  PadGesture g = {};
  pad_gesture_load(&g, "Select+R3", "Select+R3", "rewind", "RewindGesture");
  PadSlot* s = pad_slot(0);
  s->device = 5;
  EXPECT_FALSE(pad_gesture_pressed(&g));
  hotkey_dispatch(5, true);  // Select from the keyboard command
  pad_button_change(s, SDL_GAMEPAD_BUTTON_RIGHT_STICK, true);
  EXPECT_TRUE(pad_gesture_pressed(&g));
  EXPECT_FALSE(pad_gesture_pressed(&g)) << "once per press";
  pad_button_change(s, SDL_GAMEPAD_BUTTON_RIGHT_STICK, false);
  EXPECT_FALSE(pad_gesture_pressed(&g));
  pad_button_change(s, SDL_GAMEPAD_BUTTON_RIGHT_STICK, true);
  EXPECT_TRUE(pad_gesture_pressed(&g));
  pad_gesture_set_sources(nullptr, nullptr);
}
