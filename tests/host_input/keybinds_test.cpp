// keybinds.ini: creation, parsing, round trips and pad words.
#include <gtest/gtest.h>

#include "host_input_util.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/input/keybinds_file.h"

using namespace hostinput;

namespace {
enum { A, B, X, Y, L, R, START, SELECT, UP, DOWN, LEFT, RIGHT };

class Keybinds : public testing::Test {
 protected:
  void SetUp() override {
    sdl_up();
    config_reset_all();
    config_set_defaults();
  }
  void TearDown() override { config_reset_all(); }
  // Loads a keybinds.ini of the given text (none: no file); returns stderr.
  std::string load(const char* text) {
    if (text) write_text(dir.file("keybinds.ini"), text);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    keybinds_load(dir.file("starward").c_str());
    out = testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
  }
  TempDir dir;
  std::string out;
};
}  // namespace

TEST_F(Keybinds, MissingFileIsWrittenWithDefaults) {
  load(nullptr);
  std::string text = read_text(dir.file("keybinds.ini"));
  EXPECT_EQ(text.rfind("# SNES Controller Keybinds\n", 0), 0u);
  EXPECT_NE(text.find("\n\n[player1]\na       = X\nb       = Z\n"), std::string::npos) << text;
  EXPECT_NE(text.find("select  = Right Shift\nup      = Up\n"), std::string::npos);
  EXPECT_NE(text.find("[player2]\n"), std::string::npos);
  EXPECT_EQ(text.find("[player3]"), std::string::npos);
  EXPECT_NE(out.find("[Keybinds] Wrote " + dir.file("keybinds.ini")), std::string::npos);
  const int defaults[12] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79};
  for (int b = 0; b < 12; b++) {
    EXPECT_EQ(keybinds_get(1, b), defaults[b]);
    EXPECT_EQ(keybinds_get(2, b), defaults[b]);
    EXPECT_EQ(keybinds_get(3, b), 0);
  }
}

TEST_F(Keybinds, ValuesSectionsAndAliases) {
  struct Case {
    const char* line;
    int player, button, code;
  } cases[] = {
      {"[player1]\nL=C\n", 1, L, 6},                 // no blanks, SDL's own name
      {"[player1]\n  START =   enter \n", 1, START, 40},
      {"[player2]\na = mouse2\n", 2, A, 514},
      {"[player2]\nx = Mouse5\n", 2, X, 517},
      {"[player1]\ny = rctrl\n", 1, Y, 228},
      {"[player1]\ny = esc\n", 1, Y, 41},
      {"[player1]\nb = backspace\n", 1, B, 42},
      {"[player1]\nb = Left Shift\n", 1, B, 225},
      {"[player1]\nb =\n", 1, B, 0},                 // empty value unbinds
      {"[player1]\nb = None\n", 1, B, 0},
      {"[player1]\nb = NoSuchKey\n", 1, B, 0},
      {"[player1]\nb = mouse6\n", 1, B, 0},
      {"[player4]\nup = W\n", 4, UP, 26},
      {"[player9]\nup = W\n", 1, UP, 82},            // unknown section: ignored
      {"[Player3]\nup = W\n", 3, UP, 0},
      {"[player3x]\nup = W\n", 3, UP, 0},
      {"up = W\n[player1]\n", 1, UP, 82},            // before any section
      {"[player1]\nUP = W\n", 1, UP, 26},            // keys are case-insensitive
      {"[player1]\nturbo = W\n", 1, UP, 82},
  };
  for (const Case& c : cases) {
    load(c.line);
    EXPECT_EQ(keybinds_get(c.player, c.button), c.code) << c.line;
    EXPECT_NE(out.find("[Keybinds] Loaded"), std::string::npos);
  }
}

// Lines outside a player section, lines without '=' and unknown button names
// bind nothing and say nothing; only the first 255 characters of a line are
// read (the rest of it is no line of its own), and a NUL byte ends its line.
TEST_F(Keybinds, GarbageIsIgnoredSilently) {
  using namespace std::string_literals;
  std::string err = load(
      "garbage without equals\n"
      "up = W\n"  // outside a section
      "[player1]\n"
      "b = NoSuchKey\n"
      "jump = Space\n"
      "\x01\x02\xff\n"
      "[player12]\n"
      "a = Z\n"
      "[player2]\n"
      "a = None\n"
      "l2 = Q\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(keybinds_get(1, UP), 82);
  EXPECT_EQ(keybinds_get(1, B), 0);
  EXPECT_EQ(keybinds_get(1, A), 27);
  EXPECT_EQ(keybinds_get(2, A), 0);
  std::string longline = "[player1]\na = " + std::string(600, 'Q') + "\nb = Z\n";
  EXPECT_EQ(load(longline.c_str()), "");
  EXPECT_EQ(keybinds_get(1, A), 0);
  EXPECT_EQ(keybinds_get(1, B), 29) << "the line after an over-long line still reads";
  longline = "[player1]\n# " + std::string(253, '-') + "b = Q\n";  // "b = Q" from character 256
  EXPECT_EQ(load(longline.c_str()), "");
  EXPECT_EQ(keybinds_get(1, B), 29);
  write_text(dir.file("keybinds.ini"), "[player1]\na = Q\0junk\nb = W\0\n[player2]\nx = E\n"s);
  EXPECT_EQ(load(nullptr), "");
  EXPECT_EQ(keybinds_get(1, A), 20);  // Q: the line up to its NUL byte
  EXPECT_EQ(keybinds_get(1, B), 26);  // W
  EXPECT_EQ(keybinds_get(2, X), 8);   // E, after the lines with a NUL byte
}

TEST_F(Keybinds, SaveRoundTrips) {
  load("[player1]\na = mouse1\nb = F5\n[player5]\n[player7]\nleft = Keypad 4\n");
  EXPECT_EQ(keybinds_present_mask(), (1u << 2) | (1u << 4));
  keybinds_set(8, DOWN, 81);  // player 8 gets a binding without a section
  keybinds_save();
  std::string text = read_text(dir.file("keybinds.ini"));
  EXPECT_NE(text.find("[player5]\na       = None\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[player8]\n"), std::string::npos);
  EXPECT_EQ(text.find("[player3]"), std::string::npos);
  int before[8][12];
  for (int p = 1; p <= 8; p++)
    for (int b = 0; b < 12; b++) before[p - 1][b] = keybinds_get(p, b);
  load(nullptr);
  for (int p = 1; p <= 8; p++)
    for (int b = 0; b < 12; b++) EXPECT_EQ(keybinds_get(p, b), before[p - 1][b]) << p << " " << b;
  EXPECT_EQ(read_text(dir.file("keybinds.ini")), text);
}

TEST_F(Keybinds, EditingInterfaceBounds) {
  load(nullptr);
  EXPECT_EQ(keybinds_button_count(), 12);
  EXPECT_STREQ(keybinds_button_name(7), "select");
  EXPECT_STREQ(keybinds_button_name(12), "?");
  keybinds_set(1, 12, 99);  // ignored
  EXPECT_EQ(keybinds_get(1, 12), 0);
  EXPECT_EQ(keybinds_player(0), keybinds_player(1));
  EXPECT_EQ(keybinds_player(9), keybinds_player(1));
  keybinds_set(2, A, 0);
  keybinds_reset_player(2);
  EXPECT_EQ(keybinds_get(2, A), 27);
}

TEST_F(Keybinds, PadBitsFromKeysAndMouse) {
  load("[player1]\na = mouse2\n");
  uint8_t keys[512] = {};
  keys[29] = keys[82] = 1;  // Z = b, Up
  EXPECT_EQ(keybinds_pad_bits(keys, 0, 1), 0x1 | 0x10);
  EXPECT_EQ(keybinds_pad_bits(keys, 1u << 1, 1), 0x1 | 0x10 | 0x100);
  EXPECT_EQ(keybinds_pad_bits_reversed(keys, 1), (1u << 11) | (1u << 7));
  EXPECT_EQ(keybinds_pad_bits(keys, 0, 0), 0);
  EXPECT_EQ(keybinds_pad_bits(keys, 0, 9), 0);
  EXPECT_FALSE(key_code_held(nullptr, 0, 29));
  EXPECT_FALSE(key_code_held(keys, 0xFF, 512));

  // The window loses focus: the mouse buttons clear and A is released.
  SDL_Event e = {};
  e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  e.button.windowID = 7;
  e.button.button = 2;
  uint32_t m = mouse_buttons_update(0, 7, &e);
  EXPECT_EQ(m, 2u);
  e.button.which = SDL_TOUCH_MOUSEID;
  EXPECT_EQ(mouse_buttons_update(0, 7, &e), 0u) << "touch is not a mouse button";
  e.button.which = 0;
  e.button.windowID = 8;
  EXPECT_EQ(mouse_buttons_update(0, 7, &e), 0u) << "another window";
  EXPECT_EQ(mouse_buttons_update(m, 0, &e), 0u);
  SDL_Event f = {};
  f.type = SDL_EVENT_WINDOW_FOCUS_LOST;
  f.window.windowID = 7;
  EXPECT_EQ(mouse_buttons_update(m, 7, &f), 0u);

  // Only players whose source is the keyboard get words.
  g_config.Source[1] = 2;
  keybinds_set_mouse_buttons(2);
  keyboard_pads_update(keys);
  EXPECT_EQ(keyboard_pad_word(), 0x111u);
  g_config.Source[1] = 1;
  g_config.Source[3] = 1;
  keybinds_set(4, START, 29);
  keyboard_pads_update(keys);
  EXPECT_EQ(keyboard_pad_word(), 0x111u | (0x11u << 12));
  EXPECT_EQ(keyboard_pad_extra(4), 0x8);
  keybinds_set_mouse_buttons(0);
}
