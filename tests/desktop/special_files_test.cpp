// Every file the host reads, pointed at a FIFO, /dev/zero or a 1 GiB sparse
// file: refused with the file's name and the reason, never waited on and never
// read without end. Each reader runs in a child with a time and an address-space
// bound, so a reader that hangs or fills memory fails the test instead of the
// machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "desktop_test_util.h"
#include "support/child_process.h"
#include "support/special_files.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/rom/rom_select.h"
#include "lumenforge/desktop/rom/rom_verify.h"
#include "lumenforge/state/save_state.h"

using namespace desktoptest;
using testsupport::SpecialFile;

namespace {

// Runs read in a bounded child (10 s, 256 MiB above what it maps now) with
// standard error captured; gives back what it printed and the text read()
// returned, or a failure naming the kind when the child hung or ran out of memory.
std::vector<std::string> bounded(const std::function<std::string()>& read) {
  return child_process::run([&] {
    child_process::bound_process_above_now(10, 256u << 20);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    std::string result = read();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return std::vector<std::string>{err, result, out};
  });
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// A FIFO or a device as config.ini, or included by it, cannot be opened: one
// warning line, and the defaults stay. (A large file opens and is read whole:
// Program.SpecialFilesAreRefusedAtStartUp.)
TEST(SpecialFiles, ConfigFileAndIncludeThatCannotBeOpenedAreWarnedOf) {
  TempDir dir;
  for (const SpecialFile& f : testsupport::make_special_files(dir.path(), "config.ini")) {
    if (f.kind == std::string("sparse")) continue;
    // The file itself.
    std::vector<std::string> r = bounded([&] {
      config_reset_all();
      config_read(f.path.c_str());
      return std::to_string(g_config.Volume);
    });
    ASSERT_EQ(r.size(), 3u) << f.kind;
    EXPECT_EQ(r[0], "Warning: Unable to read config file " + f.path + "\n") << f.kind;
    EXPECT_EQ(r[1], "100") << f.kind;  // the defaults stay
    // The same file named by an include line: the including file goes on.
    const std::string main = dir.file(std::string(f.kind) + "-main.ini");
    write_text(main, "!include " + std::string(f.kind) + "/config.ini\n[Sound]\nVolume = 40\n");
    r = bounded([&] {
      config_reset_all();
      config_read(main.c_str());
      return std::to_string(g_config.Volume);
    });
    ASSERT_EQ(r.size(), 3u) << f.kind;
    EXPECT_EQ(r[0], "Warning: Unable to read " + f.path + "\n") << f.kind;
    EXPECT_EQ(r[1], "40") << f.kind;
  }
}

// keybinds.ini that cannot be read (a FIFO, a device, a folder of that name)
// is skipped silently and left as it is; the default keys stay. A 1 GiB one is
// read line by line within the child's bound, and its NUL bytes bind nothing.
TEST(SpecialFiles, KeybindsFileThatCannotBeReadIsSkippedSilently) {
  TempDir dir;
  std::vector<SpecialFile> files = testsupport::make_special_files(dir.path(), "keybinds.ini");
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("folder/keybinds.ini").c_str(), 0755), 0);
  files.push_back({"folder", dir.file("folder/keybinds.ini"), "it is a directory, not a regular file"});
  for (const SpecialFile& f : files) {
    const std::string folder = f.path.substr(0, f.path.rfind('/'));
    struct stat before;
    ASSERT_EQ(lstat(f.path.c_str(), &before), 0);
    std::vector<std::string> r = bounded([&] {
      keybinds_load((folder + "/starward").c_str());
      return std::to_string(keybinds_get(1, 0));
    });
    ASSERT_EQ(r.size(), 3u) << f.kind;
    EXPECT_FALSE(has(r[0], "[Keybinds]")) << f.kind << "\n" << r[0];
    EXPECT_EQ(r[1], "27") << f.kind;  // player 1's A on X
    EXPECT_EQ(r[2], f.kind == std::string("sparse") ? "[Keybinds] Loaded " + f.path + "\n" : "") << f.kind;
    struct stat after;
    ASSERT_EQ(lstat(f.path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << f.kind;
  }
}

// The ROM check, rom.cfg and a save state (--load-state, a slot loaded from
// the menu) at each of them.
TEST(SpecialFiles, RomRomCfgAndSaveStateReadsRefuseThem) {
  TempDir dir;
  for (const SpecialFile& f : testsupport::make_special_files(dir.path(), "rom.cfg")) {
    const std::string folder = f.path.substr(0, f.path.rfind('/'));
    std::vector<std::string> r = bounded([&] {
      char message[512] = "";
      RomVerdict v;
      int verdict = rom_verify_file(f.path.c_str(), nullptr, 0, std::string(64, 'a').c_str(), "Starward", nullptr,
                                    &v, message, sizeof message);
      app_set_executable_path_override((folder + "/starward").c_str());
      char cfg[1024];
      bool remembered = rom_cfg_read(cfg, sizeof cfg);
      bool state = save_state_read_file(f.path.c_str());
      return std::to_string(verdict) + " " + std::to_string(remembered) + " " + std::to_string(state) + " " +
             save_state_last_error();
    });
    ASSERT_EQ(r.size(), 3u) << f.kind;
    const std::string state_reason = f.kind == std::string("sparse")
                                         ? "it is 1073741824 bytes, more than the 16777216 this file may have"
                                         : f.reason;
    EXPECT_EQ(r[1], "4 0 0 " + state_reason)
        << f.kind;
  }
}
