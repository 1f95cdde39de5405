// Pacing helpers on a fake clock: the bounded wait, the stage timers and their
// rows, the picture report and the VSync lock of the TV mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumenforge/desktop/pacing/pacing_clock.h"
#include "lumenforge/desktop/pacing/presentation_report.h"
#include "lumenforge/desktop/pacing/picture_stats.h"
#include "lumenforge/desktop/pacing/stage_timers.h"
#include "lumenforge/desktop/pacing/vsync_lock.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/saves/state_menu.h"

#include "mods/mods_fixture.h"

namespace {

// Fake time in seconds. It moves only when a test adds to it or the code under test calls
// fake_sleep.
double g_t = 0;
std::vector<uint32_t> g_sleeps;
double fake_now() { return g_t; }
// A sleep of n ms advances the fake clock by n ms; a yield by 0.1 ms.
void fake_sleep(uint32_t ms) {
  g_sleeps.push_back(ms);
  // The small step for a zero sleep matters: a loop that only yields would otherwise never see its
  // deadline arrive.
  g_t += ms ? ms / 1000.0 : 0.0001;
}

// The clock hooks, stage times, picture rows and VSync lock are process-wide, so each test starts
// by resetting them. The fake clock goes in before the resets and is taken out again in TearDown,
// so it does not leak into other tests.
class PacingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_t = 100.0;
    g_sleeps.clear();
    pacing_clock_set_ops(fake_now, fake_sleep);
    stage_profile_set(false, 0);
    stage_times_reset();
    picture_rows_reset();
    vsync_lock_reset();
  }
  void TearDown() override {
    pacing_clock_set_ops(nullptr, nullptr);
    stage_profile_set(false, 0);
  }
};

TEST_F(PacingTest, PaceUntilSleepsWholeMillisecondsThenYields) {
  // From 100.000 the first sleep of 9 ms leads to 100.009, and yields of 0.1 ms cover the last
  // millisecond.
  double end = pace_until(g_t + 0.010);
  ASSERT_FALSE(g_sleeps.empty());
  EXPECT_EQ(g_sleeps[0], 9u);  // 10 ms left: 9.5 truncated
  for (size_t i = 1; i < g_sleeps.size(); i++) EXPECT_EQ(g_sleeps[i], 0u) << i;
  EXPECT_GE(end, 100.010 - 1e-12);
  // The wait may overshoot by the yield that crosses the deadline; 0.2 ms leaves room for that
  // step and for rounding.
  EXPECT_LT(end, 100.0102);
  g_sleeps.clear();
  pace_until(g_t - 1);  // already past: no wait at all
  EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(PacingTest, StagesCountOnlyWhileProfiling) {
  double s, c;
  stage_begin(&s, &c);
  g_t += 0.004;
  // With profiling off and no report receiver, the 4 ms that passed are neither returned nor
  // counted.
  EXPECT_EQ(stage_end(STAGE_GUEST, s, c), 0.0);
  EXPECT_EQ(stage_times()->stage[STAGE_GUEST].count, 0u);
  stage_profile_set(true, 7);
  frame_timing_enable();
  for (double ms : {3.0, 5.0, 2.0}) {
    stage_begin(&s, &c);
    g_t += ms / 1000.0;
    stage_end(STAGE_GUEST, s, c);
  }
  const StageTimes::Stage& g = stage_times()->stage[STAGE_GUEST];
  EXPECT_EQ(g.count, 3u);
  EXPECT_NEAR(g.total, 0.010, 1e-9);
  EXPECT_NEAR(g.max, 0.005, 1e-9);
  // The longest stage keeps the frame number given to stage_profile_set, here 7 for the 5 ms run.
  EXPECT_EQ(g.max_frame, 7u);
  frame_timing_row(7);
  stage_begin(&s, &c);
  g_t += 0.001;
  stage_end(STAGE_GUEST, s, c);
  frame_timing_row(8);
  EXPECT_EQ(frame_timing_row_count(), 2u);
  EXPECT_STREQ(stage_name(STAGE_DEADLINE_WAIT), "deadline-wait");
}

TEST_F(PacingTest, PictureReportSkipsTheFirstTwoSecondsAndCountsRuns) {
  // 2.5 s at 60 pictures per second, each guest frame shown once, except frame
  // 140, shown twice.
  unsigned frame = 0;
  for (int i = 0; i < 150; i++) {
    // Holding the counter at i = 141 gives that picture the same frame number as the one before
    // it, which makes the single repeat.
    if (i != 141) frame++;
    picture_record_at(i / 60.0, frame, 1.0f);
  }
  testing::internal::CaptureStderr();
  picture_report(60.0);
  std::string out = testing::internal::GetCapturedStderr();
  // Pictures 0 to 119 fall in the first 2 s, which leaves 120 to 149, that is 30.
  EXPECT_NE(out.find("[pictures] 30 pictures after the first 2 s, target 60.000/s (16.667 ms)"), std::string::npos)
      << out;
  EXPECT_NE(out.find("over 1.5 periods: 0, under 0.5: 0"), std::string::npos) << out;
  // Those 30 pictures show 29 different frames: 28 once and one twice, hence 1:28 and 2:1.
  EXPECT_NE(out.find("fields by pictures shown: 0:0 1:28 2:1 3:0"), std::string::npos) << out;
  picture_rows_reset();
  picture_record_at(0, 1, 1);
  picture_record_at(1, 2, 1);
  testing::internal::CaptureStderr();
  picture_report(60.0);  // fewer than 3 pictures: nothing
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Without memory for the picture rows the pictures go unrecorded; the game
// goes on (nothing is thrown at the presentation).
TEST_F(PacingTest, PictureRowsWithoutMemoryAreIgnored) {
  picture_rows_reset();
  modstest::fail_allocations_from(1);
  EXPECT_NO_THROW(picture_record_at(0, 1, 1));
  modstest::fail_allocations_from(0);
  // The times are 0, then about 3.017, 3.033 and 3.050 s. The first is left out as part of the
  // opening 2 s, so three frames shown once remain.
  for (int i = 0; i <= 3; i++) picture_record_at(i ? 3 + i / 60.0 : 0, (unsigned)i + 1, 1);  // the first in the first 2 s
  testing::internal::CaptureStderr();
  picture_report(60.0);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("fields by pictures shown: 0:0 1:3 "), std::string::npos) << out;
  picture_rows_reset();
}

TEST_F(PacingTest, VsyncLockFollowsAStandardDisplayAndGivesUpOnASlowOne) {
  PacingClock clock{};
  pacing_reset(&clock, g_t, 60.0988, 60);
  struct {
    double hz;
    bool tv;
    int vsync;
    bool on;
  } gates[] = {{75.0, true, 1, false}, {59.94, false, 1, false}, {59.94, true, 0, false}, {59.94, true, 1, true}};
  for (auto& c : gates) {
    vsync_lock_reset();
    VsyncLockInputs in = {c.tv, c.vsync, c.hz, false};
    testing::internal::CaptureStderr();
    // -1 is a marker no pacing would produce: if the lock stays out it survives, and if the lock
    // paces the picture the current time replaces it.
    clock.next_field = -1;
    vsync_lock_pace_with(&clock, true, false, &in);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("VSync lock ON") != std::string::npos, c.on) << c.hz << " " << out;
    EXPECT_EQ(clock.next_field == g_t, c.on) << c.hz;
  }
  // A display that takes 17.6 ms a picture: after 120 intervals the lock turns off for good.
  vsync_lock_reset();
  VsyncLockInputs in = {true, 1, 59.94, false};
  testing::internal::CaptureStderr();
  // 130 passes make 129 intervals, enough to go beyond the 120 that are measured.
  for (int i = 0; i < 130; i++) {
    vsync_lock_pace_with(&clock, true, false, &in);
    g_t += 0.0176;
  }
  std::string out = testing::internal::GetCapturedStderr();
  // The expected time comes from the clock's rate, not the display's: 1000 / 60.0988 is 16.64 ms,
  // printed as 16.6, while 59.94 Hz would print 16.7.
  EXPECT_NE(out.find("[tv] VSync lock OFF: the display took 17.6 ms a picture (16.6 expected)"), std::string::npos)
      << out;
  EXPECT_FALSE(vsync_lock_enabled());
  double before = clock.next_field;
  vsync_lock_pace_with(&clock, true, false, &in);
  EXPECT_EQ(clock.next_field, before);
}

TEST_F(PacingTest, VsyncLockWaitsNineTenthsOfAPeriodAfterTheLastPicture) {
  PacingClock clock{};
  pacing_reset(&clock, g_t, 60.0, 60);
  VsyncLockInputs in = {true, 1, 60.0, false};
  testing::internal::CaptureStderr();
  vsync_lock_pace_with(&clock, true, false, &in);
  // The first picture has no predecessor to wait for, so this is the moment the next wait is
  // measured from.
  double first = g_t;
  g_t += 0.005;  // the next picture came 5 ms later: wait until 15 ms
  vsync_lock_pace_with(&clock, true, false, &in);
  testing::internal::GetCapturedStderr();
  // 0.9 / 60 s is 15 ms. With 5 ms gone, about 10 ms are left to wait, and the upper bound allows
  // 1 ms for the yield steps.
  EXPECT_GE(clock.next_field, first + 0.9 / 60.0 - 1e-9);
  EXPECT_LT(clock.next_field, first + 0.9 / 60.0 + 0.001);
}

// The program's own inputs: the TV mode, VSync on, the display's rate (60 Hz
// without a window) and the save-state menu, which keeps the lock out while open.
TEST_F(PacingTest, VsyncLockStaysOutWhileTheSaveStateMenuIsOpen) {
  config_set_defaults();
  g_config.VSync = 1;
  g_config.DisableFrameDelay = 0;
  desktop_set_descriptor(nullptr);
  // Capturing starts before TV mode is switched on, because the ON line checked at the end is
  // printed during these calls.
  testing::internal::CaptureStderr();
  desktop_set_tv_mode(true);
  PacingClock clock{};
  pacing_reset(&clock, g_t, 60.0988, 60);
  clock.next_field = -1;
  vsync_lock_pace(&clock, true, false);
  EXPECT_EQ(clock.next_field, g_t) << "the lock paces a TV-mode picture";
  state_menu_reset();
  ASSERT_TRUE(state_menu_open(0));
  // 50 ms is well over nine tenths of a period, so no remaining wait can blur what the next calls
  // do to next_field.
  g_t += 0.05;
  clock.next_field = -1;
  vsync_lock_pace(&clock, true, false);
  EXPECT_EQ(clock.next_field, -1) << "not while the save-state menu is open";
  state_menu_close_local();
  vsync_lock_pace(&clock, true, false);
  EXPECT_EQ(clock.next_field, g_t);
  desktop_set_tv_mode(false);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("[tv] VSync lock ON: fields follow the display (60.000 Hz)"), std::string::npos) << out;
  state_menu_reset();
}

}  // namespace

// ---- The presentation report ----
namespace {

// Reports are copied as they arrive, so a test can check the whole sequence afterwards, in order.
std::vector<PresentationReport> g_reports;
int g_gate = 1;
void receive(const void* r) { g_reports.push_back(*static_cast<const PresentationReport*>(r)); }
int gate() { return g_gate; }

// Tests change these between reports to act as a window being resized.
int g_out_w = 640, g_out_h = 480;
bool fake_output_size(int* w, int* h) {
  *w = g_out_w;
  *h = g_out_h;
  return true;
}
// Only the output size operation is filled in. A test on this presenter must stay on paths that
// call none of the others.
const RendererOps kFakeOps = {nullptr, nullptr, fake_output_size, nullptr, nullptr, nullptr};

// Fixed loop state; the tests look for these same values in the reports to show that they were
// taken from the loop.
void loop_counters(void*, uint32_t* frame, uint32_t* presentations, uint64_t* skipped, bool* paused) {
  *frame = 900;
  *presentations = 450;
  *skipped = 3;
  *paused = true;
}

// Adds a report receiver, loop counters and a fake presenter to the pacing fixture. The base SetUp
// runs first and its TearDown last, and the descriptor is unregistered before desc_ is destroyed
// with the fixture.
class PresentationReportTest : public PacingTest {
 protected:
  void SetUp() override {
    PacingTest::SetUp();
    g_reports.clear();
    g_gate = 1;
    desc_ = DesktopDescriptor{};
    desc_.overlay_report = receive;
    desktop_set_descriptor(&desc_);
    // Static, because its address is handed over and used after SetUp has returned.
    static const PresentationReportLoop loop = {nullptr, loop_counters, nullptr};
    presentation_report_set_loop(&loop);
    presenter_set_current(&kFakeOps);
    presentation_report_reset();
  }
  void TearDown() override {
    presenter_set_current(nullptr);
    presentation_report_set_loop(nullptr);
    desktop_set_descriptor(nullptr);
    PacingTest::TearDown();
  }
  DesktopDescriptor desc_{};
};

TEST_F(PresentationReportTest, PacingWaitsAndStagesReportWithTheirFrameAndTimes) {
  // Profiling is off, yet the frame number 42 is still stored, and the stage report below carries
  // it.
  stage_profile_set(false, 42);
  pace_until(g_t + 0.010);
  // One wait sends two reports: the request before it and the stage timing after it.
  ASSERT_EQ(g_reports.size(), 2u);
  const PresentationReport& ask = g_reports[0];
  EXPECT_EQ(ask.kind, PRESENTATION_PACING_REQUEST);
  EXPECT_EQ(ask.stage, STAGE_DEADLINE_WAIT);
  EXPECT_STREQ(ask.text, "pacing request");
  // For a request, extra holds the length of the wait asked for, in seconds.
  EXPECT_NEAR(ask.extra, 0.010, 1e-9);
  EXPECT_EQ(ask.frame, 900u) << "not a stage report: the last simulated frame";
  EXPECT_EQ(ask.presentations, 450u);
  EXPECT_EQ(ask.skipped_periods, 3u);
  EXPECT_TRUE(ask.paused);
  const PresentationReport& wait = g_reports[1];
  EXPECT_EQ(wait.kind, PRESENTATION_STAGE_TIMING);
  EXPECT_EQ(wait.stage, STAGE_DEADLINE_WAIT);
  EXPECT_STREQ(wait.text, "deadline-wait");
  EXPECT_EQ(wait.frame, 42u) << "a stage report: the profile's frame";
  EXPECT_GE(wait.elapsed, 0.010 - 1e-9);
  EXPECT_GE(wait.cpu, 0.0) << "the thread's CPU time goes with a stage report";
  EXPECT_STREQ(wait.presenter, "SDL");
  // Nothing is profiled: the report alone does not count stages.
  EXPECT_EQ(stage_times()->stage[STAGE_DEADLINE_WAIT].count, 0u);
}

TEST_F(PresentationReportTest, OutputSizeIsReadAgainAndAChangeSaysSo) {
  presentation_report(PRESENTATION_LOOP_START, 0, "loop start", 0, 0, -1, 0);
  presentation_report(PRESENTATION_LOOP_PASS, 0, "loop pass", 0, 0, -1, 0);
  g_out_w = 1280;
  presentation_report(PRESENTATION_PACING_REQUEST, 8, "pacing request", 0, 0, -1, 0);  // not a reading
  // This pass reads the size again, finds 1280 where 640 was stored, and so goes out with the text
  // "window changed" in place of its own.
  presentation_report(PRESENTATION_LOOP_PASS, 0, "loop pass", 0, 0, -1, 0);
  double s, c;
  stage_begin(&s, &c);
  stage_end(STAGE_UPLOAD_PRESENT, s, c);  // a reading, nothing changed since
  g_out_h = 720;
  presentation_report(PRESENTATION_LOOP_START, 0, "loop start", 0, 0, -1, 0);  // a start never says so
  // The five direct calls and stage_end send one report each; stage_begin sends none.
  ASSERT_EQ(g_reports.size(), 6u);
  const char* texts[] = {"loop start", "loop pass", "pacing request", "window changed", "upload-present", "loop start"};
  // The third report still says 640 although the width had already changed, because a pacing
  // request repeats the stored size.
  const int widths[] = {640, 640, 640, 1280, 1280, 1280};
  for (size_t i = 0; i < 6; i++) {
    EXPECT_STREQ(g_reports[i].text, texts[i]) << i;
    EXPECT_EQ(g_reports[i].output_w, widths[i]) << i;
  }
  EXPECT_EQ(g_reports[4].frame, 900u) << "stage 4 reports carry the last simulated frame";
  EXPECT_EQ(g_reports[5].output_h, 720);
}

TEST_F(PresentationReportTest, AClosedGateOrNoReceiverSendsAndMeasuresNothing) {
  desc_.overlay_active = gate;
  g_gate = 0;
  // Both start at 1 so that the 0 and -1 checked below prove that stage_begin wrote them.
  double s = 1, c = 1;
  stage_begin(&s, &c);
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(c, -1.0);
  // The wait itself would send two reports with the gate open; closed, it sends neither.
  pace_until(g_t + 0.005);
  presentation_report(PRESENTATION_LOOP_PASS, 0, "loop pass", 0, 0, -1, 0);
  EXPECT_TRUE(g_reports.empty());
  // The gate is asked afresh each time, so opening it takes effect without registering the
  // descriptor again.
  g_gate = 1;
  EXPECT_TRUE(presentation_report_wanted());
  // An open gate is not enough: without a receiver no report is wanted. The change is made in the
  // registered descriptor itself and is seen at once.
  desc_.overlay_report = nullptr;
  EXPECT_FALSE(presentation_report_wanted());
  pace_until(g_t + 0.005);
  EXPECT_TRUE(g_reports.empty());
}

}  // namespace
