// The launcher's binding actions and labels on the other front ends' platforms:
// which file each one reaches, and what the labels show afterwards.
#include <gtest/gtest.h>

#include "kestrel-ui/input/dualshock_keybinds.h"
#include "kestrel-ui/input/gameboy_keys.h"
#include "kestrel-ui/input/gamepads.h"
#include "kestrel-ui/input/genesis_input.h"
#include "kestrel-ui/input/hotkeys.h"
#include "kestrel-ui/input/keyboard_profiles.h"
#include "kestrel-ui/input/n64_input_cfg.h"
#include "kestrel-ui/input/nes_keybinds.h"
#include "kestrel-ui/input/pad_bind_adapters.h"
#include "model_fixture.h"

using namespace launcher_input;

namespace {
void forget_all() {
  kui_psx_keybinds_forget();
  kui_gb_keys_forget();
  kui_genesis_forget();
  kui_n64_input_cfg_forget();
  kui_nes_keybinds_forget();
}
struct Family : ModelFixture {
  explicit Family(const char* id) : ModelFixture(id) {
    forget_all();
    testing::internal::CaptureStdout();
    kui_input_setup(&model, config.c_str(), keybinds.c_str());
    testing::internal::GetCapturedStdout();
  }
  ~Family() { forget_all(); }
};
}  // namespace

TEST(PlatformFamilies, DualShock) {
  Family f("psx");
  KuiInputModel& m = f.model;
  EXPECT_STREQ(m.key_labels[0][4], "A");         // triangle
  EXPECT_STREQ(m.key_labels[6][0], "(unbound)");  // the file holds five players
  EXPECT_STREQ(m.pad_labels[0][4], "y");
  kui_input_bind_key(&m, 1, 6, 1, 44);
  EXPECT_STREQ(m.alt_key_labels[0][6], "Space");
  EXPECT_EQ(kui_psx_key_get(f.keybinds.c_str(), 0, 6, 1), 44);
  // There are two key slots: any other slot binds nothing.
  const int primary = kui_psx_key_get(f.keybinds.c_str(), 0, 6, 0);
  const std::string before = read_bytes(f.keybinds);
  for (int slot : {-1, 2}) kui_input_bind_key(&m, 1, 6, slot, 45);
  EXPECT_EQ(kui_psx_key_get(f.keybinds.c_str(), 0, 6, 0), primary);
  EXPECT_EQ(read_bytes(f.keybinds), before);
  f.set_gamepad(1, "0300abc", 3);
  snprintf(m.player_pad_name[1], 64, "Pad Two");
  kui_input_bind_captured_pad(&m, 2, 4, 1, 0, 0);
  EXPECT_STREQ(m.pad_labels[1][4], "a");
  std::string ini = read_bytes(f.dir.file("input.ini"));
  EXPECT_NE(ini.find("[gamepads]\n0300abc = Pad Two\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("[mapping.0300abc]\n"), std::string::npos);
  kui_input_reset_player(&m, 2);
  EXPECT_STREQ(m.pad_labels[1][4], "y");
  kui_psx_gamepad_forget(&m, 2);
  EXPECT_EQ(kui_input_source(&m, 1), 1);
  EXPECT_EQ(kui_psx_gamepad_count(), 0);
  EXPECT_NE(kui_keyboard_profile_spec(&m, nullptr), nullptr);
}

TEST(PlatformFamilies, GameBoyOnlyPlayerOne) {
  Family f("gbc");
  KuiInputModel& m = f.model;
  EXPECT_STREQ(m.key_labels[0][4], "Z");
  EXPECT_STREQ(m.alt_key_labels[0][4], "J");
  EXPECT_STREQ(m.key_labels[1][4], "");
  kui_input_bind_captured_key(&m, 2, 4, 44);
  EXPECT_FALSE(file_exists(f.keybinds) && read_bytes(f.keybinds).find("key:44") != std::string::npos);
  kui_input_bind_captured_key(&m, 1, 5, 29);  // Z moves from a to b
  EXPECT_STREQ(m.key_labels[0][5], "Z");
  EXPECT_STREQ(m.key_labels[0][4], "(unbound)");
  // Profiles move keys between controls without losing any.
  const char* file = nullptr;
  const KeyboardProfileSpec* s = kui_keyboard_profile_spec(&m, &file);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->platform_id, "gbc");
  int codes[16];
  for (int c = 0; c < 8; c++) {
    codes[2 * c] = kui_gb_key_get(file, (c + 1) % 8, 0);
    codes[2 * c + 1] = kui_gb_key_get(file, (c + 1) % 8, 1);
  }
  s->set_player_keys(s, file, 0, codes);
  for (int c = 0; c < 8; c++) EXPECT_EQ(kui_gb_key_get(file, c, 0), codes[2 * c]) << c;
}

TEST(PlatformFamilies, N64GamepadBindingsReachBothFiles) {
  Family f("n64");
  KuiInputModel& m = f.model;
  EXPECT_STREQ(m.key_labels[0][0], "X");
  f.set_gamepad(0, "0300n64pad", 1);
  kui_input_bind_captured_pad(&m, 1, 0, 2, 4, 1);  // A <- left trigger
  EXPECT_STREQ(m.pad_labels[0][0], "lefttrigger+");
  int kind, value;
  kui_n64_cfg_get(f.keybinds.c_str(), 1, 0, 0, &kind, &value);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(value, 4);
  kui_n64_bind_set(&m, 1, 1, 0, 2, 3);  // a gamepad player, not a key: the pad device
  kui_n64_cfg_get(f.keybinds.c_str(), 1, 1, 0, &kind, &value);
  EXPECT_EQ(kind, 2);
  kui_input_bind_captured_key(&m, 1, 1, 5);
  EXPECT_STREQ(m.key_labels[0][1], "B");
  kui_input_reset_player(&m, 1);
  kui_n64_cfg_get(f.keybinds.c_str(), 1, 0, 0, &kind, &value);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(value, 0);
}

TEST(PlatformFamilies, GenesisAndNes) {
  {
    Family f("genesis");
    KuiInputModel& m = f.model;
    EXPECT_STREQ(m.key_labels[1][0], "I");
    EXPECT_STREQ(m.pad_labels[0][4], "b");
    kui_input_bind_captured_pad(&m, 3, 2, 2, 0, -1);
    EXPECT_STREQ(m.pad_labels[2][2], "leftx-");
    kui_input_bind_captured_key(&m, 6, 11, 44);
    EXPECT_STREQ(m.key_labels[5][11], "Space");
    EXPECT_NE(read_bytes(f.keybinds).find("[input.p6]\nkey.Up = 0\n"), std::string::npos);
  }
  {
    Family f("nes");
    KuiInputModel& m = f.model;
    EXPECT_EQ(m.light_gun[0], 1);
    EXPECT_STREQ(m.camera_labels[0], "Keypad 8");
    kui_nes_camera_key_set(&m, 0, 44);
    EXPECT_STREQ(m.camera_labels[0], "Space");
    kui_input_bind_captured_key(&m, 4, 0, 44);
    EXPECT_STREQ(m.key_labels[3][0], "Space");
    EXPECT_NE(read_bytes(f.keybinds).find("[player4]\nup = Space\n"), std::string::npos);
    kui_input_reset_player(&m, 4);
    EXPECT_STREQ(m.key_labels[3][0], "(unbound)");
  }
  {
    ModelFixture f("nes");
    f.model.host_managed_input = 1;
    f.settings[KUI_WORD_LIGHT_GUN] = -1;
    f.settings[KUI_WORD_LIGHT_GUN + 1] = 0;
    kui_input_setup(&f.model, f.config.c_str(), f.keybinds.c_str());
    EXPECT_EQ(f.model.light_gun[0], 0);
    EXPECT_EQ(f.model.light_gun[1], 1);
    EXPECT_FALSE(file_exists(f.keybinds));
  }
}

TEST(PadAdapters, PathsAndNames) {
  sdl_up();
  TempDir dir;
  kui_pad_binds_release_all();
  std::string keybinds = dir.file("keybinds.ini");
  kui_psx_pad_reload(keybinds.c_str());
  EXPECT_TRUE(file_exists(dir.file("input.ini")));
  EXPECT_TRUE(kui_psx_pad_gamepad_update(keybinds.c_str(), "abc", "Pad", -1));
  EXPECT_EQ(kui_psx_pad_gamepad_count(dir.file("input.ini").c_str()), 1);  // the same store either way
  EXPECT_STREQ(kui_pad_name_alias("LB"), "leftshoulder");
  EXPECT_STREQ(kui_pad_name_alias("lb"), "leftshoulder");
  EXPECT_STREQ(kui_pad_name_alias("DpadUp"), "dpup");
  EXPECT_EQ(kui_pad_name_alias("abcdefghijklmnopqrstuvwx"), nullptr);
  EXPECT_EQ(kui_pad_name_alias(""), nullptr);
  EXPECT_EQ(kui_snes_control_slot(4), 6);
  EXPECT_EQ(kui_snes_control_slot(12), -1);
  kui_pad_binds_release_all();
}

TEST(PlatformFamilies, DualShockPadsGivenToPlayers) {
  Family f("psx");
  KuiInputModel& m = f.model;
  m.player_port_count = 3;
  for (int p = 0; p < 3; p++) f.settings[KUI_WORD_SOURCE + p] = 2;
  KuiGamepadInfo rows[2] = {};
  rows[0].instance_id = 10;
  snprintf(rows[0].name, 64, "First");
  snprintf(rows[0].guid, 40, "guid-first");
  rows[1].instance_id = 11;
  snprintf(rows[1].name, 64, "Second");
  snprintf(rows[1].guid, 40, "guid-second");
  kui_gamepads_attach(&m, rows, 2);
  EXPECT_STREQ(kui_player_device_id(&m, 0), "guid-first");
  EXPECT_STREQ(kui_player_device_id(&m, 1), "guid-second");
  EXPECT_STREQ(kui_player_device_id(&m, 2), "guid-first") << "every pad taken: the first listed one";
  // A user-chosen name stays when SDL reports another.
  kui_psx_gamepad_rename(&m, 1, "Mine");
  snprintf(rows[0].name, 64, "Renamed By SDL");
  kui_gamepads_attach(&m, rows, 2);
  EXPECT_STREQ(m.player_pad_name[0], "Mine");
  EXPECT_EQ(kui_psx_gamepad_known("guid-first"), 1);
  EXPECT_EQ(kui_psx_gamepad_known("guid-second"), 0);
  EXPECT_STREQ(m.player_pad_name[1], "Second");
  // Without rows the remembered pads are handed out by their stored names.
  ModelFixture g("psx");
  g.settings[KUI_WORD_SOURCE] = 2;
  g.model.player_port_count = 1;
  kui_gamepads_attach(&g.model, nullptr, 0);
  EXPECT_STREQ(kui_player_device_id(&g.model, 0), "");  // a fresh store remembers nothing
}

// Names of the pads the DualShock front ends remember in input.ini.
TEST(PlatformFamilies, RememberedPadNames) {
  // Handed out without a listed pad: the stored name, else the default pad name.
  Family f("psx");
  KuiInputModel& m = f.model;
  m.player_port_count = 1;
  f.settings[KUI_WORD_SOURCE] = 2;
  ASSERT_TRUE(kui_psx_pad_remember(kui_psx_input_ini_path(), "abc123", "", -1));
  kui_gamepads_attach(&m, nullptr, 0);
  EXPECT_STREQ(kui_player_device_id(&m, 0), "abc123");
  EXPECT_STREQ(m.player_pad_name[0], "Controller abc123");
  // A name the user chose is recorded as it is, "Gamepad" too; only a listed
  // pad names the player's pad.
  ASSERT_TRUE(kui_psx_pad_rename(kui_psx_input_ini_path(), "abc123", "Gamepad"));
  kui_gamepads_attach_named(&m, nullptr, 0);
  EXPECT_STREQ(m.player_pad_name[0], "Controller abc123");
  EXPECT_EQ(kui_psx_gamepad_known("abc123"), 1);
  // Filling the names of unnamed pads takes any stored name, "Gamepad" too.
  m.player_pad_name[0][0] = 0;
  kui_psx_gamepad_names_fill(&m);
  EXPECT_STREQ(m.player_pad_name[0], "Gamepad");
}

// A rename that cannot be written to input.ini still names the pad.
TEST(PlatformFamilies, RenamesThatCannotBeWritten) {
  for (const char* id : {"psx", "n64"}) {
    Family f(id);
    KuiInputModel& m = f.model;
    f.set_gamepad(0, "0300aa");
    snprintf(m.player_pad_name[0], 64, "Old");
    if (std::string(id) == "psx") kui_psx_pad_remember(kui_psx_input_ini_path(), "0300aa", "Old", -1);
    else kui_n64_pad_remember(kui_n64_input_ini_path(), "0300aa", "Old", -1);
    const std::string ini = f.dir.file("input.ini"), before = read_bytes(ini);
    // input.ini the user may not write (the folder may be written), and a full disk.
    chmod(ini.c_str(), 0444);
    for (Restriction r : {Restriction::kNobody, Restriction::kFullDisk}) {
      int status = run_restricted(f.dir.path(), r, [&] {
        if (std::string(id) == "psx") kui_psx_gamepad_rename(&m, 1, "Mine");
        else kui_n64_gamepad_rename(&m, 1, "Mine");
        return strcmp(m.player_pad_name[0], "Mine") == 0 && m.notice[0];
      });
      EXPECT_EQ(status, 0) << id;
      EXPECT_EQ(read_bytes(ini), before) << id;
      chmod(ini.c_str(), 0644);
    }
    // A name with a line break is refused and changes nothing.
    kui_psx_gamepad_rename(&m, 1, "A\nB");
    kui_n64_gamepad_rename(&m, 1, "A\nB");
    EXPECT_STREQ(m.player_pad_name[0], "Old") << id;
  }
}
