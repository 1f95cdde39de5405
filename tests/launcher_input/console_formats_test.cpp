// The other front ends' binding files: Game Boy keyboard slots, Genesis player
// sections, N64 input.cfg, the NES keybinds file and the DualShock keybinds file
// with its profiles. Edge cases of each, codes outside the key range, and writes
// that keep the rest of the file.
#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "kestrel-ui/input/gameboy_keys.h"
#include "kestrel-ui/input/genesis_input.h"
#include "launcher_input_util.h"
#include "support/read_fault.h"

using namespace launcher_input;

namespace {
enum { UP, DOWN, LEFT, RIGHT, A, B, START, SELECT };
}

TEST(GameBoyKeys, DuplicatesAndLines) {
  sdl_up();
  TempDir dir;
  std::string path = dir.file("runtime_prefs.ini");
  struct Case {
    const char* file;
    int control, slot, code;
  } cases[] = {
      // Up slot 0 and down slot 1 both W, both changes: the lower slot wins.
      {"keyboard.up.0=key:26\nkeyboard.down.1=key:26\n", UP, 0, 26},
      {"keyboard.up.0=key:26\nkeyboard.down.1=key:26\n", DOWN, 1, 0},
      // Up slot 1 holds W (its default), left slot 0 takes W: the change wins.
      {"keyboard.left.0=key:26\n", LEFT, 0, 26},
      {"keyboard.left.0=key:26\n", UP, 1, 0},
      // A code is read as written (no range check); other names are ignored.
      {"keyboard.a.0=key:600\n", A, 0, 600},
      {"keyboard.up.2=key:4\nkeyboard.Up.0=key:4\n  # keyboard.b.0=key:4\n", UP, 0, 82},
      {"keyboard.start.0 = none\n", START, 0, 0},
      {"keyboard.start.0=bogus\n", START, 0, 40},
      // Only blanks and tabs go before a name and a value.
      {"\vkeyboard.a.0=key:4\n", A, 0, 29},
      {"keyboard.a.0=\fkey:4\n", A, 0, 29},
      {"keyboard.a.0 \v= \tkey:4 \v\n", A, 0, 4},
      // The number after "key:" is a whole decimal one; anything else sets nothing.
      {"keyboard.a.0=key: 4\n", A, 0, 29},
      {"keyboard.a.0=key:+4\n", A, 0, 29},
      {"keyboard.a.0=key:\n", A, 0, 29},
      {"keyboard.a.0=key:abc\n", A, 0, 29},
      {"keyboard.a.0=key:4x\n", A, 0, 29},
      {"keyboard.a.0=key:-1\n", A, 0, -1},
  };
  for (const Case& c : cases) {
    write_bytes(path, std::string(c.file));
    kui_gb_keys_load(path.c_str());
    EXPECT_EQ(kui_gb_key_get(path.c_str(), c.control, c.slot), c.code) << c.file;
  }
  // Setting a to Z clears b slot 0 (which held Z) and writes both lines in place.
  write_bytes(path, "volume=3\nkeyboard.b.0=key:29\nkeyboard.a.0=key:4\r\nshader=crt\n");
  kui_gb_keys_load(path.c_str());
  EXPECT_EQ(kui_gb_key_get(path.c_str(), B, 0), 29);
  EXPECT_TRUE(kui_gb_key_set(path.c_str(), A, 0, 29));
  EXPECT_EQ(kui_gb_key_get(path.c_str(), B, 0), 0);
  std::string text = read_bytes(path);
  EXPECT_EQ(text.rfind("volume=3\nkeyboard.b.0=none\nkeyboard.a.0=key:29\nshader=crt\nkeyboard.up.0=key:82\n", 0), 0u)
      << text;
  EXPECT_FALSE(kui_gb_key_set(path.c_str(), A, 0, 600));
  EXPECT_FALSE(kui_gb_key_set(path.c_str(), A, 2, 4));
  EXPECT_TRUE(kui_gb_key_set(path.c_str(), A, 1, -1));  // only codes above 511 are refused
  EXPECT_NE(read_bytes(path).find("keyboard.a.1=key:-1\n"), std::string::npos);
  EXPECT_TRUE(kui_gb_keys_reset(path.c_str()));
  EXPECT_EQ(kui_gb_key_get(path.c_str(), B, 0), 27);
  EXPECT_EQ(kui_gb_default_key(SELECT, 1), 229);
  kui_gb_keys_forget();
}

TEST(GenesisInput, SectionsKeepTheRestOfTheFile) {
  TempDir dir;
  std::string path = dir.file("settings.ini");
  write_bytes(path, "[video]\r\nscale = 3\n; end");
  kui_genesis_input_load(path.c_str());
  ASSERT_TRUE(kui_genesis_key_set(path.c_str(), 0, 0, 82));
  std::string text = read_bytes(path);
  EXPECT_EQ(text.rfind("[video]\nscale = 3\n; end\n\n[input.p1]\nkey.Up = 82\nkey.Down = 81\n", 0), 0u) << text;
  EXPECT_NE(text.find("pad.Mode = button:4\n"), std::string::npos);
  // A section with one line and a comment gets the other 23 after its last
  // non-blank line; key.Upper is not key.Up.
  write_bytes(path, "[input.p2]\nkey.Upper = 5\nkey.Up = 12\n# mine\n\n\n[other]\nx = 1\n");
  kui_genesis_input_load(path.c_str());
  ASSERT_TRUE(kui_genesis_pad_set(path.c_str(), 1, 4, 2, 3, -1));
  text = read_bytes(path);
  EXPECT_EQ(text.rfind("[input.p2]\nkey.Upper = 5\nkey.Up = 12\n# mine\nkey.Down = 14\n", 0), 0u) << text;
  EXPECT_NE(text.find("pad.A = axis:3:-\n"), std::string::npos);
  EXPECT_NE(text.find("pad.Mode = button:4\n\n\n[other]\nx = 1\n"), std::string::npos) << text;
  struct Case {
    const char* line;
    int kind, index, sign, key;
  } cases[] = {
      {"pad.A = axis:3:-", 2, 3, -1, 29}, {"pad.A = axis:3", 2, 3, 1, 29},    {"pad.A = button:7", 1, 7, 0, 29},
      {"pad.A = junk", 0, 0, 0, 29},      {"key.A = 600", 1, 1, 0, 600},        {"key.a = 4", 1, 1, 0, 29},
      {"key.A = 4", 1, 1, 0, 4},          {"pad.A = button:", 0, 0, 0, 29},     {"pad.A = button:x", 0, 0, 0, 29},
      {"pad.A = axis:", 0, 0, 0, 29},      {"pad.A = axis:-", 0, 0, 0, 29},
      // A number may be signed.
      {"pad.A = button:-1", 1, -1, 0, 29},  {"pad.A = button:+3", 1, 3, 0, 29},  {"pad.A = axis:-2:+", 2, -2, 1, 29},
      {"pad.A = button:-", 0, 0, 0, 29},
      // Blanks and tabs go at both ends, line feeds and carriage returns at the end.
      {"\vkey.A = 4", 1, 1, 0, 29},         {"key.A\f = 4", 1, 1, 0, 29},       {" \tkey.A \t= \t4 \t\r", 1, 1, 0, 4},
      // A key is the number the value starts with, after those blanks and tabs
      // alone: other white space in front leaves no number, 0.
      {"key.A = \f5", 1, 1, 0, 0},           {"key.A = \v5", 1, 1, 0, 0},         {"key.A = \r5", 1, 1, 0, 0},
      {"key.A = x", 1, 1, 0, 0},            {"key.A = -7", 1, 1, 0, -7},          {"key.A = +7", 1, 1, 0, 7},
      {"key.A = 9z", 1, 1, 0, 9},           {"key.A = - 7", 1, 1, 0, 0},
      // A number past the 32-bit range is the nearest end of it, not its low bits.
      {"key.A = 4294967300", 1, 1, 0, INT_MAX}, {"key.A = -4294967300", 1, 1, 0, INT_MIN},
      {"pad.A = button:4294967296", 1, INT_MAX, 0, 29}, {"pad.A = axis:-99999999999999999999:-", 2, INT_MIN, -1, 29},
  };
  for (const Case& c : cases) {
    write_bytes(path, std::string("[input.p1]\n") + c.line + "\n");
    kui_genesis_input_load(path.c_str());
    int kind, index, sign;
    kui_genesis_pad_get(path.c_str(), 0, 4, &kind, &index, &sign);
    EXPECT_EQ(kind, c.kind) << c.line;
    EXPECT_EQ(index, c.index) << c.line;
    EXPECT_EQ(sign, c.sign) << c.line;
    EXPECT_EQ(kui_genesis_key_get(path.c_str(), 0, 4), c.key) << c.line;
  }
  // What the writer writes reads back, a negative index too.
  ASSERT_TRUE(kui_genesis_pad_set(path.c_str(), 0, 4, 1, -1, 0));
  EXPECT_NE(read_bytes(path).find("pad.A = button:-1\n"), std::string::npos);
  kui_genesis_forget();
  int kind, index, sign;
  kui_genesis_pad_get(path.c_str(), 0, 4, &kind, &index, &sign);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(sign, 0);
  EXPECT_EQ(kui_genesis_default_key(1, 11), 56);
  EXPECT_EQ(kui_genesis_default_key(2, 0), 0);
  // Every carriage return before a line's end goes when the file is rewritten.
  write_bytes(path, "[video]\r\r\nscale = 3\r");
  kui_genesis_input_load(path.c_str());
  ASSERT_TRUE(kui_genesis_key_set(path.c_str(), 0, 0, 600));  // the key as given
  text = read_bytes(path);
  EXPECT_EQ(text.rfind("[video]\nscale = 3\n\n[input.p1]\nkey.Up = 600\n", 0), 0u) << text;
  EXPECT_EQ(kui_genesis_key_get(path.c_str(), 0, 0), 600);
  kui_genesis_forget();
}

// The file is loaded by every operation that loads, before its arguments are
// looked at: a call out of range still reads the file.
TEST(GenesisInput, OperationsLoadBeforeTheRangeTest) {
  TempDir dir;
  std::string path = dir.file("settings.ini");
  struct Call {
    const char* what;
    void (*run)(const char*);
  } calls[] = {
      {"key_get", [](const char* p) { kui_genesis_key_get(p, 6, 0); }},
      {"pad_get", [](const char* p) { kui_genesis_pad_get(p, 0, 12, nullptr, nullptr, nullptr); }},
      {"key_set", [](const char* p) { kui_genesis_key_set(p, 6, 0, 4); }},
      {"pad_set", [](const char* p) { kui_genesis_pad_set(p, 0, 12, 1, 0, 0); }},
      {"player_reset", [](const char* p) { kui_genesis_player_reset(p, 6); }},
  };
  for (const Call& c : calls) {
    write_bytes(path, "[input.p1]\nkey.Up = 5\n");
    kui_genesis_forget();
    c.run(path.c_str());
    write_bytes(path, "[input.p1]\nkey.Up = 6\n");
    EXPECT_EQ(kui_genesis_key_get(path.c_str(), 0, 0), 5) << c.what;
  }
  kui_genesis_forget();
}

TEST(GameBoyKeys, AGetOutOfRangeLoadsTheFile) {
  TempDir dir;
  std::string path = dir.file("runtime_prefs.ini");
  write_bytes(path, "keyboard.up.0=key:5\n");
  kui_gb_keys_forget();
  EXPECT_EQ(kui_gb_key_get(path.c_str(), 8, 0), 0);
  write_bytes(path, "keyboard.up.0=key:6\n");
  EXPECT_EQ(kui_gb_key_get(path.c_str(), UP, 0), 5);
  kui_gb_keys_forget();
}

#include "kestrel-ui/input/dualshock_keybinds.h"
#include "kestrel-ui/input/keyboard_profiles.h"
#include "kestrel-ui/input/n64_input_cfg.h"
#include "kestrel-ui/input/nes_keybinds.h"

TEST(N64InputCfg, LinesDefaultsAndClearedBindings) {
  sdl_up();
  TempDir dir;
  std::string path = dir.file("input.cfg");
  struct Case {
    const char* file;
    int device, input, index, kind, value;
  } cases[] = {
      {"pad.Z.1=axis+:5\npad.Z.0=axis+:4\n", 1, 2, 1, 0, -1},  // the index-0 line resets index 1
      {"pad.Z.0=axis+:4\npad.Z.1=axis+:5\n", 1, 2, 1, 3, 5},
      {"kb.a.0=key:4\n", 0, 0, 0, 1, 27},                      // input names are exact
      {"kb.A.2=key:4\n", 0, 0, 0, 1, 27},
      {"kb.A=key:4\n", 0, 0, 0, 1, 27},
      {"kb.A.0=none\n", 0, 0, 0, 0, -1},
      {"kb.A.0=joyaxis-:3\n", 0, 0, 0, 7, 3},
      {"kb.A.0=key:x\n# kb.B.0=key:4\n", 0, 1, 0, 1, 29},
      {"mouse.A.0=key:4\nkb.A.0=bogus:4\n", 0, 0, 0, 1, 27},
      // the index and the number are whole decimals: anything else skips the line
      {"kb.A.+1=key:4\n", 0, 0, 1, 0, -1},
      {"kb.A. 1=key:4\n", 0, 0, 1, 0, -1},
      {"kb.A.-0=key:4\n", 0, 0, 0, 1, 27},
      {"kb.A.0=key: 4\n", 0, 0, 0, 1, 27},
      {"kb.A.0=key:+4\n", 0, 0, 0, 1, 27},
      {"kb.A.0=key:\t4\n", 0, 0, 0, 1, 27},
      {"kb.A.0=key:4x\n", 0, 0, 0, 1, 27},
      {"kb.A.0=key:2147483648\n", 0, 0, 0, 1, 27},
      {"kb.A.0=key:9999999999\n", 0, 0, 0, 1, 27},
      {"kb.A.0=key:2147483647\n", 0, 0, 0, 1, 2147483647},
      {"kb.A.0=key:-2\n", 0, 0, 0, 1, -2},  // as the writer writes a negative value
  };
  for (const Case& c : cases) {
    write_bytes(path, std::string(c.file));
    kui_n64_input_cfg_reload(path.c_str());
    int kind, value;
    kui_n64_bind_get(path.c_str(), c.device, c.input, c.index, &kind, &value);
    EXPECT_EQ(kind, c.kind) << c.file;
    EXPECT_EQ(value, c.value) << c.file;
  }
  // A cleared binding writes no line: the default of index 0 comes back on the
  // next load, index 1 stays cleared behind its index-0 line.
  unlink(path.c_str());
  kui_n64_input_cfg_reload(path.c_str());
  ASSERT_TRUE(kui_n64_bind_store(path.c_str(), 0, 0, 0, 0, -1));
  ASSERT_TRUE(kui_n64_bind_store(path.c_str(), 1, 2, 1, 0, -1));
  int kind, value;
  kui_n64_bind_get(path.c_str(), 0, 0, 0, &kind, &value);
  EXPECT_EQ(kind, 0);  // cleared for this run
  std::string text = read_bytes(path);
  EXPECT_EQ(text.find("kb.A.0"), std::string::npos) << text;
  EXPECT_NE(text.find("\npad.Z.0=axis+:4\npad.START.0="), std::string::npos) << text;
  EXPECT_EQ(text.find("pad.Z.1"), std::string::npos) << text;
  EXPECT_EQ(text.find("=none"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("# ", 0), 0u);
  EXPECT_NE(text.find("# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"), std::string::npos);
  kui_n64_input_cfg_reload(path.c_str());
  kui_n64_bind_get(path.c_str(), 0, 0, 0, &kind, &value);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(value, 27);
  kui_n64_bind_get(path.c_str(), 1, 2, 1, &kind, &value);
  EXPECT_EQ(kind, 0);
  kui_n64_bind_store(path.c_str(), 0, 0, 0, 0, -1);
  ASSERT_TRUE(kui_n64_device_reset(path.c_str(), 0));
  kui_n64_bind_get(path.c_str(), 0, 0, 0, &kind, &value);
  EXPECT_EQ(value, 27);
  struct Label {
    int kind, value;
    const char* text;
  } labels[] = {{3, 4, "LT"},      {2, 20, "Button"},     {2, 11, "D-Pad Up"}, {4, 1, "L-Stick Up"},
                {3, 9, "Axis+"},   {5, 3, "Btn 3"},       {6, 2, "Axis 2+"},   {7, 1, "Axis 1-"},
                {1, 4, "A"},       {1, 600, "Key 600"},   {0, -1, "\xe2\x80\x94"}};
  for (const Label& l : labels) {
    char out[32];
    kui_n64_binding_label(l.kind, l.value, out, sizeof out);
    EXPECT_STREQ(out, l.text) << l.kind << " " << l.value;
  }
  kui_n64_input_cfg_forget();
}

TEST(NesKeybinds, NewFileCameraAndZapper) {
  sdl_up();
  TempDir dir;
  std::string path = dir.file("keybinds.ini");
  kui_nes_keybinds_load(path.c_str());
  std::string text = read_bytes(path);
  EXPECT_EQ(text.rfind("# NES Controller Keybinds\n", 0), 0u);
  EXPECT_NE(text.find("[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("[zapper]\n"), std::string::npos);
  EXPECT_NE(text.find("look_up = Keypad 8\n"), std::string::npos);
  EXPECT_NE(text.find("[gamepad2]\na = a,b\n"), std::string::npos);
  EXPECT_EQ(text.find("[player3]"), std::string::npos);
  // A file without [camera] gains the twelve camera keys.
  write_bytes(path, "[player1]\nA = W\n[Player2]\na = K\n[player3]\nup = I\n[zapper]\nmouse = Yes\ncrosshair = on\n"
                    "[player2]\nb = Mouse1\n");
  kui_nes_keybinds_forget();
  kui_nes_keybinds_load(path.c_str());
  EXPECT_EQ(kui_nes_key_get(path.c_str(), 0, 4), 26);  // upper-case control names bind
  EXPECT_EQ(kui_nes_key_get(path.c_str(), 1, 4), 14);  // "[Player2]" selects nothing: default
  EXPECT_EQ(kui_nes_key_get(path.c_str(), 1, 5), 0);   // no mouse names in this file
  EXPECT_EQ(kui_nes_key_get(path.c_str(), 2, 0), 12);
  bool mouse = false, crosshair = true;
  kui_nes_zapper_get(path.c_str(), &mouse, &crosshair);
  EXPECT_TRUE(mouse);
  EXPECT_FALSE(crosshair);
  text = read_bytes(path);
  EXPECT_NE(text.find("[camera]\nlook_up = Keypad 8\n"), std::string::npos) << text;
  EXPECT_NE(text.find("toggle = Keypad 0\n"), std::string::npos);
  ASSERT_TRUE(kui_nes_player_reset(path.c_str(), 2));
  EXPECT_NE(read_bytes(path).find("[player3]\nup = None\ndown = None\n"), std::string::npos) << read_bytes(path);
  ASSERT_TRUE(kui_nes_camera_key_store(path.c_str(), 11, 44));
  EXPECT_NE(read_bytes(path).find("toggle = Space\n"), std::string::npos);
  ASSERT_TRUE(kui_nes_zapper_store(path.c_str(), false, true));
  EXPECT_NE(read_bytes(path).find("mouse = false\ncrosshair = true\n"), std::string::npos);
  EXPECT_EQ(kui_nes_default_key(1, 6), 49);
  EXPECT_EQ(kui_nes_default_key(2, 0), 0);
  kui_nes_keybinds_forget();
}

// The getters and the camera key store load the file (creating it) before their
// range test; a player reset and the Zapper store load nothing and set their own
// lines only.
TEST(NesKeybinds, WhatLoadsTheFile) {
  struct Call {
    const char* what;
    void (*run)(const char*);
  } calls[] = {
      {"key_get", [](const char* p) { kui_nes_key_get(p, 4, 0); }},
      {"camera_key_get", [](const char* p) { kui_nes_camera_key_get(p, 12); }},
      {"camera_key_store", [](const char* p) { kui_nes_camera_key_store(p, 12, 4); }},
  };
  for (const Call& c : calls) {
    TempDir dir;
    std::string path = dir.file("keybinds.ini");
    kui_nes_keybinds_forget();
    c.run(path.c_str());
    EXPECT_EQ(read_bytes(path).rfind("# NES Controller Keybinds\n", 0), 0u) << c.what;
  }
  TempDir dir;
  std::string path = dir.file("keybinds.ini");
  kui_nes_keybinds_forget();
  ASSERT_TRUE(kui_nes_player_reset(path.c_str(), 2));
  ASSERT_TRUE(kui_nes_zapper_store(path.c_str(), false, true));
  EXPECT_EQ(read_bytes(path),
            "[player3]\nup = None\ndown = None\nleft = None\nright = None\na = None\nb = None\nstart = None\n"
            "select = None\n\n[zapper]\nmouse = false\ncrosshair = true\n");
  kui_nes_keybinds_forget();
}

TEST(DualShockKeybinds, ReadingForeignFilesAndSlots) {
  sdl_up();
  TempDir dir;
  std::string path = dir.file("keybinds.ini");
  kui_psx_keybinds_forget();
  kui_psx_keybinds_load(path.c_str());
  std::string text = read_bytes(path);
  EXPECT_EQ(text.rfind("# DiscForge Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
  EXPECT_NE(text.find("[player5]\nup        = Up\n"), std::string::npos);
  // A foreign file (no DualShock-only line) is replaced by the defaults, and no other file is made.
  write_bytes(path, "[player1]\nstart = Return\n");
  kui_psx_keybinds_load(path.c_str());
  EXPECT_EQ(read_bytes(path), text);
  EXPECT_FALSE(file_exists(path + ".bak"));
  // cross = X, Space: primary and alternate; other controls keep their defaults.
  write_bytes(path, "[player1]\nCROSS = x, space\n[player6]\ncross = A\n[players]\ncross = A\n[player2]\n"
                    "up = None\n");
  kui_psx_keybinds_load(path.c_str());
  EXPECT_EQ(kui_psx_key_get(path.c_str(), 0, 6, 0), 27);
  EXPECT_EQ(kui_psx_key_get(path.c_str(), 0, 6, 1), 44);
  EXPECT_EQ(kui_psx_key_get(path.c_str(), 0, 4, 0), 4);
  EXPECT_EQ(kui_psx_key_get(path.c_str(), 1, 0, 0), 0);
  // Setting the alternate to the primary's key moves it.
  ASSERT_TRUE(kui_psx_key_set(path.c_str(), 0, 6, 1, 27));
  EXPECT_EQ(kui_psx_key_get(path.c_str(), 0, 6, 0), 0);
  EXPECT_EQ(kui_psx_key_get(path.c_str(), 0, 6, 1), 27);
  EXPECT_NE(read_bytes(path).find("cross     = None, X\n"), std::string::npos);
  // A player whose primaries are all None comes back with the built-in keys.
  std::string all_none = "[player1]\ncross = X\n[player3]\n";
  for (const char* c : {"up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1",
                        "r2", "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",
                        "rs_down", "rs_left", "rs_right"})
    all_none += std::string(c) + " = None\n";
  write_bytes(path, all_none);
  kui_psx_keybinds_load(path.c_str());
  EXPECT_EQ(kui_psx_key_get(path.c_str(), 2, 0, 0), 82);
  EXPECT_TRUE(kui_psx_player_is_default(path.c_str(), 2));
  EXPECT_EQ(kui_psx_key_get(path.c_str(), 5, 0, 0), 0);
  kui_psx_keybinds_forget();
}

TEST(DualShockKeybinds, PlayerSectionsSelectByTheirWholeNumber) {
  TempDir dir;
  std::string path = dir.file("keybinds.ini");
  struct Case {
    const char* section;
    unsigned mask;  // the player the section selects, or none
  } cases[] = {
      {"player1", 1u},           {"player5", 1u << 4},     {"player3 pad", 1u << 2},
      {"player6", 0},            {"player0", 0},           {"players", 0},
      {"player", 0},             {"player4294967297", 0},  {"player99999999999999999999", 0},
  };
  for (const Case& c : cases) {
    write_bytes(path, std::string("[") + c.section + "]\ncross = A\n");
    int primary[KUI_PSX_PLAYERS][KUI_PSX_CONTROLS] = {}, alternate[KUI_PSX_PLAYERS][KUI_PSX_CONTROLS] = {};
    unsigned mask = 0;
    EXPECT_EQ(kui_psx_keybinds_read(path.c_str(), primary, alternate, &mask), c.mask ? 1 : 0) << c.section;
    EXPECT_EQ(mask, c.mask) << c.section;
  }
}

TEST(DualShockKeybinds, Profiles) {
  sdl_up();
  TempDir dir;
  std::string path = dir.file("keybinds.ini");
  kui_psx_keybinds_forget();
  kui_psx_keybinds_load(path.c_str());
  const KeyboardProfileSpec* s = kui_psx_profile_spec("psx");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->folder_variable, "DISCFORGE_KEYBOARD_PROFILES_DIR");
  EXPECT_EQ(kui_psx_profile_spec("ps2")->folder_variable, nullptr);
  EXPECT_EQ(kui_psx_profile_spec("snes"), nullptr);
  kui_psx_key_set(path.c_str(), 2, 6, 0, 44);
  kui_psx_key_set(path.c_str(), 2, 6, 1, 27);
  std::string folder = dir.file("profiles");
  ASSERT_EQ(kui_keyboard_profile_write(s, folder.c_str(), "Mine", path.c_str(), 2, 0), 0);
  std::string profile = read_bytes(folder + "/Mine.ini");
  EXPECT_NE(profile.find("\n[player1]\n"), std::string::npos);
  EXPECT_EQ(profile.find("[player3]"), std::string::npos);
  EXPECT_NE(profile.find("cross     = Space, X\n"), std::string::npos);
  ASSERT_EQ(kui_keyboard_profile_apply(s, folder.c_str(), "Mine", path.c_str(), 1), 0);
  EXPECT_EQ(kui_psx_key_get(path.c_str(), 1, 6, 0), 44);
  EXPECT_EQ(kui_psx_key_get(path.c_str(), 1, 6, 1), 27);
  char name[33];
  EXPECT_EQ(kui_keyboard_profile_matching(s, folder.c_str(), path.c_str(), 1, name, sizeof name), 1);
  EXPECT_STREQ(name, "Mine");
  // Only start and select: no DualShock-only line, refused, keys unchanged.
  write_bytes(folder + "/Plain.ini", "[player1]\nstart = A\nselect = B\n");
  EXPECT_EQ(kui_keyboard_profile_apply(s, folder.c_str(), "Plain", path.c_str(), 1), 5);
  EXPECT_EQ(kui_psx_key_get(path.c_str(), 1, 14, 0), 40);
  // A whole keybinds file serves as a profile: player 4 takes its own section.
  std::string whole = "[player1]\ncross = A\n[player4]\ncross = B\n";
  write_bytes(folder + "/Whole.ini", whole);
  ASSERT_EQ(kui_keyboard_profile_apply(s, folder.c_str(), "Whole", path.c_str(), 3), 0);
  EXPECT_EQ(kui_psx_key_get(path.c_str(), 3, 6, 0), 5);
  EXPECT_EQ(kui_keyboard_profile_apply(s, folder.c_str(), "Default", path.c_str(), 1), 0);
  EXPECT_TRUE(kui_psx_player_is_default(path.c_str(), 1));
  kui_psx_keybinds_forget();
}

TEST(N64InputCfg, NoPathMeansInputCfgInTheWorkingDirectory) {
  sdl_up();
  TempDir dir;
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  write_bytes("input.cfg", std::string("kb.A.0=key:4\n"));
  for (const char* path : {static_cast<const char*>(nullptr), ""}) {
    kui_n64_input_cfg_reload(path);
    int kind, value;
    kui_n64_bind_get(path, 0, 0, 0, &kind, &value);
    EXPECT_EQ(kind, 1) << (path ? "empty path" : "no path");
    EXPECT_EQ(value, 4) << (path ? "empty path" : "no path");
  }
  ASSERT_EQ(chdir(here), 0);
  kui_n64_input_cfg_forget();
}

// The binding files are read a line buffer (256 bytes, 512 for settings.ini) at a
// time, whatever their size: a key after more than a mebibyte of notes is read
// and a change is saved, and the rest of a line longer than the buffer reads as a
// line of its own.
TEST(BindingFiles, AnySizeIsReadALineBufferAtATime) {
  sdl_up();
  std::string notes;
  while (notes.size() <= (1u << 20)) notes += "# a note the user keeps in the file\n";
  auto tail = [](const char* line, size_t buffer = 256) {
    return "#" + std::string(buffer - 2, 'x') + line + "\n";
  };
  struct Case {
    const char* what;
    std::string file;
    bool (*check)(const char* path, const std::string& dir);
  } cases[] = {
      {"DualShock keybinds", "[player1]\n" + notes + tail("cross = A"),
       [](const char* p, const std::string&) {
         kui_psx_keybinds_forget();
         return kui_psx_key_get(p, 0, 6, 0) == 4 && kui_psx_key_set(p, 0, 7, 0, 5) &&
                read_bytes(p).find("square    = B\n") != std::string::npos;
       }},
      {"DualShock profile", "[player1]\n" + notes + tail("cross = B"),
       [](const char* p, const std::string& dir) {
         std::string keybinds = dir + "/keybinds.ini";
         kui_psx_keybinds_forget();
         return kui_psx_profile_load(keybinds.c_str(), 1, p) && kui_psx_key_get(keybinds.c_str(), 1, 6, 0) == 5;
       }},
      {"input.cfg", notes + tail("kb.A.0=key:4"),
       [](const char* p, const std::string&) {
         int kind = 0, value = 0;
         kui_n64_input_cfg_reload(p);
         kui_n64_bind_get(p, 0, 0, 0, &kind, &value);
         return kind == 1 && value == 4 && kui_n64_bind_store(p, 0, 1, 0, 1, 5) &&
                read_bytes(p).find("kb.B.0=key:5\n") != std::string::npos;
       }},
      {"NES keybinds", "[player1]\n" + notes + tail("a = W"),
       [](const char* p, const std::string&) {
         kui_nes_keybinds_forget();
         return kui_nes_key_get(p, 0, 4) == 26;
       }},
      {"Genesis settings.ini", "[input.p1]\n" + notes + tail("key.Up = 5", 512),
       [](const char* p, const std::string&) {
         kui_genesis_forget();
         if (kui_genesis_key_get(p, 0, 0) != 5 || !kui_genesis_key_set(p, 0, 1, 6)) return false;
         std::string text = read_bytes(p);
         return text.size() > (1u << 20) && text.find("\nkey.Down = 6\n") != std::string::npos;
       }},
      {"Game Boy runtime_prefs.ini", notes + tail("keyboard.up.0=key:5"),
       [](const char* p, const std::string&) {
         kui_gb_keys_forget();
         if (kui_gb_key_get(p, UP, 0) != 5 || !kui_gb_key_set(p, DOWN, 0, 6)) return false;
         std::string text = read_bytes(p);
         return text.size() > (1u << 20) && text.find("\nkeyboard.down.0=key:6\n") != std::string::npos;
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.file("file.ini");
    write_bytes(path, c.file);
    EXPECT_TRUE(c.check(path.c_str(), dir.path())) << c.what;
  }
  kui_psx_keybinds_forget();
  kui_n64_input_cfg_forget();
  kui_nes_keybinds_forget();
  kui_genesis_forget();
  kui_gb_keys_forget();
}

// The other front ends' binding files are read as text: a byte-order mark is
// part of the first line, so a section head right behind it is no head and its
// lines are read under no section.
TEST(BindingFiles, AByteOrderMarkIsPartOfTheFirstLine) {
  sdl_up();
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::string file;
    bool (*check)(const char* path);
  } cases[] = {
      {"DualShock keybinds", bom + "[player1]\ncross = A\n[player2]\ncross = A\n",
       [](const char* p) {
         kui_psx_keybinds_forget();
         return kui_psx_key_get(p, 0, 6, 0) == kui_psx_default_key(0, 6, 0) && kui_psx_key_get(p, 1, 6, 0) == 4;
       }},
      {"NES keybinds", bom + "[player1]\na = W\n[player2]\na = W\n",
       [](const char* p) {
         kui_nes_keybinds_forget();
         return kui_nes_key_get(p, 0, 4) == kui_nes_default_key(0, 4) && kui_nes_key_get(p, 1, 4) == 26;
       }},
      {"Genesis settings.ini", bom + "[input.p1]\nkey.Up = 5\n[input.p2]\nkey.Up = 5\n",
       [](const char* p) {
         kui_genesis_forget();
         return kui_genesis_key_get(p, 0, 0) == kui_genesis_default_key(0, 0) && kui_genesis_key_get(p, 1, 0) == 5;
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.file("file.ini");
    write_bytes(path, c.file);
    EXPECT_TRUE(c.check(path.c_str())) << c.what;
  }
  kui_psx_keybinds_forget();
  kui_nes_keybinds_forget();
  kui_genesis_forget();
}

using testsupport::g_read_fault;

// A read that fails part-way counts as a file that cannot be read: what was
// read before the failure is not used and the defaults stay.
TEST(BindingFiles, AReadThatFailsPartwayLeavesTheDefaults) {
  sdl_up();
  struct Case {
    const char* what;
    std::string before_error, after;
    bool (*check)(const char* path);
  } cases[] = {
      {"DualShock keybinds", "[player1]\ncross = A\n", "square = A\n",
       [](const char* p) {
         kui_psx_keybinds_forget();
         return kui_psx_key_get(p, 0, 6, 0) == kui_psx_default_key(0, 6, 0);
       }},
      {"NES keybinds", "[player1]\na = W\n", "b = W\n",
       [](const char* p) {
         kui_nes_keybinds_forget();
         return kui_nes_key_get(p, 0, 4) == kui_nes_default_key(0, 4);
       }},
      {"Genesis settings.ini", "[input.p1]\nkey.Up = 5\n", "key.Down = 5\n",
       [](const char* p) {
         kui_genesis_forget();
         return kui_genesis_key_get(p, 0, 0) == kui_genesis_default_key(0, 0);
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.file("file.ini");
    write_bytes(path, c.before_error + c.after);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    g_read_fault = {st.st_dev, st.st_ino, long(c.before_error.size()), 0};
    const bool defaults = c.check(path.c_str());
    const long handed_out = g_read_fault.handed_out;
    g_read_fault = {};
    EXPECT_EQ(handed_out, long(c.before_error.size())) << c.what << ": the file is read through getc";
    EXPECT_TRUE(defaults) << c.what;
    EXPECT_EQ(read_bytes(path), c.before_error + c.after) << c.what;
  }
  kui_psx_keybinds_forget();
  kui_nes_keybinds_forget();
  kui_genesis_forget();
}

// input.cfg keeps the lines read before a read that fails part-way, and is
// still never rewritten after it.
TEST(N64InputCfg, AReadThatFailsPartwayKeepsTheLinesRead) {
  sdl_up();
  TempDir dir;
  std::string path = dir.file("input.cfg");
  const std::string before_error = "kb.A.0=key:4\n", after = "kb.B.0=key:5\n";
  write_bytes(path, before_error + after);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  g_read_fault = {st.st_dev, st.st_ino, long(before_error.size()), 0};
  kui_n64_input_cfg_reload(path.c_str());
  const long handed_out = g_read_fault.handed_out;
  g_read_fault = {};
  EXPECT_EQ(handed_out, long(before_error.size())) << "the file is read through getc";
  int a = 0, b = 0;
  kui_n64_bind_get(path.c_str(), 0, 0, 0, nullptr, &a);
  kui_n64_bind_get(path.c_str(), 0, 1, 0, nullptr, &b);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 29);  // never read: the default
  EXPECT_FALSE(kui_n64_bind_store(path.c_str(), 0, 2, 0, 1, 6));
  EXPECT_EQ(read_bytes(path), before_error + after);
  kui_n64_input_cfg_forget();
}

// A getter loads the file before its range test: a call out of range reads it.
TEST(BindingFiles, GettersLoadBeforeTheRangeTest) {
  sdl_up();
  struct Call {
    const char* what;
    const char *before, *after;
    void (*out_of_range)(const char* path);
    int (*get)(const char* path);
  } calls[] = {
      {"DualShock key_get", "[player1]\ncross = A\n", "[player1]\ncross = B\n",
       [](const char* p) { kui_psx_key_get(p, 5, 0, 0); }, [](const char* p) { return kui_psx_key_get(p, 0, 6, 0); }},
      {"DualShock player_is_default", "[player1]\ncross = A\n", "[player1]\ncross = B\n",
       [](const char* p) { kui_psx_player_is_default(p, 5); },
       [](const char* p) { return kui_psx_key_get(p, 0, 6, 0); }},
      {"input.cfg bind_get", "kb.A.0=key:4\n", "kb.A.0=key:5\n",
       [](const char* p) { kui_n64_bind_get(p, 2, 0, 0, nullptr, nullptr); },
       [](const char* p) {
         int value = 0;
         kui_n64_bind_get(p, 0, 0, 0, nullptr, &value);
         return value;
       }},
  };
  for (const Call& c : calls) {
    TempDir dir;
    std::string path = dir.file("file.ini");
    write_bytes(path, std::string(c.before));
    kui_psx_keybinds_forget();
    kui_n64_input_cfg_forget();
    c.out_of_range(path.c_str());
    write_bytes(path, std::string(c.after));
    EXPECT_EQ(c.get(path.c_str()), 4) << c.what;
  }
  kui_psx_keybinds_forget();
  kui_n64_input_cfg_forget();
}
