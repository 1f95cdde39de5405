// Run-ahead on the busy ROM (whose backdrop colour shows pad 1): after every
// pass the machine, the frame counter and the sound equal a plain run's, the
// shown picture is the plain run's picture N frames later, hidden frames
// before the last draw nothing, and each forced failure acts as it should.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../savestate/savestate_support.h"
#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/base/state_stream.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/saves/runahead.h"
#include "saves_support.h"

namespace {

using savetest::StderrCapture;

std::vector<uint32_t> g_pixels(256 * 240);
int16_t g_samples[2 * DSP_RING_FRAMES];

uint32_t picture_crc() { return crc32_buffer(g_pixels.data(), g_pixels.size() * 4); }
uint32_t drain_audio() {
  uint32_t got = dsp_ring_read(g_snes->apu->dsp, g_samples, DSP_RING_FRAMES);
  return crc32_buffer(g_samples, size_t(got) * 4) ^ got;
}
void field_done() {
  if (g_game_info && g_game_info->on_field_done) g_game_info->on_field_done();
}

// The pad of pass k: held for stretches of 37 passes.
uint32_t pad_at(int k) {
  static const uint32_t pads[] = {0, 0x100, 0x300, 0xF00, 0x500, 0};
  return pads[(k / 37) % 6];
}

struct Boot {
  Boot() {
    sstest::boot(sstest::busy_rom());
    ppu_set_frame_buffer(g_snes->ppu, g_pixels.data(), 1024, 1);
  }
  ~Boot() { sstest::shutdown(); }
};

struct AfterPass {
  sstest::Probe probe;
  uint32_t audio;
  uint32_t picture;
};

std::vector<AfterPass> plain_run(int frames) {
  std::vector<AfterPass> out;
  for (int k = 0; k < frames; ++k) {
    machine_run_frame(pad_at(k));
    field_done();
    AfterPass a;
    a.audio = drain_audio();
    a.probe = sstest::probe();
    a.picture = picture_crc();
    out.push_back(a);
  }
  return out;
}

struct CaptureLog {
  std::vector<uint32_t> shown;  // the picture at each flag 1
  uint32_t before_hidden = 0;   // the picture when the real frame finished
  int hidden_draws = 0;         // hidden frames that changed the picture
  int zero_flags = 0;
  sstest::Probe at_last_shown{};  // the machine when the last picture was shown
};
void capture(void* user, int flag) {
  CaptureLog* log = static_cast<CaptureLog*>(user);
  field_done();
  if (flag == 1) {
    log->shown.push_back(picture_crc());
    log->at_last_shown = sstest::probe();
    return;
  }
  if (log->zero_flags++ == 0) log->before_hidden = picture_crc();
  else if (picture_crc() != log->before_hidden) ++log->hidden_draws;
}

class RunaheadFrames : public ::testing::TestWithParam<int> {};

TEST_P(RunaheadFrames, EveryPassMatchesAPlainRun) {
  const int passes = 600;
  const int n = GetParam();
  std::vector<AfterPass> plain;
  {
    Boot boot;
    plain = plain_run(passes + n);
  }
  {
    Boot boot;
    runahead_reset();
    runahead_set_frames(n);
    CaptureLog log;
    runahead_set_frame_capture(capture, &log);
    for (int k = 0; k < passes; ++k) {
      log.zero_flags = 0;
      log.shown.clear();
      ASSERT_TRUE(runahead_run_frame(pad_at(k)));
      const uint32_t audio = drain_audio();
      ASSERT_TRUE(sstest::probe() == plain[k].probe) << "pass " << k << "\n got  " << sstest::describe(sstest::probe())
                                                     << "\n want " << sstest::describe(plain[k].probe);
      ASSERT_EQ(g_frame, plain[k].probe.frame);
      ASSERT_EQ(audio, plain[k].audio) << "pass " << k;
      ASSERT_EQ(log.zero_flags, n) << "the real frame and every hidden frame but the last";
      ASSERT_EQ(log.hidden_draws, 0) << "pass " << k;
      ASSERT_EQ(log.shown.size(), 1u);
      bool held = true;
      for (int j = 1; j <= n; ++j) held &= pad_at(k + j) == pad_at(k);
      if (held) ASSERT_EQ(log.shown[0], plain[k + n].picture) << "pass " << k;
    }
    EXPECT_EQ(runahead_frames(), n);
    runahead_reset();
  }
}

INSTANTIATE_TEST_SUITE_P(OneToFour, RunaheadFrames, ::testing::Values(1, 2, 3, 4));

TEST(Runahead, FrameCountTable) {
  runahead_reset();
  struct Case {
    const char* env;  // null: runahead_set_frames(value)
    int value;
    int frames;
    const char* log;
  } cases[] = {
      {"2", 0, 2, "[runahead] 2 frame(s)\n"},
      {"2", 0, 2, ""},
      {"0", 0, 0, "[runahead] 0 frame(s) (off)\n"},
      {"9", 0, 4, "[runahead] 4 frame(s)\n"},
      {"-1", 0, 0, "[runahead] 0 frame(s) (off)\n"},
      // Only a whole decimal number counts; any count past the cap is the cap.
      {"2x", 0, 0, ""},
      {" 3", 0, 0, ""},
      {"+3", 0, 0, ""},
      {"4294967298", 0, 4, "[runahead] 4 frame(s)\n"},
      {"-4294967295", 0, 0, "[runahead] 0 frame(s) (off)\n"},
      {"99999999999999999999", 0, 4, "[runahead] 4 frame(s)\n"},
      {"-99999999999999999999", 0, 0, "[runahead] 0 frame(s) (off)\n"},
      {"", 0, 0, ""},
      {nullptr, 3, 3, "[runahead] 3 frame(s)\n"},
      {nullptr, -7, 0, "[runahead] 0 frame(s) (off)\n"},
      {nullptr, -7, 0, ""},
  };
  for (const Case& c : cases) {
    StderrCapture err;
    if (c.env) {
      setenv("LUMENFORGE_RUNAHEAD", c.env, 1);
      runahead_read_env();
    } else {
      runahead_set_frames(c.value);
    }
    EXPECT_EQ(err.text(), c.log) << (c.env ? c.env : "set");
    EXPECT_EQ(runahead_frames(), c.frames);
  }
  unsetenv("LUMENFORGE_RUNAHEAD");
  runahead_set_allowed(false);  // a title that forbids it
  runahead_set_frames(3);
  EXPECT_EQ(runahead_frames(), 0);
  EXPECT_FALSE(runahead_active());
  runahead_reset();
}

GameInfo g_faulty;
size_t no_extra() { return 0; }
size_t refuse_snapshot(uint8_t*, size_t) { return 0; }
int refuse_state(const uint8_t*, size_t, uint32_t) { return 0; }
void fail_game_block(StateStream* s) { s->failed = 1; }

TEST(Runahead, ForcedFailures) {
  struct Case {
    const char* name;
    int which;  // 0 no capture, 1 unrewindable, 2 snapshot, 3 rollback
    bool result;
    const char* message;
    int frames_advanced;  // the frame counter's step over the first pass
    int shown;            // pictures presented by the first pass
  } cases[] = {
      {"no capture", 0, false, "[runahead] host provided no frame capture; disabling run-ahead", 0, 0},
      {"unrewindable", 1, true, "", 1, 1},
      {"snapshot", 2, true, "[runahead] snapshot failed; disabling speculation", 1, 0},
      // The guest stays two frames further on; the counter is put back all the same.
      {"rollback", 3, true, "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced 2 extra frame(s))",
       1, 1},
      // The game's block fails after the machine's part loaded: the load is
      // undone, so the guest too stays where the hidden frames left it.
      {"rollback's game block", 4, true,
       "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced 2 extra frame(s))", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Boot boot;
    runahead_reset();
    g_faulty = *g_game_info;
    if (c.which == 1) g_faulty.state_extra_size = no_extra;
    if (c.which == 2) g_faulty.snapshot_extra_save = refuse_snapshot;
    if (c.which == 3) g_faulty.state_accept = refuse_state;  // the rollback's load is refused
    if (c.which == 4) g_faulty.state_load_extra = fail_game_block;
    GameInfo* title = g_game_info;
    game_info_bind(&g_faulty);
    CaptureLog log;
    if (c.which != 0) runahead_set_frame_capture(capture, &log);
    runahead_set_frames(2);
    const uint32_t frame0 = g_frame;
    StderrCapture err;
    EXPECT_EQ(runahead_run_frame(0), c.result);
    std::string text = err.text();
    if (c.which >= 3) {
      // The frame counter is put back and the sound of the hidden frames dropped.
      const sstest::Probe now = sstest::probe(), &then = log.at_last_shown;
      EXPECT_TRUE(now.wram == then.wram && now.aram == then.aram && now.cpu_master == then.cpu_master &&
                  now.machine_master == then.machine_master)
          << "the guest stays where the hidden frames left it: " << sstest::describe(now) << " / "
          << sstest::describe(then);
    }
    EXPECT_EQ(g_frame - frame0, (uint32_t)c.frames_advanced);
    EXPECT_EQ((int)log.shown.size(), c.shown);
    if (c.message[0]) EXPECT_NE(text.find(c.message), std::string::npos) << text;
    if (c.which == 1) {
      EXPECT_TRUE(runahead_active());
      for (int i = 1; i < 119; ++i) runahead_run_frame(0);
      EXPECT_TRUE(runahead_active());
      StderrCapture more;
      runahead_run_frame(0);  // the 120th in a row
      EXPECT_NE(more.text().find("cannot rewind the game's execution position"), std::string::npos);
    }
    EXPECT_FALSE(runahead_active());
    game_info_bind(title);
    runahead_reset();
  }
}

}  // namespace
