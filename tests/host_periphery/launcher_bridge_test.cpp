// The launcher bridge with a fake launcher entry: the start-up decision, each
// action's outcome and log lines, the settings words both ways, the host
// record's offers and the host's own Mods package.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/desktop_test_util.h"
#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/audio/audio_callback.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/config/keymap.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/launcher/launcher_records.h"
#include "lumenforge/desktop/launcher/launcher_startup.h"
#include "lumenforge/desktop/launcher/host_settings_provider.h"
#include "lumenforge/desktop/rom/rom_select.h"
#include "lumenforge/desktop/rom/rom_verify.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/base/hashes.h"
#include "saves_support.h"
#include "support/rom_image.h"
#include <zlib.h>

namespace {

using desktoptest::TempDir;
using savetest::StderrCapture;

const char* const kActionNames[] = {"Dash", "Map"};

DesktopDescriptor make_descriptor() {
  DesktopDescriptor d{};
  d.display_name = "Test Game";
  d.region_label = "USA";
  // The two halves hold the same digits in different letter case. The known-dump row in
  // HostRecordOffers has the cases the other way round, so its match depends on a comparison that
  // ignores case.
  d.rom_sha256 = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
  d.rom_crc32 = "1234ABCD";
  d.battery_path = "saves/save.srm";
  d.player_count = 2;
  d.display_aspect_row = 1;
  d.shader_row = 1;
  d.rewind_supported = 1;
  d.pad_state_actions = 1;
  d.pad_action_names = kActionNames;
  d.pad_action_count = 2;
  return d;
}

// The launcher entry: answers a fixed action and result, and remembers what it was given.
struct FakeLauncher {
  int action = 0;
  std::string result;
  bool netplay_match = false;
  int word = 9, value = 42;  // what the player changed: Volume by default
  std::string edit_path, edit_text;  // a file the user rewrites while it is open
  int calls = 0;
  std::string title, base, game;
  LauncherSettings seen{};
  LauncherHostConfig host{};
  // The record holds this object's address and is registered by pointer, so the fake must neither
  // be copied nor go away while it is registered.
  LauncherRunOps ops{this, run, nullptr, nullptr};
  static int run(void* user, const char* title, LauncherSettings* settings, const LauncherHostConfig* host,
                 const char* base_dir, const char* game_path, char* result, size_t result_size) {
    auto* f = static_cast<FakeLauncher*>(user);
    f->calls++;
    f->title = title ? title : "";
    f->base = base_dir ? base_dir : "";
    // A null path is kept as the text "(null)", so that a test can tell it from an empty one.
    f->game = game_path ? game_path : "(null)";
    // The settings are copied before the change below, so seen holds what the bridge offered, not
    // what the player picked.
    f->seen = *settings;
    f->host = *host;
    // Exactly one word changes; every other word goes back as the bridge filled it, as when a
    // player touches a single setting.
    settings->words[f->word] = f->value;
    // The file is rewritten before this call returns, and so before the bridge stores the
    // launcher's settings. That order is what makes it an edit during the launcher's life.
    if (!f->edit_path.empty()) desktoptest::write_text(f->edit_path, f->edit_text);
    settings->f.NetplayMatch.active = f->netplay_match ? 1 : 0;
    snprintf(result, result_size, "%s", f->result.c_str());
    return f->action;
  }
};

class LauncherBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    descriptor = make_descriptor();
    desktop_set_descriptor(&descriptor);
    config_reset_all();
    config_set_defaults();
    app_set_executable_path_override(dir.file("starward").c_str());
    desktoptest::write_text(dir.file("config.ini"), "[Sound]\nVolume = 70\n");
    config_path = dir.file("config.ini");
    // Either variable can keep the launcher from opening, so a value inherited from the shell that
    // runs the tests would turn the expected outcomes into LAUNCHER_NOT_RUN.
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("LUMENFORGE_NO_LAUNCHER");
    launcher_set_run_ops(&fake.ops);
  }
  // The bridge's globals point at members of this fixture or at arrays local to a test. They are
  // cleared here, while the members still exist, so the next test doesn't start with pointers into
  // a destroyed object.
  void TearDown() override {
    launcher_set_run_ops(nullptr);
    launcher_set_known_roms(nullptr, 0);
    app_set_executable_path_override(nullptr);
    desktop_set_descriptor(nullptr);
    config_reset_all();
  }
  // The request only borrows its strings: config_path must not be reassigned, and rom_arg must
  // stay alive, while it is in use.
  LauncherStartRequest request(const char* rom_arg = nullptr) {
    LauncherStartRequest r{};
    // The three escaped bytes are an em dash in UTF-8. The space after them also ends the last hex
    // escape, which would otherwise take in any hex digits that followed.
    r.title = "Test Game \xe2\x80\x94 Launcher";
    r.rom_arg = rom_arg;
    r.config_path = config_path.c_str();
    return r;
  }
  TempDir dir;
  DesktopDescriptor descriptor{};
  FakeLauncher fake;
  std::string config_path;
};

// Each action's outcome as the start-up takes it. (There is no launch-completion
// operation to call in between: the host record carries none, and a rebuild's
// restart comes back as action 3.)
TEST_F(LauncherBridge, EachActionsOutcomeStatusAndLogLines) {
  // Applying the settings and the outcome are separate matters. Actions 4 and 5 both end as
  // LAUNCHER_BACK, but only 4 stores the new Volume; action 0 without a ROM fails and stores it
  // all the same.
  struct Case {
    int action;
    const char* result;
    bool netplay;
    LauncherOutcome outcome;
    const char* line;  // on standard error
    bool applied;      // config.ini took the launcher's Volume
  } cases[] = {
      {0, "/games/test.sfc", false, LAUNCHER_ROM, "launcher: action=0 rom=/games/test.sfc", true},
      {0, "", false, LAUNCHER_FAILED,
       "launcher: LAUNCH returned without a ROM path; refusing to fall back to a file picker\n", true},
      {0, "", true, LAUNCHER_FAILED,
       "launcher: LAUNCH returned without a ROM path (netplay match); refusing to fall back to a file picker\n",
       true},
      {1, "", false, LAUNCHER_QUIT, "exit: player quit from the launcher", true},
      {2, "/games/other.sfc", false, LAUNCHER_BACK, "launcher: action=2 rom=/games/other.sfc", false},
      {3, "/games/test.sfc", false, LAUNCHER_REBUILT, "launcher: action=3 rom=/games/test.sfc", true},
      {4, "", false, LAUNCHER_BACK, "launcher: action=4 rom=(none)", true},
      {5, "", false, LAUNCHER_BACK, "launcher: action=5 rom=(none)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.action) + " '" + c.result + "'");
    // A case may leave rom.cfg behind and Volume at 42 in both the file and g_config, so all three
    // are put back before each one. Otherwise a case that must not apply settings would find the
    // 42 of the case before it.
    unlink(dir.file("rom.cfg").c_str());
    desktoptest::write_text(config_path, "[Sound]\nVolume = 70\n");
    g_config.Volume = 70;  // as read from it
    fake.action = c.action;
    fake.result = c.result;
    fake.netplay_match = c.netplay;
    LauncherStartRequest r = request();
    // The buffer starts with text that is no case's result, so a match below shows that the
    // start-up wrote it.
    char rom[1024] = "x";
    StderrCapture err;
    EXPECT_EQ(launcher_startup(&r, rom, sizeof rom), c.outcome);
    std::string text = err.text();
    EXPECT_NE(text.find("launcher: opening GUI"), std::string::npos);
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    // The comparison works both ways: 42 must be in the file when the case applies settings and
    // must be missing when it does not.
    EXPECT_EQ(desktoptest::read_text(config_path).find("Volume = 42") != std::string::npos, c.applied);
    // Play's ROM is remembered at once, before anything tries to load it.
    if (c.outcome == LAUNCHER_ROM)
      EXPECT_EQ(desktoptest::read_text(dir.file("rom.cfg")), std::string(c.result) + "\n");
    else
      EXPECT_FALSE(desktoptest::file_exists(dir.file("rom.cfg")));
    // A rebuild hands its ROM path back too, but unlike play it leaves no rom.cfg, as the branch
    // above checks.
    if (c.outcome == LAUNCHER_ROM || c.outcome == LAUNCHER_REBUILT) EXPECT_STREQ(rom, c.result);
    EXPECT_EQ(fake.base, ".");
    EXPECT_EQ(fake.title, "Test Game \xe2\x80\x94 Launcher");
  }
}

// Play that comes back without a ROM ends the start-up with status 1 and the
// "refusing to fall back" line: no fatal box, and no fatal recorded for the
// post-mortem writer (a plain start-up failure keeps no crash report).
std::string g_fatal_box_text;
TEST_F(LauncherBridge, PlayWithoutARomEndsWithStatusOneAndItsLine) {
  fake.action = 0;
  fake.result = "";
  // resolve_rom takes no request, so what it needs is placed in g_desktop: the descriptor, empty
  // command-line options and the launcher's title.
  g_desktop.d = &descriptor;
  g_desktop.opts = CommandLineOptions{};
  snprintf(g_desktop.launcher_title, sizeof g_desktop.launcher_title, "Test Game \xe2\x80\x94 Launcher");
  g_fatal_box_text.clear();
  // The lambda captures nothing, so the message goes to a string at namespace scope, emptied just
  // before so that text from elsewhere can't be mistaken for this run's.
  desktop_set_fatal_box([](const char* message) { g_fatal_box_text = message; });
  int status = 0;
  std::string text;
  {
    StderrCapture err;
    EXPECT_FALSE(resolve_rom(&status));
    text = err.text();
  }
  // The box handler and the descriptor are taken out before the checks, so no later test inherits
  // them whatever the checks find.
  desktop_set_fatal_box(nullptr);
  g_desktop.d = nullptr;
  EXPECT_EQ(status, 1);
  EXPECT_NE(text.find("launcher: LAUNCH returned without a ROM path; refusing to fall back to a file picker\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("FATAL"), std::string::npos) << text;
  EXPECT_FALSE(host_fatal_recorded());
  EXPECT_EQ(g_fatal_box_text, "");
}

// PLAY writes the settings the player changed in the launcher and nothing
// else: a line the user changed in config.ini while the launcher was open
// keeps what they wrote (a whole rewrite would put back the value read at
// start-up).
TEST_F(LauncherBridge, PlayKeepsAnEditMadeToConfigIniWhileTheLauncherWasOpen) {
  desktoptest::write_text(config_path, "[Graphics]\nWindowScale = 2\n[Sound]\nVolume = 100\n# mine\n");
  desktoptest::write_text(dir.file("game.sfc"), "rom");
  g_desktop.d = &descriptor;
  g_desktop.opts = CommandLineOptions{};
  g_desktop.config_path = config_path.c_str();
  // This reading gives the values the launcher's answer is compared with: WindowScale 2 and Volume
  // 100.
  read_configuration();
  ASSERT_EQ(g_config.Volume, 100);
  fake.word = 1;  // WindowScale
  fake.value = 4;
  fake.result = dir.file("game.sfc");
  fake.edit_path = config_path;
  // The edit changes only Volume, to 37, while the launcher changes only WindowScale, to 4. The
  // right result takes one from each: a Volume of 100 would mean the old value was written back,
  // and a WindowScale of 2 that the player's choice was lost.
  fake.edit_text = "[Graphics]\nWindowScale = 2\n[Sound]\nVolume = 37\n# mine\n";
  int status = 0;
  bool resolved;
  {
    StderrCapture err;
    resolved = resolve_rom(&status);
  }
  // g_desktop drops its pointers into the fixture before ASSERT_TRUE, which leaves the test at
  // once when it fails and would skip a later clean-up.
  g_desktop.d = nullptr;
  g_desktop.config_path = nullptr;
  ASSERT_TRUE(resolved);
  EXPECT_STREQ(g_desktop.rom_path, dir.file("game.sfc").c_str());
  const std::string text = desktoptest::read_text(config_path);
  EXPECT_NE(text.find("[Graphics]\nWindowScale = 4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Sound]\nVolume = 37\n# mine\n"), std::string::npos) << text;
}

TEST_F(LauncherBridge, WhenTheLauncherRunsAndWithWhichGame) {
  // The cached and default files really exist and missing.sfc is never created. Skipping the
  // launcher depends on that: it happens only when the path in rom.cfg names a file that is there.
  desktoptest::write_text(dir.file("cached.sfc"), "rom");
  desktoptest::write_text(dir.file("default.sfc"), "rom");
  struct Case {
    const char* name;
    LauncherStartRequest r;
    const char* env;       // a variable set for the case
    const char* cache;     // rom.cfg's text, or null for none
    bool skip_launcher;    // the SkipLauncher setting
    int runs;              // launcher runs
    LauncherOutcome outcome;
    const char* game;      // the initial path it was given
  };
  std::string cached = dir.file("cached.sfc"), missing = dir.file("missing.sfc"), def = dir.file("default.sfc");
  // Starts from the plain request and applies one change, so a row shows just what sets it apart.
  auto req = [&](auto change) {
    LauncherStartRequest r = request();
    change(r);
    return r;
  };
  fake.result = "/picked.sfc";
  // The rows fix the order of precedence. A ROM argument keeps the launcher closed unless
  // --launcher is given, and then becomes its initial game; --launcher also overrides
  // SkipLauncher; a default ROM goes before the cached one. With SkipLauncher on and the cached
  // file gone, the launcher opens and is still given the missing path.
  Case cases[] = {
      {"script", req([](LauncherStartRequest& r) { r.script = true; }), nullptr, nullptr, false, 0, LAUNCHER_NOT_RUN, ""},
      {"framedump", req([](LauncherStartRequest& r) { r.framedump = true; }), nullptr, nullptr, false, 0, LAUNCHER_NOT_RUN, ""},
      {"paused", req([](LauncherStartRequest& r) { r.paused = true; }), nullptr, nullptr, false, 0, LAUNCHER_NOT_RUN, ""},
      {"no launcher", req([](LauncherStartRequest& r) { r.no_launcher = true; }), nullptr, nullptr, false, 0, LAUNCHER_NOT_RUN, ""},
      {"headless", req([](LauncherStartRequest& r) { r.headless = true; }), nullptr, nullptr, false, 0, LAUNCHER_NOT_RUN, ""},
      {"dummy video", request(), "SDL_VIDEODRIVER=dummy", nullptr, false, 0, LAUNCHER_NOT_RUN, ""},
      {"switched off", request(), "LUMENFORGE_NO_LAUNCHER=1", nullptr, false, 0, LAUNCHER_NOT_RUN, ""},
      {"empty switch", request(), "LUMENFORGE_NO_LAUNCHER=", nullptr, false, 1, LAUNCHER_ROM, "(null)"},
      {"rom argument", request("/arg.sfc"), nullptr, nullptr, false, 0, LAUNCHER_NOT_RUN, ""},
      {"rom and --launcher", req([](LauncherStartRequest& r) { r.rom_arg = "/arg.sfc"; r.launcher = true; }), nullptr,
       cached.c_str(), false, 1, LAUNCHER_ROM, "/arg.sfc"},
      {"skip with cache", request(), nullptr, cached.c_str(), true, 0, LAUNCHER_ROM, ""},
      {"skip, cache gone", request(), nullptr, missing.c_str(), true, 1, LAUNCHER_ROM, missing.c_str()},
      {"--launcher beats skip", req([](LauncherStartRequest& r) { r.launcher = true; }), nullptr, cached.c_str(), true, 1,
       LAUNCHER_ROM, cached.c_str()},
      {"default before cache", req([&](LauncherStartRequest& r) { r.default_rom = def.c_str(); }), nullptr,
       cached.c_str(), false, 1, LAUNCHER_ROM, def.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are cleared for each row, since the one set by an earlier row would still be
    // in force.
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("LUMENFORGE_NO_LAUNCHER");
    // putenv keeps the given string itself instead of a copy, which is fine for these literals
    // because they last as long as the program. "LUMENFORGE_NO_LAUNCHER=" sets the variable to
    // empty text, and that row expects the launcher to open.
    if (c.env) putenv(const_cast<char*>(c.env));
    // rom.cfg is written or removed for every row, because a row that ends with a picked ROM has
    // just stored /picked.sfc in it.
    if (c.cache)
      desktoptest::write_text(dir.file("rom.cfg"), std::string(c.cache) + "\n");
    else
      unlink(dir.file("rom.cfg").c_str());
    g_config.SkipLauncher = c.skip_launcher;
    fake.calls = 0;
    char rom[1024];
    StderrCapture err;
    EXPECT_EQ(launcher_startup(&c.r, rom, sizeof rom), c.outcome);
    std::string text = err.text();
    EXPECT_EQ(fake.calls, c.runs);
    // The fake keeps the path of its last run, so the comparison means something only when this
    // row ran it.
    if (c.runs) EXPECT_EQ(fake.game, c.game);
    // Here the outcome is LAUNCHER_ROM without a launcher run: the path must come from rom.cfg,
    // without its line end.
    if (c.skip_launcher && c.runs == 0) {
      EXPECT_NE(text.find("launcher skipped (SkipLauncher=1, cached rom)"), std::string::npos);
      EXPECT_STREQ(rom, c.cache);
    }
  }
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("LUMENFORGE_NO_LAUNCHER");

  // Without a launcher entry the start-up says so and goes on.
  launcher_set_run_ops(nullptr);
  LauncherStartRequest r = request();
  char rom[1024];
  StderrCapture err;
  EXPECT_EQ(launcher_startup(&r, rom, sizeof rom), LAUNCHER_NOT_RUN);
  EXPECT_NE(err.text().find("The launcher is not available in this build yet"), std::string::npos);
}

TEST_F(LauncherBridge, SettingsWordsBothWays) {
  // Conversions of the words.
  struct Dz {
    // The percentage is rounded to the nearest whole number: 10000 * 100 / 32767 = 30.5 gives 31,
    // and 164 gives 0.5005 and so 1, while 1 gives 0.
    int deadzone, percent;
  } dz[] = {{0, 0}, {3277, 10}, {32767, 100}, {16384, 50}, {10000, 31}, {1, 0}, {164, 1}};
  for (const Dz& c : dz) EXPECT_EQ(launcher_deadzone_percent(c.deadzone), c.percent) << c.deadzone;
  struct Back {
    // Rounding applies on the way back too: 10% of 32767 is 3276.7, so 3277. The trip isn't exact
    // for every value: 10000 shows as 31, and 31 comes back as 10158.
    int percent, deadzone;
  } back[] = {{0, 0}, {10, 3277}, {100, 32767}, {50, 16384}, {31, 10158}};
  for (const Back& c : back) EXPECT_EQ(launcher_deadzone_value(c.percent), c.deadzone) << c.percent;
  struct Vs {
    // The numbers differ between the two sides: off is 0 in the configuration and 2 as a word.
    // Words outside 1 to 3 are read as configuration value 1, checked below with 7 and 0.
    int config, word;
  } vs[] = {{0, 2}, {1, 1}, {2, 3}};
  for (const Vs& c : vs) {
    EXPECT_EQ(launcher_vsync_word(c.config), c.word);
    EXPECT_EQ(launcher_vsync_from_word(c.word), c.config);
  }
  EXPECT_EQ(launcher_vsync_from_word(7), 1);
  EXPECT_EQ(launcher_vsync_from_word(0), 1);

  // Building from the configuration.
  g_config.VSync = 2;
  // Two of these values are out of range. DisplayAspect has three choices, 0 to 2, so 5 is shown
  // as 0, and a WindowScale of 0 is shown as 2.
  g_config.DisplayAspect = 5;
  g_config.WindowScale = 0;
  g_config.Deadzone[1] = 16384;
  g_config.SaveStateMenuPad = 1384;
  g_config.ActionKey[1] = 77;
  g_config.ActionPad[1] = 105;
  g_config.EnableGamepad[0] = 1;
  g_config.EnableGamepad[1] = 0;
  g_config.EnableGamepad[2] = 1;
  LauncherSettings s;
  LauncherHostConfig h;
  desktop_build_launcher_config(&s, &h, config_path.c_str(), false);
  EXPECT_EQ(s.words[2502], 3);
  EXPECT_EQ(s.words[164], 0);
  EXPECT_EQ(s.words[1], 2);
  EXPECT_EQ(s.words[19], 50);
  EXPECT_EQ(s.words[27], 0);
  EXPECT_EQ(s.words[10], 2);  // no source configured: player 1 shows 1 + its gamepad flag,
  EXPECT_EQ(s.words[11], 0);  // the others 2 x theirs
  EXPECT_EQ(s.words[12], 2);
  // Shortcut rows count up from word 2339 for pad buttons and from 2323 for keys. Row 0 is Save
  // states and the title's actions follow, so the action with index 1 is row 2: words 2341 and
  // 2325.
  EXPECT_EQ(s.words[2339], 1384);  // row 0: Save states
  EXPECT_EQ(s.words[2323], 0);
  EXPECT_EQ(s.words[2325], 77);  // row 2: the second action
  EXPECT_EQ(s.words[2341], 105);

  // Taking them back.
  struct Apply {
    // Bad values are treated differently by setting. Volume is clamped, so 150 becomes 100 and -4
    // becomes 0; VSync and DisplayAspect fall back to a fixed value; pad buttons keep what they
    // had, as 50 leaves SaveStateMenuPad at 1384. A pad word of -1 is a real answer:
    // SaveStateMenuPad stores it as -1, ActionPad as 0. Word 18 sets both Deadzone[0] and
    // GamepadDeadzone.
    int word, value;
    const char* check;
    int expect;
  } applies[] = {
      {2502, 3, "VSync", 2},  {2502, 2, "VSync", 0},  {2502, 9, "VSync", 1},   {164, 5, "DisplayAspect", 0},
      {164, 2, "DisplayAspect", 2}, {9, 150, "Volume", 100}, {9, -4, "Volume", 0}, {7, 0, "EnableAudio", 1},
      {18, 10, "Deadzone0", 3277},  {18, 10, "GamepadDeadzone", 3277}, {2339, 0, "SaveStateMenuPad", 1384},
      {2339, -1, "SaveStateMenuPad", -1}, {2339, 5, "SaveStateMenuPad", 5}, {2339, 50, "SaveStateMenuPad", 1384},
      {2341, -1, "ActionPad1", 0}, {2341, 106, "ActionPad1", 106}, {2341, 60, "ActionPad1", 105},
      {2325, 12, "ActionKey1", 12},
  };
  for (const Apply& a : applies) {
    SCOPED_TRACE(std::to_string(a.word) + "=" + std::to_string(a.value));
    // Each row works on a fresh copy of the settings built above, so only its own word differs
    // from them.
    LauncherSettings t = s;
    t.words[a.word] = a.value;
    // The rows with a refused button expect the earlier value to stay, so that value is set again
    // here; the row with -1, for one, would otherwise leave -1 for the next.
    g_config.SaveStateMenuPad = 1384;
    g_config.ActionPad[1] = 105;
    desktop_apply_launcher_settings(&t, config_path.c_str());
    std::string k = a.check;
    // A name that matches no arm ends at ActionKey[1], so a new kind of check needs an arm of its
    // own or it will compare the wrong setting.
    int got = k == "VSync"              ? g_config.VSync
              : k == "DisplayAspect"    ? g_config.DisplayAspect
              : k == "Volume"           ? g_config.Volume
              : k == "EnableAudio"      ? g_config.EnableAudio
              : k == "Deadzone0"        ? g_config.Deadzone[0]
              : k == "GamepadDeadzone"  ? g_config.GamepadDeadzone
              : k == "SaveStateMenuPad" ? g_config.SaveStateMenuPad
              : k == "ActionPad1"       ? g_config.ActionPad[1]
                                        : g_config.ActionKey[1];
    EXPECT_EQ(got, a.expect);
  }
  // The file was rewritten with what the launcher gave.
  LauncherSettings t = s;
  t.words[9] = 33;
  desktop_apply_launcher_settings(&t, config_path.c_str());
  EXPECT_NE(desktoptest::read_text(config_path).find("Volume = 33"), std::string::npos);
  // 33% of the full scale of 128 is 42.24. Adding 50 before dividing by 100 rounds to the nearest
  // whole number: 4274 / 100 = 42.
  EXPECT_EQ(volume_mixing_scale(), (33 * 128 + 50) / 100);  // and the sound follows at once
}

// PLAY takes the renderer the launcher showed, touched or not: its id is
// stored and OutputMethod follows it ("auto" with HD mode 7 on is OpenGL).
TEST_F(LauncherBridge, PlayStoresTheShownRendererAndItsOutputMethod) {
  // An unknown renderer name is shown, and so stored, as "auto". The second row changes SDL to
  // OpenGL only because Mode7Enabled is 1. The third names no renderer, so the one shown follows
  // from OutputMethod and is then written out by name.
  struct Case {
    const char* graphics;  // config.ini's [Graphics] lines
    const char* renderer;  // the Renderer setting after PLAY
    int output;            // OutputMethod after PLAY
    const char* line;      // a line config.ini then holds
  } cases[] = {
      {"Renderer = no-such-driver\nOutputMethod = SDL\nMode7Enabled = 0\n", "auto", 0, "Renderer = auto\n"},
      {"Renderer = auto\nOutputMethod = SDL\nMode7Enabled = 1\n", "auto", 2, "OutputMethod = OpenGL\n"},
      {"OutputMethod = OpenGL\n", "opengl", 2, "Renderer = opengl\n"},
  };
  desktoptest::write_text(dir.file("game.sfc"), "rom");
  // The fake still changes only Volume, its default word, so the renderer goes back exactly as the
  // launcher showed it.
  fake.result = dir.file("game.sfc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.graphics);
    desktoptest::write_text(config_path, std::string("[Graphics]\n") + c.graphics + "[Sound]\nVolume = 70\n");
    // Going back to the defaults matters for the last row: it has no Renderer line, and the "auto"
    // stored by the row before it would otherwise still be set.
    config_reset_all();
    config_set_defaults();
    LauncherStartRequest r = request();
    char rom[1024];
    {
      StderrCapture err;
      config_read(config_path.c_str());
      ASSERT_EQ(launcher_startup(&r, rom, sizeof rom), LAUNCHER_ROM);
    }
    EXPECT_STREQ(g_config.Renderer, c.renderer);
    EXPECT_EQ(g_config.OutputMethod, c.output);
    const std::string text = desktoptest::read_text(config_path);
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
  }
}

// The key tables taken back from the launcher are rebuilt from config.ini
// whatever its size: a binding after two MiB of comments is in force.
TEST_F(LauncherBridge, KeysAreReloadedFromAConfigFileOfAnySize) {
  StderrCapture quiet;
  config_read(config_path.c_str());
  // Each added line is 80 bytes (2 + 77 + 1), so the loop ends after 26215 lines with 2097200
  // bytes, just past two MiB.
  std::string big;
  while (big.size() < (2u << 20)) big += "# " + std::string(77, '-') + "\n";
  // Both bindings come after the filler, so a reader that stopped at a size limit would lose them.
  desktoptest::write_text(config_path, big + "[KeyMap]\nTurbo = t\n[GamepadMap]\nTurbo = Guide\n");
  LauncherSettings s;
  LauncherHostConfig h;
  desktop_build_launcher_config(&s, &h, config_path.c_str(), false);
  // The settings go back untouched. The key tables must change anyway, since the file has been
  // replaced since config_read and applying reads the bindings from it again.
  desktop_apply_launcher_settings(&s, config_path.c_str());
  EXPECT_EQ(keymap_lookup('t', 0), CMD_TURBO);
  EXPECT_EQ(padmap_lookup(5, 0), CMD_TURBO);  // player 1's Guide
}

// With no source in the configuration player 1 plays with the keyboard and an
// allowed gamepad, shown as 1 + the gamepad flag (the others as 2 x theirs); a
// launcher run that leaves the input alone names none, so the keyboard keeps
// driving player 1 (and the save-state menu).
TEST_F(LauncherBridge, AnUntouchedInputSourceStaysUnnamed) {
  LauncherSettings s;
  LauncherHostConfig h;
  desktop_build_launcher_config(&s, &h, config_path.c_str(), false);
  // Both words are 2 but for different reasons: player 1 shows 1 + 1 and player 2 shows 2 x 1.
  // Only a word that differs from the one shown counts as a choice.
  EXPECT_EQ(s.words[10], 2);
  EXPECT_EQ(s.words[11], 2);
  desktop_apply_launcher_settings(&s, config_path.c_str());
  EXPECT_FALSE(config_source_given(0));
  EXPECT_FALSE(config_source_given(1));
  // Player 1 still has source 1, the keyboard, together with the gamepad. The source is in effect
  // without being marked as given.
  EXPECT_EQ(g_config.Source[0], 1);
  EXPECT_EQ(g_config.EnableGamepad[0], 1);
  std::string text = desktoptest::read_text(config_path);
  EXPECT_EQ(text.find("SourceP1"), std::string::npos) << text;
  EXPECT_EQ(text.find("SourceP2"), std::string::npos) << text;
  // A source the player chose is named and saved.
  s.words[10] = 1;
  desktop_apply_launcher_settings(&s, config_path.c_str());
  // Word 1 differs from the 2 that was shown, so the source is now given. Source[0] was 1 before
  // as well; what changes is that the gamepad flag drops to 0 and SourceP1 is written to the file,
  // while player 2, left alone, still has no line.
  EXPECT_TRUE(config_source_given(0));
  EXPECT_EQ(g_config.Source[0], 1);
  EXPECT_EQ(g_config.EnableGamepad[0], 0);
  text = desktoptest::read_text(config_path);
  EXPECT_NE(text.find("SourceP1 = 1"), std::string::npos) << text;
  EXPECT_EQ(text.find("SourceP2"), std::string::npos) << text;
}

TEST_F(LauncherBridge, HostRecordOffers) {
  // The first row carries the title's SHA-256 in another mix of letter case. The second matches
  // nothing yet; its "abc" comes into play once the descriptor has an accepted list. The array is
  // local, and TearDown unregisters it.
  KnownRomRow rows[] = {
      {"Test Game (USA)", "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff", nullptr, "1234ABCD",
       "the one"},
      {"Other", "ff", "abc", "00000000", nullptr},
  };
  launcher_set_known_roms(rows, 2);
  LauncherSettings s;
  LauncherHostConfig h;
  desktop_build_launcher_config(&s, &h, config_path.c_str(), false);
  EXPECT_STREQ(h.display_title, "Test Game");
  EXPECT_STREQ(h.subtitle, "(USA)");
  EXPECT_EQ(h.build_crc32, 0x1234ABCDu);
  EXPECT_EQ(h.build_crc32_known, 1u);
  ASSERT_EQ(h.build_sha256_count, 1u);
  // The 64 digits of text become 32 bytes, so the last byte holds the final pair, FF.
  EXPECT_EQ((*h.build_sha256)[31], 0xFF);
  EXPECT_EQ(h.player_count, 2);
  EXPECT_STREQ(h.native_save_path, "saves/save.srm");
  EXPECT_STREQ(h.system_display_name, "SUPER NINTENDO");
  EXPECT_STREQ(h.media_noun, "ROM");
  EXPECT_STREQ(h.config_path, config_path.c_str());
  ASSERT_EQ(h.aspect_count, 3);
  EXPECT_STREQ(h.aspect_names[1], "8:7 (Square pixels)");
  EXPECT_STREQ(h.aspect_title, "Display aspect");
  // One row for Save states plus the two title actions, which puts "Map", the second action, at
  // index 2.
  ASSERT_EQ(h.shortcut_count, 3);
  EXPECT_STREQ(h.shortcut_names[0], "Save states");
  EXPECT_STREQ(h.shortcut_names[2], "Map");
  EXPECT_EQ(h.shortcut_default_pads[0], 1384);
  EXPECT_STREQ(h.action_help,
               "Game actions use Player 1's assigned input device. Save-state keyboard shortcuts are in Hotkeys.");
  EXPECT_EQ(h.rewind_offered, 1u);
  EXPECT_EQ(h.vsync_offered, 1u);
  EXPECT_EQ(h.shader_offered, 1u);
  EXPECT_EQ(h.frame_blend_offered, 1u);
  EXPECT_EQ(h.run_ahead_offered, 1u);
  EXPECT_EQ(h.aspect_row_offered, 1u);
  EXPECT_EQ(h.opened_in_game, 0u);
  EXPECT_EQ(h.controller_page_flag, 1u);
  EXPECT_EQ(h.mouse_bindings_allowed, 1u);
  ASSERT_EQ(h.known_dump_count, 2);
  EXPECT_EQ(h.known_dumps[0].accepted, 1u);  // SHA-256 equal without regard to case
  EXPECT_EQ(h.known_dumps[1].accepted, 0u);
  EXPECT_STREQ(h.known_dumps[0].note, "the one");
  EXPECT_STREQ(h.dump_hint_text, ROM_DEFAULT_HELP_TEXT);
  ASSERT_NE(h.dump_describer_fn, nullptr);
  // make_descriptor names no mod provider, yet the record has one: the host adds its own Mode 7
  // package.
  ASSERT_NE(h.mod_provider, nullptr);
  KestrelLauncherCModPackage pkg;
  ASSERT_EQ(h.mod_provider->package_count(h.mod_provider->user_data), 1);
  ASSERT_EQ(h.mod_provider->package_get(h.mod_provider->user_data, 0, &pkg), 1);
  EXPECT_STREQ(pkg.id, "snes-hd-mode7");

  // Without the SHA-256 text the rows match through the accepted list.
  const char* accepted[] = {"ABC"};
  // The bridge was given the descriptor's address in SetUp, so these edits take effect at the next
  // build without registering it again.
  descriptor.rom_sha256 = nullptr;
  descriptor.accepted_sha256 = accepted;
  descriptor.accepted_sha256_count = 1;
  descriptor.pad_action_count = 0;
  // Two things change at once: the descriptor lost its SHA-256 and its pad actions, and the last
  // argument now says the launcher is opened in game. "ABC" accepts the row whose hash text is
  // "abc", again without regard to case, and only the Save states row is left, with its own help
  // text.
  desktop_build_launcher_config(&s, &h, config_path.c_str(), true);
  EXPECT_EQ(h.known_dumps[0].accepted, 0u);
  EXPECT_EQ(h.known_dumps[1].accepted, 1u);
  EXPECT_EQ(h.build_crc32_known, 0u);
  EXPECT_EQ(h.build_sha256, nullptr);
  EXPECT_EQ(h.native_save_path, nullptr);  // in game
  EXPECT_EQ(h.opened_in_game, 1u);
  ASSERT_EQ(h.shortcut_count, 1);
  EXPECT_STREQ(h.action_help, "Uses Player 1's controller. Keyboard shortcuts remain in Hotkeys.");
}

// The game panel's battery save follows the chosen ROM: none for a cartridge
// without battery RAM, the title's file for the title's ROM, and a file in a
// folder named by the CRC-32 for any other ROM.
TEST_F(LauncherBridge, GamePanelSaveFollowsTheChosenRom) {
  // Writes a small ROM image to the temporary folder and returns the same bytes, so the hash and
  // the CRC-32 computed below belong to the file the bridge will read.
  auto image = [&](const char* name, uint8_t cart_type, uint8_t sram_code, const char* title) {
    testsupport::RomImage r(testsupport::RomLayout::LoRom, 64 * 1024);
    r.title = title;
    r.cart_type = cart_type;
    r.sram_size_code = sram_code;
    r.set_reset(0x8000);
    r.finish();
    desktoptest::write_text(dir.file(name), std::string(r.data.begin(), r.data.end()));
    return r.data;
  };
  const std::vector<uint8_t> title = image("title.sfc", 0x02, 3, "THE TITLE");
  const std::vector<uint8_t> other = image("other.sfc", 0x02, 3, "ANOTHER GAME");
  image("plain.sfc", 0x00, 0, "NO BATTERY");
  uint8_t digest[32];
  sha256_compute(title.data(), title.size(), digest);
  // Room for 64 digits and the closing zero. Each snprintf below writes two digits and a zero that
  // the next one overwrites; the last zero lands at index 64.
  char sha[65];
  for (int i = 0; i < 32; ++i) snprintf(sha + 2 * i, 3, "%02X", digest[i]);
  // The descriptor now points at this local buffer, which has to stay in scope through the last
  // build in the test.
  descriptor.rom_sha256 = sha;
  LauncherSettings s;
  LauncherHostConfig h;
  desktop_build_launcher_config(&s, &h, config_path.c_str(), false);
  ASSERT_NE(h.native_save_path_fn, nullptr);
  // The answer is copied into a string at once, so a check never depends on how long the returned
  // pointer stays good.
  auto save_for = [&](const char* name) { return std::string(h.native_save_path_fn(h.native_save_user, dir.file(name).c_str())); };
  char other_save[64];
  // The folder name is the CRC-32 of the whole file as eight lower-case hex digits with leading
  // zeros.
  snprintf(other_save, sizeof other_save, "saves/%08lx/save.srm", crc32(0L, other.data(), (uInt)other.size()));
  EXPECT_EQ(save_for("title.sfc"), "saves/save.srm");
  EXPECT_EQ(save_for("other.sfc"), other_save);
  // No battery, an unreadable file and an empty path all give empty text. It must not be a null
  // pointer, because the helper builds a std::string from it.
  EXPECT_EQ(save_for("plain.sfc"), "");
  EXPECT_EQ(save_for("missing.sfc"), "");
  EXPECT_EQ(std::string(h.native_save_path_fn(h.native_save_user, "")), "");
  desktop_build_launcher_config(&s, &h, config_path.c_str(), true);
  EXPECT_EQ(h.native_save_path_fn, nullptr);  // in game
}

// A base provider with one package and one feature of its own.
struct BaseProvider {
  // The braces set every operation to null and the constructor fills in only some. A wrapper
  // around it must therefore cope with a base that has no feature_set_option or commit.
  KestrelLauncherCModProvider p{};
  // feature_get reads these two at each call, so a test can change them later and the base reports
  // another feature from then on.
  const char* feature_package = "base-pkg";
  const char* feature_id = "base-feat";
  int enables = 0;
  BaseProvider() {
    // The callbacks find this object through user_data, so it must not be copied or moved once
    // built.
    p.user_data = this;
    p.package_count = [](void*) { return 1; };
    p.package_get = [](void*, int i, KestrelLauncherCModPackage* out) {
      if (i != 0) return 0;
      snprintf(out->id, sizeof out->id, "base-pkg");
      return 1;
    };
    p.feature_count = [](void*) { return 1; };
    p.feature_get = [](void* u, int i, KestrelLauncherCModFeature* out) {
      auto* b = static_cast<BaseProvider*>(u);
      if (i != 0) return 0;
      snprintf(out->package_id, sizeof out->package_id, "%s", b->feature_package);
      snprintf(out->id, sizeof out->id, "%s", b->feature_id);
      return 1;
    };
    p.feature_enable = [](void* u, const char*, const char*, int) {
      static_cast<BaseProvider*>(u)->enables++;
      return 1;
    };
  }
};

TEST_F(LauncherBridge, HostModePackageOverABaseProvider) {
  BaseProvider base;
  KestrelLauncherCModProvider* w = host_settings_provider_wrap(&base.p);
  ASSERT_NE(w, &base.p);
  void* u = w->user_data;
  // The base's rows come first and the host's is added after them, so the host package and its
  // feature are at index 1 and the base's indexes don't move.
  EXPECT_EQ(w->package_count(u), 2);
  EXPECT_EQ(w->feature_count(u), 2);
  KestrelLauncherCModPackage pkg;
  ASSERT_EQ(w->package_get(u, 0, &pkg), 1);
  EXPECT_STREQ(pkg.id, "base-pkg");
  ASSERT_EQ(w->package_get(u, 1, &pkg), 1);
  EXPECT_STREQ(pkg.id, "snes-hd-mode7");
  EXPECT_STREQ(pkg.display_name, "High-resolution Mode 7");
  KestrelLauncherCModFeature f;
  // The setting is fixed before the row is read, because the status text follows it: with Mode 7
  // off it says "Native resolution".
  g_config.Mode7Enabled = 0;
  ASSERT_EQ(w->feature_get(u, 1, &f), 1);
  EXPECT_STREQ(f.id, "gpu-mode7");
  EXPECT_STREQ(f.status, "Native resolution");
  EXPECT_STREQ(f.group, "Presentation");
  // The packages page lists the package's options by its row's count, as the
  // feature's: both rows count the two options, and each is there.
  EXPECT_EQ(pkg.option_count, 2);
  EXPECT_EQ(f.option_count, 2);
  for (int i = 0; i < pkg.option_count; i++) {
    KestrelLauncherCModOption o{};
    EXPECT_EQ(w->package_option_get(u, "snes-hd-mode7", i, &o), 1) << i;
  }

  // Enabling: the host package changes Mode7Enabled; others go to the base.
  EXPECT_EQ(w->feature_enable(u, "snes-hd-mode7", "gpu-mode7", 1), 1);
  EXPECT_EQ(g_config.Mode7Enabled, 1);
  // Enabling the package and enabling its feature are two ways to the same setting, Mode7Enabled.
  EXPECT_EQ(w->enable(u, "snes-hd-mode7", 0), 1);
  EXPECT_EQ(g_config.Mode7Enabled, 0);
  EXPECT_EQ(w->feature_enable(u, "base-pkg", "base-feat", 1), 1);
  // A count of one shows that the two calls for the host package above were not passed on to the
  // base as well.
  EXPECT_EQ(base.enables, 1);
  EXPECT_EQ(w->feature_set_option(u, "base-pkg", "base-feat", "x", "1"), 0);  // the base has none

  struct Option {
    // The scale must be a whole decimal number from 1 to 64: "64" passes, while "0", "65", "640",
    // "6a" and empty text are refused. A null or empty feature name stands for the package's own
    // feature, but a wrong one such as "other" is refused even with a good value.
    const char* feature;
    const char* option;
    const char* value;
    int ok;
  } options[] = {
      {"gpu-mode7", "scale", "64", 1}, {"gpu-mode7", "scale", "0", 0},    {"gpu-mode7", "scale", "65", 0},
      {"gpu-mode7", "scale", "640", 0}, {"gpu-mode7", "scale", "6a", 0},  {"gpu-mode7", "scale", "", 0},
      {"gpu-mode7", "supersample", "4", 1}, {"gpu-mode7", "supersample", "5", 0},
      {"gpu-mode7", "supersample", "1", 1}, {"gpu-mode7", "zoom", "2", 0}, {nullptr, "scale", "12", 1},
      {"", "scale", "3", 1},           {"other", "scale", "5", 0},
  };
  for (const Option& o : options) {
    SCOPED_TRACE(std::string(o.option) + "=" + o.value);
    // Both settings are noted before the call, so a refused value is shown to leave the pair
    // alone, not just the option it named.
    unsigned scale = g_config.Mode7Scale, ss = g_config.Mode7Supersample;
    EXPECT_EQ(w->feature_set_option(u, "snes-hd-mode7", o.feature, o.option, o.value), o.ok);
    if (!o.ok) {
      EXPECT_EQ(g_config.Mode7Scale, scale);
      EXPECT_EQ(g_config.Mode7Supersample, ss);
    }
  }
  // What remains is the last accepted value of each: scale went 64, 12, 3 and supersample 4, 1.
  EXPECT_EQ(g_config.Mode7Scale, 3u);
  EXPECT_EQ(g_config.Mode7Supersample, 1u);
  // The package-level call changes the same scale setting, and its 64 is the value the option row
  // must show below.
  EXPECT_EQ(w->set_option(u, "snes-hd-mode7", "scale", "64"), 1);
  EXPECT_EQ(g_config.Mode7Scale, 64u);

  KestrelLauncherCModOption o;
  ASSERT_EQ(w->feature_option_get(u, "snes-hd-mode7", "gpu-mode7", 0, &o), 1);
  EXPECT_STREQ(o.key, "scale");
  EXPECT_STREQ(o.label, "HD detail");
  EXPECT_STREQ(o.value, "64");
  EXPECT_STREQ(o.default_value, "8");
  EXPECT_EQ(o.type, 2);
  EXPECT_EQ(o.minimum, 1);
  EXPECT_EQ(o.maximum, 64);
  ASSERT_EQ(w->package_option_get(u, "snes-hd-mode7", 1, &o), 1);
  EXPECT_STREQ(o.key, "supersample");
  EXPECT_STREQ(o.label, "Edge smoothing");
  EXPECT_EQ(o.maximum, 4);
  EXPECT_EQ(w->feature_option_get(u, "snes-hd-mode7", "gpu-mode7", 2, &o), 0);
  // A null record is answered with 0 even though the option exists.
  EXPECT_EQ(w->feature_option_get(u, "snes-hd-mode7", "gpu-mode7", 0, nullptr), 0);
  // The base has no commit operation, and that counts as success.
  EXPECT_EQ(w->commit(u, nullptr), 1);

  // A provider that already has the package comes back unchanged.
  base.feature_package = "snes-hd-mode7";
  // Only the feature row changes: the base's package_get still answers "base-pkg". The package
  // must therefore be recognised from the features a provider lists.
  base.feature_id = "gpu-mode7";
  EXPECT_EQ(host_settings_provider_wrap(&base.p), &base.p);
  // No base: the host package alone.
  KestrelLauncherCModProvider* alone = host_settings_provider_wrap(nullptr);
  EXPECT_EQ(alone->package_count(alone->user_data), 1);
  // With no base to pass it to, a request for a foreign package is refused.
  EXPECT_EQ(alone->feature_enable(alone->user_data, "base-pkg", "base-feat", 1), 0);
}

}  // namespace
