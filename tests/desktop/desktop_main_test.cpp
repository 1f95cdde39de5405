// The desktop entry's own checks: the descriptor, titles, setting clamps and the
// application save folder.
#include <gtest/gtest.h>

#include <string>

#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/app/desktop_main.h"
#include "lumenforge/desktop/config/host_config.h"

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

TEST(DesktopMain, HelpReturnsZeroAndDefaultWindowTitle) {
  char prog[] = "prog";
  char help[] = "--help";
  char* argv[] = {prog, help, nullptr};
  DesktopDescriptor d{};
  d.display_name = "Game";
  d.game_info = fake_info();
  testing::internal::CaptureStderr();
  EXPECT_EQ(lumenforge_desktop_main(&d, 2, argv), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("usage: prog [options] [<rom>]"), std::string::npos);
  EXPECT_STREQ(desktop_window_title(), "Game (Recompiled)");
}

TEST(DesktopMain, SettingClamps) {
  struct Case {
    uint8_t scale;
    uint16_t freq, samples;
    uint8_t channels;
    uint8_t want_scale;
    uint16_t want_freq, want_samples;
    uint8_t want_channels;
  } cases[] = {{0, 8000, 1000, 0, 2, 44100, 2048, 2},
               {11, 48000, 512, 3, 10, 48000, 512, 2},
               {3, 11025, 0, 1, 3, 11025, 2048, 1}};
  for (const Case& c : cases) {
    g_config.WindowScale = c.scale;
    g_config.AudioFreq = c.freq;
    g_config.AudioSamples = c.samples;
    g_config.AudioChannels = c.channels;
    desktop_clamp_settings();
    EXPECT_EQ(g_config.WindowScale, c.want_scale);
    EXPECT_EQ(g_config.AudioFreq, c.want_freq);
    EXPECT_EQ(g_config.AudioSamples, c.want_samples);
    EXPECT_EQ(g_config.AudioChannels, c.want_channels);
  }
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
