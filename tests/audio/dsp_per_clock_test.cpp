// The per-clock S-DSP model against the sample model: with silent voices the
// echo path of the two is the same sample for sample; a playing voice switched
// across keeps its place in the BRR stream and its envelope (the same wave,
// within the chip's rounding and a sample of pipeline delay); and a state that
// carries the per-clock mode is played by it after a load (by the S-DSP and
// through the APU), each sample reported as a coverage miss; the APU clocks it
// once a cycle; and the exit report's fallback counts the switches to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "audio_test_util.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/base/state_stream.h"

using audiotest::brr_header;
using audiotest::put_brr_block;

namespace {

// The report's process-wide counts of coverage misses start and end at 0.
class DspPerClock : public ::testing::Test {
 protected:
  void SetUp() override { dsp_refresh_records_clear(); }
  void TearDown() override { dsp_refresh_records_clear(); }
};

struct Rig {
  std::vector<uint8_t> aram = std::vector<uint8_t>(65536, 0);
  Dsp* d;
  Rig() {
    d = dsp_new(aram.data());
    dsp_reset(d);
  }
  ~Rig() { dsp_free(d); }
  void w(uint8_t reg, uint8_t v) { dsp_write(d, reg, v); }
  // Steps n samples and returns their frames (left, right interleaved).
  std::vector<int> run(int n) {
    std::vector<int> out;
    for (int k = 0; k < n; k++) {
      dsp_sample_step(d);
      int16_t l, r;
      dsp_ring_peek(d, dsp_ring_available(d) - 1, &l, &r);
      out.push_back(l);
      out.push_back(r);
      dsp_ring_consume(d, dsp_ring_available(d));
    }
    return out;
  }
};

// The exit report's line.
std::string services_report() {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  dsp_services_report(f, dsp_reference_clock_count());
  fclose(f);
  std::string report(text, size);
  free(text);
  return report;
}

// Both rigs get the same register writes and ARAM.
void echo_setup(Rig* r, const std::vector<uint8_t>& echo) {
  std::memcpy(&r->aram[0x4000], echo.data(), echo.size());
  r->w(0x6C, 0x00);  // out of soft reset, unmuted, echo writes on, noise off
  r->w(0x0C, 0x7F), r->w(0x1C, 0x7F);
  r->w(0x2C, 0x50), r->w(0x3C, 0xB0);  // echo volumes, the right one negative
  r->w(0x0D, 0x48);                    // feedback
  r->w(0x6D, 0x40);                    // ESA $4000
  r->w(0x7D, 0x01);                    // 512 frames
  const int8_t taps[8] = {0x30, -0x10, 0x08, 0x20, -0x08, 0x10, 0x04, 0x40};
  for (int k = 0; k < 8; k++) r->w(uint8_t(0x0F + k * 0x10), uint8_t(taps[k]));
}

TEST_F(DspPerClock, SilentVoicesEchoMatchesTheSampleModel) {
  std::mt19937 rng(5);
  std::vector<uint8_t> echo(2048);
  for (uint8_t& b : echo) b = uint8_t(rng());
  Rig a, b;
  echo_setup(&a, echo);
  echo_setup(&b, echo);
  // (Right after a reset the two differ on when EDL first takes effect: the
  // sample model plays a one-frame round first.)
  a.run(37);
  b.run(37);
  b.d->per_clock_mode = 0x80;  // switch at the next sample
  const std::vector<int> sa = a.run(3000), sb = b.run(3000);
  bool loud = false;
  for (size_t k = 0; k < sa.size(); k++) {
    ASSERT_EQ(sa[k], sb[k]) << "frame " << k / 2 << (k & 1 ? " right" : " left");
    loud |= sa[k] > 256 || sa[k] < -256;
  }
  EXPECT_TRUE(loud) << "the echo is heard";
  EXPECT_EQ(0, std::memcmp(&a.aram[0x4000], &b.aram[0x4000], 2048)) << "the echo buffers written alike";
  EXPECT_EQ(b.d->per_clock_mode, 1);
}

// A looping wave on voice 1 at a steady direct-gain level.
// adsr1 0: a direct GAIN level; else ADSR1/ADSR2 govern.
template <class R>
void tone_setup(R* r, uint16_t pitch, bool key_on = true, uint8_t adsr1 = 0, uint8_t adsr2 = 0) {
  r->w(0x6C, 0x20);
  r->w(0x0C, 0x7F), r->w(0x1C, 0x7F);
  r->w(0x5D, 0x02);
  r->aram[0x200 + 4] = 0x00, r->aram[0x201 + 4] = 0x10;  // source 1: start $1000, loop $1009
  r->aram[0x202 + 4] = 0x09, r->aram[0x203 + 4] = 0x10;
  const int8_t rise[16] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
  const int8_t fall[16] = {0, -1, -2, -3, -4, -5, -6, -7, -7, -6, -5, -4, -3, -2, -1, 0};
  put_brr_block(&r->aram[0x1000], brr_header(10, 0, true, false), rise);
  put_brr_block(&r->aram[0x1009], brr_header(10, 0, true, false), fall);
  put_brr_block(&r->aram[0x1012], brr_header(10, 0, true, true), rise);
  r->w(0x10, 0x60), r->w(0x11, 0x40);
  r->w(0x12, uint8_t(pitch)), r->w(0x13, uint8_t(pitch >> 8));
  r->w(0x14, 1);
  r->w(0x15, adsr1);  // 0: GAIN governs
  r->w(0x16, adsr2);
  r->w(0x17, 0x7F);   // direct gain
  if (key_on) r->w(0x4C, 0x02);
}

// The per-clock model's voice (past voice 0) reaches the mix one sample later
// than the sample model's; the wave and the envelope (GAIN or ADSR) are the
// same, whether the voice was switched across while playing or keyed on after
// the switch, and so is a noise voice.
TEST_F(DspPerClock, AVoiceSoundsTheSameOneSampleLater) {
  struct Case {
    uint16_t pitch;
    bool key_on_after;  // KON written after the switch
    uint8_t adsr1, adsr2;
    uint8_t flg_noise = 0;  // FLG noise rate: voice 1 plays the noise
  } const cases[] = {{0x0800, false, 0, 0}, {0x1000, false, 0, 0}, {0x1555, false, 0, 0}, {0x1000, false, 0xBA, 0x6E},
                     {0x0C00, false, 0x8F, 0x2C}, {0x1000, true, 0, 0}, {0x0800, true, 0, 0},
                     {0x1000, false, 0, 0, 0x1A}, {0x1000, false, 0, 0, 0x1F}};
  // (A key-on after the switch with ADSR is left out: the envelope steps with
  // the shared counter, and the two models key on at different samples.)
  for (const Case& c : cases) {
    Rig a, b;
    tone_setup(&a, c.pitch, !c.key_on_after, c.adsr1, c.adsr2);
    tone_setup(&b, c.pitch, !c.key_on_after, c.adsr1, c.adsr2);
    if (c.flg_noise) {
      for (Rig* r : {&a, &b}) r->w(0x6C, uint8_t(0x20 | c.flg_noise)), r->w(0x3D, 0x02);
    }
    a.run(301);
    b.run(301);
    b.d->per_clock_mode = 0x80;
    if (c.key_on_after) a.w(0x4C, 0x02), b.w(0x4C, 0x02);
    const std::vector<int> sa = a.run(1200), sb = b.run(1200);
    // Switched across: one sample later. Keyed on after the switch, the
    // per-clock model starts on its own key-on timing and reads the block
    // from its own first window; and its noise generator steps on the shared
    // counter at the end of a sample, the sample model's within it: there the
    // same wave at some shift, compared once the starts are past.
    int lag = 1, from = 0;
    if (c.key_on_after || c.flg_noise) {
      from = 64;
      int best = -1;
      size_t best_worst = ~size_t(0);
      for (int l = -8; l <= 8; l++) {
        size_t diffs = 0;
        for (int t = from; t < 1100; t++) diffs += sa[2 * t] != sb[2 * (t + l)];
        if (diffs < best_worst) best_worst = diffs, best = l;
      }
      lag = best;
    }
    int peak = 0, first_diff = -1;
    for (int t = from; t < 1150; t++) {
      peak = std::abs(sa[2 * t]) > peak ? std::abs(sa[2 * t]) : peak;
      for (int ch = 0; ch < 2; ch++)
        if (first_diff < 0 && sa[2 * t + ch] != sb[2 * (t + lag) + ch]) first_diff = t;
    }
    EXPECT_GT(peak, 2000) << "pitch " << c.pitch;
    EXPECT_EQ(first_diff, -1) << "pitch " << c.pitch << " keyed on after " << c.key_on_after << ": frame "
                              << first_diff << " lag " << lag;
    EXPECT_NE(a.d->registers[0x18], 0) << "ENVX";
    EXPECT_EQ(b.d->registers[0x18], a.d->registers[0x18]) << "ENVX";
  }
}

// A state that carries the per-clock mode plays through it after a load: the
// two instances go on alike, the clocks are counted, and each sample is a
// coverage miss in the exit report.
TEST_F(DspPerClock, AStateInPerClockModeIsPlayedByIt) {
  Rig a;
  tone_setup(&a, 0x1000);
  a.run(200);
  a.d->per_clock_mode = 0x80;
  a.run(10);
  std::vector<uint8_t> buf(DSP_STATE_CHUNK_SIZE);
  StateStream save;
  state_stream_init_mem(&save, buf.data(), buf.size(), true);
  dsp_transfer_state(a.d, &save);
  // The chunk loaded into a rig on a copy of the ARAM.
  auto load_into = [&](Rig* r, const std::vector<uint8_t>& aram) {
    r->aram = aram;
    r->d->aram = r->aram.data();
    StateStream load;
    state_stream_init_mem(&load, buf.data(), buf.size(), false);
    dsp_transfer_state(r->d, &load);
  };
  Rig c;
  load_into(&c, a.aram);
  ASSERT_EQ(c.d->per_clock_mode, 1);
  const uint64_t clocks = dsp_reference_clock_count();
  const std::vector<int> sa = a.run(500), sc = c.run(500);
  EXPECT_EQ(sa, sc);
  EXPECT_EQ(dsp_reference_clock_count() - clocks, 2u * 500u * 32u);
  // The same state in the sample model sounds otherwise (it is not played by it).
  Rig s, c2;
  buf[34361] = 0;  // per_clock_mode
  load_into(&s, c.aram);
  buf[34361] = 1;
  load_into(&c2, c.aram);
  EXPECT_NE(s.run(50), c2.run(50));
  const std::string report = services_report();
  EXPECT_EQ(report.find("\"native_coverage_miss\":0"), std::string::npos) << report;
  EXPECT_NE(report.find("\"miss_records\":[{\"sample_index\":"), std::string::npos) << report;
}

// Through the APU: its state chunk carries the mode, and the loaded APU's
// sample steps run the per-clock model.
TEST_F(DspPerClock, TheApuPlaysALoadedPerClockState) {
  Apu* a = audiotest::apu_with_program({0x2F, 0xFE}, 0x0400);  // BRA to itself
  a->dsp->per_clock_mode = 0x80;
  apu_run_cycles(a, 64);
  std::vector<uint8_t> buf(1 << 20);
  StateStream save;
  state_stream_init_mem(&save, buf.data(), buf.size(), true);
  apu_transfer_state(a, &save);
  const size_t size = save.cursor;
  Apu* b = apu_new();
  apu_reset(b);
  StateStream load;
  state_stream_init_mem(&load, buf.data(), size, false);
  apu_transfer_state(b, &load);
  ASSERT_EQ(b->dsp->per_clock_mode, 1);
  const uint64_t clocks = dsp_reference_clock_count();
  apu_run_cycles(b, 32 * 100);
  EXPECT_GE(dsp_reference_clock_count() - clocks, 99u * 32u);
  apu_free(a);
  apu_free(b);
}

// The APU clocks a DSP in per-clock mode once a cycle: with nothing written
// in between, 32 clocks make the sample that the model makes at once, cycle by
// cycle (apu_tick) as in runs (apu_run); a sample's frame leaves at its last
// clock; a register written inside a sample is seen by the steps after the
// write (FLG's mute at step 27); and lag[3] absorbs clocks already run.
struct ApuToneRig {
  Apu* a = audiotest::apu_with_program({0x2F, 0xFE}, 0x0400);  // BRA to itself
  uint8_t* aram = a->aram;
  ~ApuToneRig() { apu_free(a); }
  void w(uint8_t reg, uint8_t v) { dsp_write(a->dsp, reg, v); }
  // The frames queued since the last call (left, right interleaved).
  std::vector<int> take() {
    std::vector<int> out;
    for (uint32_t k = 0; k < dsp_ring_available(a->dsp); k++) {
      int16_t l, r;
      dsp_ring_peek(a->dsp, k, &l, &r);
      out.push_back(l);
      out.push_back(r);
    }
    dsp_ring_consume(a->dsp, dsp_ring_available(a->dsp));
    return out;
  }
};

TEST_F(DspPerClock, TheApuClocksItOnceACycle) {
  for (const bool by_tick : {true, false}) {
    Rig ref;
    ApuToneRig t;
    tone_setup(&ref, 0x1000);
    tone_setup(&t, 0x1000);
    ref.run(301);  // the voice keyed on and playing, then switched across
    apu_run(t.a, 301 * 32);
    t.take();
    ref.d->per_clock_mode = t.a->dsp->per_clock_mode = 0x80;
    const std::vector<int> want = ref.run(400);
    const uint64_t clocks = dsp_reference_clock_count();
    std::vector<int> got;
    uint64_t n = 0, chunk = 1;
    while (n < 400 * 32) {
      const uint64_t c = std::min<uint64_t>(chunk, 400 * 32 - n);
      if (by_tick)
        for (uint64_t k = 0; k < c; k++) apu_tick(t.a);
      else
        apu_run(t.a, c);
      n += c;
      chunk = chunk * 7 % 61 + 1;
      const std::vector<int> f = t.take();
      got.insert(got.end(), f.begin(), f.end());
    }
    ASSERT_EQ(t.a->dsp->per_clock_mode, 1);
    EXPECT_EQ(got, want) << (by_tick ? "apu_tick" : "apu_run");
    EXPECT_EQ(dsp_reference_clock_count() - clocks, 400u * 32u);
    int peak = 0;
    for (int v : got) peak = std::max(peak, std::abs(v));
    ASSERT_GT(peak, 2000);

    // A sample's frame leaves at its 32nd clock, and a mute written at its
    // 20th silences it.
    ASSERT_EQ(t.a->sample_phase & 31, 0u);
    apu_run(t.a, 20);
    EXPECT_TRUE(t.take().empty()) << "a frame out before its sample's end";
    t.w(0x6C, 0x60);
    apu_run(t.a, 12);
    EXPECT_EQ(t.take(), (std::vector<int>{0, 0}));
    t.w(0x6C, 0x20);
    apu_run(t.a, 32 * 4);
    EXPECT_EQ(t.take().size(), 8u);

    // The sample's first three clocks already run: they are not run again.
    t.a->lag[3] = 3;
    const uint64_t index = t.a->dsp->sample_index, before = dsp_reference_clock_count();
    apu_run(t.a, 32);
    EXPECT_EQ(t.a->lag[3], 0);
    EXPECT_EQ(dsp_reference_clock_count() - before, 29u);
    EXPECT_EQ(t.a->dsp->sample_index, index) << "the sample's start run again";
    EXPECT_EQ(t.take().size(), 2u);
  }
}

// The exit report's fallback count is the number of switches to the per-clock
// model, the same as its transitions, however many samples it then plays.
TEST_F(DspPerClock, TheReportsFallbackCountsTheSwitches) {
  Rig a, b;
  tone_setup(&a, 0x1000);
  tone_setup(&b, 0x0800);
  a.run(10), b.run(10);
  a.d->per_clock_mode = b.d->per_clock_mode = 0x80;
  a.run(50), b.run(7);
  const std::string report = services_report();
  EXPECT_NE(report.find("\"transitions\":2,\"fallbacks\":{\"native_coverage_miss\":2}"), std::string::npos) << report;
}

}  // namespace
