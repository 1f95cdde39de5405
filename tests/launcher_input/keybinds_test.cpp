// keybinds.ini and the key names: the file's edge cases, its round trips with the
// desktop host's reader and writer, the pad word, and failed writes.
#include <gtest/gtest.h>

#include <cstring>

#include "kestrel-ui/input/controller_keybinds.h"
#include "kestrel-ui/input/key_names.h"
#include "launcher_input_util.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/input/keybinds_file.h"

using namespace launcher_input;

namespace {
class Keybinds : public testing::Test {
 protected:
  void SetUp() override {
    sdl_up();
    kui_keybinds_reset_state();
  }
  void TearDown() override { kui_keybinds_reset_state(); }
  std::string path() const { return dir.file("keybinds.ini"); }
  // Opens the file (written first when text is given); returns standard output.
  std::string open(const char* text) {
    if (text) write_bytes(path(), std::string(text));
    testing::internal::CaptureStdout();
    kui_host_keybinds_open(path().c_str());
    return testing::internal::GetCapturedStdout();
  }
  std::string save() {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(kui_host_keybinds_save());
    testing::internal::GetCapturedStdout();
    return read_bytes(path());
  }
  TempDir dir;
};
}  // namespace

TEST(KeyNames, Families) {
  sdl_up();
  struct Case {
    const char* name;
    int dualshock, nes, keybinds;
  } cases[] = {
      {"lshift", 225, 225, 225}, {"LShift", 225, 225, 225}, {"Left Shift", 225, 225, 225},
      {"Mouse3", 515, 0, 515},   {"mouse1", 513, 0, 513},   {"mouse6", 0, 0, 0},
      {"mouse12", 0, 0, 0},      {"None", 0, 0, 0},         {"none", 0, 0, 0},
      {"", 0, 0, 0},             {"esc", 41, 41, 41},       {"Return", 40, 40, 40},
      {"enter", 40, 40, 40},     {"lalt", 226, 0, 0},       {"RALT", 230, 0, 0},
      {"lmb", 513, 0, 0},        {"rmb", 515, 0, 0},        {"X", 27, 27, 27},
      {"Keypad +", 87, 87, 87},  {"no such key", 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kui_keybind_code_from_name(c.name), c.dualshock) << c.name;
    EXPECT_EQ(kui_nes_code_from_name(c.name), c.nes) << c.name;
    EXPECT_EQ(kui_keybinds_code_from_name(c.name), c.keybinds) << c.name;
  }
  EXPECT_EQ(kui_keybind_code_from_name(nullptr), 0);
  struct Name {
    int code;
    const char* dualshock;
    const char* nes;
    const char* label;
  } names[] = {
      {0, "None", "None", "(unbound)"},           {512, "None", "None", "(unbound)"},
      {515, "Mouse3", "None", "Mouse3"},          {225, "Left Shift", "Left Shift", "Left Shift"},
      {40, "Return", "Return", "Return"},         {600, "None", "None", "(unbound)"},
      {-3, "None", "None", "(unbound)"},
  };
  for (const Name& n : names) {
    EXPECT_STREQ(kui_keybind_name_from_code(n.code), n.dualshock) << n.code;
    EXPECT_STREQ(kui_nes_name_from_code(n.code), n.nes) << n.code;
    EXPECT_STREQ(kui_key_code_name(n.code), n.label) << n.code;
  }
  char label[32];
  kui_pad_code_label(1, 0, 0, label, sizeof label);
  EXPECT_STREQ(label, "a");
  kui_pad_code_label(2, 4, -1, label, sizeof label);
  EXPECT_STREQ(label, "lefttrigger-");
  kui_pad_code_label(2, 1, 1, label, sizeof label);
  EXPECT_STREQ(label, "lefty+");
  kui_pad_code_label(2, 40, 1, label, sizeof label);
  EXPECT_STREQ(label, "axis+");
  kui_pad_code_label(1, 99, 0, label, sizeof label);
  EXPECT_STREQ(label, "(unbound)");
  kui_pad_code_label(0, 1, 1, label, sizeof label);
  EXPECT_STREQ(label, "(unbound)");
}

TEST_F(Keybinds, MissingFileIsCreatedWithTwoPlayers) {
  std::string out = open(nullptr);
  std::string text = read_bytes(path());
  EXPECT_EQ(out, "[Keybinds] Wrote " + path() + "\n");
  ASSERT_GT(text.size(), 638u);
  EXPECT_EQ(text.substr(0, 22), "# Controller Keybinds\n");
  EXPECT_EQ(text.substr(636, 12), "\n\n[player1]\n");
  const char* p1 =
      "[player1]\na       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\n"
      "start   = Return\nselect  = Right Shift\nup      = Up\ndown    = Down\nleft    = Left\n"
      "right   = Right\nl2      = Q\nr2      = E\nl3      = None\nr3      = None\n\n";
  std::string p2 = p1;
  p2[7] = '2';
  EXPECT_EQ(text.substr(638), p1 + p2);
  for (int b = 0; b < 16; b++) {
    EXPECT_EQ(kui_host_key_get(1, b), kui_host_key_default(1, b));
    EXPECT_EQ(kui_host_key_get(2, b), kui_host_key_default(2, b));
    EXPECT_EQ(kui_host_key_get(3, b), 0);
  }
}

TEST_F(Keybinds, SectionsValuesAndLines) {
  std::string long_line = "b = Z" + std::string(250, ' ') + "x = S\n";  // read as two lines
  // A byte-order mark past the first line is text: neither a later line nor a
  // long line's second piece that it starts is a section head, and the keys
  // under it stay player 2's.
  std::string marked =
      "\xEF\xBB\xBF[player4]\na = W\ny = A" + std::string(250, ' ') + "\xEF\xBB\xBF[player6]\nr = W\n";
  std::string text =
      "[player5]\n"
      "[player1]\n A =   Mouse3  \nb=esc\nselect = lshift\nstart = no such key\nl2 = None\n"
      "[player9]\na = W\n[player3x]\na = W\n"
      "[player2]\n" + long_line + "; comment\n# comment\nnot an assignment\nbogus = X\n" + marked;
  kui_host_key_set(1, KUI_BTN_R, 7);  // not in the file: stays (reads never restore defaults)
  EXPECT_EQ(open(text.c_str()), "[Keybinds] Loaded " + path() + "\n");
  EXPECT_EQ(kui_host_key_get(1, KUI_BTN_A), 515);
  EXPECT_EQ(kui_host_key_get(1, KUI_BTN_B), 41);
  EXPECT_EQ(kui_host_key_get(1, KUI_BTN_SELECT), 225);
  EXPECT_EQ(kui_host_key_get(1, KUI_BTN_START), 0);
  EXPECT_EQ(kui_host_key_get(1, KUI_BTN_L2), 0);
  EXPECT_EQ(kui_host_key_get(1, KUI_BTN_R), 7);
  EXPECT_EQ(kui_host_key_get(2, KUI_BTN_B), 29);
  EXPECT_EQ(kui_host_key_get(2, KUI_BTN_X), 22);
  EXPECT_EQ(kui_host_key_get(2, KUI_BTN_A), 26);
  EXPECT_EQ(kui_host_key_get(2, KUI_BTN_R), 26);
  for (int p = 3; p <= 8; p++) EXPECT_EQ(kui_host_key_get(p, KUI_BTN_A), 0) << p;
  for (int p = 3; p <= 8; p++) EXPECT_EQ(kui_host_key_get(p, KUI_BTN_R), 0) << p;
  EXPECT_EQ(kui_keybinds_extra_player_mask(), 1u << 2);  // player 5 only
  EXPECT_EQ(kui_host_key_get(1, 16), 0);
  EXPECT_EQ(kui_host_key_get(9, KUI_BTN_A), 515);  // other numbers mean player 1
  std::string written = save();
  size_t p5 = written.find("[player5]\n");
  ASSERT_NE(p5, std::string::npos);
  std::string section = written.substr(p5);
  int nones = 0;
  for (size_t at = 0; (at = section.find("= None\n", at)) != std::string::npos; at++) nones++;
  EXPECT_EQ(nones, 16);
  EXPECT_EQ(written.find("[player3]"), std::string::npos);
  EXPECT_NE(written.find("a       = Mouse3\n"), std::string::npos);
}

// The file is read line by line whatever its size, after a byte-order mark, as
// the game reads it.
TEST_F(Keybinds, ReadLineByLineWhateverItsSize) {
  std::string text = "\xEF\xBB\xBF[player1]\na = W\n";
  for (int i = 0; i < 20000; i++) text += "# " + std::string(100, 'c') + "\n";
  EXPECT_EQ(open((text + "b = Q\n").c_str()), "[Keybinds] Loaded " + path() + "\n");
  EXPECT_EQ(kui_host_key_get(1, KUI_BTN_A), 26);
  EXPECT_EQ(kui_host_key_get(1, KUI_BTN_B), 20);
  EXPECT_NE(save().find("a       = W\nb       = Q\n"), std::string::npos);
}

TEST_F(Keybinds, PadWordFromTheKeyState) {
  open(nullptr);
  kui_host_key_set(1, KUI_BTN_Y, 517);  // mouse 5
  kui_host_key_set(1, KUI_BTN_L, 0);
  uint8_t keys[KUI_KEY_STATE_SIZE] = {};
  keys[27] = 1;   // X: a
  keys[29] = 1;   // Z: b
  keys[517] = 1;  // y
  keys[0] = 1;    // unbound codes never count
  keys[82] = 1;   // up
  EXPECT_EQ(kui_keybinds_buttons_from_keys(keys, 1), 0x008 | 0x800 | 0x400 | 0x080);
  EXPECT_EQ(kui_keybinds_buttons_from_keys(nullptr, 1), 0);
  kui_host_key_set(2, KUI_BTN_A, 600);  // out of range: unbound, never read past the array
  EXPECT_EQ(kui_keybinds_buttons_from_keys(keys, 2), 0x800 | 0x080);
}

TEST_F(Keybinds, RoundTripsWithTheDesktopReaderAndWriter) {
  open(nullptr);
  // Eight players with distinct keys, mouse buttons among them.
  const int pool[] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                      28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 513,
                      514, 515, 516, 517, 79, 80, 81, 82, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 224, 225,
                      226, 227, 228, 229, 230, 231, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103,
                      104, 105, 106};
  int k = 0;
  for (int p = 1; p <= 8; p++)
    for (int b = 0; b < 12; b++) kui_host_key_set(p, b, pool[k++ % (int)(sizeof pool / sizeof pool[0])]);
  save();
  config_reset_all();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  keybinds_load(dir.file("starward").c_str());
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();  // the desktop reports l2..r3 as unknown buttons
  for (int p = 1; p <= 8; p++)
    for (int b = 0; b < 12; b++) EXPECT_EQ(keybinds_get(p, b), kui_host_key_get(p, b)) << p << " " << b;

  // The other way: the desktop writes, the launcher reads.
  for (int p = 1; p <= 8; p++)
    for (int b = 0; b < 12; b++) keybinds_set(p, b, pool[(p * 7 + b * 3) % 60]);
  testing::internal::CaptureStdout();
  keybinds_save();
  testing::internal::GetCapturedStdout();
  kui_keybinds_reset_state();
  open(nullptr);
  for (int p = 1; p <= 8; p++)
    for (int b = 0; b < 12; b++) EXPECT_EQ(kui_host_key_get(p, b), keybinds_get(p, b)) << p << " " << b;
}

TEST_F(Keybinds, PathsAndFailedWrites) {
  // A path too long is refused and leaves saving off.
  std::string too_long(4096, 'k');
  testing::internal::CaptureStderr();
  kui_host_keybinds_open(too_long.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Keybinds] Host keyboard-bind path is too long\n");
  EXPECT_FALSE(kui_host_keybinds_save());
  // Beside another file.
  testing::internal::CaptureStdout();
  kui_keybinds_use_path_beside(dir.file("starward").c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string(kui_keybinds_path()), path());
  EXPECT_TRUE(file_exists(path()));

  // A file that exists but cannot be read is neither read nor replaced.
  std::string folder = dir.file("sub");
  mkdir(folder.c_str(), 0755);
  std::string odd = folder + "/keybinds.ini";
  mkdir(odd.c_str(), 0755);
  testing::internal::CaptureStderr();
  kui_host_keybinds_open(odd.c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(file_exists(odd));

  // A file that may not be written in a read-only folder, and a full disk: the
  // file stays byte for byte, save says so, and nothing is printed.
  testing::internal::CaptureStdout();
  kui_host_keybinds_open(path().c_str());
  testing::internal::GetCapturedStdout();
  const std::string before = read_bytes(path());
  kui_host_key_set(1, KUI_BTN_A, 4);
  chmod(dir.path().c_str(), 0755);
  chmod(path().c_str(), 0444);
  for (Restriction r : {Restriction::kReadOnlyFolder, Restriction::kFullDisk}) {
    testing::internal::CaptureStderr();
    int status = run_restricted(dir.path(), r, [] {
      fclose(stdout);
      return kui_host_keybinds_save();
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(read_bytes(path()), before);
    EXPECT_FALSE(file_exists(path() + ".tmp"));
  }
  chmod(path().c_str(), 0644);
}
