// The binding capture fed with SDL events, the labels of key and pad codes,
// the key-binding field and the hotkeys grid.
#include "kestrel-ui/input/controller_keybinds.h"
#include "kestrel-ui/input/gamepads.h"
#include "kestrel-ui/input/platform_bindings.h"
#include "kestrel-ui/screens/binding_capture.h"
#include "kestrel-ui/screens/hotkeys_page.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <filesystem>
#include <fstream>
#include <vector>

using screens_test::Harness;
using screens_test::make_model;

namespace {

SDL_Event key(SDL_Scancode sc, SDL_Keycode k, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false) {
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.scancode = sc;
  e.key.key = k;
  e.key.mod = mod;
  e.key.repeat = repeat;
  return e;
}
SDL_Event mouse_button(int b, SDL_MouseID which = 1) {
  SDL_Event e{};
  e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  e.button.button = static_cast<Uint8>(b);
  e.button.which = which;
  return e;
}
SDL_Event pad_button(int b, SDL_JoystickID which = 7) {
  SDL_Event e{};
  e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
  e.gbutton.button = static_cast<Uint8>(b);
  e.gbutton.which = which;
  return e;
}
SDL_Event pad_axis(int axis, int value, SDL_JoystickID which = 7) {
  SDL_Event e{};
  e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
  e.gaxis.axis = static_cast<Uint8>(axis);
  e.gaxis.value = static_cast<Sint16>(value);
  e.gaxis.which = which;
  return e;
}

class CaptureTest : public Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    dir_ = screens_test::make_temp_dir("screens_capture");
    ASSERT_FALSE(dir_.empty());
    config_ = dir_ + "/config.ini";
    keybinds_ = dir_ + "/keybinds.ini";
    kui_input_set_paths(config_.c_str(), keybinds_.c_str());
    kui_host_keybinds_open(keybinds_.c_str());  // the snes keys are saved into the test's folder
    model_ = make_model(nullptr, nullptr);
    static const char* const kNames[] = {"Fast-forward", "Rewind"};
    model_->host.shortcut_names = kNames;
    model_->shortcut_count = 2;
    model_->assist_combo_action = -1;
  }
  void TearDown() override {
    kui_input_set_paths(nullptr, nullptr);
    kui_keybinds_reset_state();
    std::filesystem::remove_all(dir_);
    Harness::TearDown();
  }
  std::string file(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string dir_, config_, keybinds_;
  std::unique_ptr<LauncherModel> model_;
};

TEST_F(CaptureTest, NothingRunningLetsEventsThrough) {
  SDL_Event e = key(SDL_SCANCODE_A, SDLK_A);
  EXPECT_FALSE(kui_capture_handle_event(model_.get(), &e));
}

TEST_F(CaptureTest, HotkeyCaptureTakesKeyAndModifiers) {
  LauncherModel* m = model_.get();
  kui_begin_hotkey_capture(m, 18);
  SDL_Event ctrl = key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, SDL_KMOD_LCTRL);
  EXPECT_TRUE(kui_capture_handle_event(m, &ctrl));
  EXPECT_TRUE(m->hotkey_capture_active);  // a modifier alone changes nothing
  SDL_Event r = key(SDL_SCANCODE_R, SDLK_R, SDL_KMOD_LCTRL);
  EXPECT_TRUE(kui_capture_handle_event(m, &r));
  EXPECT_FALSE(m->hotkey_capture_active);
  EXPECT_STREQ(m->input.host_hotkey_labels[18], "Ctrl+R");
  EXPECT_NE(file(config_).find("Ctrl+R"), std::string::npos);
  // Backspace unbinds; Escape ends without a change.
  kui_begin_hotkey_capture(m, 18);
  SDL_Event bs = key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
  kui_capture_handle_event(m, &bs);
  EXPECT_STREQ(m->input.host_hotkey_labels[18], "(unbound)");
  kui_begin_hotkey_capture(m, 18);
  SDL_Event esc = key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  kui_capture_handle_event(m, &esc);
  EXPECT_FALSE(m->hotkey_capture_active);
  EXPECT_STREQ(m->input.host_hotkey_labels[18], "(unbound)");
}

TEST_F(CaptureTest, KeyAndMouseCapturesStoreCodeAndLabel) {
  LauncherModel* m = model_.get();
  struct Case {
    SDL_Event event;
    int code;
    const char* label;
  } cases[] = {{key(SDL_SCANCODE_J, SDLK_J), SDL_SCANCODE_J, "J"}, {mouse_button(1), 513, "Mouse1"},
               {mouse_button(5), 517, "Mouse5"}};
  for (const Case& c : cases) {
    kui_begin_binding_capture(m, 4, 0);
    ASSERT_TRUE(m->capture_active);
    EXPECT_TRUE(kui_capture_handle_event(m, &c.event));
    EXPECT_FALSE(m->capture_active);
    EXPECT_STREQ(m->input.key_labels[0][4], c.label);
  }
  // A touch-made click, or a button past 5, is swallowed and the capture goes on.
  kui_begin_binding_capture(m, 4, 0);
  SDL_Event touch = mouse_button(1, SDL_TOUCH_MOUSEID), six = mouse_button(6);
  EXPECT_TRUE(kui_capture_handle_event(m, &touch));
  EXPECT_TRUE(kui_capture_handle_event(m, &six));
  EXPECT_TRUE(m->capture_active);
  // A host that does not take mouse buttons as keys: a click is swallowed on a
  // row of one key slot.
  m->host.mouse_bindings_allowed = 0;
  SDL_Event click = mouse_button(1);
  EXPECT_TRUE(kui_capture_handle_event(m, &click));
  EXPECT_TRUE(m->capture_active);
  EXPECT_STREQ(m->input.key_labels[0][4], "Mouse5");
  m->host.mouse_bindings_allowed = 1;
  SDL_Event bs = key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
  kui_capture_handle_event(m, &bs);
  EXPECT_STREQ(m->input.key_labels[0][4], "(unbound)");
}

TEST_F(CaptureTest, AssistPadCaptureCodes) {
  LauncherModel* m = model_.get();
  struct Case {
    SDL_Event event;
    bool binds;
    int code;
  } cases[] = {{pad_axis(1, 19999), false, 0},  {pad_axis(1, -19999), false, 0}, {pad_axis(1, 20000), true, 103},
               {pad_axis(4, -20000), true, 108}, {pad_button(4), false, 0},       {pad_button(0), true, 1},
               {pad_button(9), true, 10}};
  for (const Case& c : cases) {
    m->settings.f.ShortcutPads[0] = -7;
    kui_begin_assist_capture(m, 0, true);
    EXPECT_TRUE(kui_capture_handle_event(m, &c.event));
    EXPECT_EQ(m->capture_active, !c.binds);
    EXPECT_EQ(m->settings.f.ShortcutPads[0], c.binds ? c.code : -7);
  }
  // The combination action stores a single button as a one-button chord.
  m->assist_combo_action = 1;
  kui_begin_assist_capture(m, 1, true);
  SDL_Event b = pad_button(3);
  kui_capture_handle_event(m, &b);
  EXPECT_EQ(m->settings.f.ShortcutPads[1], 1000 + (1 << 3));
  char label[112];
  kui_shortcut_label(m, m->settings.f.ShortcutPads[1], label, sizeof label);
  EXPECT_STREQ(label, kui_gamepad_button_name(3));
}

// A chord through the real capture path: an SDL virtual gamepad holds some
// buttons, and the press of one more stores every held button as one chord
// (with the pressed one), labelled button by button; with nothing else held
// the press is a plain button.
TEST_F(CaptureTest, AssistCaptureStoresTheHeldButtonsAsAChord) {
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
  SDL_VirtualJoystickDesc d;
  SDL_INIT_INTERFACE(&d);
  d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  d.naxes = 6;
  d.nbuttons = 15;
  d.name = "Chord Pad";
  const SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
  ASSERT_NE(id, 0u) << SDL_GetError();
  SDL_Joystick* joy = SDL_OpenJoystick(id);
  ASSERT_NE(joy, nullptr);
  auto pump = [] {
    SDL_UpdateJoysticks();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
  };
  pump();
  KuiGamepadInfo rows[8];
  ASSERT_GE(kui_gamepads_refresh(rows, 8, 0), 1);
  ASSERT_GE(kui_gamepad_slot_find(id), 0);
  LauncherModel* m = model_.get();
  const int L = SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, R = SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER;
  const int A = SDL_GAMEPAD_BUTTON_SOUTH, START = SDL_GAMEPAD_BUTTON_START;
  struct Case {
    std::vector<int> held;
    int pressed;
    int code;
    const char* label;
  } const cases[] = {
      {{}, A, A + 1, "a"},
      {{L}, A, 1000 + (1 << L | 1 << A), "a + l1"},
      {{L, R}, START, 1000 + (1 << L | 1 << R | 1 << START), "start + l1 + r1"},
      {{A}, A, A + 1, "a"},  // the pressed button already held: still one button
  };
  for (const Case& c : cases) {
    for (int b = 0; b < 15; b++) SDL_SetJoystickVirtualButton(joy, b, false);
    for (int b : c.held) SDL_SetJoystickVirtualButton(joy, b, true);
    SDL_SetJoystickVirtualButton(joy, c.pressed, true);
    pump();
    m->settings.f.ShortcutPads[0] = -7;
    kui_begin_assist_capture(m, 0, true);
    SDL_Event press = pad_button(c.pressed, id);
    EXPECT_TRUE(kui_capture_handle_event(m, &press));
    EXPECT_FALSE(m->capture_active) << c.label;
    EXPECT_EQ(m->settings.f.ShortcutPads[0], c.code) << c.label;
    char label[112];
    kui_shortcut_label(m, m->settings.f.ShortcutPads[0], label, sizeof label);
    EXPECT_STREQ(label, c.label);
  }
  kui_gamepads_close_all();
  SDL_CloseJoystick(joy);
  SDL_DetachVirtualJoystick(id);
  SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
}

// Escape ends "Map All Bindings" while its pad step waits for the gamepad to
// be let go: the wait ends with it, so the next capture takes the first press
// and says so.
TEST_F(CaptureTest, EscapeEndsTheWaitForARelease) {
  LauncherModel* m = model_.get();
  m->capture_active = m->capture_pad = true;
  m->map_all_active = m->map_all_by_pad = true;
  m->ui.capture_wait_release = 1;
  SDL_Event esc = key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  EXPECT_TRUE(kui_capture_handle_event(m, &esc));
  EXPECT_FALSE(m->capture_active || m->map_all_active);
  EXPECT_EQ(m->ui.capture_wait_release, 0);
}

TEST(BindingLabelTest, PadAndKeyLabels) {
  struct Case {
    int code;
    std::string label;
  } cases[] = {{0, "(unbound)"},
               {1000, "(unbound)"},
               {-5, "(unbound)"},
               {1, kui_gamepad_button_name(0)},
               {101, std::string(SDL_GetGamepadStringForAxis(SDL_GAMEPAD_AXIS_LEFTX)) + "+"},
               {100, std::string(SDL_GetGamepadStringForAxis(SDL_GAMEPAD_AXIS_LEFTX)) + "-"},
               {1000 + 0x41, std::string(kui_gamepad_button_name(0)) + " + " + kui_gamepad_button_name(6)}};
  for (const Case& c : cases) {
    char buf[96];
    kui_pad_binding_label(c.code, buf, sizeof buf);
    EXPECT_EQ(buf, c.label) << c.code;
  }
  EXPECT_STREQ(kui_gamepad_button_name(SDL_GAMEPAD_BUTTON_BACK), "select");
  EXPECT_STREQ(kui_gamepad_button_name(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER), "l1");
  EXPECT_STREQ(kui_key_label(0), "(unbound)");
  EXPECT_STREQ(kui_key_label(514), "Mouse2");
  EXPECT_STREQ(kui_key_label(SDL_SCANCODE_A), "A");
}

class BindingFieldTest : public Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    KuiKeyboardFocus focus{nullptr, [](void*) { return true; }};
    kui_set_keyboard_focus_query(&focus);
  }
  void TearDown() override {
    kui_set_keyboard_focus_query(nullptr);
    kui_binding_field_capture = BindingFieldCapture();
    Harness::TearDown();
  }
  // The id of input i of the field drawn under the id "menu".
  static ImGuiID input_id(int i, const char* caption) {
    ImGuiWindow* w = ImGui::FindWindowByName("harness");
    ImGuiID menu = ImHashStr("menu", 0, w->ID);
    return ImHashStr(caption, 0, ImHashData(&i, sizeof i, menu));
  }
};

TEST_F(BindingFieldTest, ListensCapturesAndRebuildsTheValue) {
  KestrelLauncherCModOption option{};
  strcpy(option.label, "Menu key");
  strcpy(option.default_value, "key:41");
  strcpy(option.value, "key:4,none,key:5,key:6");
  char out[128] = "";
  bool changed = false;
  auto draw = [&] {
    frame([&] {
      ImGui::PushID("menu");
      if (draw_key_binding_field(option, out, sizeof out)) changed = true;
      ImGui::PopID();
    });
  };
  draw();
  EXPECT_TRUE(logged("A") && logged("Add...") && logged("B")) << log_;
  EXPECT_FALSE(logged("C"));  // the fourth part is not shown
  // Click the first input: it listens; a middle mouse button is taken into it.
  ImVec2 at;
  draw();
  ASSERT_TRUE(find_item_id("harness", input_id(0, "A"), draw, &at));
  click_at(at, draw);
  ASSERT_NE(kui_binding_field_capture.listening, 0u);
  EXPECT_EQ(kui_binding_field_capture.slot, 0);
  draw();
  EXPECT_TRUE(logged("Press...")) << log_;
  SDL_Event mb = mouse_button(2);
  EXPECT_TRUE(kui_binding_field_event(&mb));
  changed = false;
  draw();
  EXPECT_TRUE(changed);
  EXPECT_STREQ(out, "mouse:2,none,key:5");  // the inner none stays, the fourth part is gone
  EXPECT_EQ(kui_binding_field_capture.listening, 0u);
  // A wheel is captured only when the option allows it.
  kui_binding_field_capture.listening = 1234;
  kui_binding_field_capture.last_frame = ImGui::GetFrameCount();  // drawn in the last frame
  SDL_Event wheel{};
  wheel.type = SDL_EVENT_MOUSE_WHEEL;
  wheel.wheel.y = 1;
  EXPECT_TRUE(kui_binding_field_event(&wheel));  // it stops there: the screens behind do not scroll
  EXPECT_TRUE(kui_binding_field_capture.captured.empty());
  EXPECT_EQ(kui_binding_field_capture.listening, 1234u);  // and the field keeps listening
  kui_binding_field_capture.wheel_allowed = 1;
  EXPECT_TRUE(kui_binding_field_event(&wheel));
  EXPECT_EQ(kui_binding_field_capture.captured, "wheel:up");
}

// A part is a key or a mouse button only when its number follows the prefix
// as digits alone, in range; anything else is shown as its text.
TEST_F(BindingFieldTest, PartsThatAreNoNumberShowTheirText) {
  KestrelLauncherCModOption option{};
  strcpy(option.label, "Menu key");
  auto draw = [&] {
    frame([&] {
      char out[128];
      ImGui::PushID("menu");
      draw_key_binding_field(option, out, sizeof out);
      ImGui::PopID();
    });
  };
  for (const char* value : {"key: 4,mouse:+2,key:-4", "mouse:6,key:600,key:4x"}) {
    strcpy(option.value, value);
    draw();
    std::string v = value;
    for (size_t start = 0; start < v.size();) {
      size_t comma = v.find(',', start);
      std::string part = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      EXPECT_TRUE(logged(part)) << part << " in " << log_;
      start = comma == std::string::npos ? v.size() : comma + 1;
    }
    EXPECT_FALSE(logged("Middle mouse") || logged("Mouse X2")) << log_;
  }
}

class HotkeysPageTest : public Harness {};

TEST_F(HotkeysPageTest, DuplicatesNameTheOtherHotkey) {
  auto m = make_model(nullptr, nullptr);
  for (int i = 0; i < KUI_HOST_HOTKEYS; ++i) snprintf(m->input.host_hotkey_labels[i], 32, "F%d", i + 1);
  strcpy(m->input.host_hotkey_labels[2], "F5");  // Pause on the key of Fast-forward (4)
  strcpy(m->input.host_hotkey_labels[7], "(unbound)");
  strcpy(m->input.host_hotkey_labels[8], "(unbound)");
  EXPECT_EQ(kui_hotkey_duplicate_of(m.get(), 2), 4);
  EXPECT_EQ(kui_hotkey_duplicate_of(m.get(), 4), 2);
  EXPECT_EQ(kui_hotkey_duplicate_of(m.get(), 7), -1);  // "(unbound)" is never a duplicate
  EXPECT_EQ(kui_hotkey_duplicate_of(m.get(), 0), -1);
  // The snes row shows its own hotkeys; the page draws them with their labels.
  uint32_t mask = kui_visible_hotkeys(m.get());
  EXPECT_TRUE(mask & 1);
  frame([&] { draw_hotkeys_page(m.get(), theme_); });
  EXPECT_TRUE(logged("HOTKEYS") || logged("Fullscreen")) << log_;
  EXPECT_TRUE(logged("Fullscreen"));
  kui_begin_hotkey_capture(m.get(), 0);
  frame([&] { draw_hotkeys_page(m.get(), theme_); });
  EXPECT_TRUE(logged("[ press... ]"));
}

// The host's own offers add hotkeys to the platform's set: the solar controls,
// "Open launcher" and "Screenshot".
TEST_F(HotkeysPageTest, HostOffersAddHotkeys) {
  auto m = make_model(nullptr, nullptr);
  const uint32_t platform = kui_visible_hotkeys(m.get());
  EXPECT_FALSE(platform & (1u << 20));
  struct Case {
    uint32_t solar, launcher, gl, added;
  } cases[] = {{1, 0, 0, 7u << 11}, {0, 1, 0, 1u << 16}, {0, 0, 1, 1u << 20}, {1, 1, 1, (7u << 11) | (1u << 16) | (1u << 20)}};
  for (const Case& c : cases) {
    m->host.host_feature_flag = c.solar;
    m->host.in_game_launcher = c.launcher;
    m->host.opengl_active = c.gl;
    EXPECT_EQ(kui_visible_hotkeys(m.get()), platform | c.added) << c.solar << c.launcher << c.gl;
  }
  m->host.host_feature_flag = m->host.in_game_launcher = 0;
  m->host.opengl_active = 1;
  strcpy(m->input.host_hotkey_labels[20], "PrintScreen");
  frame([&] { draw_hotkeys_page(m.get(), theme_); });
  EXPECT_TRUE(logged("Screenshot"));
  EXPECT_TRUE(logged("PrintScreen"));
}

// The table's description is the host's own text when it gives one.
TEST_F(HotkeysPageTest, AssistTableDescribesWithTheHostsText) {
  auto m = make_model(nullptr, nullptr);
  static const char* names[] = {"Save state"};
  m->host.shortcut_names = names;
  m->shortcut_count = 1;
  auto draw = [&] { frame([&] { draw_assist_controls(m.get(), theme_, "controller_shortcuts", 0, true); }); };
  draw();
  EXPECT_TRUE(logged("Press a controller button or chord."));
  m->host.action_help = "Uses Player 1's controller. Keyboard shortcuts remain in Hotkeys.";
  draw();
  EXPECT_TRUE(logged("Uses Player 1's controller. Keyboard shortcuts remain in Hotkeys."));
  EXPECT_FALSE(logged("Press a controller button or chord."));
  EXPECT_TRUE(logged("HOST SHORTCUTS"));
  // The row's key button sits under the id "key", its pad button under "pad".
  ImGuiWindow* w = ImGui::FindWindowByName("harness");
  ASSERT_NE(w, nullptr);
  int row = 0;
  ImGuiID rows = ImHashData(&row, sizeof row, w->GetID("controller_shortcuts"));
  ImVec2 at;
  ASSERT_TRUE(find_item_id("harness", ImHashStr("(unbound)", 0, ImHashStr("key", 0, rows)), draw, &at));
  click_at(at, draw);
  EXPECT_TRUE(m->capture_active && m->capture_assist && !m->capture_pad);
  kui_cancel_capture(m.get());
  m->ui.assist_tools_offered = 1;
  draw();
  EXPECT_TRUE(logged("ASSIST CONTROLS"));
  EXPECT_TRUE(logged("Global controls; they only operate while Assist Tools is enabled."));
  EXPECT_TRUE(logged("Reset Assist Controls"));
}

}  // namespace
