// The in-place ini editor: before/after files, refused line breaks, unreadable
// and unwritable files, and values read back by the desktop host's reader.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "kestrel-ui/input/ini_editor.h"
#include "launcher_input_util.h"
#include "support/child_process.h"
#include "support/special_files.h"
#include "lumenforge/desktop/config/host_config.h"

using namespace launcher_input;

TEST(IniEditor, BeforeAndAfterFiles) {
  struct Case {
    const char* what;
    const char* before;  // null: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"missing file", nullptr, "KeyMap", "Reset", "Ctrl+R", "[KeyMap]\nReset = Ctrl+R\n"},
      {"other case, no blanks", "[keymap]\nreset=Ctrl+T # old\nPause = P\n", "KeyMap", "Reset", "Ctrl+R",
       "[keymap]\nReset = Ctrl+R\nPause = P\n"},
      {"commented-out line taken up", "[KeyMap]\n  #  Reset = x\nPause = P\n", "KeyMap", "Reset", "F1",
       "[KeyMap]\nReset = F1\nPause = P\n"},
      {"uncommented line wins over a comment", "[KeyMap]\n# Reset = x\nReset = y\n", "KeyMap", "Reset", "F1",
       "[KeyMap]\n# Reset = x\nReset = F1\n"},
      {"Controls is not ControlsP2", "[GamepadMap]\nControlsP2 = A\n", "GamepadMap", "Controls", "B",
       "[GamepadMap]\nControlsP2 = A\nControls = B\n"},
      {"new key after the last non-blank line", "[A]\nx = 1\n\n\n[B]\ny = 2\n", "A", "z", "3",
       "[A]\nx = 1\nz = 3\n\n\n[B]\ny = 2\n"},
      {"blanks inside brackets do not match", "[ Game ]\nk = 1\n", "Game", "k", "2",
       "[ Game ]\nk = 1\n\n[Game]\nk = 2\n"},
      {"capitals match", "[GAME]\nk = 1\n", "Game", "k", "2", "[GAME]\nk = 2\n"},
      {"missing final line feed", "[A]\nx = 1", "A", "x", "2", "[A]\nx = 2\n"},
      {"CR-LF becomes LF", "[A]\r\nx = 1\r\ny = 3\r\n", "A", "x", "2", "[A]\nx = 2\ny = 3\n"},
      {"first of two sections, first of two lines", "[A]\nx = 1\nx = 5\n[A]\nx = 6\n", "A", "x", "2",
       "[A]\nx = 2\nx = 5\n[A]\nx = 6\n"},
      {"last section without blank line", "[A]\nx = 1\n[B]\ny = 2", "B", "z", "3", "[A]\nx = 1\n[B]\ny = 2\nz = 3\n"},
      {"missing section after a non-empty line", "; top\nk = v\n", "S", "a", "b", "; top\nk = v\n\n[S]\na = b\n"},
      {"missing section after a blank line", "[A]\nx = 1\n\n", "S", "a", "b", "[A]\nx = 1\n\n[S]\na = b\n"},
      {"all-blank section", "[A]\n  \n\t\n[B]\n", "A", "x", "1", "[A]\nx = 1\n  \n\t\n[B]\n"},
      {"null value is empty", "[A]\n", "A", "x", nullptr, "[A]\nx = \n"},
      {"the word must be followed by =", "[A]\nxy = 1\n", "A", "x", "2", "[A]\nxy = 1\nx = 2\n"},
      {"foreign text kept byte for byte", "!include other.ini\n\xff\x01 odd\n[A]\n", "A", "x", "1",
       "!include other.ini\n\xff\x01 odd\n[A]\nx = 1\n"},
      {"byte-order mark before the first header", "\xEF\xBB\xBF[KeyMap]\nReset = x\n", "KeyMap", "Reset", "F1",
       "\xEF\xBB\xBF[KeyMap]\nReset = x\n\n[KeyMap]\nReset = F1\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.file("config.ini");
    if (c.before) write_bytes(path, std::string(c.before));
    EXPECT_TRUE(kui_input_write_ini_value(path.c_str(), c.section, c.key, c.value)) << c.what;
    EXPECT_EQ(read_bytes(path), c.after) << c.what;
    EXPECT_FALSE(file_exists(path + ".tmp")) << c.what;
  }
  // A config.ini over 1 MiB is edited like any other (compared without printing it).
  TempDir dir;
  std::string path = dir.file("config.ini");
  const std::string padding = comment_padding();
  write_bytes(path, padding + "[KeyMap]\nReset = x\n");
  EXPECT_TRUE(kui_input_write_ini_value(path.c_str(), "KeyMap", "Reset", "F1")) << kui_ini_last_error();
  EXPECT_TRUE(read_bytes(path) == padding + "[KeyMap]\nReset = F1\n");
}

TEST(IniEditor, LineHasKey) {
  struct Case {
    const char* line;
    const char* key;
    int accept_comment;
    int result;
  } cases[] = {
      {"Reset = x", "reset", 0, 1},   {"  \tReset\t=x", "Reset", 0, 1}, {"# Reset = x", "Reset", 0, 0},
      {"# Reset = x", "Reset", 1, 1}, {"#Reset=x", "Reset", 1, 1},      {"Resets = x", "Reset", 0, 0},
      {"Reset x = 1", "Reset", 0, 0}, {"## Reset = x", "Reset", 1, 0},  {"", "Reset", 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kui_ini_line_has_key(c.line, c.key, c.accept_comment), c.result) << c.line;
}

TEST(IniEditor, LineBreaksAreRefusedAndNothingIsWritten) {
  TempDir dir;
  std::string path = dir.file("config.ini");
  const std::string before = "[KeyMap]\nReset = Ctrl+R\n";
  write_bytes(path, before);
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"KeyMap", "Reset", "x\n!include /etc/passwd"}, {"KeyMap", "Reset", "x\r"},
      {"KeyMap\n[General]", "Reset", "x"},            {"KeyMap", "Reset\nSkipLauncher", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(kui_input_write_ini_value(path.c_str(), c.section, c.key, c.value));
    EXPECT_STRNE(kui_ini_last_error(), "");
    EXPECT_EQ(read_bytes(path), before);
  }
  // Lines too long to hold are refused, not cut.
  std::string long_value(800, 'v');
  EXPECT_FALSE(kui_input_write_ini_value(path.c_str(), "KeyMap", "Reset", long_value.c_str()));
  EXPECT_EQ(read_bytes(path), before);
}

TEST(IniEditor, UnreadableAndUnwritableFilesStayAsTheyWere) {
  TempDir dir;
  // A path that exists but cannot be read as a file.
  std::string folder = dir.file("config.ini");
  mkdir(folder.c_str(), 0755);
  EXPECT_FALSE(kui_input_write_ini_value(folder.c_str(), "A", "x", "1"));
  EXPECT_TRUE(file_exists(folder));

  std::string path = dir.file("keep.ini");
  const std::string before = "[A]\nx = 1\n# a long comment that makes the file larger than the limit\n";
  write_bytes(path, before);
  chmod(dir.path().c_str(), 0755);
  chmod(path.c_str(), 0644);
  for (Restriction r : {Restriction::kReadOnlyFolder, Restriction::kFullDisk}) {
    int status = run_restricted(dir.path(), r, [&] { return kui_input_write_ini_value(path.c_str(), "A", "x", "2"); });
    EXPECT_EQ(status, 1) << "the failure is reported";
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_FALSE(file_exists(path + ".tmp"));
  }
}

TEST(IniEditor, ValuesReadBackThroughTheDesktopReader) {
  TempDir dir;
  std::string path = dir.file("config.ini");
  write_bytes(path, "[Graphics]\n# WindowScale = 2\nFullscreen = 0\n\n[Sound]\nVolume = 50\n");
  ASSERT_TRUE(kui_input_write_ini_value(path.c_str(), "graphics", "WindowScale", "4"));
  ASSERT_TRUE(kui_input_write_ini_value(path.c_str(), "Sound", "volume", "35"));
  ASSERT_TRUE(kui_input_write_ini_value(path.c_str(), "Netplay", "PlayerName", "Kestrel"));
  config_reset_all();
  testing::internal::CaptureStderr();
  config_read(path.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "");
  EXPECT_EQ(g_config.WindowScale, 4);
  EXPECT_EQ(g_config.Volume, 35);
  EXPECT_STREQ(g_config.PlayerName, "Kestrel");
  // A header behind a byte-order mark opens no section for the desktop reader:
  // the edit lands in a section of its own, where that reader finds it.
  write_bytes(path, "\xEF\xBB\xBF[Sound]\nVolume = 50\n");
  ASSERT_TRUE(kui_input_write_ini_value(path.c_str(), "Sound", "Volume", "35"));
  config_reset_all();
  testing::internal::CaptureStderr();
  config_read(path.c_str());
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_config.Volume, 35) << err;
  config_reset_all();
}

// A FIFO, /dev/zero or a 1 GiB file where the file should be: refused with the
// reason (in a bounded child, so a wait or an endless read fails the test) and
// left as it is.
TEST(IniEditor, SpecialFilesAreRefusedWithTheReason) {
  TempDir dir;
  for (const testsupport::SpecialFile& f : testsupport::make_special_files(dir.path(), "config.ini")) {
    std::vector<std::string> r = child_process::run([&] {
      child_process::bound_process_above_now(10, 256u << 20);
      bool ok = kui_input_write_ini_value(f.path.c_str(), "KeyMap", "Reset", "F1");
      return std::vector<std::string>{ok ? "written" : kui_ini_last_error()};
    });
    ASSERT_EQ(r.size(), 1u) << f.kind;
    // config.ini is read whatever its size: the 1 GiB file fails only for the
    // child's bounded memory.
    const std::string reason = std::string(f.kind) == "sparse" ? "there is not enough memory to read it" : f.reason;
    EXPECT_EQ(r[0].rfind("the file exists but cannot be read: " + reason, 0), 0u) << f.kind << ": " << r[0];
    struct stat st;
    ASSERT_EQ(lstat(f.path.c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode) && st.st_size == 0) << f.kind;
  }
}

// The user's config.ini behind a link of their own is edited through it; a
// link planted under a temporary name beside it is not written through; the
// readers take a byte-order mark as part of the first line, so the header
// behind it opens no section.
TEST(IniEditor, LinksAndTheByteOrderMark) {
  TempDir dir;
  mkdir(dir.file("mine").c_str(), 0755);
  write_bytes(dir.file("mine/config.ini"), "[KeyMap]\nReset = x\n");
  ASSERT_EQ(symlink("mine/config.ini", dir.file("config.ini").c_str()), 0);
  write_bytes(dir.file("victim"), "keep\n");
  ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("config.ini.tmp").c_str()), 0);
  ASSERT_TRUE(kui_input_write_ini_value(dir.file("config.ini").c_str(), "KeyMap", "Reset", "F1"));
  struct stat st;
  ASSERT_EQ(lstat(dir.file("config.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_bytes(dir.file("mine/config.ini")), "[KeyMap]\nReset = F1\n");
  EXPECT_EQ(read_bytes(dir.file("victim")), "keep\n");

  std::vector<std::string> seen;
  kui_ini_for_each("\xEF\xBB\xBF[KeyMap]\nReset = F2\n", "KeyMap", false,
                   [&](const std::string& k, const std::string& v) {
                     seen.push_back(k + "=" + v);
                     return true;
                   });
  EXPECT_EQ(seen, std::vector<std::string>{});
  kui_ini_for_each("\xEF\xBB\xBF[Sound]\n[KeyMap]\nReset = F2\n", "KeyMap", false,
                   [&](const std::string& k, const std::string& v) {
                     seen.push_back(k + "=" + v);
                     return true;
                   });
  EXPECT_EQ(seen, std::vector<std::string>{"Reset= F2"});  // the value as written, trimmed by its reader
  std::vector<std::string> sections;
  kui_ini_walk("\xEF\xBB\xBF[player1]\na = 1\n[player2]\n", 256, [&](const KuiIniLine& l) {
    if (l.section) sections.push_back(l.name);
  });
  EXPECT_EQ(sections, std::vector<std::string>{"player2"});
}
