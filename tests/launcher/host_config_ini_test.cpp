// The host config.ini bridge: keys read into the settings block, changed keys
// written back in place and read by the desktop host's own reader.
#include "kestrel-ui/model/host_config_ini.h"
#include "lumenforge/desktop/config/host_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

struct IniFixture : testing::Test {
  std::string dir, path;
  LauncherHostConfig h{};
  void SetUp() override {
    char t[] = "/tmp/kui_ini_XXXXXX";
    dir = mkdtemp(t);
    path = dir + "/config.ini";
    h.system_display_name = "SUPER NINTENDO";
    h.config_path = path.c_str();
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE();
  }
  void write(const std::string& text) { std::ofstream(path) << text; }
  std::string read() {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

TEST_F(IniFixture, TheTableHasItsRows) {
  const HostConfigKeyRow* k = kui_host_config_keys();
  EXPECT_STREQ(k[0].section, "BindingsP1");
  EXPECT_STREQ(k[1].key, "Pad0");
  EXPECT_EQ(k[383].settings_offset, uint64_t(2130 + 24 * 7 + 23) * 4);
  EXPECT_STREQ(k[384].key, "Key0");
  EXPECT_STREQ(k[KUI_HOST_CONFIG_KEY_COUNT - 1].key, "NameP8");
  EXPECT_EQ(k[KUI_HOST_CONFIG_KEY_COUNT - 2].settings_offset, 2814u * 4 + 65 * 7);
  EXPECT_TRUE(kui_host_uses_config_ini(&h));
  h.system_display_name = "nintendo wii";
  EXPECT_TRUE(kui_host_uses_config_ini(&h));
  h.system_display_name = "PLAYSTATION";
  EXPECT_FALSE(kui_host_uses_config_ini(&h));
}

TEST_F(IniFixture, ImportConvertsTheKeysTheHostOffers) {
  write("AudioFreq = 22050\n"
        "[Graphics]\n"
        "VSync = adaptive\n"
        "DisplayAspect = SquarePixels\n"
        "Shader = shaders/crt.glslp ; the good one\n"
        "OutputMethod = opengl\n"
        "WindowScale = 9\n"
        "[Sound]\n"
        "AudioFreq = 44100 # CD rate\n"
        "Volume = 7.5\n"
        "EnableAudio = false\n"
        "[Rewind]\n"
        "Depth = 300\n"
        "[Controller]\n"
        "SourceP2 = 2\n"
        "SourceP3 = 2\n"
        "GuidP1 = 030000005e0400008e02000010010000\n"
        "[" + std::string(3000, 'x') + "]\n"
        "[GamepadMap]\n"
        "Deadzone = 25\n");
  LauncherSettings s{};
  s.f.WindowScale = 3;
  s.f.Volume = 60;
  s.f.EnableAudio = 1;
  h.vsync_offered = 1;
  h.aspect_row_offered = 1;
  h.shader_offered = 1;
  h.rewind_offered = 1;
  kui_import_host_config(&s, &h);
  EXPECT_EQ(s.f.VSync, 3);
  EXPECT_EQ(s.f.DisplayAspect, 1);
  EXPECT_STREQ(s.f.Shader, "shaders/crt.glslp ; the good one");
  EXPECT_EQ(s.f.OutputMethod, 2);
  EXPECT_EQ(s.f.WindowScale, 3);
  EXPECT_EQ(s.f.AudioFreq, 44100);
  EXPECT_EQ(s.f.Volume, 60);
  EXPECT_EQ(s.f.EnableAudio, 0);
  EXPECT_EQ(s.f.RewindDepth, 300);
  EXPECT_EQ(s.f.SourceP[1], 2);
  EXPECT_EQ(s.f.SourceP[2], 0);
  EXPECT_STREQ(s.f.GuidP[0], "030000005e0400008e02000010010000");
  EXPECT_EQ(s.f.DeadzoneP[0], 25);
  // A Wii host takes the third player's source; an unoffered shader stays out.
  h.system_display_name = "NINTENDO WII";
  h.shader_offered = 0;
  LauncherSettings w{};
  kui_import_host_config(&w, &h);
  EXPECT_EQ(w.f.SourceP[2], 2);
  EXPECT_STREQ(w.f.Shader, "");
}

// Lines at the 2,048-byte buffer's edge: one that fits is read, one that goes
// on past the buffer is skipped whole, and one that fills it exactly and ends
// the file is read.
TEST_F(IniFixture, ALongLineIsSkippedUnlessItEndsTheFile) {
  auto line = [](size_t length) {
    std::string l = "AudioFreq = 22050 #";
    return l + std::string(length - l.size(), 'x');
  };
  struct Case {
    std::string tail;
    int freq;
  } cases[] = {
      {line(2046) + "\n", 22050},
      {line(2047), 22050},
      {line(2047) + "\n", 44100},
      {line(2048), 44100},
      // A zero byte early in a line that goes on past the buffer: still one
      // line, skipped whole, so its rest sets nothing.
      {std::string("Note") + '\0' + std::string(2042, 'x') + "AudioFreq = 11025\n", 44100},
  };
  for (const Case& c : cases) {
    write("[Sound]\nAudioFreq = 44100\n" + c.tail);
    LauncherSettings s{};
    kui_import_host_config(&s, &h);
    EXPECT_EQ(s.f.AudioFreq, c.freq) << c.tail.size();
  }
}

TEST_F(IniFixture, ExportWritesOnlyChangedKeysAndTheDesktopReadsThem) {
  write("; the user's own notes stay\n"
        "[Graphics]\n"
        "VSync = 1\n"
        "DisplayAspect = SquarePixels\n"
        "[Sound]\n"
        "Volume = 80\n");
  h.vsync_offered = 1;
  h.aspect_row_offered = 1;
  h.rewind_offered = 1;
  LauncherSettings before{};
  kui_import_host_config(&before, &h);
  before.f.SourceP[1] = 2;
  LauncherSettings now = before;
  now.f.VSync = 2;
  now.f.Volume = 35;
  now.f.WindowScale = 4;
  now.f.RewindDepth = 150;
  now.f.RewindEnabled = 1;
  now.f.SourceP[1] = 1;
  now.f.AudioFreq = 100000;  // out of range: not written
  kui_export_host_config(&now, &before, &h);
  std::string text = read();
  EXPECT_NE(text.find("; the user's own notes stay"), std::string::npos);
  EXPECT_NE(text.find("DisplayAspect = SquarePixels"), std::string::npos);
  EXPECT_EQ(text.find("AudioFreq"), std::string::npos);
  EXPECT_NE(text.find("EnableGamepad2 = false"), std::string::npos) << text;

  config_reset_all();
  config_read(path.c_str());
  EXPECT_EQ(g_config.Volume, 35);
  EXPECT_EQ(g_config.WindowScale, 4);
  EXPECT_EQ(g_config.rewind_depth, 150);
  EXPECT_EQ(g_config.rewind_enabled, 1);
  EXPECT_EQ(g_config.DisplayAspect, 1);
  EXPECT_EQ(g_config.Source[1], 1);
  EXPECT_EQ(g_config.EnableGamepad[1], 0);

  // VSync 3 is written as "adaptive" and read back by the launcher as 3.
  LauncherSettings again = now;
  again.f.VSync = 3;
  kui_export_host_config(&again, &now, &h);
  LauncherSettings back{};
  kui_import_host_config(&back, &h);
  EXPECT_EQ(back.f.VSync, 3);
  EXPECT_EQ(back.f.Volume, 35);
  EXPECT_EQ(back.f.RewindDepth, 150);
}

TEST(BootTiming, SilentWithoutTheVariables) {
  testing::internal::CaptureStderr();
  kui_boot_timing_mark("kui:run_window:enter");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
