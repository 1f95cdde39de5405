// Input set-up at start and the [KeyMap] editors: labels from config.ini, the
// written texts read back by the desktop host, refused keys and failed writes.
#include <gtest/gtest.h>

#include "kestrel-ui/input/hotkeys.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/config/keymap.h"
#include "model_fixture.h"

using namespace launcher_input;

namespace {
int hotkey(const char* name) {
  for (int i = 0; i < KUI_HOST_HOTKEYS; i++)
    if (std::string(kui_host_hotkey_name(i)) == name) return i;
  return -1;
}
void setup(ModelFixture& f) {
  testing::internal::CaptureStdout();
  kui_input_setup(&f.model, f.config.c_str(), f.keybinds.c_str());
  testing::internal::GetCapturedStdout();
}
}  // namespace

TEST(Hotkeys, LabelsFromConfig) {
  ModelFixture f;
  write_bytes(f.config,
              "[General]\nReset = not here\n[keymap]\n  reset = ctrl+t  # comment\nPause = None\nPauseDimmed =\n"
              "Turbo = (UNBOUND)\nScreenshot=F12\nLoad = F1,F2\n");
  setup(f);
  EXPECT_STREQ(f.model.host_hotkey_labels[hotkey("Reset")], "ctrl+t");
  EXPECT_STREQ(f.model.host_hotkey_labels[hotkey("Pause")], "(unbound)");
  EXPECT_STREQ(f.model.host_hotkey_labels[hotkey("PauseDimmed")], "(unbound)");
  EXPECT_STREQ(f.model.host_hotkey_labels[hotkey("Turbo")], "(unbound)");
  EXPECT_STREQ(f.model.host_hotkey_labels[hotkey("Screenshot")], "F12");
  EXPECT_STREQ(f.model.host_hotkey_labels[hotkey("Fullscreen")], "Alt+Return");
  EXPECT_STREQ(f.model.host_hotkey_labels[hotkey("WindowBigger")], "");
  // The keybinds file was opened (created) and the key labels filled.
  EXPECT_TRUE(file_exists(f.keybinds));
  EXPECT_STREQ(f.model.key_labels[0][0], "Up");
  // No config.ini: the initial labels.
  ModelFixture g;
  setup(g);
  EXPECT_STREQ(g.model.host_hotkey_labels[hotkey("Reset")], "Ctrl+R");
  // A config.ini over 1 MiB is read whole, as the game reads it.
  ModelFixture h;
  write_bytes(h.config, comment_padding() + "[KeyMap]\nReset = F2\n");
  setup(h);
  EXPECT_STREQ(h.model.host_hotkey_labels[hotkey("Reset")], "F2");
  // A byte-order mark is part of the first line, as the game reads it: the
  // [KeyMap] head behind it opens no section and the initial labels stay.
  ModelFixture b;
  write_bytes(b.config, "\xEF\xBB\xBF[KeyMap]\nReset = F2\n");
  setup(b);
  EXPECT_STREQ(b.model.host_hotkey_labels[hotkey("Reset")], "Ctrl+R");
}

TEST(Hotkeys, AssistKeysOnTheDualShockPlatforms) {
  ModelFixture f("psx");
  f.model.assist_action_count = 2;
  int32_t defaults[16] = {};
  f.model.assist_default_keys = defaults;
  write_bytes(f.config, "[KeyMap]\nTurbo = Space\nRewind = Ctrl+F8\nSaveStateMenu = F6\n");
  setup(f);
  EXPECT_EQ(f.settings[KUI_WORD_ASSIST_KEYS], 0);       // a combination gives 0
  EXPECT_EQ(f.settings[KUI_WORD_ASSIST_KEYS + 1], 63);  // F6
  EXPECT_EQ(f.settings[KUI_WORD_ASSIST_KEYS + 2], 0);   // only two actions
  EXPECT_EQ(defaults[1], 64);
  EXPECT_STREQ(f.model.host_hotkey_labels[hotkey("Rewind")], "Ctrl+F8");
  EXPECT_STREQ(f.model.host_hotkey_labels[hotkey("Turbo")], "Space");
  EXPECT_TRUE(kui_hotkey_set_key(&f.model, 1, 59));
  EXPECT_EQ(f.settings[KUI_WORD_ASSIST_KEYS + 1], 59);
  EXPECT_NE(read_bytes(f.config).find("SaveStateMenu = F2\n"), std::string::npos);
  EXPECT_TRUE(kui_hotkey_set_key(&f.model, 0, 0));
  EXPECT_NE(read_bytes(f.config).find("Rewind = None\n"), std::string::npos);
  EXPECT_FALSE(kui_hotkey_set_key(&f.model, 2, 59));  // beyond the assist actions
  ModelFixture s;  // not psx: nothing
  EXPECT_FALSE(kui_hotkey_set_key(&s.model, 0, 59));
}

// A line is every byte between two line feeds: a NUL byte inside one ends
// neither the key nor the value.
TEST(Hotkeys, ANulByteIsPartOfItsLine) {
  ModelFixture f("psx");
  f.model.assist_action_count = 4;
  const char text[] = "[KeyMap]\nRewind = F8\0+x\nPause = P \0x\nTurbo = None\0\nSaveStateMenu = F6\0\nReset\0x = F2\n";
  write_bytes(f.config, std::string(text, sizeof text - 1));
  setup(f);
  struct Case {
    const char* hotkey;
    std::string label;  // the label's bytes up to its end
  } cases[] = {
      {"Rewind", "F8"},
      {"Pause", "P "},   // the trailing blank sits before the NUL, not at the line's end
      {"Turbo", "None"}, // "None" and a NUL byte is not "None"
      {"Reset", "Ctrl+R"},  // nor is that key "Reset"
  };
  for (const Case& c : cases) EXPECT_EQ(f.model.host_hotkey_labels[hotkey(c.hotkey)], c.label) << c.hotkey;
  EXPECT_EQ(f.settings[KUI_WORD_ASSIST_KEYS], 0);      // the value holds a '+'
  EXPECT_EQ(f.settings[KUI_WORD_ASSIST_KEYS + 1], 0);  // no key is named with a NUL byte
}

TEST(Hotkeys, SetWritesTextsTheDesktopReads) {
  ModelFixture f;
  setup(f);
  EXPECT_TRUE(kui_host_hotkey_set(&f.model, hotkey("Pause"), SDLK_P, 0x0040 | 0x0001));
  EXPECT_STREQ(f.model.host_hotkey_labels[hotkey("Pause")], "Ctrl+Shift+P");
  EXPECT_TRUE(kui_host_hotkey_set(&f.model, hotkey("Reset"), SDLK_F2, 0x0200));
  EXPECT_TRUE(kui_host_hotkey_set(&f.model, hotkey("Turbo"), 0, 0));
  EXPECT_STREQ(f.model.host_hotkey_labels[hotkey("Turbo")], "(unbound)");
  std::string text = read_bytes(f.config);
  EXPECT_NE(text.find("Pause = Ctrl+Shift+P\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Reset = Alt+F2\n"), std::string::npos);
  EXPECT_NE(text.find("Turbo = None\n"), std::string::npos);
  EXPECT_FALSE(kui_host_hotkey_set(&f.model, 21, SDLK_P, 0));
  config_reset_all();
  testing::internal::CaptureStderr();
  config_read(f.config.c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(keymap_lookup(SDLK_P, 0x0040 | 0x0001), CMD_PAUSE);
  EXPECT_EQ(keymap_lookup(SDLK_F2, 0x0100), CMD_RESET);
  config_reset_all();
}

TEST(Hotkeys, KeysTheReadersCannotReadBackAreRefused) {
  ModelFixture f;
  write_bytes(f.config, "# longer than the 64 bytes a full disk allows the writers below\n");
  setup(f);
  ASSERT_TRUE(kui_host_hotkey_set(&f.model, hotkey("Reset"), SDLK_F3, 0));
  const std::string before = read_bytes(f.config);
  for (uint32_t key : {uint32_t(SDLK_HASH), uint32_t(SDLK_COMMA)}) {
    f.model.notice[0] = 0;
    EXPECT_FALSE(kui_host_hotkey_set(&f.model, hotkey("Reset"), key, 0x0040));
    EXPECT_STRNE(f.model.notice, "");
    EXPECT_STREQ(f.model.host_hotkey_labels[hotkey("Reset")], "F3");
    EXPECT_EQ(read_bytes(f.config), before);
  }
}

// A config.ini that cannot be written keeps its old text; the label and the assist
// key are the new ones all the same.
TEST(Hotkeys, FailedWritesKeepTheFileAndTakeTheNewKeys) {
  ModelFixture f("psx");
  f.model.assist_action_count = 2;
  write_bytes(f.config, "# longer than the 64 bytes a full disk allows the writers below\n[KeyMap]\nReset = F3\n");
  setup(f);
  const std::string before = read_bytes(f.config);
  chmod(f.dir.path().c_str(), 0755);
  for (Restriction r : {Restriction::kReadOnlyFolder, Restriction::kFullDisk}) {
    int status = run_restricted(f.dir.path(), r, [&] {
      bool hotkey_taken = !kui_host_hotkey_set(&f.model, hotkey("Reset"), SDLK_F4, 0) &&
                          std::string(f.model.host_hotkey_labels[hotkey("Reset")]) == "F4";
      bool assist_taken = !kui_hotkey_set_key(&f.model, 1, 59) && f.settings[KUI_WORD_ASSIST_KEYS + 1] == 59;
      return hotkey_taken && assist_taken;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_bytes(f.config), before);
  }
}

TEST(Hotkeys, SaturnWithHostManagedInputLoadsNothing) {
  ModelFixture f("Sega Saturn");
  f.model.host_managed_input = 1;
  snprintf(f.model.host_hotkey_labels[0], KUI_LABEL_TEXT, "as built");
  kui_input_setup(&f.model, f.config.c_str(), f.keybinds.c_str());
  EXPECT_STREQ(f.model.host_hotkey_labels[0], "as built");
  EXPECT_FALSE(file_exists(f.keybinds));
  EXPECT_EQ(std::string(kui_config_file()), f.config);
}
