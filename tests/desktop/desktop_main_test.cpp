// The desktop entry's own checks: the descriptor, titles, setting clamps and the
// application save folder.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "desktop_test_util.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/app/desktop_main.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/input/input_script.h"
#include "lumenforge/ppu/ppu.h"

using desktoptest::read_text;
using desktoptest::run_headless_child;
using desktoptest::TempDir;

namespace {
struct GameInfo* fake_info() {
  static char storage[256];
  return reinterpret_cast<GameInfo*>(storage);
}
}  // namespace

TEST(DesktopMain, DescriptorWithoutDisplayNameOrGameInfo) {
  char prog[] = "prog";
  char* argv[] = {prog, nullptr};
  DesktopDescriptor no_info{};
  no_info.display_name = "Game";
  DesktopDescriptor no_name{};
  no_name.game_info = fake_info();
  DesktopDescriptor empty_name{};
  empty_name.display_name = "";
  empty_name.game_info = fake_info();
  const DesktopDescriptor* cases[] = {nullptr, &no_info, &no_name, &empty_name};
  for (const DesktopDescriptor* d : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(lumenforge_desktop_main(d, 1, argv), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "lumenforge_desktop_main: descriptor needs display_name and game_info\n");
  }
}

// In a child in a folder of its own: what the program leaves at exit (its
// report) stays out of the tests' working folder.
TEST(DesktopMain, HelpReturnsZeroAndDefaultWindowTitle) {
  TempDir dir;
  const std::string err_log = dir.file("err.log");
  const int status = run_headless_child(dir.path(), [&] {
    if (!freopen(err_log.c_str(), "w", stderr)) return 96;
    char prog[] = "prog";
    char help[] = "--help";
    char* argv[] = {prog, help, nullptr};
    DesktopDescriptor d{};
    d.display_name = "Game";
    d.game_info = fake_info();
    const int r = lumenforge_desktop_main(&d, 2, argv);
    fflush(stderr);
    if (r != 0) return 10 + r;
    return strcmp(desktop_window_title(), "Game (Recompiled)") == 0 ? 0 : 9;
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(read_text(err_log).find("usage: prog [options] [<rom>]"), std::string::npos) << read_text(err_log);
}

TEST(DesktopMain, SettingClamps) {
  struct Case {
    uint8_t scale;
    uint16_t freq, samples;
    uint8_t channels, fullscreen;
    uint8_t want_scale;
    uint16_t want_freq, want_samples;
    uint8_t want_channels;
  } cases[] = {{0, 8000, 1000, 0, 0, 2, 44100, 2048, 2},
               {11, 48000, 512, 3, 3, 10, 48000, 512, 2},
               {3, 11025, 0, 1, 7, 3, 11025, 2048, 1},
               // Small powers of two are kept: only 0 and the rest give way.
               {3, 11025, 1, 1, 1, 3, 11025, 1, 1},
               {3, 11025, 32, 1, 2, 3, 11025, 32, 1}};
  std::string told;
  for (const Case& c : cases) {
    g_config.WindowScale = c.scale;
    g_config.AudioFreq = c.freq;
    g_config.AudioSamples = c.samples;
    g_config.AudioChannels = c.channels;
    g_config.Fullscreen = c.fullscreen;
    testing::internal::CaptureStderr();
    desktop_clamp_settings();
    told += testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_config.WindowScale, c.want_scale);
    EXPECT_EQ(g_config.AudioFreq, c.want_freq);
    EXPECT_EQ(g_config.AudioSamples, c.want_samples);
    EXPECT_EQ(g_config.AudioChannels, c.want_channels);
    EXPECT_EQ(g_config.Fullscreen, c.fullscreen) << "Fullscreen has no start-up rule";
  }
  // The replacements are the start-up's own rule: nothing is said.
  EXPECT_EQ(told, "");
}

TEST(DesktopMain, ApplicationSaveFolderFromTheDescriptor) {
  struct Case {
    const char* saves_dir;
    const char* battery_path;
    const char* want;
  } cases[] = {
      {"profile/saves", "saves/save.srm", "profile/saves"},  // saves_dir wins
      {nullptr, "saves/save.srm", "saves"},
      {"", "data/slots/save.srm", "data/slots"},
      {nullptr, "data\\win\\save.srm", "data\\win"},
      {nullptr, "save.srm", "saves"},   // no folder part
      {nullptr, "/save.srm", "saves"},  // an empty folder part
      {nullptr, nullptr, "saves"},
  };
  const DesktopDescriptor* before = g_desktop.d;
  for (const Case& c : cases) {
    DesktopDescriptor d{};
    d.saves_dir = c.saves_dir;
    d.battery_path = c.battery_path;
    g_desktop.d = &d;
    snprintf(g_desktop.saves_folder, sizeof g_desktop.saves_folder, "saves");
    choose_save_folder();
    EXPECT_STREQ(g_desktop.saves_folder, c.want) << (c.battery_path ? c.battery_path : "(none)");
  }
  g_desktop.d = before;
}

TEST(DesktopMainDeathTest, SaveFolderTooLongIsFatal) {
  std::string long_dir(600, 'a');
  DesktopDescriptor d{};
  d.saves_dir = long_dir.c_str();
  g_desktop.d = &d;
  EXPECT_EXIT(choose_save_folder(), testing::ExitedWithCode(1), "Invalid application save folder");
  g_desktop.d = nullptr;
}

// A descriptor's save folder too long for the save paths, however long, is
// told by the save paths first; then the start-up stops.
TEST(DesktopMain, TooLongSaveFolderIsToldThenFatal) {
  for (size_t length : {300u, 600u}) {
    TempDir dir;
    const std::string err_log = dir.file("err.log");
    const std::string saves(length, 's');
    const int status = run_headless_child(
        dir.path(),
        [&] {
          if (!freopen(err_log.c_str(), "w", stderr)) return 96;
          // Its own configuration: the program stays in the folder it runs in.
          std::string config = dir.file("c.ini");
          char prog[] = "prog", option[] = "--config";
          char* argv[] = {prog, option, config.data(), nullptr};
          DesktopDescriptor d{};
          d.display_name = "Game";
          d.game_info = fake_info();
          d.saves_dir = saves.c_str();
          return lumenforge_desktop_main(&d, 3, argv);
        },
        {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    const std::string err = read_text(err_log);
    EXPECT_EQ(status, 1) << length << "\n" << err;
    const std::string told = "[saves] Application save folder is too long (" + std::to_string(length) +
                             " bytes); keeping the previous folder\n";
    const size_t at = err.find(told);
    EXPECT_NE(at, std::string::npos) << length << "\n" << err;
    EXPECT_NE(err.find("Error: Invalid application save folder\n", at), std::string::npos) << length << "\n" << err;
  }
}

// The start-up's known dumps are the descriptor's rows, then the title's own
// dump when no row has its SHA-256 as hexadecimal text (A-F in either case).
TEST(DesktopMain, KnownRomsEndWithTheTitlesOwnDumpWhenNoRowHasIt) {
  const std::string hex = std::string(60, 'a') + "0f9e";
  std::string upper_hex = hex;
  for (char& c : upper_hex) c = (char)toupper((unsigned char)c);
  const std::string letters = std::string(60, 'x') + "0f9e";  // no hex text
  std::string upper_letters = letters;
  for (char& c : upper_letters) c = (char)toupper((unsigned char)c);
  struct Case {
    std::string own, row;
    size_t want;
  } cases[] = {
      {hex, upper_hex, 1},
      {hex, "", 2},
      {letters, upper_letters, 2},  // X and x are other letters than the digits
      {hex.substr(1), "", 1},       // not a SHA-256: nothing added
  };
  const DesktopDescriptor* before = g_desktop.d;
  for (const Case& c : cases) {
    KnownRomRow row = {"Row", c.row.c_str(), nullptr, nullptr, nullptr};
    DesktopDescriptor d{};
    d.display_name = "Game";
    d.region_label = "Japan";
    d.rom_sha256 = c.own.c_str();
    d.rom_crc32 = "01234567";
    d.known_roms = &row;
    d.known_rom_count = 1;
    g_desktop.d = &d;
    g_desktop.known_roms.clear();
    build_known_roms();
    ASSERT_EQ(g_desktop.known_roms.size(), c.want) << c.own << " / " << c.row;
    if (c.want == 2) {
      EXPECT_STREQ(g_desktop.known_roms[1].label, "Game (Japan)");
      EXPECT_STREQ(g_desktop.known_roms[1].sha256, c.own.c_str());
      EXPECT_STREQ(g_desktop.known_roms[1].crc32, "01234567");
    }
  }
  g_desktop.known_roms.clear();
  g_desktop.d = before;
}

// The host's small accessors for titles.
TEST(DesktopMain, AccessorsForTitles) {
  DesktopDescriptor d{};
  d.display_name = "Accessors";
  const DesktopDescriptor* saved = g_desktop.d;
  g_desktop.d = &d;
  desktop_set_runahead_frames(-3);
  EXPECT_EQ(desktop_runahead_frames(), 0);
  desktop_set_runahead_frames(2);
  EXPECT_EQ(desktop_runahead_frames(), 2);
  d.runahead_unsupported = 1;
  desktop_set_runahead_frames(4);
  EXPECT_EQ(desktop_runahead_frames(), 2) << "forbidden by the title";
  desktop_set_fullscreen(-1);
  EXPECT_EQ(desktop_fullscreen(), 0);
  desktop_set_fullscreen(2);
  EXPECT_EQ(desktop_fullscreen(), 1);
  desktop_set_fullscreen(0);
  EXPECT_TRUE(desktop_new_renderer());
  g_desktop.rom_path[0] = 0;
  EXPECT_FALSE(desktop_restart_into_launcher()) << "no ROM to start with";
  snprintf(g_desktop.rom_path, sizeof g_desktop.rom_path, "%s", "game.sfc");
  g_desktop.resume_written = true;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(desktop_restart_into_launcher());
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(g_desktop.restart_wanted);
  EXPECT_TRUE(g_desktop.restart_with_launcher);
  EXPECT_FALSE(g_desktop.resume_written);
  EXPECT_STREQ(g_desktop.restart_rom, "game.sfc");
  g_desktop.restart_wanted = g_desktop.restart_with_launcher = false;
  g_desktop.rom_path[0] = g_desktop.restart_rom[0] = 0;
  g_desktop.d = saved;
  g_config.RunAhead = 0;
}

// The renderer flag's setter stores the flag and writes the configuration
// file at once: a setting changed before it is in the file afterwards.
TEST(DesktopMain, NewRendererSetterStoresTheFlagAndRewritesTheConfigFile) {
  TempDir dir;
  const std::string path = dir.file("c.ini");
  desktoptest::write_text(path, "[Graphics]\nWindowScale = 2\n");
  const HostConfig saved = g_config;
  const char* saved_path = g_desktop.config_path;
  g_desktop.config_path = path.c_str();
  g_config.WindowScale = 4;
  for (bool on : {false, true}) {
    desktop_set_new_renderer(on);
    EXPECT_EQ(g_config.NewRenderer, on ? 1 : 0);
  }
  EXPECT_NE(read_text(path).find("WindowScale = 4\n"), std::string::npos) << read_text(path);
  EXPECT_TRUE(desktop_new_renderer()) << "the span renderer draws whatever the flag says";
  g_desktop.config_path = saved_path;
  g_config = saved;
}

// The program's script host answers which line renderer draws from the PPU.
TEST(DesktopMain, ScriptHostAsksThePpuForTheRenderer) {
  install_script_host();
  const ScriptHost& h = input_script_host();
  ASSERT_NE(h.renderer_is_new, nullptr);
  EXPECT_EQ(h.renderer_is_new(), ppu_span_renderer_active() != 0);
  input_script_set_host(nullptr);
}
