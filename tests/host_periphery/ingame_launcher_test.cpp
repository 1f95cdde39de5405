// The in-game launcher: which changes restart the game, the restart's command
// line, and a run with a fake launcher over a live machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/desktop_test_util.h"
#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/launcher/ingame_restart.h"
#include "lumenforge/desktop/launcher/launcher_startup.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/saves/state_menu.h"
#include "saves_support.h"

namespace {

using desktoptest::TempDir;

TEST(IngameRestart, WhichChangesARunningGameCannotTake) {
  TempDir dir;
  desktoptest::write_text(dir.file("a.sfc"), "a");
  desktoptest::write_text(dir.file("b.sfc"), "b");
  desktoptest::write_text(dir.file("copy.sfc"), "a");
  ASSERT_EQ(symlink(dir.file("a.sfc").c_str(), dir.file("link.sfc").c_str()), 0);
  config_reset_all();
  config_set_defaults();
  const HostConfig before = g_config;
  struct Case {
    const char* name;
    void (*change)(HostConfig&);
    const char* result;
    bool mods, selftest;
    const char* reason;
  } cases[] = {
      {"volume only", [](HostConfig& c) { c.Volume = 10; }, "", false, false, nullptr},
      {"same ROM by another name", [](HostConfig&) {}, "link", false, false, nullptr},
      {"a byte-identical copy elsewhere", [](HostConfig&) {}, "copy", false, false, nullptr},
      {"another ROM", [](HostConfig& c) { c.AudioFreq = 1; }, "b", false, false, "a different ROM"},
      {"audio output", [](HostConfig& c) { c.EnableAudio = !c.EnableAudio; }, "", false, false, "audio output"},
      {"output method", [](HostConfig& c) { c.OutputMethod = 2; }, "", false, false, "the renderer"},
      {"renderer name", [](HostConfig& c) { snprintf(c.Renderer, sizeof c.Renderer, "software"); }, "", false, false,
       "the renderer"},
      {"audio rate", [](HostConfig& c) { c.AudioFreq = 22050; }, "", false, false, "the audio rate"},
      {"mods", [](HostConfig&) {}, "", true, false, "the mods"},
      {"self-test", [](HostConfig&) {}, "", false, true, "the self-test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_config = before;
    c.change(g_config);
    std::string result = c.result[0] ? dir.file(std::string(c.result) + ".sfc") : "";
    const char* reason = ingame_restart_reason(before, result.c_str(), dir.file("a.sfc").c_str(), c.mods, c.selftest);
    if (c.reason)
      EXPECT_STREQ(reason, c.reason);
    else
      EXPECT_EQ(reason, nullptr);
  }
  config_reset_all();
}

TEST(IngameRestart, CommandLine) {
  struct Case {
    bool launcher;
    const char* config;
    const char* resume;
    std::vector<std::string> args;
  } cases[] = {
      {false, nullptr, "/s/resume.sav", {"--no-launcher", "--resume-state", "/s/resume.sav", "--rom", "/r.sfc"}},
      {true, "my.ini", nullptr, {"--launcher", "--config", "my.ini", "--rom", "/r.sfc"}},
      {false, "c.ini", "/s/r.sav", {"--no-launcher", "--config", "c.ini", "--resume-state", "/s/r.sav", "--rom", "/r.sfc"}},
  };
  for (const Case& c : cases) {
    const char* out[7];
    int n = ingame_restart_arguments(c.launcher, c.config, c.resume, "/r.sfc", out);
    EXPECT_EQ(std::vector<std::string>(out, out + n), c.args);
  }
}

// The launcher as a test drives it: sets one settings word and answers play.
struct FakeIngame {
  int word = -1, value = 0;
  std::string result;
  int calls = 0, action = 0;
  bool in_game = false;
  LauncherRunOps ops{this, run, nullptr, nullptr};
  static int run(void* user, const char*, LauncherSettings* s, const LauncherHostConfig* h, const char*,
                 const char*, char* result, size_t result_size) {
    auto* f = static_cast<FakeIngame*>(user);
    f->calls++;
    f->in_game = h->opened_in_game != 0;
    if (f->word >= 0) s->words[f->word] = f->value;
    snprintf(result, result_size, "%s", f->result.c_str());
    return f->action;
  }
};

// A title with the in-game launcher, playing game.sfc in dir, with the default settings.
void install_ingame_title(DesktopDescriptor* d, const TempDir& dir) {
  d->display_name = "Test Game";
  d->ingame_launcher = 1;
  desktop_set_descriptor(d);
  g_desktop.d = d;
  snprintf(g_desktop.rom_path, sizeof g_desktop.rom_path, "%s", dir.file("game.sfc").c_str());
  config_reset_all();
  config_set_defaults();
  renderer_apply_choice(renderer_index_from_settings());  // as the start-up does before SDL
}

// Presses OpenLauncher and runs the pass that opens and closes the in-game
// launcher; what it printed goes to *printed.
bool open_ingame_launcher(std::string* printed) {
  hotkey_dispatch(80, true);  // OpenLauncher
  hotkey_dispatch(80, false);
  savetest::StderrCapture err;
  const bool ok = ingame_launcher_pass();
  *printed = err.text();
  return ok;
}

TEST(IngameLauncher, VolumeResumesAndTheAudioRateRestartsFromAResumeState) {
  TempDir dir;
  desktoptest::ScopedChdir cd(dir.path());
  std::vector<uint8_t> rom;
  ASSERT_TRUE(savetest::read_bytes(std::string(STARWARD_TEST_ROM_DIR) + "/periphery_minimal.sfc", &rom));
  ASSERT_NE(frame_driver_machine_create(rom.data(), rom.size(), nullptr), nullptr);
  DesktopDescriptor d{};
  install_ingame_title(&d, dir);
  desktoptest::write_text(dir.file("config.ini"), "[Sound]\nVolume = 100\n");
  HotkeyTitleFlags flags{};
  flags.ingame_launcher = true;
  hotkeys_set_title_flags(&flags);
  FakeIngame fake;
  launcher_set_run_ops(&fake.ops);

  // Nothing asked: nothing runs.
  EXPECT_FALSE(ingame_launcher_pass());
  EXPECT_EQ(fake.calls, 0);

  fake.word = 9;  // Volume
  fake.value = 35;
  {
    std::string printed;
    ASSERT_TRUE(open_ingame_launcher(&printed));
    std::string text = printed;
    EXPECT_NE(text.find("in-game launcher OPEN - guest frozen until RESUME"), std::string::npos);
    EXPECT_NE(text.find("in-game launcher: action=0 rom=(unchanged)"), std::string::npos);
    EXPECT_NE(text.find("in-game launcher CLOSED - settings applied, guest resuming"), std::string::npos) << text;
  }
  EXPECT_TRUE(fake.in_game);
  EXPECT_EQ(g_config.Volume, 35);
  EXPECT_FALSE(g_desktop.restart_wanted);
  EXPECT_TRUE(g_desktop.running);

  // A new audio rate restarts the game from this moment (a resume state).
  auto audio_rate_restarts_from_this_moment = [&](int rate) {
    fake.word = 8;  // AudioFreq
    fake.value = rate;
    std::string printed;
    ASSERT_TRUE(open_ingame_launcher(&printed));
    EXPECT_NE(printed.find("in-game launcher: the audio rate changed, which a running game cannot take; "
                              "restarting from this moment"),
              std::string::npos)
        << printed;
  };
  audio_rate_restarts_from_this_moment(22050);
  EXPECT_TRUE(g_desktop.restart_wanted);
  EXPECT_FALSE(g_desktop.running);
  ASSERT_TRUE(g_desktop.resume_written);
  EXPECT_EQ(std::string(g_desktop.resume_path), dir.file("saves/resume.sav"));
  EXPECT_TRUE(desktoptest::file_exists(dir.file("saves/resume.sav")));
  const char* out[7];
  int n = ingame_restart_arguments(g_desktop.restart_with_launcher, g_desktop.config_path, g_desktop.resume_path,
                                   g_desktop.restart_rom, out);
  EXPECT_EQ(std::vector<std::string>(out, out + n),
            (std::vector<std::string>{"--no-launcher", "--resume-state", dir.file("saves/resume.sav"), "--rom",
                                      dir.file("game.sfc")}));

  // The game cannot be saved: the change waits for the next start and the game goes on.
  g_desktop.restart_wanted = false;
  g_desktop.running = true;
  ASSERT_EQ(system(("rm -rf '" + dir.file("saves") + "'").c_str()), 0);
  desktoptest::write_text(dir.file("saves"), "not a folder");
  fake.value = 11025;
  {
    std::string printed;
    ASSERT_TRUE(open_ingame_launcher(&printed));
    EXPECT_NE(printed.find("in-game launcher: the audio rate changed but the game could not be saved to restart; "
                              "it applies next time the game starts"),
              std::string::npos);
  }
  EXPECT_FALSE(g_desktop.restart_wanted);
  EXPECT_TRUE(g_desktop.running);

  // The launcher answers play with a ROM path and no other change; what it printed.
  auto pick = [&](const std::string& path) {
    g_desktop.restart_wanted = false;
    g_desktop.running = true;
    fake.word = -1;
    fake.result = path;
    std::string printed;
    EXPECT_TRUE(open_ingame_launcher(&printed));
    return printed;
  };
  const std::string another_rom = "in-game launcher: a different ROM changed, which a running game cannot take; "
                                  "restarting\n";

  // Another ROM: a restart into it, without a resume state.
  desktoptest::write_text(dir.file("other.sfc"), "other");
  EXPECT_NE(pick(dir.file("other.sfc")).find(another_rom), std::string::npos);
  EXPECT_TRUE(g_desktop.restart_wanted);
  EXPECT_FALSE(g_desktop.resume_written);
  n = ingame_restart_arguments(g_desktop.restart_with_launcher, g_desktop.config_path,
                               g_desktop.resume_written ? g_desktop.resume_path : nullptr, g_desktop.restart_rom, out);
  EXPECT_EQ(std::vector<std::string>(out, out + n),
            (std::vector<std::string>{"--no-launcher", "--rom", dir.file("other.sfc")}));

  // A byte-identical copy of the running ROM at another path is the same ROM:
  // picked alone it changes nothing and the game goes on; with a new audio
  // rate the restart goes on from this moment, in the copy. A link to it is
  // the same ROM too.
  desktoptest::write_text(dir.file("game.sfc"), "the same bytes");
  desktoptest::write_text(dir.file("copy.sfc"), "the same bytes");
  ASSERT_EQ(symlink(dir.file("game.sfc").c_str(), dir.file("link.sfc").c_str()), 0);
  ASSERT_EQ(system(("rm -f '" + dir.file("saves") + "'").c_str()), 0);
  std::string printed = pick(dir.file("copy.sfc"));
  EXPECT_NE(printed.find("in-game launcher CLOSED - settings applied, guest resuming"), std::string::npos) << printed;
  EXPECT_FALSE(g_desktop.restart_wanted);
  EXPECT_TRUE(g_desktop.running);
  audio_rate_restarts_from_this_moment(32000);
  EXPECT_TRUE(g_desktop.resume_written);
  EXPECT_EQ(std::string(g_desktop.restart_rom), dir.file("copy.sfc"));
  g_desktop.restart_wanted = false;
  g_desktop.running = true;
  fake.result = dir.file("link.sfc");
  audio_rate_restarts_from_this_moment(44100);
  EXPECT_TRUE(g_desktop.resume_written);

  // A file of the same length with other bytes is another ROM: a restart
  // into it, without a resume state.
  desktoptest::write_text(dir.file("copy.sfc"), "the same bytez");
  printed = pick(dir.file("copy.sfc"));
  EXPECT_NE(printed.find(another_rom), std::string::npos) << printed;
  EXPECT_TRUE(g_desktop.restart_wanted);
  EXPECT_FALSE(g_desktop.resume_written);
  EXPECT_EQ(std::string(g_desktop.restart_rom), dir.file("copy.sfc"));

  launcher_set_run_ops(nullptr);
  hotkeys_set_title_flags(nullptr);
  g_desktop.restart_wanted = false;
  g_desktop.running = true;
  g_desktop.resume_written = false;
  g_desktop.d = nullptr;
  desktop_set_descriptor(nullptr);
  config_reset_all();
}

// The start-up anchors the working folder in the program's folder, so argv[0]
// as typed ("app/starward") no longer names the program from there. Closing the
// in-game launcher re-reads keybinds.ini next to the program, as the start-up
// does, and keeps the player's keys.
TEST(IngameLauncher, ClosingKeepsTheKeysNextToTheProgram) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("app").c_str(), 0755), 0);
  desktoptest::ScopedChdir cd(dir.file("app"));
  std::vector<uint8_t> rom;
  ASSERT_TRUE(savetest::read_bytes(std::string(STARWARD_TEST_ROM_DIR) + "/periphery_minimal.sfc", &rom));
  ASSERT_NE(frame_driver_machine_create(rom.data(), rom.size(), nullptr), nullptr);
  DesktopDescriptor d{};
  install_ingame_title(&d, dir);
  desktoptest::write_text(dir.file("app/keybinds.ini"), "[player1]\na = Q\n");
  const char* typed = g_desktop.program;
  g_desktop.program = "app/starward";
  snprintf(g_desktop.program_path, sizeof g_desktop.program_path, "%s", dir.file("app/starward").c_str());
  keybinds_load(g_desktop.program_path);
  const int bound = keybinds_get(1, 0);
  ASSERT_NE(bound, keybinds_get(2, 0));  // not the default key
  FakeIngame fake;
  fake.word = 9;  // Volume: applied while the game runs on
  fake.value = 40;
  launcher_set_run_ops(&fake.ops);
  HotkeyTitleFlags flags{};
  flags.ingame_launcher = true;
  hotkeys_set_title_flags(&flags);
  {
    std::string printed;
    ASSERT_TRUE(open_ingame_launcher(&printed));
  }
  EXPECT_EQ(g_config.Volume, 40);
  EXPECT_EQ(keybinds_get(1, 0), bound);
  EXPECT_FALSE(desktoptest::file_exists(dir.file("app/app/keybinds.ini")));
  // Every action but "back" (2) applies the settings, a restart into a
  // rebuilt program (3) too.
  for (const auto& c : {std::pair<int, int>{2, 40}, std::pair<int, int>{3, 60}}) {
    fake.action = c.first;
    fake.value = 60;
    std::string printed;
    ASSERT_TRUE(open_ingame_launcher(&printed));
    EXPECT_EQ(g_config.Volume, c.second) << "action " << c.first;
  }

  launcher_set_run_ops(nullptr);
  hotkeys_set_title_flags(nullptr);
  g_desktop.program = typed;
  g_desktop.program_path[0] = 0;
  g_desktop.d = nullptr;
  desktop_set_descriptor(nullptr);
  config_reset_all();
  keybinds_load(nullptr);
}

// INGAME_LAUNCHER_SELFTEST opens the launcher once, from its frame on, in the
// first pass with the SAVE STATES browser closed, and says so on standard
// error. A value that is not a whole decimal number names no frame: the
// launcher never opens. (In a child: the self-test's setting is read once per
// process.)
TEST(IngameLauncher, SelfTestOpensOnceWhenTheBrowserIsClosed) {
  std::vector<uint8_t> rom;
  ASSERT_TRUE(savetest::read_bytes(std::string(STARWARD_TEST_ROM_DIR) + "/periphery_minimal.sfc", &rom));
  const std::string line = "[ingame_launcher_selftest] opening the launcher at frame 5\n";
  for (const char* value : {"5", " 5", "+5", "5x", "abc"}) {
    SCOPED_TRACE(std::string("\"") + value + "\"");
    const bool opens = std::string(value) == "5";
    TempDir dir;
    const int status = desktoptest::run_headless_child(
        dir.path(),
        [&] {
          if (!freopen(dir.file("out.log").c_str(), "w", stdout) || !freopen(dir.file("err.log").c_str(), "w", stderr))
            return 96;
          setvbuf(stderr, nullptr, _IONBF, 0);
          if (!frame_driver_machine_create(rom.data(), rom.size(), nullptr)) return 95;
          static DesktopDescriptor d{};
          install_ingame_title(&d, dir);
          static FakeIngame fake;
          launcher_set_run_ops(&fake.ops);
          g_desktop.frames = 4;
          if (ingame_launcher_pass()) return 10;  // before its frame
          g_desktop.frames = 5;
          if (!state_menu_open(STATE_MENU_CHORD)) return 94;
          if (ingame_launcher_pass()) return 11;  // the browser is open
          state_menu_close_local();
          g_desktop.frames = 6;
          if (ingame_launcher_pass() != opens) return 12;
          if (fake.calls != (opens ? 1 : 0)) return 14;
          g_desktop.frames = 7;
          if (ingame_launcher_pass() || fake.calls != (opens ? 1 : 0)) return 13;  // once
          fflush(stdout);
          fflush(stderr);
          return 0;
        },
        {{"LUMENFORGE_INGAME_LAUNCHER_SELFTEST", value}});
    const std::string err = desktoptest::read_text(dir.file("err.log"));
    EXPECT_EQ(status, 0) << err;
    if (opens) {
      EXPECT_NE(err.find(line), std::string::npos) << err;
      EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << err;
    } else {
      EXPECT_EQ(err.find("[ingame_launcher_selftest]"), std::string::npos) << err;
    }
    EXPECT_EQ(desktoptest::read_text(dir.file("out.log")).find("[ingame_launcher_selftest]"), std::string::npos);
  }
}

}  // namespace
