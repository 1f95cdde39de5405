// The host output path: priming and fade-in, underruns with the fade-out,
// the rate control, field-factor switching, suppression, pause and resume,
// the back-pressure hook, and the DSP capture file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_output.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/machine/snes.h"

namespace {

struct RingRig {
  std::vector<uint8_t> aram = std::vector<uint8_t>(65536, 0);
  Dsp* d;
  RingRig() {
    audio_output_reset_state();
    d = dsp_new(aram.data());
    dsp_reset(d);
  }
  ~RingRig() {
    dsp_free(d);
    audio_output_reset_state();
  }
  // Queues n frames of value v (or a ramp when ramp is set).
  void fill(uint32_t n, int16_t v) {
    for (uint32_t k = 0; k < n; k++) {
      d->ring[d->ring_write & DSP_RING_MASK] = {v, int16_t(-v)};
      d->ring_write++;
    }
  }
  std::vector<int16_t> render(int frames) {
    std::vector<int16_t> out(size_t(frames) * 2, 0x5555);
    audio_render_output_from(d, out.data(), frames, 2);
    return out;
  }
};

TEST(AudioOutput, PrimingWaitsFor2136FramesThenRampsIn) {
  RingRig r;
  r.fill(2135, 1000);
  std::vector<int16_t> out = r.render(256);
  for (int16_t s : out) ASSERT_EQ(s, 0);
  EXPECT_EQ(dsp_ring_available(r.d), 2135u);  // nothing consumed while priming
  EXPECT_TRUE(audio_output_priming());

  r.fill(1, 1000);
  out = r.render(256);
  EXPECT_FALSE(audio_output_priming());
  for (int i = 0; i < 256; i++) {
    int want = 1000 * (i < 64 ? i : 64) / 64;
    ASSERT_EQ(out[2 * i], want) << "frame " << i;
    ASSERT_EQ(out[2 * i + 1], -want) << "frame " << i;
  }
  // At exactly the target fill the rate ratio is 1: one ring frame per output frame.
  EXPECT_EQ(dsp_ring_available(r.d), 2136u - 256u);
}

TEST(AudioOutput, UnderrunFadesLastFrameAndPrimesAgain) {
  RingRig r;
  r.fill(2136, 800);
  r.render(64);
  uint64_t under0 = audio_underrun_count();
  AudioStats s0;
  audio_stats_snapshot(&s0);
  uint32_t left = dsp_ring_available(r.d);  // 2,072
  std::vector<int16_t> out = r.render(4096);
  EXPECT_EQ(audio_underrun_count(), under0 + 1);
  AudioStats s1;
  audio_stats_snapshot(&s1);
  EXPECT_EQ(s1.underflows, s0.underflows + 1);
  EXPECT_EQ(s1.occupancy, left);  // the underflow is recorded with the fill the block started from
  // The frames that existed come out; then the last one fades over 64 frames.
  int produced = 0;
  while (produced < 4096 && out[2 * produced] == 800) produced++;
  EXPECT_GE(produced, int(left) - 3);
  EXPECT_LE(produced, int(left));
  for (int j = 0; j < 64; j++) EXPECT_EQ(out[2 * (produced + j)], 800 * (63 - j) / 64) << "fade frame " << j;
  for (int k = produced + 64; k < 4096; k++) ASSERT_EQ(out[2 * k], 0);
  EXPECT_TRUE(audio_output_priming());
  EXPECT_EQ(audio_current_factor(), 1);
  // Priming again: 2,135 frames stay silent.
  r.fill(2135 - dsp_ring_available(r.d), 800);
  out = r.render(128);
  for (int16_t s : out) ASSERT_EQ(s, 0);
}

TEST(AudioOutput, RateControlLeansOnTheFill) {
  struct Case {
    uint32_t fill;
    bool faster;  // consumes more than one ring frame per output frame
  };
  const Case cases[] = {{6000, true}, {2136, false}};
  for (const Case& c : cases) {
    RingRig r;
    r.fill(c.fill, 100);
    uint32_t before = dsp_ring_available(r.d);
    r.render(1000);
    uint32_t used = before - dsp_ring_available(r.d);
    if (c.faster)
      EXPECT_GT(used, 1000u) << c.fill;
    else
      EXPECT_EQ(used, 1000u) << c.fill;
    EXPECT_LE(used, 1005u);  // the ratio is clamped to 0.995..1.005
  }
}

TEST(AudioOutput, SettingsAreBounded) {
  audio_output_reset_state();
  audio_set_output_rate(48000);
  audio_set_output_rate(7999);
  EXPECT_EQ(audio_output_rate(), 48000);
  audio_set_output_rate(192001);
  EXPECT_EQ(audio_output_rate(), 48000);
  audio_set_output_rate(8000);
  EXPECT_EQ(audio_output_rate(), 8000);
  struct Case {
    int in, out;
  };
  const Case factors[] = {{-3, 1}, {0, 1}, {1, 1}, {3, 3}, {4, 4}, {5, 4}, {99, 4}};
  for (const Case& c : factors) {
    audio_set_field_factor(c.in);
    EXPECT_EQ(audio_field_factor(), c.out) << c.in;
  }
  audio_set_field_factor(1);
  EXPECT_EQ(audio_buffer_target(), 4096u);
  audio_set_field_factor(2);
  EXPECT_EQ(audio_buffer_target(), 7600u);
  audio_output_reset_state();
}

TEST(AudioOutput, FieldFactorSwitchesOnFill) {
  RingRig r;
  r.fill(2136, 300);
  r.render(32);  // primed
  audio_set_field_factor(2);
  // Below 4,272 frames the factor stays 1.
  r.render(32);
  EXPECT_EQ(audio_current_factor(), 1);
  r.fill(4272 - dsp_ring_available(r.d), 300);
  r.render(32);
  EXPECT_EQ(audio_current_factor(), 2);
  // Averaging two ring frames per output frame consumes about twice as many.
  uint32_t before = dsp_ring_available(r.d);
  std::vector<int16_t> out = r.render(100);
  EXPECT_NEAR(double(before - dsp_ring_available(r.d)), 200.0, 2.0);
  EXPECT_EQ(out[100], 300);
  // Lowering takes effect once fewer than n x factor + target frames remain.
  audio_set_field_factor(1);
  r.render(16);
  EXPECT_EQ(audio_current_factor(), 2);  // still far more than 16 x 2 + 2,136 queued
  dsp_ring_consume(r.d, dsp_ring_available(r.d) - 2100);
  r.render(16);
  EXPECT_EQ(audio_current_factor(), 1);
}

TEST(AudioOutput, ResumeTrimsRingAndCrossfades) {
  RingRig r;
  r.fill(2136, 500);
  std::vector<int16_t> out = r.render(128);
  ASSERT_EQ(out[2 * 127], 500);
  audio_output_pause(true);
  EXPECT_TRUE(audio_output_paused());
  r.fill(5000, -500);
  audio_output_pause(false);
  AudioStats s0;
  audio_stats_snapshot(&s0);
  out = r.render(256);
  AudioStats s1;
  audio_stats_snapshot(&s1);
  EXPECT_GT(s1.trimmed, s0.trimmed);
  EXPECT_LE(dsp_ring_available(r.d), 2136u);
  // Crossfade from the last frame before the pause (500) towards the new audio (-500).
  EXPECT_EQ(out[0], (500 * 127 + (-500) * 1) / 128);
  EXPECT_EQ(out[2 * 200], -500);
}

int g_bp_calls = 0;
void bp_hook() {
  g_bp_calls++;
  audio_backpressure_run();  // re-entry on the same thread does nothing
}

TEST(AudioOutput, BackpressureHookRunsUnlessPausedOrSuppressed) {
  audio_output_reset_state();
  g_bp_calls = 0;
  audio_backpressure_run();  // no hook
  audio_backpressure_hook_set(bp_hook);
  audio_backpressure_run();
  EXPECT_EQ(g_bp_calls, 1);
  audio_output_pause(true);
  audio_backpressure_run();
  EXPECT_EQ(g_bp_calls, 1);
  audio_output_pause(false);
  audio_set_suppressed(true);
  audio_backpressure_run();
  EXPECT_EQ(g_bp_calls, 1);
  audio_set_suppressed(false);
  audio_backpressure_run();
  EXPECT_EQ(g_bp_calls, 2);
  audio_backpressure_hook_set(nullptr);
  audio_output_reset_state();
}

// The DSP capture writes every produced frame of each frame to the file.
struct MachineRig {
  Snes fake{};
  Snes* saved;
  Apu* apu;
  MachineRig() {
    saved = g_snes;
    apu = apu_new();
    apu_reset(apu);
    apu->spc->pc = 0x200;
    apu->aram[0x200] = 0x2F;  // BRA *
    apu->aram[0x201] = 0xFE;
    apu->ipl_enabled = 0;
    // A voice playing noise so the frames are not all equal.
    Dsp* d = apu->dsp;
    dsp_write(d, 0x6C, 0x3C);  // running, unmuted, echo off, fast noise
    dsp_write(d, 0x0C, 0x7F);
    dsp_write(d, 0x1C, 0x40);
    dsp_write(d, 0x00, 0x7F);
    dsp_write(d, 0x01, 0x7F);
    dsp_write(d, 0x07, 0x7F);
    dsp_write(d, 0x3D, 0x01);  // noise on voice 0
    dsp_write(d, 0x4C, 0x01);
    fake.apu = apu;
    g_snes = &fake;
    snes_link_parts();
  }
  ~MachineRig() {
    g_snes = saved;
    apu_free(apu);
  }
};

std::string temp_path(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  std::string p = std::string(dir && *dir ? dir : "/tmp") + "/" + name + "-" + std::to_string(getpid());
  return p;
}

// A path longer than any fixed buffer is used whole.
std::string long_capture_path(std::vector<std::string>* dirs) {
  std::string p = temp_path("dspcap-long");
  for (int i = 0; i < 6; i++) {
    p += i ? "/" + std::string(200, char('a' + i)) : "";
    mkdir(p.c_str(), 0755);
    dirs->push_back(p);
  }
  return p + "/dspcap.raw";
}

TEST(DspCapture, WritesProducedFramesFrameByFrame) {
  std::vector<std::string> dirs;
  for (const std::string& path : {temp_path("dspcap.raw"), long_capture_path(&dirs)}) {
    SCOPED_TRACE(path.size());
    MachineRig m;
    dsp_capture_set_path(path.c_str());
    audio_set_machine_epoch(7);
    std::vector<int16_t> expect;
    for (int f = 0; f < 3; f++) {
      dsp_capture_mark();
      uint32_t w0 = dsp_ring_write_index(m.apu->dsp);
      apu_run(m.apu, APU_CYCLES_PER_FRAME);
      uint32_t n = dsp_ring_write_index(m.apu->dsp) - w0;
      for (uint32_t k = 0; k < n; k++) {
        int16_t l, r;
        dsp_ring_peek(m.apu->dsp, dsp_ring_available(m.apu->dsp) - n + k, &l, &r);
        expect.push_back(l);
        expect.push_back(r);
      }
      dsp_capture();
    }
    dsp_capture_close();
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    std::vector<int16_t> got(expect.size() + 16);
    size_t n = std::fread(got.data(), 4, got.size() / 2, f);
    std::fclose(f);
    std::remove(path.c_str());
    ASSERT_EQ(n * 2, expect.size());
    got.resize(n * 2);
    EXPECT_EQ(got, expect);
    int distinct = 0;
    for (size_t k = 2; k < expect.size(); k += 2) distinct += expect[k] != expect[k - 2];
    EXPECT_GT(distinct, 100);
    dsp_capture_set_path(nullptr);
  }
  for (auto d = dirs.rbegin(); d != dirs.rend(); ++d) rmdir(d->c_str());
}

TEST(DspCaptureDeath, MarkOfAnotherEpochStopsTheProgram) {
  std::string path = temp_path("dspcap-epoch.raw");
  EXPECT_EXIT(
      {
        MachineRig m;
        dsp_capture_set_path(path.c_str());
        audio_set_machine_epoch(1);
        dsp_capture_mark();
        apu_run(m.apu, 64);
        audio_set_machine_epoch(2);  // a reset or state load happened
        dsp_capture();
      },
      ::testing::ExitedWithCode(1), "invalid epoch or overwritten sample span");
  std::remove(path.c_str());
}

TEST(DspCaptureDeath, UnopenableOutputStopsTheProgram) {
  EXPECT_EXIT(
      {
        MachineRig m;
        dsp_capture_set_path("/nonexistent-dir/for/capture.raw");
        dsp_capture_mark();
        dsp_capture();
      },
      ::testing::ExitedWithCode(1), "cannot open requested output");
}

}  // namespace
