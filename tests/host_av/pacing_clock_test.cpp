// Pacing helpers on a fake clock: the bounded wait, the stage timers and their
// rows, the picture report and the VSync lock of the TV mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumenforge/desktop/pacing/pacing_clock.h"
#include "lumenforge/desktop/pacing/picture_stats.h"
#include "lumenforge/desktop/pacing/stage_timers.h"
#include "lumenforge/desktop/pacing/vsync_lock.h"

namespace {

double g_t = 0;
std::vector<uint32_t> g_sleeps;
double fake_now() { return g_t; }
// A sleep of n ms advances the fake clock by n ms; a yield by 0.1 ms.
void fake_sleep(uint32_t ms) {
  g_sleeps.push_back(ms);
  g_t += ms ? ms / 1000.0 : 0.0001;
}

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
  double end = pace_until(g_t + 0.010);
  ASSERT_FALSE(g_sleeps.empty());
  EXPECT_EQ(g_sleeps[0], 9u);  // 10 ms left: 9.5 truncated
  for (size_t i = 1; i < g_sleeps.size(); i++) EXPECT_EQ(g_sleeps[i], 0u) << i;
  EXPECT_GE(end, 100.010 - 1e-12);
  EXPECT_LT(end, 100.0102);
  g_sleeps.clear();
  pace_until(g_t - 1);  // already past: no wait at all
  EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(PacingTest, StagesCountOnlyWhileProfiling) {
  double s, c;
  stage_begin(&s, &c);
  g_t += 0.004;
  EXPECT_EQ(stage_end(STAGE_GUEST, s, c), 0.0);
  EXPECT_EQ(stage_times()[STAGE_GUEST].count, 0u);
  stage_profile_set(true, 7);
  frame_timing_enable();
  for (double ms : {3.0, 5.0, 2.0}) {
    stage_begin(&s, &c);
    g_t += ms / 1000.0;
    stage_end(STAGE_GUEST, s, c);
  }
  const StageTime& g = stage_times()[STAGE_GUEST];
  EXPECT_EQ(g.count, 3u);
  EXPECT_NEAR(g.total, 0.010, 1e-9);
  EXPECT_NEAR(g.max, 0.005, 1e-9);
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
    if (i != 141) frame++;
    picture_record_at(i / 60.0, frame, 1.0f);
  }
  testing::internal::CaptureStdout();
  picture_report(60.0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[pictures] 30 pictures after the first 2 s, target 60.000/s (16.667 ms)"), std::string::npos)
      << out;
  EXPECT_NE(out.find("over 1.5 periods: 0, under 0.5: 0"), std::string::npos) << out;
  EXPECT_NE(out.find("fields by pictures shown: 0:0 1:28 2:1 3:0"), std::string::npos) << out;
  picture_rows_reset();
  picture_record_at(0, 1, 1);
  picture_record_at(1, 2, 1);
  testing::internal::CaptureStdout();
  picture_report(60.0);  // fewer than 3 pictures: nothing
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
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
    testing::internal::CaptureStdout();
    clock.next_field = -1;
    vsync_lock_pace_with(&clock, true, false, &in);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("VSync lock ON") != std::string::npos, c.on) << c.hz << " " << out;
    EXPECT_EQ(clock.next_field == g_t, c.on) << c.hz;
  }
  // A display that takes 17.6 ms a picture: after 120 intervals the lock turns off for good.
  vsync_lock_reset();
  VsyncLockInputs in = {true, 1, 59.94, false};
  testing::internal::CaptureStdout();
  for (int i = 0; i < 130; i++) {
    vsync_lock_pace_with(&clock, true, false, &in);
    g_t += 0.0176;
  }
  std::string out = testing::internal::GetCapturedStdout();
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
  testing::internal::CaptureStdout();
  vsync_lock_pace_with(&clock, true, false, &in);
  double first = g_t;
  g_t += 0.005;  // the next picture came 5 ms later: wait until 15 ms
  vsync_lock_pace_with(&clock, true, false, &in);
  testing::internal::GetCapturedStdout();
  EXPECT_GE(clock.next_field, first + 0.9 / 60.0 - 1e-9);
  EXPECT_LT(clock.next_field, first + 0.9 / 60.0 + 0.001);
}

}  // namespace
