// config.ini: default text, value rules, reader (sections, includes, messages) and writer.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "desktop_test_util.h"
#include "support/child_process.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/config/default_config.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/config/keymap.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/rom/rom_select.h"

using namespace desktoptest;

namespace {
class Config : public testing::Test {
 protected:
  void SetUp() override {
    config_reset_all();
    desktop_set_descriptor(nullptr);
  }
  void TearDown() override {
    config_reset_all();
    desktop_set_descriptor(nullptr);
  }
  // Reads text as a config file; returns what went to stderr.
  std::string read_config(const std::string& text) {
    write_text(dir.file("config.ini"), text);
    testing::internal::CaptureStderr();
    config_read(dir.file("config.ini").c_str());
    return testing::internal::GetCapturedStderr();
  }
  TempDir dir;
};
}  // namespace

TEST_F(Config, DefaultTextShape) {
  std::string t = builtin_default_config_text();
  EXPECT_EQ(t.size(), 2008u);
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 68);
  EXPECT_EQ(t.back(), '\n');
  EXPECT_EQ(t.find("SaveStateMenu = F11"), 1164u);
  EXPECT_EQ(t.find("Save = Shift+F1"), 1310u);
  EXPECT_STREQ(default_config_text(), builtin_default_config_text());
}

TEST_F(Config, AlternativeHotkeyBlockAndTitleText) {
  DesktopDescriptor d{};
  d.alt_default_hotkeys = 1;
  desktop_set_descriptor(&d);
  std::string t = default_config_text();
  std::string base = builtin_default_config_text();
  std::string alt_block =
      "SaveStateMenu = F7\nRewind = F8\nScreenshot = PrintScreen\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n";
  EXPECT_EQ(t, base.substr(0, 1164) + alt_block + base.substr(1310));
  d.config_text = "[General]\n";
  EXPECT_STREQ(default_config_text(), "[General]\n");
}

TEST_F(Config, DefaultsAfterFirstRead) {
  std::string err = read_config("");
  EXPECT_EQ(err, "");
  EXPECT_EQ(g_config.AudioFreq, 32040);
  EXPECT_EQ(g_config.Volume, 100);
  EXPECT_EQ(g_config.Mode7Scale, 8u);
  EXPECT_EQ(g_config.VSync, 1);
  EXPECT_EQ(g_config.CoverageCapture, -1);
  EXPECT_EQ(g_config.GamepadDeadzone, 3277);
  EXPECT_EQ(g_config.Deadzone[7], -1);
  EXPECT_EQ(g_config.Source[0], 1);
  EXPECT_EQ(g_config.Source[1], 0);
  EXPECT_EQ(g_config.EnableGamepad[1], 1);
  EXPECT_EQ(g_config.EnableGamepad[2], 0);
  EXPECT_EQ(g_config.WindowScale, 0);  // the start-up picks the scale
  // The built-in text itself reads without a message.
  config_reset_all();
  EXPECT_EQ(read_config(builtin_default_config_text()), "");
  EXPECT_EQ(g_config.WindowScale, 3);
  EXPECT_EQ(g_config.AudioFreq, 32000);
}

TEST_F(Config, ValueRules) {
  config_set_defaults();
  static const std::string guid31(31, 'a');
  struct Case {
    int section;
    const char* key;
    const char* value;
    bool accepted;
  } cases[] = {
      {CFG_SOUND, "Volume", "250", true},          {CFG_SOUND, "volume", "x", true},
      {CFG_GRAPHICS, "WindowSize", "800", false},   {CFG_GRAPHICS, "Mode7Scale", "0", false},
      {CFG_GRAPHICS, "Mode7Scale", "65", false},    {CFG_GRAPHICS, "Mode7Supersample", "5", false},
      {CFG_GRAPHICS, "Mode7Supersample", "4a", false}, {CFG_GRAPHICS, "DisplayAspect", "squarepixels", true},
      {CFG_GRAPHICS, "DisplayAspect", "16:9", false}, {CFG_GRAPHICS, "Bogus", "1", false},
      {CFG_GRAPHICS, "OutputMethod", "whatever", true}, {CFG_GRAPHICS, "FrameBlend", "maybe", false},
      {CFG_CONTROLLER, "DeadzoneP3", "50", true},   {CFG_CONTROLLER, "DeadzoneP3", "101", false},
      {CFG_CONTROLLER, "DeadzoneP3", "5%", false},
      {CFG_CONTROLLER, "DeadzoneP3", "-0", true},   {CFG_CONTROLLER, "DeadzoneP3", "-5", false},
      {CFG_CONTROLLER, "DeadzoneP3", "+", false},   {CFG_CONTROLLER, "DeadzoneP3", " +50", true},
      {CFG_CONTROLLER, "SaveStateMenuPad", "1384 ; both sticks", true},
      {CFG_CONTROLLER, "Action1Pad", "1000", false}, {CFG_CONTROLLER, "Action1Pad", "-1", false},
      {CFG_CONTROLLER, "Action1Key", "512", false}, {CFG_CONTROLLER, "Action1Key", "517", true},
      {CFG_CONTROLLER, "Action4Key", "512", true},  {CFG_CONTROLLER, "SourceP2", "3", false},
      {CFG_CONTROLLER, "GuidP2", "", true},         {CFG_CONTROLLER, "GuidP2", guid31.c_str(), false},
      {CFG_CONTROLLER, "Anything", "x", true},      {CFG_CONTROLLER_SUB, "Anything", "x", true},
      {CFG_DIAGNOSTICS, "CoverageCapture", "2", false}, {CFG_DIAGNOSTICS, "Other", "1", false},
      {CFG_DIAGNOSTICS, "CoverageCapture", "on", true}, {CFG_FEATURES, "Any", "1", false},
      {CFG_REWIND, "Other", "x", true},             {CFG_LEGACY, "Other", "x", true},
      {CFG_NETPLAY, "Other", "x", false},           {CFG_GENERAL, "Other", "x", false},
      {CFG_SOUND, "Other", "x", false},             {CFG_KEYMAP, "Other", "x", false},
      {CFG_GAMEPADMAP, "Other", "x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(config_apply_key(c.section, c.key, c.value), c.accepted) << c.key << "=" << c.value;
  EXPECT_EQ(g_config.Volume, 0);  // the last Volume had no digits
  EXPECT_EQ(g_config.Mode7Scale, 8u);
  EXPECT_EQ(g_config.Mode7Supersample, 1u);
  EXPECT_EQ(g_config.DisplayAspect, 1);
  EXPECT_EQ(g_config.Deadzone[2], 16384);
  EXPECT_EQ(g_config.SaveStateMenuPad, 1384);
  EXPECT_EQ(g_config.ActionKey[0], 517);
  EXPECT_EQ(g_config.CoverageCapture, 1);
}

TEST_F(Config, NumbersClampAndWindowSize) {
  config_set_defaults();
  EXPECT_TRUE(config_apply_key(CFG_SOUND, "Volume", "-5"));
  EXPECT_EQ(g_config.Volume, 0);
  EXPECT_TRUE(config_apply_key(CFG_GRAPHICS, "WindowSize", "800x600"));
  EXPECT_FALSE(config_apply_key(CFG_GRAPHICS, "WindowSize", "1024"));
  EXPECT_EQ(g_config.window_width, 1024);
  EXPECT_EQ(g_config.window_height, 600);
  EXPECT_TRUE(config_apply_key(CFG_GRAPHICS, "WindowSize", "1280x 720"));
  EXPECT_EQ(g_config.window_width, 1280);
  EXPECT_EQ(g_config.window_height, 720);
  EXPECT_TRUE(config_apply_key(CFG_GRAPHICS, "WindowSize", "auto"));
  EXPECT_EQ(g_config.window_width, 0);
  EXPECT_TRUE(config_apply_key(CFG_GAMEPADMAP, "GamepadDeadzone", "9999"));
  EXPECT_EQ(g_config.GamepadDeadzone, 9999);
  EXPECT_FALSE(config_deadzone_migrated());
  EXPECT_TRUE(config_apply_key(CFG_GAMEPADMAP, "GamepadDeadzone", "10000"));
  EXPECT_EQ(g_config.GamepadDeadzone, 3277);
  EXPECT_TRUE(config_deadzone_migrated());
  EXPECT_TRUE(config_apply_key(CFG_GRAPHICS, "VSync", "Adaptive"));
  EXPECT_EQ(g_config.VSync, 2);
  EXPECT_TRUE(config_apply_key(CFG_LEGACY, "Vsync", "off"));
  EXPECT_EQ(g_config.VSync, 0);
}

// A number that does not fit its field is never wrapped into it: it is
// refused without a line of its own (the field keeps its value, and the reader
// says "Can't parse"). A number that fits is stored as it is, also where the
// start-up will not use it (Fullscreen 5, AudioFreq 8000). A WindowSize side
// is taken whole while it fits 32 bits; a side past that refuses the whole
// value and keeps the size before it. What the value rules themselves give
// (Volume clamped to 0..100, the number at the start of the value after its
// blanks, 0 without digits, SourceP outside 0..2 refused) passes without a
// line of its own.
TEST_F(Config, NumbersThatDoNotFitTheirFieldAreRefused) {
  struct Case {
    int section;
    const char* key;
    const char* value;
    bool accepted;
    long long (*field)();
    long long want;
  } cases[] = {
      {CFG_SOUND, "AudioFreq", "384000", false, [] { return (long long)g_config.AudioFreq; }, 32040},
      {CFG_SOUND, "AudioFreq", "96000", false, [] { return (long long)g_config.AudioFreq; }, 32040},
      {CFG_SOUND, "AudioFreq", "99999999999", false, [] { return (long long)g_config.AudioFreq; }, 32040},
      {CFG_SOUND, "AudioFreq", "-1", false, [] { return (long long)g_config.AudioFreq; }, 32040},
      {CFG_SOUND, "AudioFreq", "1e99", true, [] { return (long long)g_config.AudioFreq; }, 1},
      {CFG_SOUND, "AudioFreq", "8000", true, [] { return (long long)g_config.AudioFreq; }, 8000},
      {CFG_SOUND, "AudioFreq", "65535", true, [] { return (long long)g_config.AudioFreq; }, 65535},
      {CFG_SOUND, "AudioSamples", "4294967296", false, [] { return (long long)g_config.AudioSamples; }, 512},
      {CFG_SOUND, "AudioSamples", "65536", false, [] { return (long long)g_config.AudioSamples; }, 512},
      {CFG_SOUND, "AudioSamples", "1000", true, [] { return (long long)g_config.AudioSamples; }, 1000},
      {CFG_SOUND, "AudioChannels", "-258", false, [] { return (long long)g_config.AudioChannels; }, 2},
      {CFG_SOUND, "AudioChannels", "257", false, [] { return (long long)g_config.AudioChannels; }, 2},
      {CFG_SOUND, "AudioChannels", "255", true, [] { return (long long)g_config.AudioChannels; }, 255},
      {CFG_SOUND, "Volume", "250", true, [] { return (long long)g_config.Volume; }, 100},
      {CFG_SOUND, "Volume", "-99999999999999999999", true, [] { return (long long)g_config.Volume; }, 0},
      {CFG_SOUND, "Volume", "x", true, [] { return (long long)g_config.Volume; }, 0},
      {CFG_SOUND, "Volume", "\t 50", true, [] { return (long long)g_config.Volume; }, 50},
      {CFG_SOUND, "Volume", " \f50", true, [] { return (long long)g_config.Volume; }, 0},  // only blanks lead
      {CFG_SOUND, "AudioFreq", "\v8000", true, [] { return (long long)g_config.AudioFreq; }, 0},
      {CFG_GENERAL, "Autosave", "99999999999999999999 times", true, [] { return (long long)g_config.Autosave; }, 1},
      {CFG_GRAPHICS, "WindowScale", "300", false, [] { return (long long)g_config.WindowScale; }, 0},
      {CFG_GRAPHICS, "WindowScale", "-1", false, [] { return (long long)g_config.WindowScale; }, 0},
      {CFG_GRAPHICS, "WindowScale", "0", true, [] { return (long long)g_config.WindowScale; }, 0},
      {CFG_GRAPHICS, "WindowScale", "200", true, [] { return (long long)g_config.WindowScale; }, 200},
      {CFG_GRAPHICS, "Fullscreen", "257", false, [] { return (long long)g_config.Fullscreen; }, 0},
      {CFG_GRAPHICS, "Fullscreen", "5", true, [] { return (long long)g_config.Fullscreen; }, 5},
      {CFG_GRAPHICS, "WindowSize", "640x4294967296", false,
       [] { return (long long)g_config.window_width * 100000 + g_config.window_height; }, 0},
      {CFG_GRAPHICS, "WindowSize", "9999999999", false, [] { return (long long)g_config.window_width; }, 0},
      {CFG_GRAPHICS, "WindowSize", "16385x600", true,
       [] { return (long long)g_config.window_width * 100000 + g_config.window_height; }, 1638500600},
      {CFG_GRAPHICS, "WindowSize", "2147483647x-2147483648", true,
       [] { return (long long)g_config.window_width + g_config.window_height; }, -1},
      {CFG_GRAPHICS, "WindowSize", "800x600", true, [] { return (long long)g_config.window_height; }, 600},
      {CFG_GENERAL, "RunAhead", "3000000000", false, [] { return (long long)g_config.RunAhead; }, 0},
      {CFG_REWIND, "Depth", "-2147483649", false, [] { return (long long)g_config.rewind_depth; }, 60},
      {CFG_REWIND, "Interval", "2147483648", false, [] { return (long long)g_config.rewind_interval; }, 6},
      {CFG_GAMEPADMAP, "GamepadDeadzone", "99999999999", false, [] { return (long long)g_config.GamepadDeadzone; },
       3277},
      // SourceP<n> is decimal too: a value without digits is 0, with its source given.
      {CFG_CONTROLLER, "SourceP2", "gamepad", true,
       [] { return (long long)g_config.Source[1] + 10 * g_config.source_given[1]; }, 10},
      {CFG_CONTROLLER, "SourceP2", "2", true, [] { return (long long)g_config.Source[1]; }, 2},
      {CFG_CONTROLLER, "SourceP2", "3", false, [] { return (long long)g_config.Source[1]; }, 0},
      {CFG_CONTROLLER, "SourceP2", "4294967297", false, [] { return (long long)g_config.Source[1]; }, 0},
  };
  for (const Case& c : cases) {
    config_reset_all();
    config_set_defaults();
    testing::internal::CaptureStderr();
    const bool ok = config_apply_key(c.section, c.key, c.value);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string label = std::string(c.key) + " = " + c.value;
    EXPECT_EQ(ok, c.accepted) << label;
    EXPECT_EQ(c.field(), c.want) << label;
    EXPECT_EQ(err, "") << label;
  }
}

// Read from a file, a number too large for its field is told by the reader's
// "Can't parse" line alone, and the setting before it stays.
TEST_F(Config, NumbersThatDoNotFitTheirFieldAreToldAsUnparsable) {
  const std::string path = dir.file("config.ini");
  std::string err = read_config(
      "[Sound]\n"
      "AudioFreq = 96000\n"
      "[Graphics]\n"
      "Fullscreen = 2\n"
      "Fullscreen = 257\n"
      "WindowScale = 200\n");
  EXPECT_EQ(err, path + ":2: Can't parse 'AudioFreq'\n" + path + ":5: Can't parse 'Fullscreen'\n");
  EXPECT_EQ(g_config.AudioFreq, 32040);
  EXPECT_EQ(g_config.Fullscreen, 2);
  EXPECT_EQ(g_config.WindowScale, 200);
}

TEST_F(Config, GuidAndDeadzoneHelpers) {
  config_set_defaults();
  std::string guid = "0123456789ABCDEF0123456789abcdef";
  EXPECT_TRUE(config_set_player_guid(1, ("  " + guid + "  # pad").c_str()));
  EXPECT_STREQ(g_config.Guid[1], "0123456789abcdef0123456789abcdef");
  EXPECT_FALSE(config_set_player_guid(1, (guid + "x").c_str()));
  EXPECT_STREQ(g_config.Guid[1], "0123456789abcdef0123456789abcdef");
  EXPECT_FALSE(config_set_player_guid(8, guid.c_str()));
  EXPECT_TRUE(config_set_player_guid(1, ""));
  EXPECT_STREQ(g_config.Guid[1], "");
  EXPECT_EQ(config_player_deadzone(0), 3277);
  g_config.Deadzone[0] = 100;
  EXPECT_EQ(config_player_deadzone(0), 100);
  EXPECT_EQ(config_player_deadzone(9), 3277);
  config_set_player_count(12);
  EXPECT_EQ(config_player_count(), 8);
  config_set_player_count(0);
  EXPECT_EQ(config_player_count(), 2);
}

TEST_F(Config, ReaderMessages) {
  std::string path = dir.file("config.ini");
  std::string err = read_config(
      "Volume = 5\n"
      "[graphics]\n"
      "Shader = /x/y.glslp#not part\n"
      "WindowSize = 640\n"
      "Bogus = 1\n"
      "no equals here\n"
      "[ Sound]\n"
      "Volume = 7\n"
      "[Features]\n"
      "Thing = 1\n"
      "[Controller]\n"
      "Unknown = 1\n"
      "[Sound]\n"
      "Volume = 42\n");
  std::string want = path + ":1: Expecting [section]\n" + path + ":4: Can't parse 'WindowSize'\n" + path +
                     ":5: Can't parse 'Bogus'\n" + path + ":6: Expecting 'key=value'\n" + path +
                     ":7: Invalid .ini section [ Sound]\n" + path + ":10: Can't parse 'Thing'\n";
  EXPECT_EQ(err, want);
  EXPECT_STREQ(g_config.Shader, "/x/y.glslp");
  EXPECT_EQ(g_config.Volume, 42);
}

// Only a whole "[name]" line opens a section: text after the ']', or no ']',
// is an invalid header whose keys are ignored.
TEST_F(Config, HeadersWithTextAfterTheBracketOrNoBracketAreInvalid) {
  const std::string path = dir.file("config.ini");
  std::string err = read_config(
      "[Graphics] x\n"
      "Fullscreen = 1\n"
      "[Sound\n"
      "Volume = 7\n"
      "[Graphics]\n"
      "WindowScale = 4\n");
  EXPECT_EQ(err, path + ":1: Invalid .ini section [Graphics] x\n" + path + ":3: Invalid .ini section [Sound\n");
  EXPECT_EQ(g_config.Fullscreen, 0);
  EXPECT_EQ(g_config.Volume, 100);
  EXPECT_EQ(g_config.WindowScale, 4);
}

// A message quotes the file's text whole; every bad line is told with its own
// line number, however many of one kind there are.
TEST_F(Config, LongAndRepeatedBadLinesAreToldWholeEachOnItsOwn) {
  const std::string path = dir.file("config.ini"), key(500000, 'K'), header("[" + std::string(1000, 'S') + "]"),
                    include(300, 'I');
  std::string text = "[Graphics]\n" + key + " = 1\n" + header + "\n[Sound]\n!include " + include + "\n";
  for (int i = 0; i < 3000; i++) text += "no equals here\n";
  std::string err = read_config(text);
  std::string want = path + ":2: Can't parse '" + key + "'\n" + path + ":3: Invalid .ini section " + header + "\n" +
                     "Warning: Unable to read " + dir.file(include) + "\n";
  for (int line = 6; line < 6 + 3000; line++) want += path + ":" + std::to_string(line) + ": Expecting 'key=value'\n";
  EXPECT_EQ(err, want);
}

// Texts are cut to their field's size, the cut kept as it falls.
TEST_F(Config, TextsAreCutToTheirField) {
  config_set_defaults();
  struct Case {
    int section;
    const char* key;
    const char* field;
    size_t size;
  } cases[] = {
      {CFG_GRAPHICS, "Renderer", g_config.Renderer, sizeof g_config.Renderer},
      {CFG_NETPLAY, "PlayerName", g_config.PlayerName, sizeof g_config.PlayerName},
      {CFG_CONTROLLER, "RewindGesture", g_config.RewindGesture, sizeof g_config.RewindGesture},
      {CFG_CONTROLLER, "LauncherGesture", g_config.LauncherGesture, sizeof g_config.LauncherGesture},
  };
  for (const Case& c : cases) {
    const std::string kept = std::string(c.size - 2, 'a') + " ";
    EXPECT_TRUE(config_apply_key(c.section, c.key, (kept + " tail").c_str())) << c.key;
    EXPECT_EQ(std::string(c.field), kept) << c.key;
  }
}

TEST_F(Config, MissingFileWarns) {
  testing::internal::CaptureStderr();
  config_read(dir.file("none.ini").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: Unable to read config file " + dir.file("none.ini") + "\n");
  EXPECT_EQ(g_config.Volume, 100);
}

TEST_F(Config, IncludesNestAtMostElevenLevels) {
  // config.ini includes f1 (before any header), f1 includes f2, ... f12.
  write_text(dir.file("config.ini"), "!include f1.ini\n[Sound]\nVolume = 1\n");
  for (int i = 1; i <= 12; i++) {
    std::string body = "[Graphics]\nMode7Scale = ";
    body += std::to_string(i);
    body += "\n";
    if (i < 12) {
      body += "!include \"f";
      body += std::to_string(i + 1);
      body += ".ini\"\n";
    }
    char name[16];
    snprintf(name, sizeof name, "f%d.ini", i);
    write_text(dir.file(name), body);
  }
  testing::internal::CaptureStderr();
  config_read(dir.file("config.ini").c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Warning: Unable to read " + dir.file("f12.ini") + "\n");
  EXPECT_EQ(g_config.Mode7Scale, 11u);
  EXPECT_EQ(g_config.Volume, 1);  // the including file keeps its own section
}

// Files that include themselves and each other over and over: at most 32 files
// are read for one configuration, the later includes are reported and skipped.
// The files come through the reader's file access, which counts the reads.
TEST_F(Config, IncludesReadAtMostThirtyTwoFiles) {
  static int reads = 0;
  reads = 0;
  const ConfigFileAccess access = {nullptr, [](void*, const char* path, size_t* length) -> uint8_t* {
                                     reads++;
                                     const std::string text =
                                         std::string(path) == "config.ini"
                                             ? "[Sound]\nVolume = 7\n!include loop.ini\n!include loop.ini\n"
                                             : "!include loop.ini\n!include loop.ini\n!include loop.ini\n"
                                               "[Graphics]\nMode7Scale = 2\n";
                                     uint8_t* out = static_cast<uint8_t*>(malloc(text.size() + 1));
                                     memcpy(out, text.c_str(), text.size() + 1);
                                     if (length) *length = text.size();
                                     return out;
                                   }};
  config_set_file_access(&access);
  testing::internal::CaptureStderr();
  config_read("config.ini");
  const std::string err = testing::internal::GetCapturedStderr();
  config_set_file_access(nullptr);
  EXPECT_EQ(reads, 32);
  EXPECT_NE(err.find("loop.ini:1: Too many included files, loop.ini not read"), std::string::npos) << err;
  EXPECT_EQ(g_config.Volume, 7);
  EXPECT_EQ(g_config.Mode7Scale, 2u);
}

TEST_F(Config, LocalFileOverridesOnlyWhatItNames) {
  write_text(dir.file("config.ini"), "[Sound]\nVolume = 30\nAudioFreq = 44100\n");
  write_text(dir.file("config.local.ini"), "[Sound]\nVolume = 80\n");
  testing::internal::CaptureStderr();
  config_read(dir.file("config.ini").c_str());
  config_read(dir.file("config.local.ini").c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_config.Volume, 80);
  EXPECT_EQ(g_config.AudioFreq, 44100);
}

TEST_F(Config, ExtraBindings) {
  static uint16_t number = 0;
  static char text[8] = "";
  static float fl = 0;
  static const ExtraConfigBinding rows[] = {
      {"Features", "Number", 2, &number, 0, nullptr, nullptr},
      {"Mine", "Text", 6, text, sizeof text, nullptr, nullptr},
      {"Mine", "Float", 4, &fl, 0, nullptr, nullptr},
  };
  config_register_extra_bindings(rows, 3);
  std::string err = read_config("[Features]\nNumber = 0x10\n[Mine]\nText = abc\nFloat = 1.5\n[Mine]\nText = toolongtext\n");
  EXPECT_EQ(number, 16);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(fl, 1.5f);
  EXPECT_EQ(err, dir.file("config.ini") + ":7: Can't parse 'Text'\n");
  EXPECT_EXIT(config_register_extra_bindings(rows, 65), testing::ExitedWithCode(1),
              "Invalid extra configuration bindings");
}

// A float key takes any number the conversion reads whole, however small (a
// value too small to hold reads as zero or nearly so); only one too large for
// its width is refused, and the writer's largest float reads back.
TEST_F(Config, ExtraFloatsRefuseOnlyTooLargeValues) {
  static float fl = 0;
  static double db = 0;
  static const ExtraConfigBinding rows[] = {
      {"Mine", "Float", 4, &fl, 0, nullptr, nullptr},
      {"Mine", "Double", 5, &db, 0, nullptr, nullptr},
  };
  config_register_extra_bindings(rows, 2);
  struct Case {
    const char* key;
    const char* value;
    bool taken;
    double read;
  } cases[] = {
      {"Double", "1e-400", true, 0.0},
      {"Double", "-1e-400", true, -0.0},
      {"Double", "4e-320", true, 4e-320},
      {"Double", "1e400", false, 7.0},
      {"Double", "-1e400", false, 7.0},
      {"Double", "1e-400x", false, 7.0},
      {"Float", "1e-50", true, 0.0},
      {"Float", "1e-40", true, double(1e-40f)},
      {"Float", "3.40282347e+38", true, double(FLT_MAX)},
      {"Float", "1e39", false, 7.0},
      {"Float", "-1e39", false, 7.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    fl = 7.0f;
    db = 7.0;
    std::string err = read_config(std::string("[Mine]\n") + c.key + " = " + c.value + "\n");
    const double got = c.key[0] == 'F' ? double(fl) : db;
    EXPECT_EQ(err, c.taken ? "" : dir.file("config.ini") + ":2: Can't parse '" + c.key + "'\n");
    EXPECT_EQ(got, c.read);
    EXPECT_EQ(std::signbit(got), std::signbit(c.read));
  }
}

// Writer -------------------------------------------------------------------

namespace {
class Writer : public Config {
 protected:
  std::string write_back(const std::string& text) {
    read_config(text);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(WriteConfigFile(dir.file("config.ini").c_str()));
    testing::internal::GetCapturedStderr();
    return read_text(dir.file("config.ini"));
  }
};
}  // namespace

TEST_F(Writer, ReplacesInPlaceAndAddsMissingKeysBeforeNextHeader) {
  std::string out = write_back("[Sound]\nEnableAudio = 0\n\n[General]\nAutosave = 1\n");
  std::string sound = out.substr(0, out.find("[General]"));
  EXPECT_EQ(sound, "[Sound]\nEnableAudio = 0\n\nAudioFreq = 32040\nVolume = 100\n");
  // Keys never saved keep the user's line.
  EXPECT_NE(out.find("[General]\nAutosave = 1\n"), std::string::npos);
}

TEST_F(Writer, CommentedAssignmentIsReplacedAndSecondCopyKept) {
  std::string out = write_back("[Graphics]\n# Shader = old.glslp\nShader = a.glslp\n[Sound]\nVolume = 10\nVolume = 20\n");
  EXPECT_NE(out.find("[Graphics]\nShader = a.glslp\nShader = a.glslp\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Volume = 20\nVolume = 20\n"), std::string::npos) << out;
}

// A key read last from a moved line or a repeated section is the value saved
// into every live copy, so reading the file again gives the same value; a moved
// line after an include that sets the key keeps its place with that value.
TEST_F(Writer, LaterLiveCopiesTakeTheSavedValue) {
  struct Case {
    const char* text;
    const char* included;  // inc.ini, or none
    const char* renderer;
  } cases[] = {
      {"[Graphics]\nRenderer = a\nRenderer = b\n[Video]\nRenderer = c\n", nullptr, "c"},
      {"[Graphics]\nRenderer = a\n[Sound]\n[Graphics]\nRenderer = b\n[Video]\nRenderer = c\n", nullptr, "c"},
      {"[Graphics]\n# Renderer = a\n[Graphics]\nRenderer = b\n", nullptr, "b"},
      {"[Graphics]\nRenderer = a\n!include inc.ini\n[Video]\nRenderer = c\n", "[Graphics]\nRenderer = b\n", "c"},
      {"[Graphics]\nFullscreen = 1\n!include inc.ini\n[Video]\nRenderer = c\n", "[Graphics]\nRenderer = b\n", "c"},
      {"[Video]\nRenderer = c\n!include inc.ini\n", "[Graphics]\nRenderer = b\n", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::remove(dir.file("inc.ini").c_str());
    if (c.included) write_text(dir.file("inc.ini"), c.included);
    std::string out = write_back(c.text);
    EXPECT_STREQ(g_config.Renderer, c.renderer);
    config_reset_all();
    testing::internal::CaptureStderr();
    config_read(dir.file("config.ini").c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(g_config.Renderer, c.renderer) << out;
  }
}

// A header with text after its closing bracket is no section for the reader,
// so the writer saves nothing into it either: the moved key and the others go
// to a [Graphics] section of their own and read back from there.
TEST_F(Writer, HeaderWithTrailingTextTakesNoSavedKeys) {
  std::string out = write_back("[Video]\nRenderer = opengl\n[Graphics]compatible\nFullscreen = 1\n");
  EXPECT_NE(out.find("[Graphics]compatible\nFullscreen = 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n[Graphics]\n"), std::string::npos) << out;
  EXPECT_EQ(g_config.Fullscreen, 0);
  config_reset_all();
  testing::internal::CaptureStderr();
  config_read(dir.file("config.ini").c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(g_config.Renderer, "opengl");
  EXPECT_EQ(g_config.Fullscreen, 0);
}

// Blanks and a comment after a header leave it the reader's section: its keys
// are replaced in place and no second copy of the section is added.
TEST_F(Writer, HeaderWithTrailingBlanksOrCommentTakesItsKeys) {
  for (const char* header : {"[Sound]  ", "[Sound]\t# audio", "[Sound] # audio ]"}) {
    SCOPED_TRACE(header);
    std::string out = write_back(std::string(header) + "\nVolume = 40\n[General]\n");
    EXPECT_EQ(out.rfind(std::string(header) + "\nVolume = 40\nEnableAudio = 1\n", 0), 0u) << out;
    EXPECT_EQ(out.find("[Sound]", 1), std::string::npos) << out;
  }
}

TEST_F(Writer, LegacyLinesDroppedAndLineEndsNormalised) {
  std::string out = write_back("[video]\r\nVsync = 1\r\nOther = 2\r\n[SOUND]\r\nvolume = 5\r\n");
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.find("Vsync"), std::string::npos);
  EXPECT_NE(out.find("[video]\nOther = 2\n"), std::string::npos);
  EXPECT_NE(out.find("[SOUND]\nVolume = 5\n"), std::string::npos) << out;
}

TEST_F(Writer, OptionalRowsFollowTheTitle) {
  std::string out = write_back("[Rewind]\nEnabled = 0\n[Controller]\nGuidP5 = x\n");
  EXPECT_NE(out.find("[Rewind]\nEnabled = 0\n"), std::string::npos);  // not saved: left alone
  EXPECT_EQ(out.find("Depth"), std::string::npos);
  EXPECT_EQ(out.find("SourceP3"), std::string::npos);
  EXPECT_EQ(out.find("EnableGamepad3"), std::string::npos);
  EXPECT_NE(out.find("GuidP5 = x\n"), std::string::npos);
  EXPECT_NE(out.find("GuidP2 = \n"), std::string::npos);
}

// Each save starts its rows afresh: a row written by one save and left out of
// the next leaves the user's line of it alone there.
TEST_F(Writer, RowsLeftOutOfASaveKeepTheUsersLines) {
  write_back("[Rewind]\nEnabled = 0\n");
  g_config.rewind_keys_wanted = 1;
  ASSERT_TRUE(WriteConfigFile(dir.file("config.ini").c_str()));
  g_config.rewind_keys_wanted = 0;
  write_text(dir.file("config.ini"), "[Rewind]\nEnabled = 0\n");
  ASSERT_TRUE(WriteConfigFile(dir.file("config.ini").c_str()));
  EXPECT_NE(read_text(dir.file("config.ini")).find("[Rewind]\nEnabled = 0\n"), std::string::npos)
      << read_text(dir.file("config.ini"));
}

// All eight players' dead zones are saved: a player without its own value
// shows the common one, in percent.
TEST_F(Writer, DeadzonesForAllEightPlayers) {
  std::string out = write_back("[GamepadMap]\nGamepadDeadzone = 16384\n[Controller]\nDeadzoneP2 = 25\n");
  for (int p = 1; p <= 8; p++)
    EXPECT_NE(out.find("DeadzoneP" + std::to_string(p) + (p == 2 ? " = 25\n" : " = 50\n")), std::string::npos)
        << p << "\n" << out;
}

TEST_F(Writer, EmptyFileGetsSectionsInRowOrder) {
  std::string out = write_back("");
  const char* order[] = {"\n[Graphics]\n", "\n[Sound]\n", "\n[GamepadMap]\n", "\n[General]\n",
                         "\n[Netplay]\n", "\n[Controller]\n"};
  size_t at = 0;
  for (const char* s : order) {
    size_t p = out.find(s, at);
    ASSERT_NE(p, std::string::npos) << s;
    at = p + 1;
  }
  EXPECT_EQ(out.find("[Rewind]"), std::string::npos);
  EXPECT_EQ(out.find("[KeyMap]"), std::string::npos);
  EXPECT_EQ(out.rfind("\n[Graphics]\nMode7Enabled = 1\nMode7Scale = 8\n", 0), 0u);
}

TEST_F(Writer, VolumeKeyMigrationAndRewindRowsWhenWanted) {
  config_enable_rewind_keys();
  std::string out = write_back("[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+-\n");
  EXPECT_TRUE(config_volume_keys_migrated());
  EXPECT_NE(out.find("[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = Keypad -\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[Rewind]\nEnabled = 1\nDepth = 60\nInterval = 6\n"), std::string::npos);
}

// The file is saved where an "wb" open would write it, and only there: a
// config.ini the user may write is saved in a folder where no new file can be
// made, and one the user may not write stays as it is in a folder where new
// files can be made. (Written as an unprivileged user, whom rights bind.)
TEST_F(Writer, SavedWhereTheFileMayBeWrittenAndOnlyThere) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  for (const char* d : {"closed", "open"}) ASSERT_EQ(mkdir(dir.file(d).c_str(), 0755), 0);
  const std::string writable = dir.file("closed/config.ini"), read_only = dir.file("open/config.ini");
  const std::string text = "# mine\n[Sound]\nVolume = 5\n";
  write_text(writable, text);
  write_text(read_only, text);
  ASSERT_EQ(chmod(writable.c_str(), 0666), 0);
  ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.file("closed").c_str(), 0555), 0);
  ASSERT_EQ(chmod(dir.file("open").c_str(), 0777), 0);
  const std::vector<std::string> r = child_process::run([&] {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      return std::vector<std::string>{};
    std::vector<std::string> said;
    for (const std::string& path : {writable, read_only}) {
      config_reset_all();
      config_set_defaults();
      g_config.Volume = 70;
      testing::internal::CaptureStderr();
      const bool saved = WriteConfigFile(path.c_str());
      said.push_back((saved ? "saved:" : "not saved:") + testing::internal::GetCapturedStderr());
    }
    return said;
  });
  ASSERT_EQ(chmod(dir.file("closed").c_str(), 0755), 0);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], "saved:");
  EXPECT_EQ(read_text(writable).rfind("# mine\n[Sound]\nVolume = 70\n", 0), 0u) << read_text(writable);
  EXPECT_EQ(r[1], "not saved:Warning: unable to write config file " + read_only + "\n");
  EXPECT_EQ(read_text(read_only), text);
  EXPECT_EQ(folder_names(dir.file("open")), (std::vector<std::string>{"config.ini"}));
}

TEST_F(Writer, ExistingButUnreadablePathIsReported) {
  // A directory in place of the file: exists, cannot be read as a file.
  std::string p = dir.file("cfgdir");
  ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteConfigFile(p.c_str()));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("not rewriting"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// config.ini and its included files are read as they are: a byte-order mark
// is part of the first line, so "[Sound]" behind it opens no section and its
// keys are not taken; the writer keeps that line as it was and adds the saved
// key where the reader will find it. keybinds.ini's first section still counts.
TEST_F(Config, ByteOrderMarkBeforeTheFirstSection) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string top = dir.file("config.ini"), inc = dir.file("inc.ini");
  const struct {
    const char* name;
    std::string config, included, told;
  } cases[] = {
      {"config.ini", bom + "[Sound]\nVolume = 40\n[Graphics]\nWindowScale = 4\n", "",
       top + ":1: Expecting [section]\n" + top + ":2: Expecting [section]\n"},
      {"included file", "[Graphics]\n!include inc.ini\nWindowScale = 4\n", bom + "[Sound]\nVolume = 40\n",
       inc + ":1: Expecting [section]\n" + inc + ":2: Expecting [section]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config_reset_all();
    if (!c.included.empty()) write_text(inc, c.included);
    EXPECT_EQ(read_config(c.config), c.told);
    EXPECT_EQ(g_config.Volume, 100);
    EXPECT_EQ(g_config.WindowScale, 4);
  }

  config_reset_all();
  read_config(bom + "[Sound]\nVolume = 40\n");
  g_config.Volume = 60;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(WriteConfigFile(top.c_str()));
  testing::internal::GetCapturedStderr();
  const std::string text = read_text(top);
  EXPECT_EQ(text.rfind(bom + "[Sound]\nVolume = 40\n\n[", 0), 0u) << text;
  g_config.Volume = 0;
  testing::internal::CaptureStderr();
  config_read(top.c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_config.Volume, 60);

  write_text(dir.file("keybinds.ini"), "\xEF\xBB\xBF[player1]\na = Q\n");
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  keybinds_load(dir.file("starward").c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(keybinds_get(1, 0), 20);  // SDL's scancode of Q
}

// A NUL byte in a settings file spoils its own line only: the line is told
// with the byte shown and counted like the other bad lines, the lines after
// it are read and a rewrite keeps it as it was; rom.cfg's path ends at one,
// as a C string does, and is taken without a word.
TEST_F(Config, ANulByteSpoilsItsOwnLineOnly) {
  using namespace std::string_literals;
  const std::string path = dir.file("config.ini");
  EXPECT_EQ(read_config("[Graphics]\nWindowScale = 4\nMode7Scale = 9\0junk\nMode7Supersample = 2\n"s),
            path + ":3: Line holds a NUL byte, ignored: 'Mode7Scale = 9\\x00junk'\n");
  EXPECT_EQ(g_config.WindowScale, 4);
  EXPECT_EQ(g_config.Mode7Scale, 8u);
  EXPECT_EQ(g_config.Mode7Supersample, 2u);
  g_config.WindowScale = 5;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(WriteConfigFile(path.c_str()));
  testing::internal::GetCapturedStderr();
  const std::string written = read_text(path);
  EXPECT_EQ(written.rfind("[Graphics]\nWindowScale = 5\nMode7Scale = 9\0junk\nMode7Supersample = 2\n"s, 0), 0u)
      << written;

  std::string many = "[Sound]\n";
  for (int k = 0; k < 6; k++) many += "Volume = 1\0\n"s;
  const std::string err = read_config(many + "Volume = 30\n");
  size_t told = 0;
  for (size_t at = err.find("Line holds a NUL byte, ignored"); at != std::string::npos;
       at = err.find("Line holds a NUL byte, ignored", at + 1))
    told++;
  EXPECT_EQ(told, 6u) << err;
  EXPECT_EQ(g_config.Volume, 30);

  app_set_executable_path_override(dir.file("starward").c_str());
  write_text(dir.file("rom.cfg"), dir.file("game.sfc") + "\0.bak\n"s);
  write_text(dir.file("game.sfc"), "not read");
  char rom[1024];
  testing::internal::CaptureStderr();
  EXPECT_TRUE(rom_cfg_read(rom, sizeof rom));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(std::string(rom), dir.file("game.sfc"));
  app_set_executable_path_override(nullptr);
}
