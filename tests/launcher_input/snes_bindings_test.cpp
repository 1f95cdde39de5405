// This title's bindings in the launcher: [GamepadMap] lists and their labels, pad
// captures, keys through keybinds.ini, player resets, the [Controller.<id>]
// records and failed writes.
#include <gtest/gtest.h>

#include "kestrel-ui/input/controller_keybinds.h"
#include "kestrel-ui/input/gamepads.h"
#include "kestrel-ui/input/ini_editor.h"
#include "kestrel-ui/input/snes_gamepad_map.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/config/keymap.h"
#include "model_fixture.h"

using namespace launcher_input;

namespace {
std::string list(int player_index) {
  char names[KUI_SNES_CONTROLS][KUI_SNES_NAME];
  kui_snes_gamepad_map_read(player_index, names);
  std::string s;
  for (int i = 0; i < KUI_SNES_CONTROLS; i++) s += std::string(i ? "," : "") + names[i];
  return s;
}
const char* kDefaultList = "DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb";
}  // namespace

TEST(SnesGamepadMap, Reading) {
  ModelFixture f;
  const std::string big = comment_padding() + "[GamepadMap]\nControls = A\n[Controller.ab]\nName = Big\n";
  struct Case {
    const char* what;
    const char* file;  // null: no config.ini
    int player;
    const char* list;
  } cases[] = {
      {"no file", nullptr, 0, kDefaultList},
      {"five entries", "[GamepadMap]\nControls = A, B, X, Y, Back\n", 0,
       "A,B,X,Y,Back,Start,B,A,Y,X,Lb,Rb"},
      {"comment cut", "[GamepadMap]\nControls = A,B # note, Lb\n", 0, "A,B,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb"},
      {"blanks in the head", "[ GamepadMap ]\nControls = A\n", 0, kDefaultList},
      {"capitals match", "[GAMEPADMAP]\ncontrols=A\n", 0, "A,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb"},
      {"player 3's key", "[GamepadMap]\nControls = A\nControlsP3 = R3\n", 2,
       "R3,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb"},
      {"Controls is not ControlsP2", "[GamepadMap]\nControlsP2 = A\n", 0, kDefaultList},
      {"past the twelfth comma", "[GamepadMap]\nControls = 1,2,3,4,5,6,7,8,9,10,11,12,13,14\n", 0,
       "1,2,3,4,5,6,7,8,9,10,11,12"},
      {"first line wins", "[GamepadMap]\nControls = A\nControls = B\n", 0,
       "A,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb"},
      {"other sections", "[KeyMap]\nControls = A\n", 0, kDefaultList},
      {"a byte-order mark before the head", "\xEF\xBB\xBF[GamepadMap]\nControls = A\n", 0, kDefaultList},
      {"a file over 1 MiB", big.c_str(), 0, "A,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb"},
  };
  for (const Case& c : cases) {
    if (c.file) write_bytes(f.config, std::string(c.file));
    else unlink(f.config.c_str());
    EXPECT_EQ(list(c.player), c.list) << c.what;
  }
  // The [Controller.<id>] records of a config.ini over 1 MiB are found too.
  char name[64];
  EXPECT_EQ(kui_snes_controller_get("ab", "Name", name, sizeof name), 1);
  EXPECT_STREQ(name, "Big");
  // A byte-order mark keeps the record's head from opening it.
  write_bytes(f.config, "\xEF\xBB\xBF[Controller.ab]\nName = Marked\n");
  EXPECT_EQ(kui_snes_controller_get("ab", "Name", name, sizeof name), 0);
  EXPECT_STREQ(name, "");
  // A NUL byte is part of its line: the entries behind it are read.
  const char nul[] = "[GamepadMap]\nControls = A\0x, B\n";
  write_bytes(f.config, std::string(nul, sizeof nul - 1));
  EXPECT_EQ(list(0), "A,B,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb");
  EXPECT_STREQ(kui_snes_controls_key(0), "Controls");
  EXPECT_STREQ(kui_snes_controls_key(7), "ControlsP8");
  EXPECT_STREQ(kui_snes_controls_key(9), "Controls");
}

TEST(SnesGamepadMap, CapturesLabelsAndTheDesktopReader) {
  ModelFixture f;
  write_bytes(f.config, "[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, lB, Rb\n");
  KuiInputModel& m = f.model;
  // Button 1 (B) for control 4 (A) lands at list position 6 and shows "B".
  EXPECT_EQ(kui_snes_pad_bind_set(&m, 0, 4, 1, 1, 0), 1);
  EXPECT_EQ(list(0), "DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,lB,Rb");
  EXPECT_STREQ(m.pad_labels[0][4], "B");
  EXPECT_EQ(kui_snes_pad_bind_set(&m, 0, 5, 1, 0, 0), 1);  // B <- A
  EXPECT_EQ(list(0), "DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,lB,Rb");
  EXPECT_EQ(kui_snes_pad_bind_set(&m, 0, 10, 2, 5, 1), 1);  // Start <- right trigger
  EXPECT_EQ(kui_snes_pad_bind_set(&m, 1, 11, 1, 14, 0), 1);  // player 2 Select <- d-pad right
  EXPECT_EQ(list(1), "DpadUp,DpadDown,DpadLeft,DpadRight,DpadRight,Start,B,A,Y,X,Lb,Rb");
  // Refused: a negative axis, another axis, a button the host cannot name.
  EXPECT_EQ(kui_snes_pad_bind_set(&m, 0, 4, 2, 4, -1), 0);
  EXPECT_EQ(kui_snes_pad_bind_set(&m, 0, 4, 2, 0, 1), 0);
  EXPECT_EQ(kui_snes_pad_bind_set(&m, 0, 4, 1, 15, 0), 0);
  EXPECT_EQ(kui_snes_pad_bind_set(&m, 0, 12, 1, 0, 0), 0);
  kui_input_refresh_labels(&m);
  const char* labels[12] = {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B", "A",
                            "Y",        "X",          "L1",         "R1",          "R2", "Back"};
  for (int c = 0; c < 12; c++) EXPECT_STREQ(m.pad_labels[0][c], labels[c]) << c;
  char label[32];
  kui_snes_pad_control_label("Weird", label, sizeof label);
  EXPECT_STREQ(label, "Weird");
  kui_snes_pad_control_label("", label, sizeof label);
  EXPECT_STREQ(label, "(unbound)");
  kui_snes_pad_control_label("rb", label, sizeof label);
  EXPECT_STREQ(label, "R1");
  // The desktop host reads what was written.
  config_reset_all();
  testing::internal::CaptureStderr();
  config_read(f.config.c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_GT(padmap_entry_count(), 0);
  config_reset_all();
}

TEST(SnesBindings, KeysLabelsAndReset) {
  ModelFixture f;
  KuiInputModel& m = f.model;
  testing::internal::CaptureStdout();
  kui_host_keybinds_open(f.keybinds.c_str());
  kui_input_refresh_labels(&m);
  // Launcher controls Up..Select are file buttons 8, 9, 10, 11, 0..7.
  EXPECT_STREQ(m.key_labels[0][0], "Up");
  EXPECT_STREQ(m.key_labels[0][4], "X");
  EXPECT_STREQ(m.key_labels[0][11], "Right Shift");
  EXPECT_STREQ(m.key_labels[2][4], "(unbound)");
  kui_input_bind_captured_key(&m, 1, 4, 514);  // A <- mouse 2
  EXPECT_STREQ(m.key_labels[0][4], "Mouse2");
  EXPECT_EQ(kui_host_key_get(1, KUI_BTN_A), 514);
  kui_input_bind_captured_key(&m, 3, 10, 44);  // player 3 Start <- Space
  kui_input_bind_captured_key(&m, 1, 12, 44);  // outside the list: nothing
  kui_input_bind_captured_key(&m, 9, 0, 44);
  std::string text = read_bytes(f.keybinds);
  EXPECT_NE(text.find("[player1]\na       = Mouse2\n"), std::string::npos);
  EXPECT_NE(text.find("[player3]\n"), std::string::npos);
  EXPECT_NE(text.find("start   = Space\n"), std::string::npos);
  // A code that names no key is stored as captured; the file and the label
  // show it unbound.
  kui_input_bind_captured_key(&m, 3, 11, 600);  // player 3 Select
  EXPECT_EQ(kui_host_key_get(3, KUI_BTN_SELECT), 600);
  EXPECT_STREQ(m.key_labels[2][11], "(unbound)");
  std::string after = read_bytes(f.keybinds);
  after.erase(0, after.find("[player3]\n"));
  EXPECT_NE(after.find("select  = None\n"), std::string::npos);
  kui_snes_pad_bind_set(&m, 0, 4, 1, 3, 0);
  kui_input_reset_player(&m, 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(kui_host_key_get(1, KUI_BTN_A), 27);
  EXPECT_STREQ(m.key_labels[0][4], "X");
  EXPECT_EQ(list(0), kDefaultList);
  EXPECT_STREQ(m.pad_labels[0][4], "B");
  // Other platforms' ids use the same file with their own control lists.
  ModelFixture g("3do");
  int n = 0;
  const int* ids = kui_platform_keyboard_controls(&g.model, &n);
  EXPECT_EQ(n, 11);
  EXPECT_EQ(ids[7], 4);
  ModelFixture gba("gba");
  kui_platform_keyboard_controls(&gba.model, &n);
  EXPECT_EQ(n, 10);
}

TEST(SnesBindings, HostManagedWiiAndGameCube) {
  ModelFixture f("GameCube");
  f.model.host_managed_input = 1;
  EXPECT_TRUE(kui_platform_is_wii_or_gamecube(&f.model));
  EXPECT_EQ(kui_input_refresh_labels(&f.model), 1);
  kui_input_bind_captured_pad(&f.model, 2, 3, 2, 2, 1);
  EXPECT_EQ(f.settings[KUI_WORD_HOST_PADS + 24 * 1 + 3], 105);
  kui_input_bind_captured_pad(&f.model, 2, 4, 2, 2, 0);  // sign 0: nothing
  EXPECT_EQ(f.settings[KUI_WORD_HOST_PADS + 24 * 1 + 4], 0);
  kui_input_bind_captured_pad(&f.model, 1, 0, 1, 5, 0);
  EXPECT_EQ(f.settings[KUI_WORD_HOST_PADS], 6);
  kui_input_bind_captured_key(&f.model, 1, 2, 517);
  EXPECT_EQ(f.settings[KUI_WORD_HOST_KEYS + 2], 517);
  kui_input_bind_captured_key(&f.model, 1, 2, 518);  // past the key codes: ignored
  EXPECT_EQ(f.settings[KUI_WORD_HOST_KEYS + 2], 517);
  f.model.host_managed_input = 0;
  EXPECT_FALSE(kui_platform_is_wii_or_gamecube(&f.model));
}

TEST(SnesControllerRecords, RoundTrip) {
  ModelFixture f;
  KuiInputModel& m = f.model;
  write_bytes(f.config, "[GamepadMap]\nControls = A, B\n");
  f.set_gamepad(0, "03000000de2800000112000001000000", 5);
  snprintf(m.player_pad_name[0], 64, "Test Pad");
  f.settings[KUI_WORD_DEADZONE] = 130;
  EXPECT_TRUE(kui_snes_controller_save(&m, 1));
  std::string text = read_bytes(f.config);
  EXPECT_NE(text.find("[Controller.03000000de2800000112000001000000]\n"
                      "Controls = A, B, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
                      "Deadzone = 100\nName = Test Pad\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(kui_snes_controller_known(&m, 1), 1);
  // Another player's list is loaded from the record.
  f.set_gamepad(3, "03000000de2800000112000001000000");
  kui_snes_controller_load(&m, 4);
  EXPECT_EQ(list(3), "A,B,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb");
  EXPECT_EQ(f.settings[KUI_WORD_DEADZONE + 3], 100);
  EXPECT_STREQ(m.player_pad_name[3], "Test Pad");
  EXPECT_TRUE(kui_snes_controller_rename(&m, 1, "Mine"));
  char v[64];
  EXPECT_EQ(kui_snes_controller_get("03000000de2800000112000001000000", "namecustom", v, sizeof v), 1);
  EXPECT_STREQ(v, "1");
  EXPECT_TRUE(kui_snes_controller_forget(&m, 1));
  text = read_bytes(f.config);
  EXPECT_NE(text.find("Controls = \nDeadzone = \nName = \nNameCustom = 0\n"), std::string::npos) << text;
  EXPECT_EQ(kui_snes_controller_known(&m, 1), 0);
  EXPECT_EQ(kui_snes_controller_get("", "Name", v, sizeof v), 0);
  // A missing record: deadzone 10.
  f.set_gamepad(5, "ffff");
  kui_snes_controller_load(&m, 6);
  EXPECT_EQ(f.settings[KUI_WORD_DEADZONE + 5], 10);
  // The desktop host reads the file without complaint.
  config_reset_all();
  testing::internal::CaptureStderr();
  config_read(f.config.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("Invalid"), std::string::npos) << err;
  config_reset_all();
  // A deadzone past 32 bits clamps to 100 rather than wrapping to 0.
  write_bytes(f.config, "[Controller.ffff]\nDeadzone = 4294967296\n");
  kui_snes_controller_load(&m, 6);
  EXPECT_EQ(f.settings[KUI_WORD_DEADZONE + 5], 100);
}

// A record's list replaces the player's [GamepadMap] list as it is written there:
// positions it leaves out take the host's defaults, not the player's old names.
TEST(SnesControllerRecords, ARecordsListIsWrittenAsItStands) {
  ModelFixture f;
  KuiInputModel& m = f.model;
  write_bytes(f.config,
              "[GamepadMap]\nControlsP4 = X, X, X, X, X, X, X, X, X, X, X, X\n\n[Controller.0300aa]\nControls = A,  B\n");
  f.set_gamepad(3, "0300aa");
  kui_snes_controller_load(&m, 4);
  EXPECT_EQ(list(3), "A,B,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb");
  EXPECT_NE(read_bytes(f.config).find("[GamepadMap]\nControlsP4 = A,  B\n"), std::string::npos) << read_bytes(f.config);
}

TEST(SnesControllerRecords, APadNameWithALineFeedAddsNoLine) {
  ModelFixture f;
  KuiInputModel& m = f.model;
  write_bytes(f.config, "[General]\nSkipLauncher = 0\n");
  f.set_gamepad(0, "0300aa", 1);
  snprintf(m.player_pad_name[0], 64, "Pad\n[General]\nSkipLauncher = 1");
  EXPECT_FALSE(kui_snes_controller_save(&m, 1));
  EXPECT_EQ(read_bytes(f.config).find("SkipLauncher = 1"), std::string::npos);
  EXPECT_FALSE(kui_snes_controller_rename(&m, 1, "A\nB = c"));
  EXPECT_STRNE(m.notice, "");
  EXPECT_STREQ(m.player_pad_name[0], "Pad\n[General]\nSkipLauncher = 1");  // refused, not taken
  EXPECT_EQ(read_bytes(f.config).find("B = c"), std::string::npos);
}

// A file that cannot be written stays as it was, while the launcher goes on with
// what the player chose: the new key in memory, the new names on the labels.
TEST(SnesBindings, FailedWritesLeaveFilesAsTheyWereAndTakeTheNewBindings) {
  ModelFixture f;
  KuiInputModel& m = f.model;
  write_bytes(f.config, "[GamepadMap]\nControls = A, B\n# padding padding padding padding padding\n");
  testing::internal::CaptureStdout();
  kui_host_keybinds_open(f.keybinds.c_str());
  testing::internal::GetCapturedStdout();
  f.set_gamepad(0, "0300aa", 1);
  snprintf(m.player_pad_name[0], 64, "Pad");
  kui_input_refresh_labels(&m);
  const std::string config = read_bytes(f.config), keys = read_bytes(f.keybinds);
  chmod(f.dir.path().c_str(), 0755);
  for (Restriction r : {Restriction::kReadOnlyFolder, Restriction::kFullDisk}) {
    int status = run_restricted(f.dir.path(), r, [&] {
      fclose(stdout);
      bool pad = kui_snes_pad_bind_set(&m, 0, 4, 1, 3, 0) == 1 && strcmp(m.pad_labels[0][4], "Y") == 0;
      kui_input_bind_captured_key(&m, 1, 4, 44);
      bool key = kui_host_key_get(1, KUI_BTN_A) == 44 && strcmp(m.key_labels[0][4], "Space") == 0;
      bool name = !kui_snes_controller_rename(&m, 1, "Mine") && strcmp(m.player_pad_name[0], "Mine") == 0;
      return pad && key && name;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_bytes(f.config), config);
    EXPECT_EQ(read_bytes(f.keybinds), keys);
  }
}
