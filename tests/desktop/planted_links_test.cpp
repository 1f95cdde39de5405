// Links planted where the host writes its files. The program's own files
// (rom.cfg and anything beside it under a temporary name) replace a link
// instead of writing through it; the user's own config.ini and keybinds.ini
// are rewritten through their link, which stays a link (also to a file not made
// yet); a link that another user owns is left alone and reported.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "desktop_test_util.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/rom/rom_select.h"

using namespace desktoptest;

namespace {

bool is_link(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string link_text(const std::string& path) {
  char buf[1024];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

struct CapturedErr {
  CapturedErr() {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
  }
  std::string take() {
    testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
  }
};

}  // namespace

TEST(PlantedLinks, ConfigFileIsRewrittenThroughTheUsersOwnLinkOnly) {
  TempDir dir;
  config_reset_all();
  ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
  write_text(dir.file("real/config.ini"), "# mine\n[Sound]\nVolume = 5\n");
  ASSERT_EQ(chmod(dir.file("real/config.ini").c_str(), 0640), 0);
  ASSERT_EQ(symlink("real/config.ini", dir.file("config.ini").c_str()), 0);
  config_read(dir.file("config.ini").c_str());
  g_config.Volume = 70;
  CapturedErr quiet;
  EXPECT_TRUE(WriteConfigFile(dir.file("config.ini").c_str()));
  quiet.take();
  EXPECT_TRUE(is_link(dir.file("config.ini")));
  EXPECT_EQ(link_text(dir.file("config.ini")), "real/config.ini");
  const std::string text = read_text(dir.file("real/config.ini"));
  EXPECT_EQ(text.rfind("# mine\n[Sound]\nVolume = 70\n", 0), 0u) << text;
  struct stat st;
  ASSERT_EQ(stat(dir.file("real/config.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the file keeps its mode

  // The user's own link to a file not made yet: the file is made there, the
  // link stays.
  ASSERT_EQ(symlink("real/absent.ini", dir.file("dangling.ini").c_str()), 0);
  CapturedErr made;
  EXPECT_TRUE(WriteConfigFile(dir.file("dangling.ini").c_str()));
  EXPECT_EQ(made.take(), "");
  EXPECT_TRUE(is_link(dir.file("dangling.ini")));
  EXPECT_NE(read_text(dir.file("real/absent.ini")).find("\n[Sound]\n"), std::string::npos);

  // A link that another user owns is not followed, whether its file exists or not.
  if (geteuid() == 0) {
    write_text(dir.file("real/victim.ini"), "[Sound]\nVolume = 1\n");
    ASSERT_EQ(symlink("real/victim.ini", dir.file("theirs.ini").c_str()), 0);
    ASSERT_EQ(symlink("real/planted.ini", dir.file("theirs-to-nothing.ini").c_str()), 0);
    for (const char* name : {"theirs.ini", "theirs-to-nothing.ini"}) {
      ASSERT_EQ(lchown(dir.file(name).c_str(), 65534, 65534), 0);
      CapturedErr err;
      EXPECT_FALSE(WriteConfigFile(dir.file(name).c_str()));
      EXPECT_EQ(err.take(), "Warning: unable to write config file " + dir.file(name) + "\n");
      EXPECT_TRUE(is_link(dir.file(name)));
    }
    EXPECT_EQ(read_text(dir.file("real/victim.ini")), "[Sound]\nVolume = 1\n");
    EXPECT_FALSE(file_exists(dir.file("real/planted.ini")));
  }
  config_reset_all();
}

TEST(PlantedLinks, KeybindsFileIsWrittenThroughTheUsersOwnLink) {
  TempDir dir;
  // The user's own link to a file not made yet: the defaults are written
  // there, and the link stays.
  ASSERT_EQ(symlink(dir.file("made-by-us").c_str(), dir.file("keybinds.ini").c_str()), 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  keybinds_load(dir.file("starward").c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(file_exists(dir.file("made-by-us")));
  EXPECT_TRUE(is_link(dir.file("keybinds.ini")));
  EXPECT_NE(out.find("[Keybinds] Wrote " + dir.file("keybinds.ini")), std::string::npos) << out;
  // The user's own link to a file: saved through it.
  write_text(dir.file("made-by-us"), "[player1]\na = Q\n");
  CapturedErr quiet;
  keybinds_load(dir.file("starward").c_str());
  keybinds_set(1, 1, 5);  // b = B
  keybinds_save();
  quiet.take();
  EXPECT_TRUE(is_link(dir.file("keybinds.ini")));
  const std::string text = read_text(dir.file("made-by-us"));
  EXPECT_NE(text.find("[player1]\na       = Q\nb       = B\n"), std::string::npos) << text;
}

// rom.cfg is written as an open for writing writes it: through the user's
// link at its name (which stays a link), never through anything under a
// temporary name beside it.
TEST(PlantedLinks, RomCfgIsWrittenWhereItsNameLeads) {
  TempDir dir;
  app_set_executable_path_override(dir.file("starward").c_str());
  write_text(dir.file("victim-a"), "keep a\n");
  write_text(dir.file("mine"), "old\n");
  ASSERT_EQ(symlink(dir.file("victim-a").c_str(), dir.file("rom.cfg.tmp").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("mine").c_str(), dir.file("rom.cfg").c_str()), 0);
  EXPECT_TRUE(rom_cfg_write("/games/starward.sfc"));
  EXPECT_EQ(read_text(dir.file("victim-a")), "keep a\n");
  EXPECT_TRUE(is_link(dir.file("rom.cfg")));
  EXPECT_EQ(read_text(dir.file("mine")), "/games/starward.sfc\n");
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"mine", "rom.cfg", "rom.cfg.tmp", "victim-a"}));
  app_set_executable_path_override(nullptr);
}
