// The host's real main loop over a small ROM in a child: what each pass hands
// the guest (the port bits of the pad word, pads 3 to 8 of a multitap), the
// title's pause rule asked every pass, the order in which an event is offered
// (device events are the pads', the title's filter sees the rest), the overlay
// self-test, the descriptor's start-up and shutdown hooks, the paused passes,
// Ctrl with the wheel, a [KeyMap] Controls key against the keyboard read, a
// held key's repeats, the frame limit, the rewind ring under Turbo, the
// title's pad actions, the OpenGL presenter's fallback, Autosave during a
// replay's playback; and the audio
// measurement window the loop drives while a replay is recorded.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop_test_util.h"
#include "host_av/xvfb_display.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/app/desktop_main.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/osd/osd.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/joypad.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/saves/runahead.h"
#include "lumenforge/saves/replay.h"
#include "lumenforge/saves/rewind.h"
#include "support/rom_image.h"
#include "support/special_files.h"

using namespace desktoptest;

namespace {

FILE* g_log = nullptr;
GameInfo g_info;
int (*g_plain_before)(uint32_t*) = nullptr;
int g_pause_calls = 0;
int g_frames_begun = 0;  // guest frames begun (each has ended by the next pass)
SDL_JoystickID g_virtual = 0;
void (*g_after_main)() = nullptr;  // runs in the child once the host has shut down

// Each guest frame: the pad word it got and pad 3.
int before_frame(uint32_t* pad) {
  ++g_frames_begun;
  fprintf(g_log, "frame %08x %04x\n", *pad, machine_get_pad(2));
  return g_plain_before ? g_plain_before(pad) : 1;
}
// The title's pause rule: pause on its third question, resume on its sixth.
// (Installed by the tests of the loop; others leave pause alone.)
int pause_toggle(int paused, double, double) {
  ++g_pause_calls;
  fprintf(g_log, "pause %d\n", paused);
  return g_pause_calls == 3 || g_pause_calls == 6;
}
int event_filter(const void* ev) {
  const SDL_Event* e = static_cast<const SDL_Event*>(ev);
  fprintf(g_log, "event %x\n", e->type);
  return 0;
}
// A gamepad that appears as the loop starts (no player takes it).
void window_created(void*) {
  SDL_VirtualJoystickDesc d;
  SDL_INIT_INTERFACE(&d);
  d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  d.naxes = 6;
  d.nbuttons = 15;
  d.name = "loop test pad";
  g_virtual = SDL_AttachVirtualJoystick(&d);
}

std::vector<std::string> run_loop(const TempDir& dir, const std::string& config, std::vector<std::string> extra,
                                  const std::vector<std::pair<std::string, std::string>>& env = {},
                                  void (*setup)(DesktopDescriptor*) = nullptr, int want_status = 0) {
  const std::string log = dir.file("loop.log"), rom = dir.file("idle.sfc");
  const std::vector<uint8_t> image = testsupport::idle_lorom();
  write_text(rom, std::string(image.begin(), image.end()));
  write_text(dir.file("c.ini"), config);
  const int status = run_headless_child(
      dir.path(),
      [&] {
        if (!freopen(dir.file("out.log").c_str(), "w", stdout) || !freopen(dir.file("err.log").c_str(), "w", stderr))
          return 96;
        g_log = fopen(log.c_str(), "w");
        // What the program keeps beside itself (rom.cfg) stays in the test's folder.
        app_set_executable_path_override(dir.file("prog").c_str());
        g_info = *frame_driver_game_info("looptest");
        g_plain_before = g_info.before_frame;
        g_info.before_frame = before_frame;
        static DesktopDescriptor d{};
        d.display_name = "Loop Test";
        d.game_info = &g_info;
        d.player_count = 4;
        if (setup) setup(&d);
        std::vector<std::string> args = {"prog", "--no-launcher", "--config", dir.file("c.ini"), "--exit-at-frame", "8"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(rom);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int r = lumenforge_desktop_main(&d, int(args.size()), argv.data());
        if (g_after_main) g_after_main();
        fclose(g_log);
        return r;
      },
      env);
  EXPECT_EQ(status, want_status) << read_text(dir.file("err.log"));
  std::vector<std::string> lines;
  std::string text = read_text(log), line;
  for (char c : text) {
    if (c != '\n') {
      line += c;
    } else {
      lines.push_back(line);
      line.clear();
    }
  }
  return lines;
}

std::vector<std::string> starting(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l.substr(prefix.size()));
  return out;
}

TEST(MainLoop, PortBitsPauseRuleAndEventOrder) {
  TempDir dir;
  // Player 1 has no input source and no pad; player 2 plays on the keyboard;
  // no player takes gamepads.
  const std::vector<std::string> lines = run_loop(
      dir, "[GamepadMap]\nEnableGamepad1 = 0\nEnableGamepad2 = 0\n[Controller]\nSourceP1 = 0\nSourceP2 = 1\n", {}, {},
      [](DesktopDescriptor* d) {
        d->pause_toggle_check = pause_toggle;
        d->event_filter = event_filter;
        d->on_window_created = window_created;
      });
  const std::vector<std::string> frames = starting(lines, "frame ");
  ASSERT_EQ(frames.size(), 8u);
  for (const std::string& f : frames) {
    const uint32_t pad = (uint32_t)strtoul(f.substr(0, 8).c_str(), nullptr, 16);
    EXPECT_EQ(pad & 0xC0000000u, 0x80000000u) << "port 1 empty, port 2 with the keyboard: " << f;
  }
  // The rule is asked once a pass with the pause flag; it paused on its third
  // question and resumed on its sixth, and no frame ran in between.
  const std::vector<std::string> pauses = starting(lines, "pause ");
  ASSERT_GE(pauses.size(), 6u);
  EXPECT_EQ(pauses[0], "0");
  EXPECT_EQ(pauses[3], "1");
  EXPECT_EQ(pauses[5], "1");
  EXPECT_EQ(pauses[6], "0");
  size_t first_paused = 0, resumed = 0, seen = 0;
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i].compare(0, 6, "pause ") == 0) {
      ++seen;
      if (seen == 3) first_paused = i;
      if (seen == 6) resumed = i;
    }
  for (size_t i = first_paused; i < resumed; i++) EXPECT_NE(lines[i].compare(0, 6, "frame "), 0) << "paused";
  // The gamepad's arrival went to the pads before the title's filter.
  for (const std::string& e : starting(lines, "event ")) {
    const unsigned type = (unsigned)strtoul(e.c_str(), nullptr, 16);
    EXPECT_NE(type, (unsigned)SDL_EVENT_GAMEPAD_ADDED);
    EXPECT_NE(type, (unsigned)SDL_EVENT_JOYSTICK_ADDED);
  }
  EXPECT_NE(read_text(dir.file("out.log")).find("Found controller 'loop test pad' assigning to player 0"),
            std::string::npos);
}

// A configuration that names no input source: player 1 plays on the keyboard
// (the launcher shows Keyboard), so port 1 has a device with no pad plugged in;
// player 2 is left to a gamepad that is not there.
TEST(MainLoop, PlayerOneWithoutANamedSourceIsOnTheKeyboard) {
  TempDir dir;
  const std::vector<std::string> frames = starting(run_loop(dir, "[GamepadMap]\nEnableGamepad1 = 1\n", {}), "frame ");
  ASSERT_EQ(frames.size(), 8u);
  for (const std::string& f : frames) {
    const uint32_t pad = (uint32_t)strtoul(f.substr(0, 8).c_str(), nullptr, 16);
    EXPECT_EQ(pad & 0xC0000000u, 0x40000000u) << f;
  }
}

// The input file plugs in no port of its own: player 1 is on the keyboard,
// and port 2 has no device even while the file presses for player 2 (only
// the keyboard, a pad in the slot or the --script runner plug a port in).
TEST(MainLoop, TheInputFilePlugsInNoPortOfItsOwn) {
  struct Case {
    const char* file;
    uint32_t ports;
  } const cases[] = {{"3 A\n5 -\n", 0x40000000u}, {"3 2:A\n5 2:-\n", 0x40000000u}, {"3 2:-\n", 0x40000000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    write_text(dir.file("input.txt"), c.file);
    const std::vector<std::string> frames = starting(
        run_loop(dir, "[GamepadMap]\nEnableGamepad1 = 1\n", {"--input-script", dir.file("input.txt")}), "frame ");
    ASSERT_EQ(frames.size(), 8u);
    for (const std::string& f : frames) {
      const uint32_t pad = (uint32_t)strtoul(f.substr(0, 8).c_str(), nullptr, 16);
      EXPECT_EQ(pad & 0xC0000000u, c.ports) << f;
    }
  }
}

TEST(MainLoop, MultitapPadsGetTheirInputEachPass) {
  TempDir dir;
  write_text(dir.file("input.txt"), "3 3:A\n5 3:-\n");
  const std::vector<std::string> frames =
      starting(run_loop(dir, "", {"--input-script", dir.file("input.txt")}, {{"SNES_MULTITAP", "port2"}}), "frame ");
  ASSERT_EQ(frames.size(), 8u);
  for (size_t i = 0; i < frames.size(); i++) {
    const unsigned pad3 = (unsigned)strtoul(frames[i].substr(9).c_str(), nullptr, 16);
    EXPECT_EQ(pad3, i == 2 || i == 3 ? 0x100u : 0u) << "frame " << i + 1;
  }
}

// The input file may come through a pipe, read until its writer closes it;
// a FIFO nobody writes to is an empty file.
TEST(MainLoop, TheInputFileIsReadWholeThroughAPipe) {
  for (const bool written : {true, false}) {
    SCOPED_TRACE(written ? "written" : "no writer");
    TempDir dir;
    const std::string fifo = dir.file("input.fifo");
    const pid_t writer = written ? testsupport::fifo_writer(fifo, "3 3:A\n", "5 3:-\n") : mkfifo(fifo.c_str(), 0644);
    ASSERT_GE(writer, 0);
    const std::vector<std::string> frames =
        starting(run_loop(dir, "", {"--input-script", fifo}, {{"SNES_MULTITAP", "port2"}}), "frame ");
    int st = 0;
    if (written) waitpid(writer, &st, 0);
    ASSERT_EQ(frames.size(), 8u);
    for (size_t i = 0; i < frames.size(); i++) {
      const unsigned pad3 = (unsigned)strtoul(frames[i].substr(9).c_str(), nullptr, 16);
      EXPECT_EQ(pad3, written && (i == 2 || i == 3) ? 0x100u : 0u) << "frame " << i + 1;
    }
  }
}

// OVERLAY_SELFTEST opens the SAVE STATES browser once, at its frame (a
// decimal number), before that pass's menus; the X-then-A steps are switches
// that a value beginning with "0" leaves off, and each one set runs.
TEST(MainLoop, OverlaySelfTestRunsOnceAtItsFrame) {
  const std::string save_only = "[overlay_selftest] pad X (save) only\n";
  const std::string save_load = "[overlay_selftest] pad X (save)...\n";
  const struct {
    const char* at;
    const char* only;  // OVERLAY_SELFTEST_SAVEONLY, null: unset
    const char* load;  // OVERLAY_SELFTEST_SAVELOAD
    int frame;
    bool want_only, want_load;
  } cases[] = {
      {"3", nullptr, nullptr, 3, false, false},
      {"010", nullptr, nullptr, 10, false, false},
      {"3", "0", "0off", 3, false, false},
      {"3", "1", "yes", 3, true, true},
      {"3", nullptr, "1", 3, false, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> env = {{"LUMENFORGE_OVERLAY_SELFTEST", c.at}};
    if (c.only) env.push_back({"LUMENFORGE_OVERLAY_SELFTEST_SAVEONLY", c.only});
    if (c.load) env.push_back({"LUMENFORGE_OVERLAY_SELFTEST_SAVELOAD", c.load});
    run_loop(dir, "", {"--exit-at-frame", "12"}, env);
    const std::string out = read_text(dir.file("err.log"));
    const std::string opened =
        "[overlay_selftest] opening save-state browser at frame " + std::to_string(c.frame) + "\n";
    ASSERT_NE(out.find(opened), std::string::npos) << c.at << "\n" << out;
    EXPECT_EQ(out.find("[overlay_selftest] opening", out.find(opened) + 1), std::string::npos) << "once";
    EXPECT_EQ(out.find(save_only) != std::string::npos, c.want_only) << c.at << " " << (c.only ? c.only : "-");
    EXPECT_EQ(out.find(save_load) != std::string::npos, c.want_load) << c.at << " " << (c.load ? c.load : "-");
    if (c.want_load)
      EXPECT_NE(out.find("[overlay_selftest] pad A (load)...\n[overlay_selftest] after load, menu is "),
                std::string::npos)
          << out;
    EXPECT_NE(out.find("[overlay_selftest] pumped 30 present passes, closed: ok\n"), std::string::npos) << out;
  }
  // A frame that is no whole decimal number leaves the self-test unset.
  for (const char* at : {"3x", " 3", "abc"}) {
    TempDir dir;
    run_loop(dir, "", {"--exit-at-frame", "12"}, {{"LUMENFORGE_OVERLAY_SELFTEST", at}});
    EXPECT_EQ(read_text(dir.file("err.log")).find("[overlay_selftest]"), std::string::npos) << at;
  }
}

// A paused pass ends with the paused picture before the menus: the pause
// rule pauses on the first question after frame 1 (the pass whose menus would
// open OVERLAY_SELFTEST's browser for frame 1) and resumes three questions
// later, and the browser opens only after the resume, not in the paused passes
// in between. The rule follows the frames, not the passes: how many passes
// only wait for the field's time depends on how busy the machine is.
// On standard error, beside the self-test's own lines, so that their order shows.
int g_paused_at = 0;  // the question that paused
int pause_toggle_to_stderr(int paused, double, double) {
  ++g_pause_calls;
  fprintf(stderr, "pause question %d paused %d\n", g_pause_calls, paused);
  if (!g_paused_at && g_frames_begun >= 1) {
    g_paused_at = g_pause_calls;
    return 1;
  }
  return g_paused_at && g_pause_calls == g_paused_at + 3;
}

TEST(MainLoop, APausedPassEndsBeforeTheMenus) {
  TempDir dir;
  run_loop(dir, "", {}, {{"LUMENFORGE_OVERLAY_SELFTEST", "1"}},
           [](DesktopDescriptor* d) { d->pause_toggle_check = pause_toggle_to_stderr; });
  const std::string out = read_text(dir.file("err.log"));
  const size_t opened = out.find("[overlay_selftest] opening save-state browser at frame 1\n");
  ASSERT_NE(opened, std::string::npos) << out;
  // The resuming question is the first "paused 1" question after which the
  // next question says "paused 0"; the browser opens after it.
  const size_t first_paused = out.find("paused 1\n");
  ASSERT_NE(first_paused, std::string::npos) << out;
  const size_t resumed = out.find("paused 0\n", first_paused);
  ASSERT_NE(resumed, std::string::npos) << out;
  const size_t last_paused = out.rfind("paused 1\n", resumed);
  EXPECT_GT(opened, last_paused) << "the browser opened while paused:\n" << out;
  EXPECT_LT(first_paused, opened) << "the pause came after the browser:\n" << out;
}

// The descriptor's hooks that start-up and shutdown call: the SPC player made
// and started, the coverage bundle begun for the game and finished with the
// frame count, the player views asked after each presented picture.
struct SpcPlayer {
  void (*init)(void*);
} g_spc_player = {[](void*) { fprintf(g_log, "spc init\n"); }};
void* make_spc_player() { return &g_spc_player; }
int coverage_wanted() { return 1; }
int player_view_drawer(const uint32_t*, int w, int h, int view, int, int, void*) {
  fprintf(g_log, "view %d %dx%d\n", view, w, h);
  return 0;
}

TEST(MainLoop, StartUpAndShutdownHooksOfTheDescriptor) {
  TempDir dir;
  const std::vector<std::string> lines = run_loop(dir, "", {}, {{"LUMENFORGE_COVERAGE_BUNDLE_DIR", dir.file("bundles")}},
                                                  [](DesktopDescriptor* d) {
                                                    d->spc_player_factory = make_spc_player;
                                                    d->coverage_wanted = coverage_wanted;
                                                    d->player_view_drawer = reinterpret_cast<void*>(player_view_drawer);
                                                  });
  EXPECT_EQ(starting(lines, "spc init").size(), 1u);
  EXPECT_NE(read_text(dir.file("err.log")).find("SPC player initialized"), std::string::npos);
  const std::vector<std::string> views = starting(lines, "view ");
  ASSERT_GE(views.size(), 7u * 8u) << "seven views asked after each of the eight pictures";
  EXPECT_EQ(views[0], "0 256x224");
  EXPECT_EQ(views[6], "6 256x224");
  std::string found;
  FILE* ls = popen(("ls " + dir.file("bundles") + "/*/coverage_proof_summary.json 2>/dev/null").c_str(), "r");
  char path[1024] = "";
  if (ls && fgets(path, sizeof path, ls)) found = path;
  if (ls) pclose(ls);
  ASSERT_FALSE(found.empty()) << "no bundle written";
  found.erase(found.find_last_not_of("\n") + 1);
  EXPECT_NE(read_text(found).find("\"frames\":8,"), std::string::npos) << read_text(found);
}

// The program runs the APU on each frame's own length (the frame scaling the
// pacing reads its ratio from), from the first pass on.
void note_scaling(const DesktopFrameTiming*) { fprintf(g_log, "scaling %d\n", apu_frame_scaling_enabled() ? 1 : 0); }

TEST(MainLoop, TheApuFollowsEachFramesLength) {
  TempDir dir;
  const std::vector<std::string> lines =
      run_loop(dir, "", {}, {}, [](DesktopDescriptor* d) { d->after_frame = note_scaling; });
  const std::vector<std::string> seen = starting(lines, "scaling ");
  ASSERT_EQ(seen.size(), 8u);
  for (const std::string& v : seen) EXPECT_EQ(v, "1");
}

// A reset (the machine's reset count changes) starts the rewind ring over at
// the next pass, before its fields: with a snapshot every pass the ring held
// three when frame 3 reset the machine, and none on frame 4.
void reset_at_frame_3(const DesktopFrameTiming* t) {
  fprintf(g_log, "rewind %d\n", rewind_count());
  if (t->frame == 3) machine_reset(1);
}

TEST(MainLoop, AResetStartsTheRewindRingOver) {
  TempDir dir;
  const std::vector<std::string> lines = run_loop(dir, "", {}, {{"LUMENFORGE_REWIND_INTERVAL", "1"}},
                                                  [](DesktopDescriptor* d) { d->after_frame = reset_at_frame_3; });
  const std::vector<std::string> counts = starting(lines, "rewind ");
  EXPECT_EQ(counts, (std::vector<std::string>{"0", "1", "2", "0", "1", "2", "3", "4"}));
  const std::string err = read_text(dir.file("err.log"));
  const std::string setup = "[snes_rewind] 60 snapshots every 1 frames";
  ASSERT_NE(err.find(setup), std::string::npos) << err;
  EXPECT_NE(err.find(setup, err.find(setup) + 1), std::string::npos) << "set up again after the reset: " << err;
}

// With Turbo held only every sixteenth picture is drawn, yet every pass that
// runs fields feeds the rewind ring: with a snapshot every pass it holds one
// per pass before it.
void turbo_from_frame_1(const DesktopFrameTiming*) {
  fprintf(g_log, "rewind %d\n", rewind_count());
  hotkey_set_turbo(true);
}

TEST(MainLoop, TurboStillFeedsTheRewindRingEveryPass) {
  TempDir dir;
  const std::vector<std::string> lines = run_loop(dir, "", {}, {{"LUMENFORGE_REWIND_INTERVAL", "1"}},
                                                  [](DesktopDescriptor* d) { d->after_frame = turbo_from_frame_1; });
  EXPECT_EQ(starting(lines, "rewind "), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
}

// Shutdown: the frame-timing file, then the exit, totals and frame-service
// lines, then the profile window's; the hi-res buffers are freed and the
// presenter is back at normal width afterwards.
void widen_pictures(const DesktopFrameTiming*) {
  presenter_set_hires_factor(2);
  g_desktop.hires_buffer.resize(4096);
}
TEST(MainLoop, ShutdownReportsInOrderAndFreesTheHiresBuffers) {
  TempDir dir;
  g_after_main = [] {
    fprintf(g_log, "hires factor %d buffer %zu\n", presenter_hires_factor(), g_desktop.hires_buffer.capacity());
  };
  const std::vector<std::string> lines =
      run_loop(dir, "", {}, {{"LUMENFORGE_HOST_PROFILE", "1"}, {"LUMENFORGE_FRAME_TIMING", dir.file("no/such/t.csv")}},
               [](DesktopDescriptor* d) { d->after_frame = widen_pictures; });
  g_after_main = nullptr;
  const std::string err = read_text(dir.file("err.log"));
  size_t at = 0;
  for (const char* line : {"could not write frame timing file: ", "exit: ", "video totals: ", "frame service: ",
                           "video profile window: ", "video profile: stage=guest "}) {
    const size_t next = err.find(line, at);
    ASSERT_NE(next, std::string::npos) << line << " after the one before:\n" << err;
    at = next;
  }
  EXPECT_EQ(starting(lines, "hires "), (std::vector<std::string>{"factor 1 buffer 0"}));
}

// HOST_PROFILE turns the profile on only as a non-zero decimal number, and
// HOST_PROFILE_START_FRAME counts only as a whole decimal number (else frame
// 1; one beyond the frame counter is never reached): the exit's window line
// says whether the profile ran and where it began.
TEST(MainLoop, ProfileSettingsCountOnlyAsDecimalNumbers) {
  struct Case {
    const char* profile;
    const char* start;  // null: unset
    const char* window;  // null: no profile window
  } const cases[] = {
      {"1", nullptr, "first=1 "},  {"-1", nullptr, "first=1 "}, {"1x", nullptr, nullptr},
      {" 1", nullptr, nullptr},    {"0", nullptr, nullptr},     {"+1", nullptr, nullptr},
      {"1", "3", "first=3 "},      {"1", "-1", "first=1 "},     {"1", "3x", "first=1 "},
      {"1", "4294967299", nullptr},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> env = {{"LUMENFORGE_HOST_PROFILE", c.profile}};
    if (c.start) env.push_back({"LUMENFORGE_HOST_PROFILE_START_FRAME", c.start});
    run_loop(dir, "", {}, env);
    const std::string err = read_text(dir.file("err.log"));
    const size_t at = err.find("video profile window: ");
    const std::string where = std::string("HOST_PROFILE=\"") + c.profile + "\" start=" + (c.start ? c.start : "unset");
    if (!c.window || at == std::string::npos) {
      EXPECT_EQ(c.window, nullptr) << where << ": no profile window\n" << err;
      EXPECT_EQ(at, std::string::npos) << where << "\n" << err;
    } else {
      EXPECT_EQ(err.compare(at + 22, strlen(c.window), c.window), 0) << where << "\n" << err.substr(at, 80);
    }
  }
}

// Packages the title requires need the mods runtime running with them: the
// start ends with the runtime's reason, whole however long (here a package
// whose manifest names a section of 600 characters).
TEST(MainLoop, RequiredModsWithoutTheModsRuntimeEndTheStart) {
  const std::string section(600, 's');
  struct Case {
    void (*setup)(DesktopDescriptor*);
    std::string manifest;  // empty: no package
    std::string said;
  } const cases[] = {
      {[](DesktopDescriptor* d) {
         static const char* const ids[] = {"some-package", nullptr};
         d->required_mod_ids = ids;
       },
       "", "Error: Unable to start Mods: "},
      {[](DesktopDescriptor* d) {
         static const char* const ids[] = {"some-package", nullptr};
         d->required_mod_ids = ids;
         d->mod_game_id = "looptest";
         d->rom_sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
       },
       "[[" + section + "]]\n", "Error: Unable to start Mods: unsupported manifest section [[" + section + "]]\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (!c.manifest.empty()) {
      std::filesystem::create_directories(dir.file("mods/preloaded/packages/p/1"));
      write_text(dir.file("mods/preloaded/packages/p/1/manifest.toml"), c.manifest);
    }
    run_loop(dir, "", {}, {}, c.setup, 1);
    const std::string err = read_text(dir.file("err.log"));
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
  }
}

// ---- Keys, the wheel and the pad actions as the loop takes them ----
void push_key(SDL_Keycode key, SDL_Keymod mod) {
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.key = key;
  e.key.mod = mod;
  e.key.down = true;
  SDL_PushEvent(&e);
  e.type = SDL_EVENT_KEY_UP;
  e.key.down = false;
  SDL_PushEvent(&e);
}
SDL_Keymod g_pause_mod = SDL_KMOD_NONE;
int g_paused_passes = 0;
void pause_at_frame_3(const DesktopFrameTiming* t) {
  if (t->frame == 3) push_key(SDLK_P, g_pause_mod);
}
// The third paused pass resumes (its key is handled in that pass).
int resume_on_third_paused_pass(int paused, double, double) {
  if (paused) {
    fprintf(g_log, "paused pass\n");
    if (++g_paused_passes == 3) push_key(SDLK_P, g_pause_mod);
  }
  return 0;
}
int log_present(uint32_t*, int, const uint32_t*, int w, int h, float alpha) {
  fprintf(g_log, "present %dx%d %.2f\n", w, h, alpha);
  return 0;
}

// Pause (Shift+p) and PauseDimmed (p) pause alike: each paused pass presents
// the last picture again, at its own size and with alpha 1.
TEST(MainLoop, PausedPassesPresentTheLastPictureForPauseAndPauseDimmed) {
  for (SDL_Keymod mod : {SDL_KMOD_NONE, SDL_KMOD_LSHIFT}) {
    SCOPED_TRACE(mod == SDL_KMOD_NONE ? "PauseDimmed" : "Pause");
    TempDir dir;
    g_pause_mod = mod;
    const std::vector<std::string> lines = run_loop(dir, "", {}, {}, [](DesktopDescriptor* d) {
      d->after_frame = pause_at_frame_3;
      d->pause_toggle_check = resume_on_third_paused_pass;
      d->present_hook = log_present;
    });
    size_t at = 0;
    while (at < lines.size() && lines[at] != "paused pass") at++;
    ASSERT_LT(at, lines.size()) << "never paused";
    std::vector<std::string> shown;
    for (; at < lines.size() && lines[at].compare(0, 6, "frame ") != 0; at++)
      if (lines[at].compare(0, 8, "present ") == 0) shown.push_back(lines[at]);
    EXPECT_EQ(shown, (std::vector<std::string>{"present 256x224 1.00", "present 256x224 1.00"}));
    EXPECT_EQ(starting(lines, "frame ").size(), 8u) << "resumed";
  }
}

// Ctrl with the wheel turned up or down steps the window scale by one; a
// sideways-only turn (y = 0) leaves it alone.
float g_wheel_x = 0, g_wheel_y = 0;
void wheel_at_frame_2(const DesktopFrameTiming* t) {
  if (t->frame == 2) {
    SDL_SetModState(SDL_KMOD_LCTRL);
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.windowID = SDL_GetWindowID(desktop_window());
    e.wheel.x = g_wheel_x;
    e.wheel.y = g_wheel_y;
    SDL_PushEvent(&e);
  }
  if (t->frame == 5) fprintf(g_log, "scale %d\n", window_scale_current());
}

TEST(MainLoop, CtrlWheelStepsTheScaleOnlyWhenTurnedUpOrDown) {
  struct Case {
    float x, y;
    const char* scale;
  } cases[] = {{0, 1, "3"}, {0, -1, "1"}, {1, 0, "2"}, {-1, 0, "2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "wheel " << c.x << "," << c.y);
    TempDir dir;
    g_wheel_x = c.x;
    g_wheel_y = c.y;
    const std::vector<std::string> lines = run_loop(dir, "[Graphics]\nWindowScale = 2\n", {}, {},
                                                    [](DesktopDescriptor* d) { d->after_frame = wheel_at_frame_2; });
    EXPECT_EQ(starting(lines, "scale "), (std::vector<std::string>{c.scale}));
  }
}

// A [KeyMap] Controls key (Up, built in) pressed and never released sets its
// button only until the pass reads the keyboard: no frame sees it, whether
// player 1 plays on a gamepad or on the keyboard (whose keybinds.ini keys are
// not held).
void press_up_at_frame_2(const DesktopFrameTiming* t) {
  if (t->frame != 2) return;
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.key = SDLK_UP;
  e.key.down = true;
  SDL_PushEvent(&e);
}

TEST(MainLoop, AKeyMapControlsKeyLastsOnlyUntilTheKeyboardIsRead) {
  for (const char* source : {"2", "1"}) {
    SCOPED_TRACE(testing::Message() << "SourceP1 = " << source);
    TempDir dir;
    const std::vector<std::string> frames =
        starting(run_loop(dir, std::string("[Controller]\nSourceP1 = ") + source + "\n", {}, {},
                          [](DesktopDescriptor* d) { d->after_frame = press_up_at_frame_2; }),
                 "frame ");
    ASSERT_EQ(frames.size(), 8u);
    for (size_t i = 0; i < frames.size(); i++)
      EXPECT_EQ(strtoul(frames[i].substr(0, 8).c_str(), nullptr, 16) & 0xFFFu, 0u) << "frame " << i + 1;
  }
}

// A held key's repeats are presses: the steps (Keypad +, Keypad -, Ctrl+Down,
// ToggleRunAhead), Reset, a slot load (F1) and save (Shift+F1) and the
// messages of ToggleRenderer (r) and ToggleWidescreen (Alt+w) run at each one;
// the toggles (DisplayPerf f, ToggleVSync) flip on the press alone.
SDL_Keycode g_held_key = SDLK_UNKNOWN;
SDL_Keymod g_held_mod = SDL_KMOD_NONE;
void hold_key_with_three_repeats(const DesktopFrameTiming* t) {
  if (t->frame == 2) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = g_held_key;
    e.key.mod = g_held_mod;
    e.key.down = true;
    for (int i = 0; i < 4; i++) {
      e.key.repeat = i > 0;
      SDL_PushEvent(&e);
    }
  }
  if (t->frame == 5)
    fprintf(g_log, "held volume %d scale %d perf %d runahead %d vsync %d\n", (int)g_config.Volume,
            window_scale_current(), osd_perf_shown() ? 1 : 0, (int)g_config.RunAhead, (int)g_config.VSync);
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(MainLoop, HeldKeysRunTheirCommandAtEachRepeatButTogglesFlipOnce) {
  struct Case {
    SDL_Keycode key;
    SDL_Keymod mod;
    const char* after;
    size_t resets, renderer_lines, widescreen_lines, loads = 0, saves = 0;
  } cases[] = {
      {SDLK_KP_PLUS, SDL_KMOD_NONE, "volume 70 scale 4 perf 0 runahead 0 vsync 1", 0, 0, 0},
      {SDLK_KP_MINUS, SDL_KMOD_NONE, "volume 30 scale 4 perf 0 runahead 0 vsync 1", 0, 0, 0},
      {SDLK_DOWN, SDL_KMOD_LCTRL, "volume 50 scale 1 perf 0 runahead 0 vsync 1", 0, 0, 0},
      {SDLK_T, SDL_KMOD_LCTRL, "volume 50 scale 4 perf 0 runahead 4 vsync 1", 0, 0, 0},
      {SDLK_R, SDL_KMOD_LCTRL, "volume 50 scale 4 perf 0 runahead 0 vsync 1", 4, 0, 0},
      {SDLK_R, SDL_KMOD_NONE, "volume 50 scale 4 perf 0 runahead 0 vsync 1", 0, 4, 0},
      {SDLK_W, SDL_KMOD_LALT, "volume 50 scale 4 perf 0 runahead 0 vsync 1", 0, 0, 4},
      {SDLK_F, SDL_KMOD_NONE, "volume 50 scale 4 perf 1 runahead 0 vsync 1", 0, 0, 0},
      {SDLK_Y, SDL_KMOD_LCTRL, "volume 50 scale 4 perf 0 runahead 0 vsync 0", 0, 0, 0},
      {SDLK_F1, SDL_KMOD_NONE, "volume 50 scale 4 perf 0 runahead 0 vsync 1", 0, 0, 0, 4, 0},
      {SDLK_F1, SDL_KMOD_LSHIFT, "volume 50 scale 4 perf 0 runahead 0 vsync 1", 0, 0, 0, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << SDL_GetKeyName(c.key) << " mod " << c.mod);
    TempDir dir;
    g_held_key = c.key;
    g_held_mod = c.mod;
    const std::vector<std::string> lines =
        run_loop(dir,
                 "[Sound]\nVolume = 50\n[Graphics]\nWindowScale = 4\nVSync = 1\n[KeyMap]\n"
                 "WindowSmaller = Ctrl+Down\nToggleRunAhead = Ctrl+t\nToggleVSync = Ctrl+y\n",
                 {}, {}, [](DesktopDescriptor* d) { d->after_frame = hold_key_with_three_repeats; });
    EXPECT_EQ(starting(lines, "held "), (std::vector<std::string>{c.after}));
    const std::string out = read_text(dir.file("out.log")), err = read_text(dir.file("err.log"));
    EXPECT_EQ(count_of(err, "console reset"), c.resets);
    EXPECT_EQ(count_of(out, "New renderer = 1"), c.renderer_lines);
    EXPECT_EQ(count_of(out, "Widescreen is a per-title presentation setting"), c.widescreen_lines);
    EXPECT_EQ(count_of(out + err, "*** Loading slot 0"), c.loads);
    EXPECT_EQ(count_of(out + err, "*** Saving slot 0"), c.saves);
  }
}

// At exit the settings this run changed are written, and only those: a line
// the user changed in config.ini while the game ran keeps what they wrote
// (a whole rewrite would lose that edit), and a legacy [Video] line the run
// did not change stays where it is.
std::string g_config_file;
void edit_config_at_frame_2(const DesktopFrameTiming* t) {
  if (t->frame != 2) return;
  write_text(g_config_file, "[Graphics]\nWindowScale = 5\nFullscreen = 0\n[Video]\nFrameBlend = 1\n");
  desktop_set_fullscreen(1);
}

TEST(MainLoop, TheExitWritesOnlyTheSettingsThisRunChanged) {
  TempDir dir;
  g_config_file = dir.file("c.ini");
  run_loop(dir, "[Graphics]\nWindowScale = 2\nFullscreen = 0\n[Video]\nFrameBlend = 1\n", {}, {},
           [](DesktopDescriptor* d) { d->after_frame = edit_config_at_frame_2; });
  EXPECT_EQ(read_text(g_config_file), "[Graphics]\nWindowScale = 5\nFullscreen = 1\n[Video]\nFrameBlend = 1\n");
}

// A settings migration rewrites config.ini with the settings as read: what
// the title's screen set-up chose for the session stays out of the file.
TEST(MainLoop, AMigrationKeepsTheScreenSetUpsSessionChoicesOutOfTheFile) {
  TempDir dir;
  run_loop(dir, "[Graphics]\nWindowScale = 2\n[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+-\n", {}, {},
           [](DesktopDescriptor* d) { d->on_screen_setup = [] { g_config.WindowScale = 3; }; });
  const std::string text = read_text(dir.file("c.ini")), err = read_text(dir.file("err.log"));
  EXPECT_NE(err.find("(rewriting config.ini)"), std::string::npos) << err;
  EXPECT_NE(text.find("WindowScale = 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("VolumeUp = Keypad +\n"), std::string::npos) << text;
}

// The input script's own frame limit (--exit-at-frame) replaces RUN_FRAMES,
// and the run ends with the one reason.
TEST(MainLoop, TheScriptsFrameLimitReplacesRunFrames) {
  for (const char* run_frames : {"3", "12"}) {
    SCOPED_TRACE(run_frames);
    TempDir dir;
    const std::vector<std::string> lines = run_loop(dir, "", {}, {{"LUMENFORGE_RUN_FRAMES", run_frames}});
    EXPECT_EQ(starting(lines, "frame ").size(), 8u);
    const std::string err = read_text(dir.file("err.log"));
    EXPECT_NE(err.find("exit: RUN_FRAMES reached after 8 frames"), std::string::npos) << err;
  }
}

// The title's pad action 1 (a table this title does not install): while the
// game window has the keyboard, its key (player 1 on the keyboard) or its pad
// button (player 1 on a gamepad) gives bit 24 of the pad word; in a window
// without the keyboard (hidden: WINDOW_HIDDEN on, "0" leaves it shown)
// neither does. A key code of 513..517 is a mouse button over the game
// window, held as the keyboard bindings hold it.
SDL_Joystick* g_action_pad = nullptr;
int g_action_mouse_button = 0;  // pressed over the window instead of the key
void action_pad_appears(void*) {
  window_created(nullptr);
  g_action_pad = SDL_OpenJoystick(g_virtual);
}
void hold_action_inputs(const DesktopFrameTiming* t) {
  if (t->frame != 2) return;
  if (g_action_mouse_button) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.windowID = SDL_GetWindowID(desktop_window());
    e.button.button = (Uint8)g_action_mouse_button;
    e.button.down = true;
    SDL_PushEvent(&e);
  } else {
    const_cast<bool*>(SDL_GetKeyboardState(nullptr))[SDL_SCANCODE_F13] = true;  // as SDL keeps a held key
  }
  if (g_action_pad) SDL_SetJoystickVirtualButton(g_action_pad, SDL_GAMEPAD_BUTTON_SOUTH, true);
}

TEST(MainLoop, PadActionsNeedTheWindowsFocusAndReadTheirKeys) {
  struct Case {
    const char* source;
    const char* hidden;  // LUMENFORGE_WINDOW_HIDDEN (null: unset)
    bool held;
    int mouse_button;  // 0: the key F13
  } cases[] = {{"1", nullptr, true, 0}, {"1", "1", false, 0}, {"2", nullptr, true, 0}, {"2", "1", false, 0},
               {"1", "0", true, 0},     {"1", nullptr, true, 1}, {"1", nullptr, true, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << c.source << " WINDOW_HIDDEN " << (c.hidden ? c.hidden : "unset")
                                    << " mouse button " << c.mouse_button);
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> env;
    if (c.hidden) env.push_back({"LUMENFORGE_WINDOW_HIDDEN", c.hidden});
    g_action_mouse_button = c.mouse_button;
    const int key = c.mouse_button ? 512 + c.mouse_button : (int)SDL_SCANCODE_F13;
    const std::string config = std::string("[GamepadMap]\nEnableGamepad1 = 1\n[Controller]\nSourceP1 = ") + c.source +
                               "\nAction1Key = " + std::to_string(key) + "\nAction1Pad = 1\n";
    const std::vector<std::string> frames = starting(run_loop(dir, config, {}, env, [](DesktopDescriptor* d) {
      static const char* const names[] = {"Action"};
      d->pad_action_names = names;
      d->pad_action_count = 1;
      d->on_window_created = action_pad_appears;
      d->after_frame = hold_action_inputs;
    }), "frame ");
    ASSERT_EQ(frames.size(), 8u);
    for (size_t i = 0; i < frames.size(); i++) {
      const uint32_t pad = (uint32_t)strtoul(frames[i].substr(0, 8).c_str(), nullptr, 16);
      EXPECT_EQ((pad >> 24) & 7, i >= 2 && c.held ? 1u : 0u) << "frame " << i + 1 << ": " << frames[i];
    }
  }
}

// keybinds.ini is read whatever its size: player 1's A bound to F13 after two
// MiB of long comment lines drives A of the pad word while F13 is held.
void hold_f13_from_frame_2(const DesktopFrameTiming* t) {
  if (t->frame == 2) const_cast<bool*>(SDL_GetKeyboardState(nullptr))[SDL_SCANCODE_F13] = true;
}

TEST(MainLoop, AKeybindsFileOfAnySizeBindsItsKeys) {
  TempDir dir;
  std::string text;
  while (text.size() < (2u << 20)) text += "# " + std::string(297, '-') + "\n";
  write_text(dir.file("keybinds.ini"), text + "[player1]\na = F13\n");
  const std::vector<std::string> frames =
      starting(run_loop(dir, "[Controller]\nSourceP1 = 1\n", {}, {},
                        [](DesktopDescriptor* d) { d->after_frame = hold_f13_from_frame_2; }),
               "frame ");
  ASSERT_EQ(frames.size(), 8u);
  for (size_t i = 0; i < frames.size(); i++) {
    const uint32_t pad = (uint32_t)strtoul(frames[i].substr(0, 8).c_str(), nullptr, 16);
    EXPECT_EQ(pad & 0x100, i >= 2 ? 0x100u : 0u) << "frame " << i + 1 << ": " << frames[i];
  }
}

}  // namespace

// OpenGL chosen and its presenter not starting in the window (a driver that
// offers no 3.3 context): the window is made again without OpenGL for SDL's
// renderer, which the title is told of; headless capture gives up instead.
void note_window(void* window) {
  fprintf(g_log, "window opengl=%d\n", (SDL_GetWindowFlags(static_cast<SDL_Window*>(window)) & SDL_WINDOW_OPENGL) ? 1 : 0);
}

TEST(MainLoop, OpenGlThatDoesNotStartFallsBackToANewSdlWindowUnlessHeadless) {
  std::string why;
  ASSERT_TRUE(hostav::xvfb_start(&why)) << why;
  struct Case {
    bool capture;
    int status;
    std::vector<std::string> windows;
    const char* line;
    const char* render_driver;  // SDL_RENDER_DRIVER; "none" makes SDL's renderer fail too
  } cases[] = {
      {false, 0, {"opengl=1", "opengl=0"}, "renderer initialized: sdl\n", nullptr},
      {true, 1, {"opengl=1"}, "renderer init FAILED (output_method=2)\n", nullptr},
      {false, 1, {"opengl=1", "opengl=0"}, "desktop GL unavailable; native SDL presentation\n", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capture ? "headless capture" : "window");
    TempDir dir;
    std::vector<std::string> extra;
    if (c.capture) extra = {"--capture-out", dir.file("cap"), "--capture-size", "64x56"};
    std::vector<std::pair<std::string, std::string>> env = {
        {"SDL_VIDEODRIVER", "x11"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}, {"MESA_GL_VERSION_OVERRIDE", "3.0"}};
    if (c.render_driver) env.push_back({"SDL_RENDER_DRIVER", c.render_driver});
    const std::vector<std::string> lines = run_loop(
        dir, "[Graphics]\nOutputMethod = OpenGL\n[Sound]\nEnableAudio = 0\n", extra, env,
        [](DesktopDescriptor* d) { d->on_window_created = note_window; }, c.status);
    EXPECT_EQ(starting(lines, "window "), c.windows);
    const std::string err = read_text(dir.file("err.log"));
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_EQ(err.find("desktop GL unavailable; native SDL presentation") != std::string::npos, !c.capture) << err;
    // Only a start that tried no fallback says the renderer did not start.
    EXPECT_EQ(err.find("renderer init FAILED") != std::string::npos, c.capture) << err;
    // The presenter that did not start leaves the saying to the host: none of
    // its own start-up lines.
    EXPECT_EQ(err.find("video GL"), std::string::npos) << err;
  }
}

// The crash drill answers to LUMENFORGE_CRASH_TEST alone: the title's prefix
// does not arm it.
void prefixed(DesktopDescriptor* d) { d->env_prefix = "LOOPTEST"; }

TEST(MainLoop, TheCrashDrillIsNotArmedUnderTheTitlesPrefix) {
  TempDir dir;
  run_loop(dir, "[General]\nDisableFrameDelay = 1\n", {"--exit-at-frame", "200"}, {{"LOOPTEST_CRASH_TEST", "segv"}},
           prefixed, 0);
  EXPECT_EQ(read_text(dir.file("err.log")).find("CRASH_TEST firing"), std::string::npos);
}

// While a replay plays back (a table this title does not install) Autosave
// is off: its state is neither loaded at start nor saved at exit.
namespace {
ReplayOptions g_loop_replay = [] {
  ReplayOptions o{};
  o.log_tag = "looptest";
  o.format_name = "LOOPREPLAY";
  o.format_version = 1;
  return o;
}();
void offer_replays(DesktopDescriptor* d) { d->replay_options = &g_loop_replay; }
}  // namespace

TEST(MainLoop, AReplayPlayedBackKeepsAutosaveOff) {
  struct Case {
    bool playing;
    bool autosaved;
  } cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.playing ? "played back" : "not played back");
    TempDir dir;
    write_text(dir.file("session.replay"), "LOOPREPLAY 1\n");
    std::vector<std::string> extra;
    if (c.playing) extra = {"--replay-diagnostic", dir.file("session.replay")};
    run_loop(dir, "[General]\nAutosave = 1\n", extra, {}, offer_replays);
    const std::string out = read_text(dir.file("out.log"));
    EXPECT_EQ(out.find("*** Loading slot ") != std::string::npos, c.autosaved) << out;
    EXPECT_EQ(out.find("*** Saving slot ") != std::string::npos, c.autosaved) << out;
  }
}

// The 60 Hz TV mode paces the fields by the display through the VSync lock,
// for a display that states a rate near 60 Hz: the dummy display states none
// (0), so the lock stays off, never taking it for a 60 Hz one.
TEST(MainLoop, TvModeLeavesTheVsyncLockOffForADisplayThatStatesNoRate) {
  TempDir dir;
  run_loop(dir, "", {}, {}, [](DesktopDescriptor* d) { d->on_screen_setup = [] { desktop_set_tv_mode(true); }; });
  // Diagnostics: on standard error.
  const std::string err = read_text(dir.file("err.log"));
  EXPECT_NE(err.find("[tv] 60 Hz TV mode ON"), std::string::npos) << err;
  EXPECT_EQ(err.find("[tv] VSync lock ON"), std::string::npos) << err;
  EXPECT_EQ(read_text(dir.file("out.log")).find("[tv]"), std::string::npos);
}

// The audio measurement window of a recorded replay: opened with a report that
// carries the host's back-end lines, closed while nothing is measured.
namespace {
std::vector<std::string> g_report;
void report_line(const char* line) { g_report.push_back(line); }
}  // namespace

// The program's start-up routes the window report through the host log.
TEST(AudioWindow, ReportGoesThroughTheHostLog) {
  TempDir dir;
  run_loop(dir, "", {}, {}, [](DesktopDescriptor* d) {
    d->on_screen_setup = [] {
      const AudioWindowSample s = {1, 0.5, 0.01, 48000};
      audio_window_mark(true, &s, 0, false);
      AudioStats st{};
      audio_window_report(&st, nullptr);
      audio_window_mark(false, nullptr, 0, false);
    };
  });
  const std::string err = read_text(dir.file("err.log"));
  const size_t at = err.find("audio totals e=");
  ASSERT_NE(at, std::string::npos) << err;
  const size_t open = err.rfind('\n', at);
  EXPECT_EQ(err.compare(open == std::string::npos ? 0 : open + 1, 7, "[host +"), 0) << err;
}

TEST(AudioWindow, StepsOpenReportAndClose) {
  audio_window_set_sink(report_line);
  audio_window_step(false, nullptr, false);
  const DesktopFrameTiming t = {1, 0.5, 0.01, 48000};
  audio_window_step(true, &t, false);
  bool backend = false;
  for (const std::string& l : g_report)
    backend |= l.find("audio backend requested=auto actual=unavailable") != std::string::npos;
  EXPECT_TRUE(backend) << (g_report.empty() ? "no report" : g_report[0]);
  g_report.clear();
  const DesktopFrameTiming t2 = {2, 0.52, 0.01, 48000};
  audio_window_step(true, &t2, false);
  EXPECT_TRUE(g_report.empty()) << "the window runs on";
  audio_window_step(false, nullptr, false);
  audio_window_step(true, &t2, false);
  EXPECT_FALSE(g_report.empty()) << "closed, then opened afresh";
  audio_window_step(false, nullptr, false);
  audio_window_set_sink(nullptr);
}

// With a platform mutex installed, the window stays closed until the mutex
// has been made, and closes again once it is gone.
TEST(AudioWindow, StaysClosedWhileThereIsNoMachineMutex) {
  static int platform_mutex;
  static const MachineMutexBackend backend = {[]() -> void* { return &platform_mutex; }, [](void*) {}, [](void*) {},
                                              [](void*) {}};
  audio_window_set_sink(report_line);
  g_report.clear();
  machine_mutex_set_backend(&backend);
  const DesktopFrameTiming t = {1, 0.5, 0.01, 48000};
  audio_window_step(true, &t, false);
  EXPECT_TRUE(g_report.empty()) << "no mutex yet";
  ASSERT_TRUE(machine_mutex_create());
  audio_window_step(true, &t, false);
  EXPECT_FALSE(g_report.empty()) << "opened once the mutex exists";
  g_report.clear();
  machine_mutex_destroy();
  const DesktopFrameTiming t2 = {2, 0.52, 0.01, 48000};
  audio_window_step(true, &t2, false);
  machine_mutex_set_backend(nullptr);
  audio_window_step(true, &t2, false);
  EXPECT_FALSE(g_report.empty()) << "closed while the mutex was gone, so opened afresh";
  audio_window_step(false, nullptr, false);
  audio_window_set_sink(nullptr);
}

// The title's display-rate check is given the rate the display's mode states:
// the dummy driver's states none, which is 0, never a 60 Hz display the title
// would take as too slow for its raised picture rate.
namespace {
double note_rate_check(double hz) {
  fprintf(g_log, "check %g\n", hz);
  return 120;
}
}  // namespace

TEST(MainLoop, TheDisplayRateCheckIsGivenZeroForADisplayThatStatesNoRate) {
  TempDir dir;
  const std::vector<std::string> lines =
      run_loop(dir, "", {}, {}, [](DesktopDescriptor* d) { d->display_rate_check = note_rate_check; });
  const std::vector<std::string> checks = starting(lines, "check ");
  ASSERT_FALSE(checks.empty());
  for (const std::string& hz : checks) EXPECT_EQ(hz, "0");
}

// Where in the start-up the key map is printed (KEYMAP_DUMP, with the
// configuration), keybinds.ini read (once SDL is up, before the ROM is loaded)
// and the gamepads scanned (with the battery save, after the window, the
// presenter and the sound): the descriptor's hooks of the steps between look.
namespace {
bool printed_to(const char* log, const char* text) {
  fflush(stdout);
  fflush(stderr);
  return read_text(log).find(text) != std::string::npos;
}
}  // namespace

// Run-ahead's frames are set once the machine exists, before the window.
TEST(MainLoop, StartUpReadsTheKeyMapKeybindsRunAheadAndGamepadsAtTheirSteps) {
  TempDir dir;
  const std::vector<std::string> lines = run_loop(
      dir, "[Sound]\nEnableAudio = 0\n", {}, {{"LUMENFORGE_KEYMAP_DUMP", "1"}, {"LUMENFORGE_RUNAHEAD", "2"}},
      [](DesktopDescriptor* d) {
        d->before_rom_check = [] { fprintf(g_log, "step keymap printed=%d\n", printed_to("err.log", "[keymap] VolumeUp = ")); };
        d->on_rom_loaded = [](const uint8_t*, uint32_t) {
          fprintf(g_log, "step keybinds read=%d\n", file_exists("keybinds.ini") ? 1 : 0);
        };
        d->on_window_created = [](void*) { fprintf(g_log, "step runahead frames=%d\n", runahead_frames()); };
        d->spc_player_factory = []() -> void* {
          fprintf(g_log, "step gamepads scanned=%d\n", printed_to("err.log", "[Gamepad] SDL reports"));
          return nullptr;
        };
      });
  EXPECT_EQ(starting(lines, "step "), (std::vector<std::string>{"keymap printed=1", "keybinds read=1",
                                                                "runahead frames=2", "gamepads scanned=0"}));
  EXPECT_NE(read_text(dir.file("err.log")).find("[Gamepad] SDL reports"), std::string::npos);
}

// KEYMAP_DUMP is a switch that is off by default: "0" leaves it off.
TEST(MainLoop, KeyMapDumpOfZeroPrintsNothing) {
  TempDir dir;
  run_loop(dir, "[Sound]\nEnableAudio = 0\n", {}, {{"LUMENFORGE_KEYMAP_DUMP", "0"}});
  EXPECT_EQ(read_text(dir.file("err.log")).find("[keymap]"), std::string::npos);
}
