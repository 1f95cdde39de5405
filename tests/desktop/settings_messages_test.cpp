// What the program says about its settings files, run as users run it: values
// it cannot use are told once with what it uses instead, the files' text is
// quoted printable, and its diagnostics go to standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "desktop_test_util.h"
#include "support/child_process.h"
#include "support/rom_image.h"

#ifdef STARWARD_EXE

using namespace desktoptest;

namespace {
struct Streams {
  int status;
  std::string out, err;
};

// Runs exe with args in dir, standard output and standard error kept apart,
// bounded to a minute and 1 GiB of address space.
Streams run_program(const TempDir& dir, const std::string& exe, std::vector<std::string> args,
                    const std::vector<std::pair<std::string, std::string>>& env = {}) {
  const std::string out = dir.file("stdout.log"), err = dir.file("stderr.log");
  const int status = run_headless_child(
      dir.path(),
      [&] {
        child_process::bound_process(60, 1ull << 30);
        if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) return 96;
        std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        return 95;
      },
      env);
  return {status, read_text(out), read_text(err)};
}

// A ROM that loops at its reset vector, written as loop.sfc.
std::string loop_rom(const TempDir& dir) {
  testsupport::RomImage r(testsupport::RomLayout::LoRom, 64 * 1024);
  r.put(0x8000, {0x78, 0x18, 0xFB, 0x80, 0xFE});  // SEI, CLC, XCE, BRA -2
  r.set_reset(0x8000);
  r.finish();
  write_text(dir.file("loop.sfc"), std::string(r.data.begin(), r.data.end()));
  return dir.file("loop.sfc");
}

// A copy of the program in its own folder, so that what it keeps beside
// itself (config.ini when anchored, keybinds.ini) is the test's.
std::string program_in(const TempDir& dir) {
  const std::string folder = dir.file("bin");
  if (mkdir(folder.c_str(), 0755) != 0) ADD_FAILURE() << folder;
  write_text(folder + "/starward", read_text(STARWARD_EXE));
  chmod((folder + "/starward").c_str(), 0755);
  return folder + "/starward";
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t lines_starting(const std::string& text, const std::string& start) {
  size_t n = 0;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (text.compare(at, start.size(), start) == 0) n++;
    if (text.find('\n', at) == std::string::npos) break;
  }
  return n;
}
}  // namespace

// A number that does not fit its field is told once, with the file and line
// it stands on ("@" below): refused with the reader's "Can't parse", the
// setting before it kept. The start-up's own limits replace the settings as
// read in silence. A window is opened at
// the size set, also larger than the display or past any display's size; one
// too large for the presenter to draw ends the start-up with its own line and
// status 1.
TEST(SettingsMessages, ValuesThatDoNotFitAreToldOnceAndWindowsOpenAtTheSizeSet) {
  struct Run {
    const char* config;
    int status;
    std::vector<std::string> told;
  } runs[] = {
      // The start-up's own replacements (WindowScale 50 by 10, AudioFreq 1 by
      // 44100, ...) are made in silence ("!": not told).
      {"[Graphics]\nFullscreen = 7\nWindowScale = 50\nWindowSize = 640x9999999999\n"
       "[Sound]\nAudioChannels = 200\nAudioSamples = 3\nAudioFreq = 1\n[General]\nRunAhead = 3000000000\n",
       0,
       {"!Fullscreen = '7'", "!WindowScale = '50'", "@:4: Can't parse 'WindowSize'\n", "!WindowSize = '",
        "!AudioChannels = '200'", "!AudioSamples = '3'", "!AudioFreq = '1'", "audio device opened: freq=44100 ",
        "@:10: Can't parse 'RunAhead'\n", "!RunAhead = '", "!is outside"}},
      // A window larger than the display is opened as asked.
      {"[Graphics]\nWindowSize = 2000x1600\n[Sound]\nAudioFreq = 0\nAudioSamples = 1000\n", 0,
       {"!WindowSize", "window created: 2000x1600 ", "!AudioFreq = '0'", "!AudioSamples = '1000'"}},
      {"[Graphics]\nWindowSize = 20000x1000\n", 0, {"!WindowSize", "window created: 20000x1000 "}},
      {"[Graphics]\nWindowSize = 70000x70000\n", 1,
       {"!WindowSize", "window created: 70000x70000 ", "renderer init FAILED (output_method=0)\n"}},
      {"[Graphics]\nWindowScale = -1\n[Sound]\nAudioFreq = 99999999999\n", 0,
       {"@:2: Can't parse 'WindowScale'\n", "@:4: Can't parse 'AudioFreq'\n", "!is outside",
        "audio device opened: freq=32040 "}},
  };
  for (const Run& run : runs) {
    TempDir dir;
    const std::string rom = loop_rom(dir);
    write_text(dir.file("c.ini"), run.config);
    Streams r = run_program(dir, STARWARD_EXE, {"--no-launcher", "--config", dir.file("c.ini"), "--exit-at-frame", "2", rom});
    ASSERT_EQ(r.status, run.status) << run.config << r.err;
    for (std::string line : run.told) {
      if (line[0] == '@') line.replace(0, 1, dir.file("c.ini"));
      if (line[0] == '!')
        EXPECT_FALSE(has(r.err, line.substr(1))) << line << "\n" << r.err;
      else
        EXPECT_TRUE(has(r.err, line)) << line << "\n" << r.err;
    }
  }
}

// keybinds.ini's lines that bind nothing (no '=', outside a player section,
// an unknown button or key, past 255 characters) pass without a word.
TEST(SettingsMessages, KeybindsLinesThatBindNothingPassSilently) {
  TempDir dir;
  const std::string rom = loop_rom(dir);
  const std::string exe = program_in(dir);
  const std::string keybinds = dir.file("bin/keybinds.ini");
  std::string text = "up = W\n[player1]\na = \x01\x1b[31m\xff\xfe\nb = " + std::string(240, 'Q') + "\njump = Space\n";
  for (int i = 0; i < 3000; i++) text += "no equals here\n";
  text += "# " + std::string(300, '-') + "\n[player9]\nup = W\n";
  write_text(keybinds, text);
  Streams r = run_program(dir, exe, {"--no-launcher", "--exit-at-frame", "2", rom});
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
  EXPECT_EQ(lines_starting(r.err, "[Keybinds] "), 0u) << r.err.substr(0, 4000);
  EXPECT_TRUE(has(r.out, "[Keybinds] Loaded " + keybinds + "\n")) << r.out;
}

// config.ini's key maps quote a bad key name or gamepad button whole, with
// control bytes and bytes that are not UTF-8 written as \xNN.
TEST(SettingsMessages, BadKeyNamesAreQuotedWholeAndPrintable) {
  TempDir dir;
  const std::string rom = loop_rom(dir);
  const std::string long_key(400000, 'Z'), long_button(300, 'G');
  write_text(dir.file("c.ini"), "[KeyMap]\nPause = " + long_key + "\nReset = \x1b]0;x\x07\n" +
                                    "[GamepadMap]\nFullscreen = " + long_button + "\n");
  Streams r = run_program(dir, STARWARD_EXE, {"--no-launcher", "--config", dir.file("c.ini"), "--exit-at-frame", "2", rom});
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
  EXPECT_TRUE(has(r.err, "Unknown key: '" + long_key + "'\n")) << r.err.substr(0, 4000);
  EXPECT_TRUE(has(r.err, "Unknown key: '\\x1B]0;x\\x07'\n")) << r.err.substr(0, 4000);
  EXPECT_TRUE(has(r.err, "Unknown gamepad button: '" + long_button + "'\n")) << r.err.substr(0, 4000);
}

// The tagged diagnostics of the start-up and of the self-tests go to standard
// error; standard output keeps the program's own reports, among them the
// default config.ini it made and the cartridge's load report.
TEST(SettingsMessages, ReportsGoToTheirStreams) {
  TempDir dir;
  const std::string rom = loop_rom(dir);
  const std::string exe = program_in(dir);
  Streams r = run_program(dir, exe, {"--no-launcher", "--exit-at-frame", "6", rom},
                          {{"LUMENFORGE_OVERLAY_SELFTEST", "3"}});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& line :
       {"[Launcher] Config/saves anchored to '" + dir.file("bin") + "/'.\n",
        std::string("[overlay_selftest] opening save-state browser at frame 3\n")}) {
    EXPECT_TRUE(has(r.err, line)) << line << "\n" << r.err;
    EXPECT_FALSE(has(r.out, line)) << line << "\n" << r.out;
  }
  for (const std::string& line :
       {std::string("[config.ini] Generated config.ini in the anchored directory\n"), std::string("[snes_load] name=")}) {
    EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
    EXPECT_FALSE(has(r.err, line)) << line << "\n" << r.err;
  }
  // An option's refusal names the rule it keeps.
  r = run_program(dir, exe, {"--no-launcher", "--exit-at-frame", "none", rom});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "--exit-at-frame expects a number, got 'none'\n")) << r.err;
}

// A Renderer this build does not offer is told on standard error and Auto is
// used; with HOST_PROFILE the SDL presenter's line gives the rate the host
// runs its fields at (this title's 59.94 in its 240-pictures mode), on
// standard output, and the display's rate as its mode states it (the dummy
// display states none: 0).
TEST(SettingsMessages, AnUnknownRendererIsToldOnStandardErrorAndThePresenterGivesTheHostsRate) {
  TempDir dir;
  const std::string rom = loop_rom(dir);
  write_text(dir.file("c.ini"), "[Graphics]\nRenderer = no-such-renderer\n");
  Streams r = run_program(dir, STARWARD_EXE, {"--no-launcher", "--config", dir.file("c.ini"), rom},
                          {{"LUMENFORGE_HOST_PROFILE", "1"}, {"LUMENFORGE_RUN_FRAMES", "2"}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string told = "[video] Renderer 'no-such-renderer' is not available in this build; using Auto\n";
  EXPECT_TRUE(has(r.err, told)) << r.err;
  EXPECT_FALSE(has(r.out, told)) << r.out;
  EXPECT_TRUE(has(r.out, " display_hz=0.000 simulation_hz=59.940000)\n")) << r.out;
}

#endif
