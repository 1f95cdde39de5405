// The other front ends' binding files: Game Boy keyboard slots, Genesis player
// sections, N64 input.cfg, the NES keybinds file and the DualShock keybinds file
// with its profiles. Edge cases of each, codes outside the key range, and writes
// that keep the rest of the file.
#include <gtest/gtest.h>

#include "kestrel-ui/input/gameboy_keys.h"
#include "kestrel-ui/input/genesis_input.h"
#include "launcher_input_util.h"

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
      // Unchecked codes read as unbound; other names are ignored.
      {"keyboard.a.0=key:600\n", A, 0, 0},
      {"keyboard.up.2=key:4\nkeyboard.Up.0=key:4\n  # keyboard.b.0=key:4\n", UP, 0, 82},
      {"keyboard.start.0 = none\n", START, 0, 0},
      {"keyboard.start.0=bogus\n", START, 0, 40},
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
      {"pad.A = junk", 0, 0, 0, 29},      {"key.A = 600", 1, 1, 0, 0},        {"key.a = 4", 1, 1, 0, 29},
      {"key.A = 4", 1, 1, 0, 4},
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
  EXPECT_EQ(kui_genesis_default_key(1, 11), 56);
  EXPECT_EQ(kui_genesis_default_key(2, 0), 0);
  kui_genesis_forget();
}
