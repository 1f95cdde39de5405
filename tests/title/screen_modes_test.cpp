// Screen modes, pictures per second, the second-core and rate hooks, and
// thread pinning over fake sysfs topologies.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "src/title/screen_modes.h"
#include "support/rom_runner.h"
#include "support/testdata.h"
#include "src/title/thread_pinning.h"
#include "src/title/title_ops.h"
#include "title_env.h"

using titletest::EnvScope;

namespace {

// A null string leaves the switch unset, while an empty one sets it to nothing. The loop also
// derives the expected glide step from pictures.
struct ScreenCase {
  const char* screen;
  const char* pps;
  const char* second_core;
  int tv, fill, pictures, wanted;
  double field_rate;  // from the rate hook: 0 keeps the host's
};

// An absent or unsupported rate, such as 241, falls back to 60. At 240 the hook slows the fields
// to 59.94, since 4 x 59.94 = 239.76, the rate the display check below answers with; at 120 the
// host's own field rate stands. The second core comes on by itself for TV and for 240, and both
// "0" and "0x" turn it off.
TEST(ScreenModes, SwitchesGiveModeRateAndSecondCore) {
  const ScreenCase cases[] = {
      {nullptr, nullptr, nullptr, 0, 0, 60, 0, 0},
      {"tv", "240", nullptr, 1, 0, 60, 1, 0},  // TV shows 60 whatever SWS_PPS says
      {"tvfill", nullptr, nullptr, 1, 1, 60, 1, 0},
      {"TV", "240", nullptr, 0, 0, 240, 1, 59.94},  // upper case is the monitor here
      {nullptr, "120", "", 0, 0, 120, 1, 0},        // empty SWS_SECOND_CORE keeps it on
      {nullptr, "240", "0", 0, 0, 240, 0, 59.94},
      {nullptr, "241", nullptr, 0, 0, 60, 0, 0},
      {"tv", nullptr, "0x", 1, 0, 60, 0, 0},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(std::string(c.screen ? c.screen : "-") + " " + (c.pps ? c.pps : "-"));
    // SWS_LAYERS=0 keeps sws_apply_screen from writing "opengl" into the global g_config.Renderer
    // on the 240 rows, as the renderer test below shows. The scope ends with each row, so no
    // switch reaches the next one.
    EnvScope env({{"SWS_SCREEN", c.screen}, {"SWS_PPS", c.pps}, {"SWS_SECOND_CORE", c.second_core}, {"SWS_LAYERS", "0"}});
    sws_screen_reset_for_test();
    titletest::StderrCapture err;
    sws_apply_screen();
    EXPECT_EQ(sws_tv_mode(), c.tv);
    EXPECT_EQ(sws_tv_fill(), c.fill);
    EXPECT_EQ(desktop_tv_mode(), c.tv != 0);
    EXPECT_EQ(sws_pictures_per_second(), c.pictures);
    EXPECT_EQ(sws_second_core_wanted(), c.wanted);
    EXPECT_DOUBLE_EQ(sws_field_rate(), c.field_rate);
    // The step is the share of a 60 Hz field that one picture covers: 60 / 240 = 0.25, and 1 at 60
    // pictures.
    EXPECT_DOUBLE_EQ(sws_glide_step(), 60.0 / c.pictures);
    EXPECT_NE(err.text().find("[sws] screen: "), std::string::npos);
  }
  // The last row is a TV row, so the desktop's global TV mode is still on here and has to be
  // cleared for the tests that follow.
  desktop_set_tv_mode(false);
  sws_screen_reset_for_test();
}

// The answer is the exact picture rate to run at, or 0 to stay with the game's 60. For 120 it is
// twice the host's field rate, 2 x 60.0988 = 120.1976. A display up to 5 percent slow still
// passes: 120 x 0.95 = 114 is accepted and 113.99 is not. A display rate of 0 means none is known,
// and it is accepted.
TEST(ScreenModes, DisplayRateCheckAcceptsFastDisplaysAndWarnsOnce) {
  struct RateCase {
    const char* pps;
    double display_hz;
    double want;
  };
  const RateCase cases[] = {
      {"60", 144, 0},          {"120", 0, 120.197623724}, {"120", 114, 120.197623724},
      {"120", 113.99, 0},      {"240", 240, 239.76},      {"240", 144, 0},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(std::string(c.pps) + " at " + std::to_string(c.display_hz));
    EnvScope env({{"SWS_PPS", c.pps}, {"SWS_SCREEN", nullptr}});
    sws_screen_reset_for_test();
    titletest::StderrCapture err;
    EXPECT_NEAR(sws_display_rate_check(c.display_hz), c.want, 1e-9);
    // The second call must give the same answer without printing again; comparing find with rfind
    // below proves that the message stands there a single time.
    EXPECT_NEAR(sws_display_rate_check(c.display_hz), c.want, 1e-9);
    const std::string text = err.text();
    const bool warned = text.find("showing the game's own 60") != std::string::npos;
    // An answer of 0 alone does not call for a warning: 60 pictures on a 144 Hz display also gives
    // 0, but nothing asked for was refused.
    EXPECT_EQ(warned, c.want == 0 && c.display_hz > 0 && std::string(c.pps) != "60");
    if (warned) {
      EXPECT_EQ(text.find("showing the game's own 60"), text.rfind("showing the game's own 60"));  // once
      char hz[32];
      snprintf(hz, sizeof hz, "at %.2f Hz:", c.display_hz);
      EXPECT_NE(text.find(hz), std::string::npos) << text;
    }
  }
  // The check answers alike whatever ROM the machine holds, and before a
  // machine exists.
  EnvScope env({{"SWS_PPS", "240"}, {"SWS_SCREEN", nullptr}});
  // title_rom forces the answer to whether the ROM is the title's: 1 for yes, 0 for no, -1 for not
  // decided yet.
  const struct {
    int title_rom;
    double display_hz, want;
  } roms[] = {{1, 240, 239.76}, {0, 240, 239.76}, {0, 0, 239.76}, {-1, 240, 239.76}};
  for (const auto& c : roms) {
    sws_screen_reset_for_test();
    sws_set_title_rom_for_test(c.title_rom);
    titletest::StderrCapture err;
    EXPECT_NEAR(sws_display_rate_check(c.display_hz), c.want, 1e-9) << c.title_rom << " at " << c.display_hz;
    EXPECT_EQ(err.text(), "");
  }
  {
    sws_screen_reset_for_test();
    sws_set_title_rom_for_test(0);
    titletest::StderrCapture err;
    EXPECT_EQ(sws_display_rate_check(60), 0);
    EXPECT_NE(err.text().find("[sws] 240 pictures/s asked, but the display runs at 60.00 Hz"), std::string::npos)
        << "another ROM is warned about as the title's";
  }
  sws_set_title_rom_for_test(-1);
  sws_screen_reset_for_test();
}

TEST(ScreenModes, OpenGLPresenterOnlyWhenTheRendererIsAutomatic) {
  struct Case {
    const char* renderer;
    const char* layers;
    const char* want;
  };
  // At 240 pictures an empty name or "auto" leaves the choice open and becomes "opengl". A
  // renderer the user named is kept, and with the layers switched off the empty name stays empty.
  const Case cases[] = {{"", nullptr, "opengl"}, {"auto", nullptr, "opengl"}, {"software", nullptr, "software"},
                        {"", "0", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.renderer);
    EnvScope env({{"SWS_PPS", "240"}, {"SWS_SCREEN", nullptr}, {"SWS_LAYERS", c.layers}});
    sws_screen_reset_for_test();
    snprintf(g_config.Renderer, sizeof g_config.Renderer, "%s", c.renderer);
    titletest::StderrCapture err;
    sws_apply_screen();
    EXPECT_STREQ(g_config.Renderer, c.want);
  }
  g_config.Renderer[0] = 0;
  sws_screen_reset_for_test();
}

// ---- pinning ----

struct FakeCpu {
  int package, core, cache;  // -1 = file missing
};

// Writes one cpuN folder per entry, numbered by its place in the vector. The folders are made even
// when a value is -1, so just the id file is absent. A failed ASSERT leaves this function but not
// the calling test.
void write_topology(const std::string& root, const std::vector<FakeCpu>& cpus) {
  for (size_t i = 0; i < cpus.size(); i++) {
    const std::string base = root + "/devices/system/cpu/cpu" + std::to_string(i);
    ASSERT_EQ(system(("mkdir -p '" + base + "/topology' '" + base + "/cache/index3'").c_str()), 0);
    if (cpus[i].package >= 0) titletest::write_text(base + "/topology/physical_package_id", std::to_string(cpus[i].package) + "\n");
    if (cpus[i].core >= 0) titletest::write_text(base + "/topology/core_id", std::to_string(cpus[i].core) + "\n");
    if (cpus[i].cache >= 0) titletest::write_text(base + "/cache/index3/id", std::to_string(cpus[i].cache) + "\n");
  }
}

// CPUs sharing an L3 id form a group, and the group with the most distinct cores is taken. The
// guest gets the first CPU of that group's second core, and the main set is the group without any
// CPU of the guest's core. In the first row CPUs 1 and 5 are both core 1, so the guest gets 1 and
// 5 is left out of "0,2,3,4,6,7".
TEST(ThreadPinning, ChoosesTheGroupWithMostCoresAndKeepsTheGuestAlone) {
  struct Case {
    const char* name;
    std::vector<FakeCpu> cpus;
    int affinity;  // CPUs 0..affinity-1 usable
    bool pinned;
    const char* guest;
    const char* main;
    int cores;
  };
  const std::vector<Case> cases = {
      {"eight threads, four cores", {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}},
       8, true, "1", "0,2,3,4,6,7", 4},
      {"two groups, the second larger",
       {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 4, 1}, {0, 4, 1}, {0, 5, 1}, {0, 5, 1}, {0, 6, 1}, {0, 6, 1}, {0, 7, 1}, {0, 7, 1}},
       12, true, "6", "4,5,8,9,10,11", 4},
      {"two equal groups: the lowest CPU wins", {{0, 0, 0}, {0, 1, 0}, {0, 2, 1}, {0, 3, 1}}, 4, true, "1", "0", 2},
      {"one CPU", {{0, 0, 0}, {0, 1, 0}}, 1, false, "", "", 0},
      {"no core ids: each CPU its own core", {{0, -1, 0}, {0, -1, 0}, {0, -1, 0}}, 3, true, "1", "0,2", 3},
      {"no cache ids: the package is the group", {{0, 0, -1}, {0, 1, -1}, {1, 0, -1}}, 3, true, "1", "0", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = titletest::scratch_dir("sysfs");
    write_topology(root, c.cpus);
    cpu_set_t set;
    CPU_ZERO(&set);
    // The mask can be narrower than the topology: "one CPU" describes two cores but allows CPU 0
    // alone, which leaves too few cores to pin.
    for (int i = 0; i < c.affinity; i++) CPU_SET(i, &set);
    // The fake root and mask must be in place before pin_thread makes its choice, and the reset
    // drops the choice of the row before.
    pin_set_sysfs_root_for_test(root.c_str());
    pin_set_affinity_for_test(&set);
    pin_reset_for_test();
    EnvScope env({{"SWS_PIN", nullptr}});
    titletest::StderrCapture err;
    pin_thread(0);
    char guest[512] = "", main_cpus[512] = "";
    int cores = 0;
    EXPECT_EQ(pin_chosen(guest, sizeof guest, main_cpus, sizeof main_cpus, &cores), c.pinned);
    EXPECT_STREQ(guest, c.guest);
    EXPECT_STREQ(main_cpus, c.main);
    EXPECT_EQ(cores, c.cores);
    const std::string text = err.text();
    if (!c.pinned) EXPECT_NE(text.find("fewer than 2 cores available"), std::string::npos);
    else EXPECT_NE(text.find("(same L3, " + std::to_string(c.cores) + " cores;"), std::string::npos) << text;
  }
  pin_set_sysfs_root_for_test(nullptr);
  pin_set_affinity_for_test(nullptr);
  pin_reset_for_test();
}

TEST(ThreadPinning, SwitchOffAndFormatting) {
  EnvScope env({{"SWS_PIN", "0"}});
  pin_reset_for_test();
  titletest::StderrCapture err;
  pin_thread(1);
  char g[8], m[8];
  int cores;
  EXPECT_FALSE(pin_chosen(g, sizeof g, m, sizeof m, &cores));
  EXPECT_NE(err.text().find("SWS_PIN=0: threads not pinned"), std::string::npos);
  cpu_set_t set;
  CPU_ZERO(&set);
  // Neighbours such as 2 and 3 are listed singly, not as a range, and 255 checks a three-digit
  // number.
  for (int c : {2, 3, 10, 255}) CPU_SET(c, &set);
  char text[512];
  cpu_set_format(&set, text, sizeof text);
  EXPECT_STREQ(text, "2,3,10,255");
  // With "2,3" written, 3 + 8 = 11 fits in 12 and 10 is added; then 6 + 8 = 14 does not, so 255 is
  // dropped whole rather than cut.
  cpu_set_format(&set, text, 12);  // stops once 8 more characters no longer fit
  EXPECT_STREQ(text, "2,3,10");
  CPU_ZERO(&set);
  cpu_set_format(&set, text, sizeof text);
  EXPECT_STREQ(text, "");
  pin_reset_for_test();
}

// The exit report's second line carries the interpreter floor's idle-replay
// counters: a ROM that waits for V-blank on RDNMI is replayed many times.
TEST(ScreenModes, ExitReportPrintsTheIdleReplayCounters) {
  std::vector<uint8_t> rom;
  ASSERT_TRUE(testsupport::read_rom(testsupport::test_rom_path("framerun_vblank_poll"), &rom));
  // The counters are global, so they are cleared before the run to count this ROM alone, and again
  // at the end for later tests.
  bridge_counters_reset();
  ASSERT_TRUE(testsupport::rom_start(rom, true));
  frame_driver_run_frames(60, 0);
  testsupport::rom_stop();
  uint64_t c[4];
  interp_idle_replay_stats(c);
  EXPECT_GT(c[0], 0u);
  // Replays must cover more than one step each on average, and the total must exceed the replayed
  // steps because some were really interpreted.
  EXPECT_GT(c[2], c[0]);
  EXPECT_GT(c[3], c[2]);
  titletest::StderrCapture err;
  sws_screen_exit_report();
  char want[200];
  snprintf(want, sizeof want,
           "[sws] idle replays: %llu (%llu stopped at an IRQ latch), %llu replayed of %llu steps (interpreted + replayed)\n",
           (unsigned long long)c[0], (unsigned long long)c[1], (unsigned long long)c[2], (unsigned long long)c[3]);
  EXPECT_NE(err.text().find(want), std::string::npos) << err.text();
  bridge_counters_reset();
}

}  // namespace
