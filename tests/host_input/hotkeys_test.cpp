// Key commands: every [KeyMap] command of the default config.ini reached from its
// key, from gamepad buttons and chords, from an input script and at start-up;
// the effects of the commands and the window-scale arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_input_util.h"
#include "lumenforge/desktop/config/default_config.h"
#include "lumenforge/desktop/input/gamepads.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/input/input_script.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/config/keymap.h"
#include "lumenforge/desktop/osd/osd.h"
#include "lumenforge/desktop/session/desktop_session.h"

using namespace hostinput;

namespace {
// Keys without a character of their own have a keycode made of this mask bit and the scancode;
// keys such as 'x', Tab (0x09) and Enter (0x0D) use the plain character code instead.
constexpr uint32_t SC = KEYCODE_SCANCODE_MASK;
// F1 is scancode 58, so F(5) is the mask plus 62. Holds for F1 to F12, whose scancodes follow one
// another.
uint32_t F(int n) { return SC | (uint32_t)(57 + n); }
constexpr uint32_t kUp = SC | 82, kDown = SC | 81, kLeft = SC | 80, kRight = SC | 79, kRShift = SC | 229,
                   kKpPlus = SC | 87, kKpMinus = SC | 86, kPrint = SC | 70;
constexpr uint16_t SHIFT = KMOD_BITS_LSHIFT, CTRL = KMOD_BITS_LCTRL, ALT = KMOD_BITS_LALT;

// Host calls in the order they were made. effect() empties it before the action and diff() appends
// it to the description, so the order of calls is checked too.
std::vector<std::string> g_log;
// Makes fake_load report failure while it still logs the call. SetUp leaves it alone, so a test
// that sets it has to clear it again.
bool g_load_fails = false;
bool fake_load(int s) {
  g_log.push_back("load " + std::to_string(s));
  return !g_load_fails;
}
bool fake_save(int s) {
  g_log.push_back("save " + std::to_string(s));
  return true;
}
void fake_after() { g_log.push_back("after"); }
void fake_reset() { g_log.push_back("reset"); }
void fake_full(bool on) { g_log.push_back(on ? "fullscreen on" : "fullscreen off"); }
void fake_vsync() { g_log.push_back("vsync " + std::to_string(g_config.VSync)); }
void fake_blend() { g_log.push_back("blend"); }
// With no OpenGL presenter the screenshot command answers with its printed message, which is what
// the tests look for.
bool fake_gl() { return false; }
// Fake clock in milliseconds. It stands still unless a test advances it, so time limits can be
// tested to the exact millisecond.
uint64_t g_now = 10000;
uint64_t fake_ticks() { return g_now; }

// State that commands can change, read before and after an action. A pad word holds 12 bits for
// each of two players: player 1 in bits 0 to 11, player 2 in bits 12 to 23. Players 3 to 8 have a
// 12-bit word each in extra.
struct Snapshot {
  uint32_t pad, gpad;
  uint16_t extra[6];
  bool turbo, paused, perf;
  uint32_t requests;
  int volume, scale, run_ahead, fullscreen;
};
Snapshot snap() {
  Snapshot s;
  s.pad = keyboard_pad_word();
  s.gpad = gamepad_pad_word();
  // Player p goes to index p - 3; diff() adds the 3 back when it names the player.
  for (int p = 3; p <= 8; p++) s.extra[p - 3] = hotkey_command_pad_bits(p);
  s.turbo = hotkey_turbo();
  s.paused = hotkey_paused();
  s.perf = osd_perf_shown();
  s.requests = hotkey_requests();
  s.volume = g_config.Volume;
  s.scale = window_scale_current();
  s.run_ahead = g_config.RunAhead;
  s.fullscreen = g_config.Fullscreen;
  return s;
}
// What changed between two snapshots, plus the host calls and printed lines.
std::string diff(const Snapshot& a, const Snapshot& b, const std::string& printed) {
  // Fields are appended in this fixed order, whatever order they changed in, and an unchanged
  // field adds nothing. An expected string must follow the same order, and "" means no visible
  // effect.
  std::string out;
  char buf[64];
  // The comma operator keeps the formatting and the append under the one if. As two statements,
  // the append would run even when nothing changed.
  if (a.pad != b.pad) snprintf(buf, sizeof buf, "pad %06x;", b.pad), out += buf;
  if (a.gpad != b.gpad) snprintf(buf, sizeof buf, "gpad %06x;", b.gpad), out += buf;
  for (int i = 0; i < 6; i++)
    if (a.extra[i] != b.extra[i]) snprintf(buf, sizeof buf, "p%d %03x;", i + 3, b.extra[i]), out += buf;
  if (a.turbo != b.turbo) out += b.turbo ? "turbo;" : "no turbo;";
  // Pausing and resuming give the same text, unlike turbo, which names its new state.
  if (a.paused != b.paused) out += "pause;";
  if (a.perf != b.perf) out += "perf;";
  if (a.requests != b.requests) snprintf(buf, sizeof buf, "req %x;", b.requests), out += buf;
  if (a.volume != b.volume) out += "volume " + std::to_string(b.volume) + ";";
  if (a.scale != b.scale) out += "scale " + std::to_string(b.scale) + ";";
  if (a.run_ahead != b.run_ahead) out += "runahead " + std::to_string(b.run_ahead) + ";";
  if (a.fullscreen != b.fullscreen) out += "Fullscreen=" + std::to_string(b.fullscreen) + ";";
  for (const std::string& l : g_log) out += l + ";";
  // Printed text goes last and keeps its own newlines, with no semicolon after it.
  if (!printed.empty()) out += "out:" + printed;
  return out;
}

// Fixture that puts the process-wide input and config state into a known condition and replaces
// the host with logging fakes. Tests describe an action with effect() and compare the resulting
// string.
class Hotkeys : public testing::Test {
 protected:
  // Also called by hand from table-driven tests to start a row afresh, so it must work repeatedly
  // without a TearDown in between.
  void SetUp() override {
    sdl_up();
    config_reset_all();
    write_text(dir.file("config.ini"), builtin_default_config_text());
    // Capturing keeps what the config reader prints to stderr out of the test log; the text is
    // dropped.
    testing::internal::CaptureStderr();
    config_read(dir.file("config.ini").c_str());
    testing::internal::GetCapturedStderr();
    hotkeys_reset();
    gamepads_reset();
    // Mouse buttons are cleared before the pad update because keyboard_pads_update turns held
    // mouse buttons into pad bits as well.
    keybinds_set_mouse_buttons(0);
    keyboard_pads_update(nullptr);
    osd_reset();
    HotkeyHost h = {};
    h.load_slot = fake_load;
    h.save_slot = fake_save;
    h.after_load = fake_after;
    h.soft_reset = fake_reset;
    h.apply_fullscreen = fake_full;
    h.apply_vsync = fake_vsync;
    h.frame_blend_toggle = fake_blend;
    h.opengl_presenter = fake_gl;
    h.ticks_ms = fake_ticks;
    hotkeys_set_host(&h);
    hotkeys_set_title_flags(nullptr);
    // Without a window the scale commands work on the stored scale alone, which snap() reads back.
    desktop_set_window(nullptr);
    g_log.clear();
  }
  void TearDown() override {
    hotkeys_set_host(nullptr);
    hotkeys_reset();
    gamepads_reset();
    config_reset_all();
  }
  // Runs fn and describes what it changed.
  template <class Fn>
  std::string effect(Fn fn) {
    g_log.clear();
    // The order matters: the log is emptied and the first snapshot taken before fn runs, and the
    // second snapshot is taken after the capture has ended. GoogleTest allows one stdout capture
    // at a time, so fn must not start another; a stderr capture around it is fine.
    Snapshot before = snap();
    testing::internal::CaptureStdout();
    fn();
    std::string printed = testing::internal::GetCapturedStdout();
    return diff(before, snap(), printed);
  }
  std::string key(uint32_t k, uint16_t mods, bool down = true) {
    return effect([&] { key_command_event(k, mods, down); });
  }
  TempDir dir;
};
}  // namespace

// Sends key events through the lookup, with modifiers. The same key can mean different things:
// Enter alone is Start (bit 3), while Alt+Enter switches fullscreen. F1 to F10 map to slots 0 to
// 9, loading when plain and saving with Shift.
TEST_F(Hotkeys, EveryDefaultKeyReachesItsCommand) {
  struct Case {
    uint32_t key;
    uint16_t mods;
    const char* effect;
  } cases[] = {
      {kUp, 0, "pad 000010;"},         {kDown, 0, "pad 000020;"},      {kLeft, 0, "pad 000040;"},
      {kRight, 0, "pad 000080;"},      {kRShift, 0, "pad 000004;"},    {0x0D, 0, "pad 000008;"},
      {'x', 0, "pad 000100;"},         {'z', 0, "pad 000001;"},        {'s', 0, "pad 000200;"},
      {'a', 0, "pad 000002;"},         {'c', 0, "pad 000400;"},        {'v', 0, "pad 000800;"},
      {F(1), 0, "load 0;after;"},      {F(10), 0, "load 9;after;"},    {F(1), SHIFT, "save 0;"},
      {F(10), SHIFT, "save 9;"},       {0x0D, ALT, "Fullscreen=1;fullscreen on;"},
      {'r', CTRL, "reset;after;"},     {'p', SHIFT, "pause;"},         {'p', 0, "pause;"},
      {0x09, 0, "turbo;"},             {kUp, CTRL, "scale 3;"},        {kDown, CTRL, "scale 1;"},
      {kKpPlus, 0, ""},  // volume is already 100: clamped
      {kKpMinus, 0, "volume 95;"},     {'f', 0, "perf;"},              {'r', 0, "out:New renderer = 1\n"},
      {'w', ALT, "out:Widescreen is a per-title presentation setting; see the launcher's Mods page.\n"},
      {F(11), 0, "req 1;"},            {F(12), 0, "req 2;"},
      {kPrint, 0,
       "out:Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n"},
      {'q', 0, ""},  // unbound
  };
  for (const Case& c : cases) {
    // Each row needs fresh state. Otherwise Up would still be held when Down is pressed and the
    // word would read 000030 instead of 000020, and the scale steps would not both start from 2.
    SetUp();
    EXPECT_EQ(key(c.key, c.mods), c.effect) << std::hex << c.key << " mods " << c.mods;
  }
}

// Calls the dispatcher directly, by command number. Commands 13 to 24 are player 2's controls, so
// 13 is Up: bit 4 shifted by 12 gives 010000. Player 3 starts at 81 and later players follow 12
// apart, so 152 is the last control of player 8. Numbers such as 0, 160 and -1 must do nothing.
TEST_F(Hotkeys, CommandsWithoutDefaultKeys) {
  struct Case {
    int command;
    const char* effect;
  } cases[] = {
      {13, "pad 010000;"},           {24, "pad 800000;"},     {81, "p3 010;"},    {92, "p3 800;"},
      {152, "p8 800;"},              {CMD_LOAD_FIRST + 19, "load 19;after;"},   {CMD_SAVE_FIRST + 19, "save 19;"},
      {CMD_OPEN_LAUNCHER, ""},       {CMD_GAME_MENU, ""},  // the title has neither
      {CMD_TOGGLE_VSYNC, "vsync 0;"}, {CMD_TOGGLE_FRAME_BLEND, "blend;"},      {CMD_TOGGLE_RUN_AHEAD, "runahead 1;"},
      {CMD_PRESENTATION_DEBUG, ""},  {CMD_PRESENTATION_STEP_FORWARD, ""},     {CMD_PRESENTATION_STEP_BACK, ""},
      {0, ""},                       {160, ""},               {-1, ""},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(effect([&] { hotkey_dispatch(c.command, true); }), c.effect) << c.command;
  }
  // A slot that could not be loaded is followed by the after-load steps too.
  g_load_fails = true;
  EXPECT_EQ(effect([] { hotkey_dispatch(CMD_LOAD_FIRST + 3, true); }), "load 3;after;");
  // Put back here because the flag would outlive this test.
  g_load_fails = false;
  HotkeyTitleFlags f = {};
  f.ingame_launcher = f.game_menu = true;
  hotkeys_set_title_flags(&f);
  EXPECT_EQ(effect([] { hotkey_dispatch(CMD_OPEN_LAUNCHER, true); }), "req 4;");
  // Requests are bits that stay pending until taken: the launcher's 4 is still set, so adding the
  // menu's 8 shows c.
  EXPECT_EQ(effect([] { hotkey_dispatch(CMD_GAME_MENU, true); }), "req c;");
  EXPECT_TRUE(hotkey_take_request(HOTKEY_REQ_LAUNCHER));
  // Taking a request clears it, so the second take finds nothing.
  EXPECT_FALSE(hotkey_take_request(HOTKEY_REQ_LAUNCHER));
}

TEST_F(Hotkeys, ReleasesAndHeldCommands) {
  // Pressed outside effect(), so both are already held in the "before" snapshot of the release
  // that follows.
  key('x', 0);
  key(0x09, 0);
  EXPECT_EQ(key('x', 0, false), "pad 000000;");
  // Pressed and held, the button lasts until the keyboard is read again.
  key('x', 0);
  // An update without a key array counts no key as held, so the pad bit set by the press goes
  // away. Turbo is not part of that word and lasts until its own release below.
  EXPECT_EQ(effect([] { keyboard_pads_update(nullptr); }), "pad 000000;");
  EXPECT_EQ(key(0x09, 0, false), "no turbo;");
  EXPECT_EQ(key('p', 0, false), "") << "toggles act on press only";
  EXPECT_EQ(key(F(1), 0, false), "");
}

TEST_F(Hotkeys, SettingsCornerCases) {
  // Fullscreen = 2: the first press leaves fullscreen, the second stores 1.
  g_config.Fullscreen = 2;
  EXPECT_EQ(effect([] { hotkey_dispatch(CMD_FULLSCREEN, true); }), "Fullscreen=0;fullscreen off;");
  EXPECT_EQ(effect([] { hotkey_dispatch(CMD_FULLSCREEN, true); }), "Fullscreen=1;fullscreen on;");
  // Adaptive VSync toggles to off.
  g_config.VSync = 2;
  EXPECT_EQ(effect([] { hotkey_dispatch(CMD_TOGGLE_VSYNC, true); }), "vsync 0;");
  // Run-ahead five times from 0 stores 5 and runs 4.
  g_config.RunAhead = 0;
  for (int i = 0; i < 5; i++) hotkey_dispatch(CMD_TOGGLE_RUN_AHEAD, true);
  EXPECT_EQ(g_config.RunAhead, 5);
  EXPECT_EQ(hotkey_run_ahead_frames(), 4);
  HotkeyTitleFlags f = {};
  f.runahead_unsupported = true;
  hotkeys_set_title_flags(&f);
  // The flag blocks the command altogether, so the stored 5 stays.
  EXPECT_EQ(effect([] { hotkey_dispatch(CMD_TOGGLE_RUN_AHEAD, true); }), "");
  // Volume clamps at 0.
  g_config.Volume = 3;
  // One step is 5, so 3 would become -2 and is held at 0.
  EXPECT_EQ(effect([] { hotkey_dispatch(CMD_VOLUME_DOWN, true); }), "volume 0;");
  // Screenshots at most every 0.5 s.
  std::string msg =
      "out:Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n";
  osd_reset();
  EXPECT_EQ(effect([] { hotkey_dispatch(CMD_SCREENSHOT, true); }), msg);
  // Told on standard output only: nothing is drawn over the picture.
  uint32_t* panel;
  int pw, ph;
  EXPECT_FALSE(osd_panel(&panel, &pw, &ph));
  // 499 ms after the accepted request is still too early; one more millisecond reaches 500 and the
  // message appears again. The refused attempt in between does not restart the wait.
  g_now += 499;
  EXPECT_EQ(effect([] { hotkey_dispatch(CMD_SCREENSHOT, true); }), "");
  g_now += 1;
  EXPECT_EQ(effect([] { hotkey_dispatch(CMD_SCREENSHOT, true); }), msg);
  // The command and a request made directly share the one gate.
  g_now += 499;
  EXPECT_EQ(effect([] { screenshot_request(); }), "");
  g_now += 1;
  EXPECT_EQ(effect([] { screenshot_request(); }), msg);
  // The direct request just above restarted the wait, so the command at the same clock time is
  // refused.
  EXPECT_EQ(effect([] { hotkey_dispatch(CMD_SCREENSHOT, true); }), "");
  // Scale stays inside 1..10 without a window; fullscreen ignores the step.
  g_config.Fullscreen = 0;
  window_scale_set_current(1);
  EXPECT_EQ(effect([] { hotkey_dispatch(CMD_WINDOW_SMALLER, true); }), "");
  window_scale_set_current(10);
  EXPECT_EQ(effect([] { hotkey_dispatch(CMD_WINDOW_BIGGER, true); }), "");
  g_config.Fullscreen = 1;
  window_scale_set_current(3);
  EXPECT_EQ(effect([] { hotkey_dispatch(CMD_WINDOW_BIGGER, true); }), "");
}

// The keys of pad actions 1 and 2 run no [KeyMap] command, by the binding the
// setting holds at the key event: the in-game launcher rebinds them while the
// game runs (F5 = scancode 62, F6 = 63, F7 = 64).
TEST_F(Hotkeys, PadQuickSaveKeysRunNoCommand) {
  HotkeyTitleFlags f = {};
  f.pad_quick_save = true;
  hotkeys_set_title_flags(&f);
  struct Case {
    int action1, action2;
    uint32_t key;
    const char* effect;
  } cases[] = {
      {62, 0, F(5), ""},
      {62, 0, F(6), "load 5;after;"},
      {63, 0, F(5), "load 4;after;"},  // rebound: the old key runs its command again
      {63, 0, F(6), ""},
      {0, 64, F(7), ""},
      {0, 64, F(5), "load 4;after;"},
      {0, 0, F(5), "load 4;after;"},
      {-1, 0, F(5), "load 4;after;"},
  };
  // The rows share one setup on purpose: SetUp would clear the title flags, and pad_quick_save has
  // to stay on. Both action keys are written for every row, so no binding carries over.
  for (const Case& c : cases) {
    // The mask 0x1FF strips the keycode bit, so F(5) is reported as scancode 62, the form
    // ActionKey uses.
    SCOPED_TRACE(testing::Message() << c.action1 << "," << c.action2 << " key " << (c.key & 0x1FF));
    g_config.ActionKey[0] = c.action1;
    g_config.ActionKey[1] = c.action2;
    EXPECT_EQ(key(c.key, 0), c.effect);
  }
  // Without the title's pad quick saves the keys keep their commands.
  hotkeys_set_title_flags(nullptr);
  g_config.ActionKey[0] = 62;
  EXPECT_EQ(key(F(5), 0), "load 4;after;");
}

TEST_F(Hotkeys, WindowScaleFitsTheUsableArea) {
  // base 320 x 224 (the host's window unit for a 256-wide picture)
  struct Case {
    // Usable width and height, then the window borders, then the expected scale. In the last row
    // 31 widths and 44 heights would fit, so the result shows the upper limit of 10.
    int uw, uh, top, left, bottom, right, max;
  } cases[] = {
      {1920, 1040, 31, 1, 1, 1, 4},   // 4 x 224 = 896 <= 1040 + 56 - 32; 5 x 224 = 1120 too tall
      {1920, 1080, 0, 0, 0, 0, 5},    // 5 x 224 = 1120 <= 1080 + 56
      {320, 224, 31, 1, 1, 1, 1},
      {200, 100, 31, 1, 1, 1, 0},     // nothing fits: the step clamps to 1
      {10000, 10000, 0, 0, 0, 0, 10},
  };
  for (const Case& c : cases)
    EXPECT_EQ(window_scale_max(320, 224, c.uw, c.uh, c.top, c.left, c.bottom, c.right), c.max) << c.uw << "x" << c.uh;
  int x, y;
  // Arguments are the mouse position, window size, usable area and borders. Centring on the mouse
  // would give 100 - 320 = -220 and 100 - 224 = -124, so the position is held at the left and top
  // borders.
  window_place_at_mouse(100, 100, 640, 448, 0, 0, 1920, 1040, 31, 1, 1, 1, &x, &y);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 31);
  // Centring would give 1580 and 776, past the far corner. The limits are 1920 - 2 - 640 = 1278
  // and 1040 - 32 - 448 = 560, with both borders of each direction taken off.
  window_place_at_mouse(1900, 1000, 640, 448, 0, 0, 1920, 1040, 31, 1, 1, 1, &x, &y);
  EXPECT_EQ(x, 1920 - 2 - 640);
  EXPECT_EQ(y, 1040 - 32 - 448);
  // Nothing is clamped here: 960 - 320 = 640 and 520 - 224 = 296, so the window is centred on the
  // mouse.
  window_place_at_mouse(960, 520, 640, 448, 0, 0, 1920, 1040, 31, 1, 1, 1, &x, &y);
  EXPECT_EQ(x, 640);
  EXPECT_EQ(y, 296);
}

TEST_F(Hotkeys, GamepadButtonsAndChordsReachCommands) {
  // Defaults: Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb
  write_text(dir.file("config.ini"), std::string(builtin_default_config_text()) +
                                         "Turbo = Back+Rb\nSaveStateMenu = Guide\nPause = Lb+Rb\n");
  // SetUp has already read a config, so it is reset before the extended text is read.
  config_reset_all();
  testing::internal::CaptureStderr();
  config_read(dir.file("config.ini").c_str());
  std::string err = testing::internal::GetCapturedStderr();
  // The steps below depend on these bindings, so the test stops here if a button name was not
  // understood.
  ASSERT_EQ(err.find("Unknown gamepad button"), std::string::npos) << err;
  PadSlot* s = pad_slot(0);
  s->device = 77;  // a held slot of player 1
  // The steps from here on build on one another: buttons stay held until released, so later pad
  // words contain the earlier bits.
  EXPECT_EQ(effect([&] { pad_button_change(s, 0, true); }), "gpad 000001;") << "south button = B";
  EXPECT_EQ(effect([&] { pad_button_change(s, 11, true); }), "gpad 000011;") << "DpadUp";
  EXPECT_EQ(effect([&] { pad_button_change(s, 5, true); }), "req 1;") << "Guide";
  EXPECT_EQ(effect([&] { pad_button_change(s, 4, true); }), "gpad 000015;") << "Back = Select";
  // Back is held, so Rb runs the chord and bit 800 of R never shows up in the pad word.
  EXPECT_EQ(effect([&] { pad_button_change(s, 10, true); }), "turbo;") << "Back+Rb chord wins over Rb";
  // Only Select (bit 2) goes. Turbo belongs to the press of Rb and outlives the release of Back.
  EXPECT_EQ(effect([&] { pad_button_change(s, 4, false); }), "gpad 000011;");
  // Back is already up, so looking the button up again would find plain Rb and leave turbo on.
  EXPECT_EQ(effect([&] { pad_button_change(s, 10, false); }), "no turbo;") << "release uses the press's command";
  EXPECT_EQ(effect([&] { pad_button_change(s, 10, false); }), "") << "no change, no command";
  // Player 2's slot drives player 2's bits.
  PadSlot* s2 = pad_slot(1);
  s2->device = 78;
  // Start is bit 3; shifted by 12 for player 2 it is 008000, and player 1 still holds B and Up
  // (011).
  EXPECT_EQ(effect([&] { pad_button_change(s2, 6, true); }), "gpad 008011;") << "Start of player 2";
  // While a frozen-guest menu runs, bound commands do not reach the dispatcher.
  input_set_frozen_menu(true);
  // Guide has been held since its press above. It is released first so that the second call is a
  // real press and not ignored as no change.
  EXPECT_EQ(effect([&] { pad_button_change(s, 5, false); pad_button_change(s, 5, true); }), "");
  input_set_frozen_menu(false);
}

TEST_F(Hotkeys, ScriptsAndStartUpReachCommands) {
  ScriptHost h = {};
  h.hotkey = hotkeys_script_hotkey;
  h.set_turbo = hotkeys_script_set_turbo;
  input_script_set_host(&h);
  write_text(dir.file("s.txt"), "turbo on\nscreenshot\nrenderer toggle\n");
  testing::internal::CaptureStderr();
  // Stepping makes sense only with a loaded script, hence the ASSERT.
  ASSERT_TRUE(input_script_load(dir.file("s.txt").c_str()));
  // One step runs all three lines, as none of them waits. Turbo comes first in the result because
  // diff() puts state changes before printed text.
  std::string e = effect([] { input_script_step(); });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(e,
            "turbo;out:Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same "
            "limitation).\nNew renderer = 1\n");
  input_script_free();
  input_script_set_host(nullptr);

  g_config.Autosave = 1;
  // True is the start-up side and loads slot 0; false saves to the same slot. With Autosave at 0
  // the load does not happen.
  EXPECT_EQ(effect([] { hotkeys_autosave(true); }), "load 0;after;");
  EXPECT_EQ(effect([] { hotkeys_autosave(false); }), "save 0;");
  g_config.Autosave = 0;
  EXPECT_EQ(effect([] { hotkeys_autosave(true); }), "");
}

// The dump goes to stderr and must leave stdout empty. Lines are searched for one by one, so their
// order and any further lines do not matter; a command without a key still gets a line saying so.
TEST_F(Hotkeys, KeymapDumpNamesTheProbedKeys) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  keymap_dump();
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  for (const char* line : {"[keymap] VolumeUp = Keypad +\n", "[keymap] SaveStateMenu = F11\n",
                           "[keymap] Pause = Shift+P\n", "[keymap] Reset = Ctrl+R\n",
                           "[keymap] OpenLauncher = (unbound among the probed keys)\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
}
