// Audio statistics: port-traffic events and latch overwrites, the event ring
// window, measurement windows, and the once-per-second statistics line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lumenforge/audio/audio_stats.h"

namespace {

TEST(AudioStats, LatchOverwriteCountsUnreadValues) {
  audio_stats_spc_port_read(2, 0);  // whatever earlier traffic left is read now
  audio_stats_spc_port_read(3, 0);
  AudioStats a, b;
  audio_stats_snapshot(&a);
  audio_stats_latch_set(2, 0x10);
  audio_stats_latch_set(2, 0x11);  // the SPC700 never read 0x10
  audio_stats_spc_port_read(2, 0x11);
  audio_stats_latch_set(2, 0x12);  // read in between: no overwrite
  audio_stats_latch_set(3, 0x00);
  audio_stats_latch_set(3, 0x05);  // a zero latch does not count as unread
  audio_stats_snapshot(&b);
  EXPECT_EQ(b.latch_overwrites[2] - a.latch_overwrites[2], 1u);
  EXPECT_EQ(b.latch_overwrites[3] - a.latch_overwrites[3], 0u);
  EXPECT_EQ(b.spc_port_reads - a.spc_port_reads, 1u);
}

TEST(AudioStats, EventsComeFromTheOldestKeptOne) {
  uint64_t oldest = 0, next = 0;
  audio_stats_events(0, 0, nullptr, &oldest, &next);
  uint64_t start = next;
  for (uint32_t k = 0; k < AUDIO_EVENT_RING + 100; k++) audio_stats_port_write(int(k & 3), uint8_t(k));
  std::vector<AudioEvent> ev(10);
  uint32_t n = audio_stats_events(0, 10, ev.data(), &oldest, &next);
  EXPECT_EQ(next, start + AUDIO_EVENT_RING + 100);
  EXPECT_EQ(oldest, next - AUDIO_EVENT_RING);
  ASSERT_EQ(n, 10u);
  EXPECT_EQ(ev[0].kind, AUDIO_EV_CPU_PORT_WRITE);
  // The oldest kept event is the 101st written here (value 100, port 0).
  if (start == 0) {
    EXPECT_EQ(ev[0].value, 100);
    EXPECT_EQ(ev[0].port, 0);
  }
  n = audio_stats_events(next - 3, 10, ev.data(), &oldest, &next);
  EXPECT_EQ(n, 3u);
}

TEST(AudioStats, SpcWritesAndCpuReadsRecordChanges) {
  AudioStats a, b;
  audio_stats_snapshot(&a);
  audio_stats_spc_port_write(1, 0x40);
  audio_stats_cpu_port_read(1, 0x40);
  audio_stats_cpu_port_read(1, 0x40);  // nothing new
  audio_stats_spc_port_write(1, 0x40);  // rewritten: the next read is an event again
  audio_stats_cpu_port_read(1, 0x40);
  audio_stats_snapshot(&b);
  EXPECT_EQ(b.spc_port_writes - a.spc_port_writes, 2u);
  EXPECT_EQ(b.cpu_read_events - a.cpu_read_events, 2u);
}

// The per-port last values start at 0 as the statistics start: a first access
// of 0 is no change (no event), one of another value is.
TEST(AudioStats, FirstAccessOfZeroIsNoChange) {
  struct Case {
    const char* what;
    void (*access)(int port, uint8_t value);
  } cases[] = {{"SPC700 read", audio_stats_spc_port_read},
               {"SPC700 write", audio_stats_spc_port_write},
               {"CPU read", audio_stats_cpu_port_read}};
  for (const Case& c : cases) {
    audio_stats_reset_all();
    c.access(0, 0x00);
    EXPECT_EQ(audio_stats_event_count(), 0u) << c.what;
    c.access(1, 0x05);
    EXPECT_EQ(audio_stats_event_count(), 1u) << c.what;
  }
  audio_stats_reset_all();
}

std::vector<std::string> g_lines;
void sink(const char* line) { g_lines.push_back(line); }

TEST(AudioStats, WindowsRestartOnNewEpochAndReport) {
  audio_window_set_sink(sink);
  audio_window_mark(false, nullptr, 0, false);
  AudioWindowSample s = {100, 10.0, 0.016, 48000};
  EXPECT_EQ(audio_window_mark(true, &s, 1, false), 3);  // start
  s = {160, 11.0, 0.017, 48000};
  EXPECT_EQ(audio_window_mark(true, &s, 1, false), 0);
  s = {220, 12.5, 0.017, 48000};
  EXPECT_EQ(audio_window_mark(true, &s, 1, false) & 1, 1);  // 2 s since the start
  AudioStats st;
  audio_stats_snapshot(&st);
  g_lines.clear();
  AudioBackendInfo be = {"x11", "pulseaudio", "opengl", "", "Speakers \xE2\x80\x94 very long device name"};
  audio_window_report(&st, &be);
  ASSERT_EQ(g_lines.size(), 6u);
  EXPECT_EQ(g_lines[0].rfind("audio totals e=", 0), 0u);
  EXPECT_NE(g_lines[2].find("reason=window"), std::string::npos);
  EXPECT_NE(g_lines[2].find("frames=120"), std::string::npos);
  EXPECT_NE(g_lines[3].find("valid=0"), std::string::npos);
  EXPECT_NE(g_lines[4].find("actual=unavailable"), std::string::npos);
  // A state load (new epoch) restarts the window and asks for a report; the
  // window's guest time starts from the sample it starts with.
  EXPECT_EQ(audio_window_mark(true, &s, 2, false), 3);
  g_lines.clear();
  audio_window_report(&st, nullptr);
  ASSERT_EQ(g_lines.size(), 4u);
  EXPECT_NE(g_lines[2].find("reason=state-reset"), std::string::npos);
  EXPECT_NE(g_lines[2].find(" guest_ms=17 "), std::string::npos) << g_lines[2];
  // Frames going backwards restart it as well; a final report closes it.
  s = {10, 13.0, 0.0, 48000};
  EXPECT_EQ(audio_window_mark(true, &s, 2, false), 3);
  EXPECT_EQ(audio_window_mark(true, nullptr, 2, true), 3);
  EXPECT_EQ(audio_window_mark(true, &s, 2, false), 0);
  s.seconds = -1;
  audio_window_mark(false, nullptr, 0, false);
  EXPECT_EQ(audio_window_mark(true, &s, 2, false), 0);  // negative time is refused
  audio_window_set_sink(nullptr);
}

TEST(AudioStatsLine, HeaderThenAtMostOneLinePerSecond) {
  // The re-executed child runs this body again: it keeps the parent's file name.
  const char* t = std::getenv("TMPDIR");
  const char* given = std::getenv("STARWARD_AUDIO_STATS_TEST_FILE");
  std::string path = given ? std::string(given)
                           : std::string(t && *t ? t : "/tmp") + "/audio-stats-" + std::to_string(getpid()) + ".txt";
  if (!given) std::remove(path.c_str());
  // The option is read once per process: run the producer in a freshly started
  // child (the threadsafe style re-executes the test binary).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("STARWARD_AUDIO_STATS_TEST_FILE", path.c_str(), 0);
  EXPECT_EXIT(
      {
        setenv("LUMENFORGE_AUDIO_STATS", std::getenv("STARWARD_AUDIO_STATS_TEST_FILE"), 1);
        for (int k = 0; k < 50000; k++) audio_stats_produce(0, 0, false, 10);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, "fast");
  unsetenv("STARWARD_AUDIO_STATS_TEST_FILE");
  FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_TRUE(f);
  char buf[512];
  std::vector<std::string> lines;
  while (std::fgets(buf, sizeof buf, f)) lines.push_back(buf);
  std::fclose(f);
  std::remove(path.c_str());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_LE(lines.size(), 3u);  // 50,000 frames take far less than two seconds
  EXPECT_EQ(lines[0].rfind("# ms produced consumed dropped", 0), 0u);
  unsigned long long ms, produced;
  EXPECT_EQ(std::sscanf(lines[1].c_str(), "%llu %llu", &ms, &produced), 2);
}

}  // namespace
