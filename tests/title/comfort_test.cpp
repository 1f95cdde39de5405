// The comfort settings: the [Comfort] reader and writer, the exported
// switches, the menu's pad and key handling and its picture.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "lumenforge/base/hashes.h"
#include "lumenforge/desktop/menus/frozen_menus.h"
#include "src/title/comfort_menu.h"
#include "src/title/comfort_settings.h"
#include "src/title/title_ops.h"
#include "title_env.h"

using titletest::EnvScope;

namespace {

// Every comfort switch unset for the test.
struct CleanEnv {
  EnvScope env;
  CleanEnv() {
    for (const ComfortSetting& s : ComfortSettingTable) env.set(s.env, nullptr);
  }
};

int row_of(const char* key) {
  for (int r = 0; r < kComfortRows; r++)
    if (strcmp(ComfortSettingTable[r].key, key) == 0) return r;
  return -1;
}

std::string load_from(const std::string& path) {
  comfort_set_config_path(path.c_str());
  titletest::StderrCapture err;
  comfort_settings_load();
  return err.text();
}

std::string load(const std::string& file_text, bool write_file = true) {
  const std::string dir = titletest::scratch_dir("comfort_load");
  const std::string path = dir + "/config.ini";
  if (write_file) titletest::write_text(path, file_text);
  return load_from(path);
}

TEST(ComfortSettings, LoaderAcceptsValuesAndLabelsOfTheExactSection) {
  struct Case {
    const char* file;
    const char* key;
    const char* want_label;
  };
  const Case cases[] = {
      {"[Comfort]\nScreen = tv\n", "Screen", "TV 60 Hz"},
      {"[Comfort]\nScreen = TV 60 Hz\n", "Screen", "TV 60 Hz"},
      {"[Comfort]\nScreen = TV\n", "Screen", "Monitor"},  // neither value nor label
      {"  [Comfort]  \n\tDash=Hold L1\n", "Dash", "Hold L1"},
      {"[Comfort]\n; Dash = l\n# Dash = r\nDash\nDash = r\n", "Dash", "Hold R1"},
      {"[Comfort]\nDash = r\nDash = l\n", "Dash", "Hold R1"},  // the first line decides
      {"[Comfort] old\nDash = r\n", "Dash", "Hold X"},        // not exactly [Comfort]
      {"\xEF\xBB\xBF[Comfort]\nDash = r\n", "Dash", "Hold X"},  // a byte-order mark is part of the line
      {"[Video]\nDash = r\n[Comfort]\nCamera = 0\n", "Dash", "Hold X"},
      {"[Comfort]\nCamera = 0\n[Video]\nCamera = 1\n", "Camera", "Instant"},
      {"[Comfort]\nPicturesPerSecond = 120", "PicturesPerSecond", "120"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CleanEnv clean;
    load(c.file);
    const int r = row_of(c.key);
    EXPECT_STREQ(ComfortSettingTable[r].labels[comfort_current(r)], c.want_label);
    EXPECT_STREQ(getenv(ComfortSettingTable[r].env), ComfortSettingTable[r].values[comfort_current(r)]);
  }
  comfort_set_config_path(nullptr);
}

TEST(ComfortSettings, StartUpLineAndEnvironmentRows) {
  {
    CleanEnv clean;
    const std::string line = load("", false);
    EXPECT_NE(line.find("[comfort] menu: Ctrl+M or Select+L. Settings: Screen=Monitor PicturesPerSecond=240 WholePixels=On "
                        "Camera=Soft StillSoftening=Medium BattleShake=Calm BattleStart=Calm MapFlashes=Calm "
                        "SmoothMovers=On RandomBattles=Normal BattleSpeed=Normal Dash=Hold X\n"),
              std::string::npos)
        << line;
  }
  CleanEnv clean;
  clean.env.set("SWS_DASH", "l");
  clean.env.set("SWS_SCREEN", "TV");  // not a value: replaced by the file's choice
  const std::string line = load("[Comfort]\nScreen = tvfill\nDash = r\n");
  EXPECT_NE(line.find(" Dash=Hold L1(env)\n"), std::string::npos) << line;
  EXPECT_NE(line.find(" Screen=TV fill "), std::string::npos) << line;
  EXPECT_STREQ(getenv("SWS_SCREEN"), "tvfill");
  EXPECT_STREQ(getenv("SWS_DASH"), "l");
  EXPECT_EQ(comfort_set_by_env(row_of("Dash")), 1);
  EXPECT_EQ(comfort_set_by_env(row_of("Screen")), 0);
  comfort_set_config_path(nullptr);
}

TEST(ComfortSettings, WriterChangesOnlyTheOneKey) {
  struct Case {
    const char* name;
    const char* before;  // null = no file
    const char* key;
    const char* text;
    const char* after;
  };
  const Case cases[] = {
      {"no file", nullptr, "Screen", "TV 60 Hz", "\n[Comfort]\nScreen = TV 60 Hz\n"},
      {"replace in place", "; mine\n[Comfort]\nPicturesPerSecond = 240\nDash = Hold X\n", "PicturesPerSecond", "60",
       "; mine\n[Comfort]\nPicturesPerSecond = 60\nDash = Hold X\n"},
      {"insert before the next section", "[Comfort]\nDash = Hold X\n[Video]\nScale = 2\n", "Camera", "Soft",
       "[Comfort]\nDash = Hold X\nCamera = Soft\n[Video]\nScale = 2\n"},
      {"missing final newline added before a new key", "[Comfort]\nDash = Hold X", "Camera", "Soft",
       "[Comfort]\nDash = Hold X\nCamera = Soft\n"},
      {"missing final newline kept when replacing", "[Comfort]\nCamera = Soft\nDash = Hold X", "Camera", "Instant",
       "[Comfort]\nCamera = Instant\nDash = Hold X"},
      {"no section yet", "[Video]\nScale = 2\n", "Dash", "Off", "[Video]\nScale = 2\n\n[Comfort]\nDash = Off\n"},
      {"key with blanks before =", "[Comfort]\n  Dash \t= Hold X\n", "Dash", "Hold R1", "[Comfort]\nDash = Hold R1\n"},
      {"a longer key is another key", "[Comfort]\nDashing = 1\n", "Dash", "Off", "[Comfort]\nDashing = 1\nDash = Off\n"},
      {"a header with more after it is not the section", "[Comfort] old\nDash = Hold X\n", "Dash", "Off",
       "[Comfort] old\nDash = Hold X\n\n[Comfort]\nDash = Off\n"},
      {"a header behind a byte-order mark is not the section", "\xEF\xBB\xBF[Comfort]\nDash = Hold X\n", "Dash", "Off",
       "\xEF\xBB\xBF[Comfort]\nDash = Hold X\n\n[Comfort]\nDash = Off\n"},
      {"a commented key is not replaced", "[Comfort]\n;Dash = Off\n", "Dash", "Hold L1", "[Comfort]\n;Dash = Off\nDash = Hold L1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = titletest::scratch_dir("comfort_save");
    const std::string path = dir + "/config.ini";
    if (c.before) titletest::write_text(path, c.before);
    EXPECT_EQ(comfort_settings_save(path.c_str(), c.key, c.text), 1);
    EXPECT_EQ(titletest::read_text(path), c.after);
    // What the writer wrote, the loader reads back.
    CleanEnv clean;
    comfort_set_config_path(path.c_str());
    titletest::StderrCapture err;
    comfort_settings_load();
    const int r = row_of(c.key);
    if (r >= 0 && comfort_choice_index(r, nullptr) < 0) {
      int want = -1;
      for (int i = 0; i < ComfortSettingTable[r].count; i++)
        if (strcmp(ComfortSettingTable[r].labels[i], c.text) == 0) want = i;
      if (want >= 0) EXPECT_EQ(comfort_current(r), want);
    }
    EXPECT_EQ(system(("test $(ls -A '" + dir + "' | wc -l) -eq 1").c_str()), 0) << "a temporary file was left";
  }
  comfort_set_config_path(nullptr);
}

// config.ini as the host reads and saves it: of any size, and through the
// user's own link, to a file not made yet too.
TEST(ComfortSettings, ReadsConfigOfAnySizeAndSavesByARenameOverTheName) {
  const std::string dir = titletest::scratch_dir("comfort_host");
  const std::string big = dir + "/big.ini";
  const std::string padding = "; " + std::string(size_t(2) << 20, 'x') + "\n";
  titletest::write_text(big, padding + "[Comfort]\nDash = Hold L1\n");
  {
    CleanEnv clean;
    EXPECT_NE(load_from(big).find(" Dash=Hold L1\n"), std::string::npos);
  }
  EXPECT_EQ(comfort_settings_save(big.c_str(), "Dash", "Off"), 1);
  EXPECT_TRUE(titletest::read_text(big) == padding + "[Comfort]\nDash = Off\n");
  const std::string link = dir + "/config.ini", target = dir + "/made.ini";
  unlink(link.c_str());
  unlink(target.c_str());
  ASSERT_EQ(symlink("made.ini", link.c_str()), 0);
  // The saved file takes the link's place, whatever the link led to.
  EXPECT_EQ(comfort_settings_save(link.c_str(), "Dash", "Off"), 1);
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(titletest::read_text(link), "\n[Comfort]\nDash = Off\n");
  EXPECT_NE(access(target.c_str(), F_OK), 0);
  // A file kept read-only is replaced by the rename, with the default mode.
  ASSERT_EQ(chmod(big.c_str(), 0444), 0);
  const mode_t mask = umask(022);
  EXPECT_EQ(comfort_settings_save(big.c_str(), "Dash", "Hold L1"), 1);
  umask(mask);
  ASSERT_EQ(stat(big.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  comfort_set_config_path(nullptr);
}

TEST(ComfortSettings, AKilledWriterLeavesTheOldOrTheNewFileWhole) {
  const std::string dir = titletest::scratch_dir("comfort_kill");
  const std::string path = dir + "/config.ini";
  const std::string padding(200000, 'x');
  const std::string a = "[Video]\nNote = " + padding + "\n[Comfort]\nDash = Hold X\n";
  const std::string b = "[Video]\nNote = " + padding + "\n[Comfort]\nDash = Off\n";
  titletest::write_text(path, a);
  for (int round = 0; round < 6; round++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (;;) {
        comfort_settings_save(path.c_str(), "Dash", "Off");
        comfort_settings_save(path.c_str(), "Dash", "Hold X");
      }
    }
    usleep(20000 + round * 7000);
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    const std::string now = titletest::read_text(path);
    EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
}

// A configuration path that opens but does not read (a folder, a read error on
// the process's own memory) gives nothing: the rows take their defaults, a
// save fails and leaves it, and the game goes on.
TEST(ComfortSettings, AFileThatDoesNotReadGivesNothingAndStaysAsItIs) {
  const std::string dir = titletest::scratch_dir("comfort_unread");
  const std::string folder = dir + "/folder.ini", mem = dir + "/mem.ini";
  mkdir(folder.c_str(), 0755);
  unlink(mem.c_str());
  ASSERT_EQ(symlink("/proc/self/mem", mem.c_str()), 0);
  for (const std::string& path : {folder, mem}) {
    CleanEnv clean;
    comfort_set_config_path(path.c_str());
    titletest::StderrCapture err;
    comfort_settings_load();
    EXPECT_NE(err.text().find(" Dash=Hold X\n"), std::string::npos) << path << "\n" << err.text();
    EXPECT_EQ(comfort_settings_save(path.c_str(), "Dash", "Off"), 0) << path;
  }
  struct stat st;
  EXPECT_TRUE(stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  EXPECT_TRUE(lstat(mem.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  comfort_set_config_path(nullptr);
}

// A configuration file that exists but cannot be read is not replaced by a
// file holding only the one setting: the save fails and the file stays. The
// writer runs as an unprivileged user (the file is the superuser's, mode 0600,
// in a folder anyone may write to), so that reading it is refused.
TEST(ComfortSettings, AFileThatCannotBeReadIsNotReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to drop to another user";
  const std::string dir = titletest::scratch_dir("comfort_unreadable");
  const std::string path = dir + "/config.ini";
  const std::string text = "[Video]\nFullscreen = 1\n[Comfort]\nDash = Hold X\n";
  titletest::write_text(path, text);
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
    if (access(path.c_str(), R_OK) == 0) _exit(91);
    _exit(comfort_settings_save(path.c_str(), "Dash", "Off") == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_LT(WEXITSTATUS(status), 90) << "could not become another user";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save reported success";
  EXPECT_EQ(titletest::read_text(path), text);
}

// ---- the menu ----

struct MenuFixture : ::testing::Test {
  CleanEnv clean;
  std::string dir, path;
  void SetUp() override {
    dir = titletest::scratch_dir("comfort_menu");
    path = dir + "/config.ini";
    comfort_set_config_path(path.c_str());
    sws_set_title_rom_for_test(1);
    titletest::StderrCapture err;
    comfort_settings_load();
    comfort_menu_reset_for_test();
  }
  void TearDown() override {
    comfort_menu_reset_for_test();
    comfort_set_config_path(nullptr);
    sws_set_title_rom_for_test(-1);
  }
  uint32_t picture_hash() {
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (!comfort_menu_picture(&px, &w, &h)) return 0;
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 448);
    return fnv1a32(px, size_t(w) * h * 4);
  }
};

TEST_F(MenuFixture, PadMovesChangesAndClosesLikeThePad) {
  titletest::StderrCapture err;
  const GameMenuOps* ops = comfort_menu_ops();
  EXPECT_EQ(ops->chord, 0x404u);
  ops->open();
  EXPECT_EQ(ops->is_open(), 1);
  ops->pad_input(0x01, 1000);  // B held while the menu opens: nothing
  EXPECT_EQ(ops->is_open(), 1);
  ops->pad_input(0x00, 1010);
  // Holding Down: one row, then after 350 ms one row every 90 ms.
  struct Step {
    uint32_t pad, now;
    int row;
  };
  const Step steps[] = {{0x20, 1020, 1}, {0x20, 1300, 1}, {0x20, 1369, 1}, {0x20, 1370, 2},
                        {0x20, 1459, 2}, {0x20, 1460, 3}, {0x30, 1550, 2},  // Up wins when both are held
                        {0x00, 1560, 2}, {0x10, 1570, 1}};
  for (const Step& s : steps) {
    ops->pad_input(s.pad, s.now);
    EXPECT_EQ(comfort_menu_selected(), s.row) << "at " << s.now;
  }
  // Left and A in one call: -1 then +1, both saved.
  ops->pad_input(0x00, 1600);
  const int pps = row_of("PicturesPerSecond");
  ops->pad_input(0x140, 1610);
  EXPECT_EQ(comfort_current(pps), 2);
  EXPECT_NE(err.text().find("[comfort] PicturesPerSecond = 120 (next start)\n[comfort] PicturesPerSecond = 240 (next start)\n"),
            std::string::npos);
  EXPECT_NE(titletest::read_text(path).find("PicturesPerSecond = 240\n"), std::string::npos);
  ops->pad_input(0x00, 1620);
  ops->pad_input(0x01, 1630);  // B pressed now closes
  EXPECT_EQ(ops->is_open(), 0);
}

TEST_F(MenuFixture, GreyRowsOnATvAreSkipped) {
  titletest::StderrCapture err;
  comfort_menu_open();
  comfort_menu_pad(0, 0);
  comfort_menu_pad(0x80, 10);  // Screen: Monitor -> TV 60 Hz
  EXPECT_STREQ(getenv("SWS_SCREEN"), "tv");
  EXPECT_NE(err.text().find("[comfort] Screen = TV 60 Hz (next start)"), std::string::npos);
  for (const char* k : {"PicturesPerSecond", "WholePixels", "StillSoftening"}) EXPECT_EQ(comfort_row_greyed(row_of(k)), 1);
  EXPECT_EQ(comfort_row_greyed(row_of("Camera")), 0);
  const int expected[] = {3, 5, 6, 7};  // rows 1, 2 and 4 are skipped going down
  comfort_menu_pad(0, 20);
  uint32_t now = 30;
  for (int want : expected) {
    comfort_menu_pad(0x20, now);
    comfort_menu_pad(0, now + 5);
    now += 10;
    EXPECT_EQ(comfort_menu_selected(), want);
  }
}

TEST_F(MenuFixture, KeysCloseTheMenu) {
  struct Case {
    int key, result, open_after;
  };
  const Case cases[] = {{27, 1, 0}, {8, 1, 0}, {'m', 0, 0}, {'x', 0, 1}};
  for (const Case& c : cases) {
    comfort_menu_open();
    EXPECT_EQ(comfort_menu_key(c.key, 0), c.result);
    EXPECT_EQ(comfort_menu_is_open(), c.open_after);
    comfort_menu_close();
  }
}

TEST_F(MenuFixture, FailedSaveShowsTheWarningUntilReopened) {
  titletest::StderrCapture err;
  comfort_set_config_path((dir + "/missing-folder/config.ini").c_str());
  comfort_menu_open();
  const uint32_t plain = picture_hash();
  comfort_menu_pad(0, 0);
  comfort_menu_pad(0x40, 10);  // Screen: Monitor -> TV fill (wraps)
  EXPECT_EQ(comfort_menu_save_failed(), 1);
  EXPECT_STREQ(getenv("SWS_SCREEN"), "tvfill");  // still applies for this run
  const uint32_t failed = picture_hash();
  EXPECT_NE(plain, failed);
  comfort_menu_close();
  comfort_menu_open();
  EXPECT_EQ(comfort_menu_save_failed(), 0);
}

TEST_F(MenuFixture, PictureChangesOnlyWithTheMenusState) {
  comfort_menu_open();
  const uint32_t first = picture_hash();
  comfort_menu_pad(0, 0);
  comfort_menu_pad(0, 100);
  EXPECT_EQ(picture_hash(), first);
  comfort_menu_pad(0x20, 200);
  const uint32_t moved = picture_hash();
  EXPECT_NE(moved, first);
  comfort_menu_pad(0, 210);
  comfort_menu_pad(0x10, 220);
  EXPECT_EQ(picture_hash(), first);
  comfort_menu_close();
  EXPECT_EQ(picture_hash(), 0u);  // closed: no picture
}

}  // namespace

namespace {

// The menu picture in two states, checked by eye: the selection on Pictures/sec
// (240 in green, the help and "Applies at the next start."), and Screen set to
// TV 60 Hz (yellow, three grey "monitor only" rows, the restart status line).
TEST_F(MenuFixture, PictureGolden) {
  titletest::StderrCapture err;
  comfort_menu_open();
  comfort_menu_pad(0, 0);
  comfort_menu_pad(0x20, 10);
  const uint32_t on_pictures = picture_hash();
  comfort_menu_pad(0, 20);
  comfort_menu_pad(0x10, 30);
  comfort_menu_pad(0, 40);
  comfort_menu_pad(0x80, 50);
  const uint32_t tv = picture_hash();
  EXPECT_EQ(on_pictures, 0xa91e9049u) << std::hex << on_pictures;
  EXPECT_EQ(tv, 0x7a2dfe91u) << std::hex << tv;
}

}  // namespace
