// [KeyMap] and [GamepadMap] bindings, defaults, precedence and lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "desktop_test_util.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/config/keymap.h"

using namespace desktoptest;

namespace {
constexpr uint32_t SC = KEYCODE_SCANCODE_MASK;
constexpr uint32_t kF1 = SC | 58, kF7 = SC | 64, kF11 = SC | 68, kF12 = SC | 69, kUp = SC | 82,
                   kRShift = SC | 229, kLShift = SC | 225, kKpPlus = SC | 87, kPrint = SC | 70;
constexpr uint16_t SHIFT = KMOD_BITS_LSHIFT, RSHIFT = KMOD_BITS_RSHIFT, CTRL = KMOD_BITS_LCTRL,
                   RCTRL = KMOD_BITS_RCTRL, ALT = KMOD_BITS_LALT;
// Gamepad buttons.
constexpr int A = 0, B = 1, BACK = 4, GUIDE = 5, START = 6, L3 = 7, R3 = 8, DUP = 11;

class KeyMap : public testing::Test {
 protected:
  void SetUp() override { config_reset_all(); }
  void TearDown() override { config_reset_all(); }
  std::string read(const std::string& text) {
    write_text(dir.file("config.ini"), text);
    testing::internal::CaptureStderr();
    config_read(dir.file("config.ini").c_str());
    return testing::internal::GetCapturedStderr();
  }
  TempDir dir;
};
}  // namespace

TEST_F(KeyMap, BuiltInDefaults) {
  read("");
  struct Case {
    uint32_t key;
    uint16_t mods;
    uint16_t command;
  } cases[] = {{kUp, 0, 1},          {kRShift, 0, 5},          {0x0D, 0, 6},  {'x', 0, 7},
               {'v', 0, 12},         {kF1, 0, 25},             {kF1, SHIFT, 45}, {0x0D, ALT, 65},
               {'r', CTRL, 66},      {'p', SHIFT, 67},         {'p', 0, 68},  {0x09, 0, 69},
               {kKpPlus, 0, 75},     {'w', ALT, 74},           {kF11, 0, 77}, {kF12, 0, 78},
               {kPrint, 0, 79},      {'l', CTRL, 0},           {kUp, CTRL, 0}};
  for (const Case& c : cases) EXPECT_EQ(keymap_lookup(c.key, c.mods), c.command) << std::hex << c.key;
}

TEST_F(KeyMap, TitleAdjustments) {
  config_use_alternative_hotkeys();
  config_default_launcher_key();
  config_default_game_menu_key();
  read("");
  EXPECT_EQ(keymap_lookup(kF7, 0), CMD_SAVE_STATE_MENU);
  EXPECT_EQ(keymap_lookup(SC | 65, 0), CMD_REWIND);
  EXPECT_EQ(keymap_lookup(kF11, 0), 31);  // load slot 7
  EXPECT_EQ(keymap_lookup(kF12, 0), 32);
  EXPECT_EQ(keymap_lookup('l', CTRL), CMD_OPEN_LAUNCHER);
  EXPECT_EQ(keymap_lookup('m', RCTRL), CMD_GAME_MENU);
}

TEST_F(KeyMap, FileValuesReplaceDefaultsOfNamedRows) {
  std::string err = read(
      "[KeyMap]\n"
      "Fullscreen = Alt+Return, F11\n"
      "Load = F1,F2\n"
      "Screenshot =\n"
      "Save = ,Shift+F2\n"
      "Reset = ctrl+SHIFT+r\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(keymap_lookup(0x0D, ALT), CMD_FULLSCREEN);
  EXPECT_EQ(keymap_lookup(kF11, 0), CMD_FULLSCREEN);  // SaveStateMenu's default lost to the earlier binding
  EXPECT_EQ(keymap_lookup(kF1, 0), 25);
  EXPECT_EQ(keymap_lookup(SC | 60, 0), 0);  // F3: the row was named, no default
  EXPECT_EQ(keymap_lookup(kPrint, 0), 0);
  EXPECT_EQ(keymap_lookup(kF1, SHIFT), 0);
  EXPECT_EQ(keymap_lookup(SC | 59, SHIFT), 46);
  EXPECT_EQ(keymap_lookup('r', RCTRL | RSHIFT), CMD_RESET);
}

TEST_F(KeyMap, DuplicatesAndSlotMenuPrecedence) {
  std::string err = read("[KeyMap]\nPause = p\nPauseDimmed = p\nLoad = F1\nSaveStateMenu = F1\nRewind = F2\nLoad = F2\n");
  EXPECT_EQ(err, "Duplicate key: 'p'\n");
  EXPECT_EQ(keymap_lookup('p', 0), CMD_PAUSE);
  EXPECT_EQ(keymap_lookup(kF1, 0), CMD_SAVE_STATE_MENU);
  EXPECT_EQ(keymap_lookup(SC | 59, 0), CMD_REWIND);
}

TEST_F(KeyMap, UnknownKeyAndNones) {
  std::string err = read("[KeyMap]\nTurbo = Nokey, None, (unbound), Shift+Alt+Bogus\n");
  EXPECT_EQ(err, "Unknown key: 'Nokey'\nUnknown key: 'Bogus'\n");
  EXPECT_EQ(keymap_lookup(0x09, 0), 0);  // named row, no default
}

// A name whose keycode has bits above the low nine (other than the scancode
// bit) is an unknown key: cut to its low nine bits it would be another key's
// code (U+0436 would bind the '6' key), so nothing is bound.
TEST_F(KeyMap, AKeyCodeThatCannotBePackedIsUnknownNotAnotherKey) {
  keymap_set_key_from_name([](const char* name) -> uint32_t {
    if (strcmp(name, "Zhe") == 0) return 0x436;
    return name[0] && !name[1] ? (uint32_t)(unsigned char)name[0] : 0;
  });
  std::string err = read("[KeyMap]\nTurbo = Zhe\nPause = 7\n");
  keymap_set_key_from_name(nullptr);
  EXPECT_EQ(err, "Unknown key: 'Zhe'\n");
  EXPECT_EQ(keymap_lookup('6', 0), 0);
  EXPECT_EQ(keymap_lookup(0x436, 0), 0);
  EXPECT_EQ(keymap_lookup('7', 0), CMD_PAUSE);
}

TEST_F(KeyMap, VolumeKeyMigration) {
  read("[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+Ctrl+-\n");
  EXPECT_TRUE(config_volume_keys_migrated());
  EXPECT_EQ(keymap_lookup(kKpPlus, 0), CMD_VOLUME_UP);
  EXPECT_EQ(keymap_lookup('-', SHIFT | CTRL), CMD_VOLUME_DOWN);
}

TEST_F(KeyMap, ModifierKeysDoNotCountThemselves) {
  read("[KeyMap]\nTurbo = Left Shift\nPause = Shift+Left Ctrl\n");
  EXPECT_EQ(keymap_lookup(kLShift, SHIFT), CMD_TURBO);
  EXPECT_EQ(keymap_lookup(SC | 224, SHIFT | CTRL), CMD_PAUSE);
  // Keycodes outside the packable range are never found.
  EXPECT_EQ(keymap_lookup(0x1000, 0), 0);
}

// The key table holds 10,240 bindings and the pad table 1,024: one more stops
// the program with the table's line, whatever the configuration's other
// lines. The table's size is checked before the binding is looked at, so a
// key bound already stops it as well.
TEST_F(KeyMap, FullTablesStopTheProgram) {
  for (int i = 1; i <= 10240; i++) ASSERT_TRUE(keymap_add((uint16_t)i, 65));
  EXPECT_EQ(keymap_entry_count(), 10240);
  EXPECT_EQ(keymap_lookup(0x41, 0), 65);
  EXPECT_EXIT(keymap_add((uint16_t)10241, 65), testing::ExitedWithCode(1), "Error: Too many keys\n");
  EXPECT_EXIT(keymap_add((uint16_t)0x41, 66), testing::ExitedWithCode(1), "Error: Too many keys\n");
  EXPECT_EXIT(keymap_apply_line("Pause", "Shift+F12"), testing::ExitedWithCode(1), "Error: Too many keys\n");
  for (int i = 0; i < 1024; i++) padmap_add(1, 1u << (i % 16), 7);
  EXPECT_EQ(padmap_lookup(1, 1), 7);
  EXPECT_EXIT(padmap_add(2, 1, 9), testing::ExitedWithCode(1), "Error: Too many joypad keys\n");
  keymap_reset_all();
  // Through a configuration file: a list row read over and over.
  std::string text = "[GamepadMap]\n";
  for (int i = 0; i < 120; i++) text += "Load = A, B, X, Y, L1, R1, Back, Start, L3, R3\n";
  write_text(dir.file("config.ini"), text);
  EXPECT_EXIT(config_read(dir.file("config.ini").c_str()), testing::ExitedWithCode(1), "Error: Too many joypad keys\n");
}

TEST_F(KeyMap, GamepadDefaultsAndChords) {
  read("[GamepadMap]\nSave = Back+A\nFullscreen = Guide, Start\nLoad = DpadUp + A\n");
  // Player 1 defaults (controls row not named): B of the SNES pad is the south button.
  EXPECT_EQ(padmap_lookup(0 * 17 + DUP, 0), 1);
  EXPECT_EQ(padmap_lookup(0 * 17 + A, 0), 8);
  EXPECT_EQ(padmap_lookup(0 * 17 + B, 0), 7);
  EXPECT_EQ(padmap_lookup(1 * 17 + START, 0), 18);
  EXPECT_EQ(padmap_lookup(2 * 17 + A, 0), 0);  // only the player count gets defaults
  // The chord wins while Back is held.
  EXPECT_EQ(padmap_lookup(A, 1u << BACK), 45);
  EXPECT_EQ(padmap_lookup(A, 0), 8);
  EXPECT_EQ(padmap_lookup(GUIDE, 0), CMD_FULLSCREEN);
  EXPECT_EQ(padmap_lookup(START, 0), 6);  // the second token of a single-command row is ignored
  EXPECT_EQ(padmap_lookup(L3, 0), 0);
  EXPECT_EQ(padmap_lookup(R3, 0), 0);
}

TEST_F(KeyMap, GamepadMessagesAndControlsGiven) {
  std::string err = read("[GamepadMap]\nLoad = DpadUp + A, None\nControlsP2 = Bogus\n");
  EXPECT_EQ(err, "Unknown gamepad button: 'DpadUp + A'\nUnknown gamepad button: 'None'\n"
                 "Unknown gamepad button: 'Bogus'\n");
  // ControlsP2 named (even with no valid token): no defaults for player 2.
  EXPECT_EQ(padmap_lookup(1 * 17 + START, 0), 0);
  EXPECT_EQ(padmap_lookup(0 * 17 + START, 0), 6);
}

TEST_F(KeyMap, NullRowReservesButtonsInOrder) {
  read("[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\nNull = A\n");
  EXPECT_EQ(padmap_lookup(A, 0), 0);
  config_reset_all();
  read("[GamepadMap]\nNull = A\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n");
  EXPECT_EQ(padmap_lookup(A, 0), 8);
}

TEST_F(KeyMap, ReloadAfterLauncherUsesBothFiles) {
  write_text(dir.file("config.ini"), "[KeyMap]\nTurbo = t\n[GamepadMap]\nEnableGamepad1 = false\nTurbo = Guide\n");
  write_text(dir.file("config.local.ini"), "[KeyMap]\nPause = q\n");
  testing::internal::CaptureStderr();
  config_read(dir.file("config.ini").c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_config.EnableGamepad[0], 0);
  g_config.EnableGamepad[0] = 1;  // the launcher's choice
  {
    ScopedChdir in(dir.path());
    config_reload_keymap("config.ini");
    config_reload_padmap("config.ini");
  }
  EXPECT_EQ(keymap_lookup('t', 0), CMD_TURBO);
  EXPECT_EQ(keymap_lookup('q', 0), CMD_PAUSE);
  EXPECT_EQ(keymap_lookup(0x09, 0), 0);
  EXPECT_EQ(keymap_lookup(kF1, 0), 25);  // defaults come back for rows no file names
  EXPECT_EQ(padmap_lookup(GUIDE, 0), CMD_TURBO);
  EXPECT_EQ(g_config.EnableGamepad[0], 1);  // kept: the pad settings are not re-read
}

// A header with text after its ']', or behind a byte-order mark, is no
// section, at start-up and in the reload after the launcher alike: its bindings
// are not taken there either.
TEST_F(KeyMap, ReloadTakesOnlyWholeHeaders) {
  const std::string path = dir.file("config.ini");
  const struct {
    const char* text;
    std::string told;
  } cases[] = {
      {"[KeyMap]x\nTurbo = t\n", path + ":1: Invalid .ini section [KeyMap]x\n"},
      {"\xEF\xBB\xBF[KeyMap]\nTurbo = t\n", path + ":1: Expecting [section]\n" + path + ":2: Expecting [section]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    config_reset_all();
    EXPECT_EQ(read(c.text), c.told);
    EXPECT_EQ(keymap_lookup('t', 0), 0);
    EXPECT_EQ(keymap_lookup(0x09, 0), CMD_TURBO);
    config_reload_keymap(path.c_str());
    EXPECT_EQ(keymap_lookup('t', 0), 0);
    EXPECT_EQ(keymap_lookup(0x09, 0), CMD_TURBO) << "the row's default stays";
  }
}
