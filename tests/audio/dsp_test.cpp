// The S-DSP on a bare ARAM: key-on timing, ENDX and end-of-sample release,
// BRR decoding, the live refresh of rewritten blocks, echo buffer length,
// envelopes, the output ring limit and the state chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio_test_util.h"
#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/base/state_stream.h"

using audiotest::brr_header;
using audiotest::put_brr_block;

namespace {

struct DspRig {
  std::vector<uint8_t> aram = std::vector<uint8_t>(65536, 0);
  Dsp* d;
  DspRig() {
    d = dsp_new(aram.data());
    dsp_reset(d);
    w(0x6C, 0x20);  // out of soft reset, unmuted, echo writes off
    w(0x0C, 0x7F);
    w(0x1C, 0x7F);
    w(0x5D, 0x02);  // DIR $0200
  }
  ~DspRig() { dsp_free(d); }
  void w(uint8_t reg, uint8_t v) { dsp_write(d, reg, v); }
  void step(int n = 1) {
    for (int k = 0; k < n; k++) dsp_sample_step(d);
  }
  // Source entry srcn: start and loop address.
  void source(int srcn, uint16_t start, uint16_t loop) {
    aram[0x200 + srcn * 4] = uint8_t(start);
    aram[0x201 + srcn * 4] = uint8_t(start >> 8);
    aram[0x202 + srcn * 4] = uint8_t(loop);
    aram[0x203 + srcn * 4] = uint8_t(loop >> 8);
  }
  // Voice 0 at full volume with a direct-gain envelope at the given pitch.
  void voice0(uint16_t pitch) {
    w(0x00, 0x7F);
    w(0x01, 0x7F);
    w(0x02, uint8_t(pitch));
    w(0x03, uint8_t(pitch >> 8));
    w(0x04, 0);
    w(0x05, 0x00);  // GAIN governs
    w(0x07, 0x7F);  // direct gain 2,032
  }
};

const int8_t kRamp[16] = {1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 1, 1};

TEST(DspKeyOn, AudibleAfterDelayOnlyFromPhaseOneSample) {
  struct Case {
    int warm;          // samples stepped before KON is written
    int audible_step;  // 1-based step at which the voice's output is first non-zero
  };
  // After reset the first sample has phase 0: KON written before it is acted
  // on at the second sample; written before a phase-1 sample, at once.
  const Case cases[] = {{0, 8}, {1, 7}, {2, 8}, {3, 7}};
  for (const Case& c : cases) {
    DspRig r;
    r.source(0, 0x1000, 0x1000);
    put_brr_block(&r.aram[0x1000], brr_header(12, 0, true, true), kRamp);
    r.voice0(0x1000);
    r.step(c.warm);
    r.w(0x4C, 0x01);
    int first = -1;
    for (int k = 1; k <= 20 && first < 0; k++) {
      r.step();
      if (r.d->voices[0].output != 0) first = k;
      if (k < c.audible_step) {
        EXPECT_EQ(r.d->voices[0].output, 0) << "warm " << c.warm << " step " << k;
      }
    }
    EXPECT_EQ(first, c.audible_step) << "warm " << c.warm;
  }
}

TEST(DspKeyOn, ZeroBitWithdrawsPendingKeyOn) {
  DspRig r;
  r.source(0, 0x1000, 0x1000);
  put_brr_block(&r.aram[0x1000], brr_header(12, 0, true, true), kRamp);
  r.voice0(0x1000);
  r.w(0x4C, 0x01);
  r.w(0x4C, 0x00);  // before any sample acted on it
  r.step(20);
  EXPECT_EQ(r.d->voices[0].output, 0);
  EXPECT_EQ(r.d->kon_delay[0], 0);
}

// LUMENFORGE_DSP_KON_DELAY N: with N > 0 the key-on clears the voice's ENDX
// bit and counts N samples down before the first block starts; without a
// delay (0 or negative) ENDX keeps its bit and the voice goes on from its
// counter, its first block starting when the counter passes a block. A delay
// above 255 samples is 255, the longest the one-byte countdown holds, never a
// short one wrapped round; a value past the 32-bit range is the default.
// (The option is read once per process: each case is a child process of its
// own.)
TEST(DspKeyOn, DelayOptionDecidesHowTheVoiceStarts) {
  struct Case {
    const char* value;  // null: unset
    const char* after;  // countdown, ENDX bit 0, next block after the key-on sample
  } const cases[] = {{nullptr, "5 0 1000"}, {"3", "3 0 1000"}, {"300", "255 0 1000"},
                     {"0", "0 1 1000"},     {"-3", "0 1 1000"},  {"4294967296", "5 0 1000"}};
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          if (c.value)
            setenv("LUMENFORGE_DSP_KON_DELAY", c.value, 1);
          else
            unsetenv("LUMENFORGE_DSP_KON_DELAY");
          DspRig r;  // ENDX $FF after the reset
          r.source(0, 0x1000, 0x1000);
          put_brr_block(&r.aram[0x1000], brr_header(12, 0, false, false), kRamp);
          put_brr_block(&r.aram[0x1009], brr_header(12, 0, true, true), kRamp);
          r.voice0(0x1000);
          r.step(1);  // the next sample acts on key-ons
          r.w(0x4C, 0x01);
          r.step(1);
          fprintf(stderr, "<%d %d %04X>", r.d->kon_delay[0], r.d->registers[0x7C] & 1, r.d->voices[0].next_block);
          // Without a delay, the first block starts once the counter passes one.
          if (r.d->kon_delay[0] == 0) {
            r.step(16);
            fprintf(stderr, "<%04X>", r.d->voices[0].next_block);
          }
          fflush(stderr);
          _exit(0);
        },
        ::testing::ExitedWithCode(0), std::string("<") + c.after + ">" + (c.after[0] == '0' ? "<1009>" : ""))
        << (c.value ? c.value : "unset");
  }
}

// A key-on clears the sample buffer but not the decoder's history: a first
// block with a filter goes on from the last samples decoded, as the chip's
// decoder does from the samples it holds.
TEST(DspKeyOn, FirstBlockFilterGoesOnFromTheDecoderHistory) {
  DspRig r;
  r.source(0, 0x1000, 0x1000);
  r.source(1, 0x1100, 0x1100);
  put_brr_block(&r.aram[0x1000], brr_header(12, 0, true, true), kRamp);
  const int8_t zero[16] = {0};
  put_brr_block(&r.aram[0x1100], brr_header(0, 1, true, true), zero);
  r.voice0(0x0100);
  r.w(0x4C, 0x01);
  r.step(20);
  const int h = r.d->voices[0].history_new;
  ASSERT_NE(h, 0);
  r.w(0x04, 1);  // the next key-on starts source 1
  r.w(0x4C, 0x01);
  r.step(10);
  ASSERT_EQ(r.d->kon_delay[0], 0);
  ASSERT_EQ(r.d->voices[0].next_block, 0x1109) << "source 1's first block decoded";
  const int first = h - (h >> 4);
  EXPECT_EQ(r.d->voices[0].buffer[3], first);
  EXPECT_EQ(r.d->voices[0].buffer[4], first - (first >> 4));
}

TEST(DspEnd, EndWithoutLoopReleasesAndEndxAtSampleFour) {
  DspRig r;
  // Block A (no flags) then block B with end and no loop.
  r.source(0, 0x1000, 0x1000);
  put_brr_block(&r.aram[0x1000], brr_header(12, 0, false, false), kRamp);
  put_brr_block(&r.aram[0x1009], brr_header(12, 0, false, true), kRamp);
  r.voice0(0x1000);  // one sample per output frame
  r.w(0x7C, 0);      // clear ENDX
  r.step(1);
  r.w(0x4C, 0x01);
  // Step until block B starts (the voice's counter wraps into it).
  int guard = 0;
  while (r.d->voices[0].next_block != 0x1012 && guard++ < 100) r.step();
  ASSERT_EQ(r.d->voices[0].next_block, 0x1012);
  ASSERT_EQ(r.d->voices[0].block_flags, 1);
  // ENDX is set once playback reaches sample 4 of the end block, not before.
  while ((r.d->voices[0].counter >> 12) < 3) {
    EXPECT_EQ(r.d->registers[0x7C] & 1, 0);
    r.step();
  }
  EXPECT_EQ(r.d->registers[0x7C] & 1, 0);
  r.step();
  EXPECT_EQ(r.d->voices[0].counter >> 12, 4);
  EXPECT_EQ(r.d->registers[0x7C] & 1, 1);
  // At the end of block B the voice enters release at level 0 (silent).
  while (r.d->voices[0].next_block == 0x1012 && guard++ < 200) r.step();
  EXPECT_EQ(r.d->voices[0].env_mode, ENV_RELEASE);
  EXPECT_EQ(r.d->voices[0].level, 0);
  // Writing $7C with any value clears ENDX.
  r.w(0x7C, 0xFF);
  EXPECT_EQ(r.d->registers[0x7C], 0);
}

// LUMENFORGE_DSP_ENDX_AT N: ENDX is set once playback reaches sample N of an
// end block, or with a negative N when playback jumps past the block; a value
// past the 32-bit range is the default, 4 (4294967295 is not -1). Each case is
// a child process of its own (the option is read once).
TEST(DspEnd, EndxPositionOption) {
  struct Case {
    const char* value;  // null: unset
    const char* seen;   // sample of the end block at which ENDX is set, or "jump"
  } const cases[] = {{nullptr, "4"}, {"2", "2"}, {"-1", "jump"}, {"4294967295", "4"}, {"-4294967297", "4"}};
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          if (c.value)
            setenv("LUMENFORGE_DSP_ENDX_AT", c.value, 1);
          else
            unsetenv("LUMENFORGE_DSP_ENDX_AT");
          DspRig r;
          r.source(0, 0x1000, 0x1000);
          put_brr_block(&r.aram[0x1000], brr_header(12, 0, false, false), kRamp);
          put_brr_block(&r.aram[0x1009], brr_header(12, 0, false, true), kRamp);
          r.voice0(0x1000);  // one sample per output frame
          r.w(0x7C, 0);
          r.step(1);
          r.w(0x4C, 0x01);
          int guard = 0;
          while (r.d->voices[0].next_block != 0x1012 && guard++ < 100) r.step();
          while (!(r.d->registers[0x7C] & 1) && guard++ < 200) r.step();
          if (r.d->voices[0].next_block == 0x1012)
            fprintf(stderr, "<%d>", r.d->voices[0].counter >> 12);
          else
            fprintf(stderr, "<jump>");
          fflush(stderr);
          _exit(0);
        },
        ::testing::ExitedWithCode(0), std::string("<") + c.seen + ">")
        << (c.value ? c.value : "unset");
  }
}

TEST(DspBrr, DecodesRangesAndFilters) {
  struct Case {
    uint8_t header;
    int8_t first_nibble;
    int16_t hist_new, hist_old;
    int16_t expect;
  };
  const Case cases[] = {
      {brr_header(12, 0, false, false), 7, 0, 0, 14336},    // (7 << 12) >> 1
      {brr_header(12, 0, false, false), -8, 0, 0, -16384},  // wraps to 15 bits unchanged
      {brr_header(0, 0, false, false), -1, 0, 0, -1},       // (-1 << 0) >> 1
      {brr_header(13, 0, false, false), -3, 0, 0, -2048},   // ranges 13-15: negative nibbles -2,048
      {brr_header(15, 0, false, false), 5, 0, 0, 0},        // ... positive ones 0
      {brr_header(0, 1, false, false), 0, 1600, 0, 1500},   // p1 - (p1 >> 4)
      {brr_header(0, 2, false, false), 0, 1024, 512, 1472},  // 2p1 + (-3p1 >> 5) - p2 + (p2 >> 4)
      {brr_header(0, 3, false, false), 0, 1024, 512, 1424},  // 2p1 + (-13p1 >> 6) - p2 + (3p2 >> 4)
      {brr_header(12, 1, false, false), 7, 16000, 0, -3432},  // 29,336 wraps to 15 bits
      {brr_header(12, 2, false, false), 7, 16000, 0, -1},     // 44,836 clamps to 32,767, then wraps
  };
  for (const Case& c : cases) {
    DspRig r;
    r.source(0, 0x1000, 0x1000);
    int8_t nib[16] = {c.first_nibble};
    put_brr_block(&r.aram[0x1000], c.header, nib);
    r.voice0(0x1000);
    r.step(1);
    r.w(0x4C, 0x01);
    r.step(1);  // acted on: delay starts
    // Plant the decoder history the first block is decoded against.
    r.d->voices[0].history_new = c.hist_new;
    r.d->voices[0].history_old = c.hist_old;
    r.step(5);  // the delay ends with the first block's decode
    EXPECT_EQ(r.d->voices[0].buffer[3], c.expect) << "header " << int(c.header) << " nibble " << int(c.first_nibble);
  }
}

TEST(DspLiveRefresh, RewriteDuringFirstGroupRedecodesFromGroupThree) {
  struct Case {
    int steps_after_start;  // samples played in the block before the rewrite
    bool redecoded;
  };
  // Pitch $0400: a quarter sample per frame, a group of four samples per 16 frames.
  const Case cases[] = {{2, true}, {20, false}, {40, false}};
  for (const Case& c : cases) {
    DspRig r;
    r.source(0, 0x1000, 0x1000);
    put_brr_block(&r.aram[0x1000], brr_header(10, 0, true, true), kRamp);
    r.voice0(0x0400);
    r.step(1);
    r.w(0x4C, 0x01);
    r.step(6);  // key-on and delay: the block has just started
    ASSERT_TRUE(r.d->snapshot_valid & 1);
    r.step(c.steps_after_start);
    int16_t before[19];
    std::memcpy(before, r.d->voices[0].buffer, sizeof before);
    uint64_t refreshes = dsp_live_refresh_count();
    // The driver rewrites the whole block with new sample data.
    int8_t other[16] = {-5, -5, -5, -5, -5, -5, -5, -5, -5, -5, -5, -5, -5, -5, -5, -5};
    put_brr_block(&r.aram[0x1000], brr_header(10, 0, true, true), other);
    r.step(1);
    const int16_t* after = r.d->voices[0].buffer;
    if (c.redecoded) {
      for (int k = 3; k < 3 + 12; k++) EXPECT_EQ(after[k], before[k]) << "groups 0-2 keep their samples";
      for (int k = 15; k < 19; k++) EXPECT_NE(after[k], before[k]) << "group 3 takes the new bytes";
      EXPECT_EQ(dsp_live_refresh_count(), refreshes + 1);
    } else {
      EXPECT_EQ(0, std::memcmp(after, before, sizeof before)) << "steps " << c.steps_after_start;
    }
    EXPECT_EQ(0, std::memcmp(r.d->block_snapshot[0], &r.aram[0x1000], 9)) << "the snapshot follows ARAM";
  }
}

TEST(DspEcho, BufferLengthAndLateEdlChange) {
  DspRig r;
  r.w(0x6C, 0x00);  // echo writes on
  r.w(0x6D, 0x40);  // ESA $4000
  r.w(0x7D, 0x00);  // EDL 0: a one-frame buffer
  for (int k = 0; k < 10; k++) {
    r.step();
    EXPECT_EQ(r.d->echo_position, 0);
  }
  r.w(0x7D, 0x01);  // 512 frames: takes effect when the current countdown ends
  EXPECT_EQ(r.d->echo_length, 512);
  r.step();
  EXPECT_EQ(r.d->echo_position, 0);  // the one-frame countdown ended here
  EXPECT_EQ(r.d->echo_countdown, 512);
  for (int k = 1; k < 512; k++) {
    r.step();
    EXPECT_EQ(r.d->echo_position, k);
  }
  r.step();
  EXPECT_EQ(r.d->echo_position, 0);
}

TEST(DspEcho, VoiceReachesEchoBufferAndFeedsBack) {
  DspRig r;
  r.w(0x6C, 0x00);
  r.w(0x6D, 0x40);
  r.w(0x7D, 0x01);
  r.w(0x0F, 0x7F);  // FIR C0 = 127
  r.w(0x2C, 0x40);  // echo volume
  r.w(0x3C, 0x40);
  r.w(0x4D, 0x01);  // EON voice 0
  r.source(0, 0x1000, 0x1000);
  put_brr_block(&r.aram[0x1000], brr_header(12, 0, true, true), kRamp);
  r.voice0(0x1000);
  r.step(1);
  r.w(0x4C, 0x01);
  r.step(600);
  int nonzero = 0;
  for (int k = 0; k < 2048; k++) nonzero += r.aram[0x4000 + k] != 0;
  EXPECT_GT(nonzero, 1000);
  // Written samples have bit 0 clear.
  for (int k = 0; k < 2048; k += 2) EXPECT_EQ(r.aram[0x4000 + k] & 1, 0);
}

// The envelope fields a reset leaves follow the cleared registers (GAIN
// governs, a direct level of 0), so a voice given only its GAIN register
// sounds at that level; and a direct GAIN level holds only while GAIN governs:
// an ADSR voice whose GAIN register is 0 rises in its attack.
TEST(DspEnvelope, DirectGainGovernsOnlyWhereAdsr1LeavesItTo) {
  struct Case {
    const char* name;
    int adsr1;  // -1: not written since the reset
    uint8_t gain;
    uint16_t level;  // after the key-on and two envelope steps
  } const cases[] = {
      {"GAIN only after a reset", -1, 0x7F, 2032},
      {"GAIN only, level 0x40", -1, 0x40, 1024},
      {"ADSR, GAIN register 0", 0x8F, 0x00, 2047},
      {"ADSR, GAIN register direct 0x10", 0x8F, 0x10, 2047},
  };
  for (const Case& c : cases) {
    DspRig r;
    r.source(0, 0x1000, 0x1000);
    put_brr_block(&r.aram[0x1000], brr_header(12, 0, true, true), kRamp);
    r.w(0x00, 0x7F), r.w(0x01, 0x7F), r.w(0x02, 0x00), r.w(0x03, 0x10);
    if (c.adsr1 >= 0) r.w(0x05, uint8_t(c.adsr1));
    r.w(0x07, c.gain);
    r.step(1);
    r.w(0x4C, 0x01);
    r.step(8);
    EXPECT_EQ(r.d->voices[0].level, c.level) << c.name;
    EXPECT_EQ(r.d->registers[0x08], c.level >> 4) << c.name;
    EXPECT_NE(r.d->voices[0].output, 0) << c.name;
  }
}

TEST(DspEnvelope, ReleaseFallsByEightPerSample) {
  DspRig r;
  r.source(0, 0x1000, 0x1000);
  put_brr_block(&r.aram[0x1000], brr_header(12, 0, true, true), kRamp);
  r.voice0(0x1000);
  r.w(0x05, 0x8F);  // ADSR, attack rate 15: +1,024 per sample
  r.w(0x06, 0xE0);  // sustain level 7, hold
  r.step(1);
  r.w(0x4C, 0x01);
  r.step(7);
  EXPECT_EQ(r.d->voices[0].env_mode, ENV_ATTACK);
  EXPECT_EQ(r.d->voices[0].level, 1024);
  r.step(1);
  EXPECT_EQ(r.d->voices[0].level, 2047);  // 2,048 held at 2,047, now decaying
  EXPECT_NE(r.d->voices[0].env_mode, ENV_ATTACK);
  r.step(4);
  r.w(0x5C, 0x01);  // key off
  r.step(2);
  ASSERT_EQ(r.d->voices[0].env_mode, ENV_RELEASE);
  uint16_t level = r.d->voices[0].level;
  r.step(1);
  EXPECT_EQ(r.d->voices[0].level, level - 8);
  EXPECT_EQ(r.d->registers[0x08], (level - 8) >> 4);
}

TEST(DspRing, HoldsAtMost8192FramesAndCountsDrops) {
  DspRig r;
  AudioStats before;
  audio_stats_snapshot(&before);
  r.step(8192);
  EXPECT_EQ(dsp_ring_available(r.d), 8192u);
  r.step(1);
  EXPECT_EQ(dsp_ring_available(r.d), 8192u);
  AudioStats after;
  audio_stats_snapshot(&after);
  EXPECT_EQ(after.dropped - before.dropped, 1u);
  EXPECT_EQ(after.produced - before.produced, 8193u);
  // Consumption and dropping.
  dsp_ring_consume(r.d, 100);
  EXPECT_EQ(dsp_ring_available(r.d), 8092u);
  EXPECT_EQ(dsp_ring_drop(r.d, 1000), 7092u);
  EXPECT_EQ(dsp_ring_available(r.d), 1000u);
  dsp_ring_consume(r.d, 5000);  // more than held: stops at empty
  EXPECT_EQ(dsp_ring_available(r.d), 0u);
  // Suppressed output is computed but neither queued nor counted.
  dsp_set_suppressed(r.d, true);
  AudioStats s0;
  audio_stats_snapshot(&s0);
  r.step(10);
  AudioStats s1;
  audio_stats_snapshot(&s1);
  EXPECT_EQ(dsp_ring_available(r.d), 0u);
  EXPECT_EQ(s1.produced, s0.produced);
}

TEST(DspState, ChunkIsFixedSizeAndRoundTrips) {
  DspRig a;
  a.source(0, 0x1000, 0x1000);
  put_brr_block(&a.aram[0x1000], brr_header(12, 1, true, true), kRamp);
  a.voice0(0x0A00);
  a.w(0x4C, 0x01);
  a.step(333);
  std::vector<uint8_t> buf(DSP_STATE_CHUNK_SIZE + 16, 0xEE);
  StateStream save;
  state_stream_init_mem(&save, buf.data(), buf.size(), true);
  dsp_transfer_state(a.d, &save);
  ASSERT_EQ(save.cursor, DSP_STATE_CHUNK_SIZE);
  EXPECT_EQ(0, std::memcmp(buf.data(), a.d->registers, 128));
  EXPECT_EQ(0, std::memcmp(&buf[128], a.d->voices, 704));

  DspRig b;
  b.aram = a.aram;
  b.d->aram = b.aram.data();
  StateStream load;
  state_stream_init_mem(&load, buf.data(), DSP_STATE_CHUNK_SIZE, false);
  dsp_transfer_state(b.d, &load);
  ASSERT_FALSE(load.failed);
  a.step(500);
  b.step(500);
  EXPECT_EQ(0, std::memcmp(a.d->voices, b.d->voices, sizeof a.d->voices));
  EXPECT_EQ(dsp_ring_write_index(a.d), dsp_ring_write_index(b.d));
  int16_t la, ra, lb, rb;
  dsp_ring_peek(a.d, dsp_ring_available(a.d) - 1, &la, &ra);
  dsp_ring_peek(b.d, dsp_ring_available(b.d) - 1, &lb, &rb);
  EXPECT_EQ(la, lb);
  EXPECT_EQ(ra, rb);
}

// The record of the latest live refresh is part of the chunk (bytes 34,376 on):
// a saved state carries it and a loaded one gives it back.
TEST(DspState, ChunkCarriesTheLatestRefreshRecord) {
  constexpr size_t kRecord = 34376;
  DspRig a;
  apu_set_frame_number(77);
  a.source(0, 0x1000, 0x1000);
  put_brr_block(&a.aram[0x1000], brr_header(10, 0, true, true), kRamp);
  a.voice0(0x0400);
  a.step(1);
  a.w(0x4C, 0x01);
  a.step(8);  // key-on, delay, two samples into the first group
  uint8_t old_bytes[9];
  std::memcpy(old_bytes, &a.aram[0x1000], 9);
  int8_t other[16] = {-5, -5, -5, -5, -5, -5, -5, -5, -5, -5, -5, -5, -5, -5, -5, -5};
  put_brr_block(&a.aram[0x1000], brr_header(10, 0, false, true), other);  // the loop flag dropped
  a.step(1);
  const uint64_t refresh_sample = a.d->sample_index;
  a.step(3);

  std::vector<uint8_t> buf(DSP_STATE_CHUNK_SIZE, 0xEE);
  StateStream save;
  state_stream_init_mem(&save, buf.data(), buf.size(), true);
  dsp_transfer_state(a.d, &save);
  ASSERT_EQ(save.cursor, DSP_STATE_CHUNK_SIZE);
  const uint8_t* rec = &buf[kRecord];
  uint64_t sample_index;
  int32_t frame;
  std::memcpy(&sample_index, rec, 8);
  std::memcpy(&frame, rec + 8, 4);
  EXPECT_EQ(sample_index, refresh_sample);
  EXPECT_EQ(frame, 77);
  EXPECT_EQ(rec[12] | rec[13] << 8, 0x1000) << "block";
  EXPECT_EQ(rec[14] | rec[15] << 8, 2032) << "envelope";
  EXPECT_EQ(rec[16], 0) << "voice";
  EXPECT_EQ(rec[17], 3) << "groups read";
  EXPECT_EQ(rec[18], ENV_ATTACK) << "mode";
  EXPECT_EQ(rec[19], 3) << "flags before";
  EXPECT_EQ(rec[20], 1) << "flags after";
  EXPECT_EQ(0, std::memcmp(rec + 21, old_bytes, 9)) << "old bytes";
  EXPECT_EQ(0, std::memcmp(rec + 30, &a.aram[0x1000], 9)) << "new bytes";
  EXPECT_EQ(rec[39], 0);

  DspRig b;
  StateStream load;
  state_stream_init_mem(&load, buf.data(), buf.size(), false);
  dsp_transfer_state(b.d, &load);
  ASSERT_FALSE(load.failed);
  EXPECT_EQ(0, std::memcmp(&b.d->coverage_record, rec, 40));
  apu_set_frame_number(0);
}

TEST(DspState, PeriodsOutsideTheRateTableLoadAsTheRateThatNeverFires) {
  DspRig a;
  a.d->voices[0].attack_period = 34625;  // past the table's longest period
  a.d->voices[1].sustain_period = 7;     // between two of its periods (6 and 8)
  a.d->voices[2].gain_period = kDspRateTable[7];
  a.d->noise_period = 4096;
  std::vector<uint8_t> buf(DSP_STATE_CHUNK_SIZE);
  StateStream save;
  state_stream_init_mem(&save, buf.data(), buf.size(), true);
  dsp_transfer_state(a.d, &save);
  DspRig b;
  StateStream load;
  state_stream_init_mem(&load, buf.data(), buf.size(), false);
  dsp_transfer_state(b.d, &load);
  ASSERT_FALSE(load.failed);
  EXPECT_EQ(b.d->voices[0].attack_period, 0);
  EXPECT_EQ(b.d->voices[1].sustain_period, 0);
  EXPECT_EQ(b.d->voices[2].gain_period, kDspRateTable[7]);  // a table value stays
  EXPECT_EQ(b.d->noise_period, 0);
  b.step(64);
}

}  // namespace

namespace {

TEST(DspReport, ExitLineNamesProviderAndCounters) {
  DspRig r;
  r.step(10);
  FILE* f = std::tmpfile();
  ASSERT_TRUE(f);
  dsp_services_report(f, 0);
  std::rewind(f);
  char buf[8192] = {0};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string line(buf, n);
  EXPECT_EQ(line.rfind("{\"lumenforge_audio_services\":{\"provider\":\"native-sample-mixer\",\"sample_calls\":", 0), 0u);
  EXPECT_NE(line.find("\"fallbacks\":{\"native_coverage_miss\":0}"), std::string::npos);
  EXPECT_NE(line.find("\"live_brr_records\":["), std::string::npos);
  EXPECT_EQ(line.substr(line.size() - 22), "],\"miss_records\":[]}}\n");
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

}  // namespace

namespace {

// A voice that stands silent (released at level 0, pitch 0, nothing pending)
// is stepped without its full voice work. Its result must equal the full
// step's: rig B holds a valid snapshot of an unchanged block for voice 0,
// which sends voice 0 through the whole path, and both rigs must agree on
// every voice, register and mixed frame. The near-misses must take the full
// path in both.
TEST(DspSilentVoice, StandingVoiceEqualsTheFullStep) {
  struct Case {
    const char* name;
    uint16_t pitch, level;
    uint8_t env_mode, kon_pending, kon_delay, pending_endx, koff, pmon1, flg;
  };
  const Case cases[] = {
      {"standing", 0, 0, ENV_RELEASE, 0, 0, 0, 0, 0, 0x20},
      {"standing, keyed off", 0, 0, ENV_RELEASE, 0, 0, 0, 1, 0, 0x20},
      {"standing, next voice modulated by it", 0, 0, ENV_RELEASE, 0, 0, 0, 0, 1, 0x20},
      {"standing, noise and echo writes on", 0, 0, ENV_RELEASE, 0, 0, 0, 0, 0, 0x01},
      {"standing, soft reset", 0, 0, ENV_RELEASE, 0, 0, 0, 0, 0, 0xA0},
      {"releasing at level 8", 0, 8, ENV_RELEASE, 0, 0, 0, 0, 0, 0x20},
      {"moving at pitch 1", 1, 0, ENV_RELEASE, 0, 0, 0, 0, 0, 0x20},
      {"key-on pending", 0, 0, ENV_RELEASE, 1, 0, 0, 0, 0, 0x20},
      {"key-on delay running", 0, 0, ENV_RELEASE, 0, 3, 0, 0, 0, 0x20},
      {"ENDX pending", 0, 0, ENV_RELEASE, 0, 0, 1, 0, 0, 0x20},
      {"attacking at level 0", 0, 0, ENV_ATTACK, 0, 0, 0, 0, 0, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DspRig rig[2];
    for (DspRig& r : rig) {
      r.source(0, 0x1000, 0x1000);
      put_brr_block(&r.aram[0x1000], brr_header(12, 1, true, true), kRamp);
      for (int v = 0; v < 8; v++) {
        r.w(uint8_t(v << 4 | 0), 0x60);
        r.w(uint8_t(v << 4 | 1), 0x50);
        r.w(uint8_t(v << 4 | 2), uint8_t(0x40 + 0x10 * v));
        r.w(uint8_t(v << 4 | 3), 0x08);
        r.w(uint8_t(v << 4 | 7), 0x7F);
      }
      r.w(0x4D, 0xFF);  // every voice into the echo
      r.w(0x3D, c.flg & 1 ? 0x01 : 0x00);
      r.w(0x2D, c.pmon1 ? 0x02 : 0x00);
      r.w(0x6D, 0x40);
      r.w(0x7D, 0x01);
      r.w(0x4C, 0xFE);  // voices 1-7 play
      r.step(40);
      r.w(0x6C, uint8_t(c.flg & 0xE0));
      DspVoice* v0 = &r.d->voices[0];
      v0->pitch = c.pitch;
      v0->level = c.level;
      v0->env_mode = c.env_mode;
      v0->kon_pending = c.kon_pending;
      v0->koff = c.koff;
      v0->output = 1234;
      v0->prev_step = 77;
      v0->next_block = 0x1009;
      r.d->kon_delay[0] = c.kon_delay;
      r.d->pending_endx[0] = c.pending_endx;
      r.d->snapshot_valid &= uint8_t(~1);
      r.d->registers[0x08] = 0x55;
      r.d->registers[0x09] = 0x66;
    }
    std::memcpy(rig[1].d->block_snapshot[0], &rig[1].aram[0x1000], 9);
    rig[1].d->snapshot_valid |= 1;
    for (int k = 0; k < 24; k++) {
      rig[0].step();
      rig[1].step();
      SCOPED_TRACE(k);
      ASSERT_EQ(0, std::memcmp(rig[0].d->voices, rig[1].d->voices, sizeof rig[0].d->voices));
      ASSERT_EQ(0, std::memcmp(rig[0].d->registers, rig[1].d->registers, 128));
      ASSERT_EQ(rig[0].d->snapshot_valid | 1, rig[1].d->snapshot_valid | 1);
      ASSERT_EQ(0, std::memcmp(rig[0].d->kon_delay, rig[1].d->kon_delay, 8));
      ASSERT_EQ(0, std::memcmp(rig[0].d->pending_endx, rig[1].d->pending_endx, 8));
      ASSERT_EQ(0, std::memcmp(&rig[0].aram[0x4000], &rig[1].aram[0x4000], 512));
      int16_t l[2], r[2];
      dsp_ring_peek(rig[0].d, dsp_ring_available(rig[0].d) - 1, &l[0], &r[0]);
      dsp_ring_peek(rig[1].d, dsp_ring_available(rig[1].d) - 1, &l[1], &r[1]);
      ASSERT_EQ(l[0], l[1]);
      ASSERT_EQ(r[0], r[1]);
    }
  }
}


// The whole S-DSP image a step can change: the state chunk, the ARAM (echo
// writes) and the miss flag.
std::vector<uint8_t> dsp_image(DspRig& r) {
  std::vector<uint8_t> buf(DSP_STATE_CHUNK_SIZE, 0);
  StateStream save;
  state_stream_init_mem(&save, buf.data(), buf.size(), true);
  dsp_transfer_state(r.d, &save);
  buf.insert(buf.end(), r.aram.begin(), r.aram.end());
  buf.push_back(r.d->miss_flagged);
  return buf;
}

// The first offset at which two images differ (-1: equal).
long first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return long(std::min(a.size(), b.size()));
  auto m = std::mismatch(a.begin(), a.end(), b.begin());
  return m.first == a.end() ? -1 : long(m.first - a.begin());
}

// When every voice stands, a sample step takes a short way and a run of them
// is made at once (dsp_sample_steps). Both must leave what the whole mix
// (dsp_sample_step_full) leaves after every sample: rig 0 steps in chunks of
// 1, 2, 3, 5, ... samples alternating between the single and the batched
// step, rig 1 one whole mix at a time, and after each chunk the chunk image,
// ARAM, produced frames, their history and the audio statistics must agree. The near-misses (one
// voice not standing) must take the whole mix in both.
TEST(DspSilentVoice, AllStandingStepsEqualTheWholeMix) {
  struct Case {
    const char* name;
    uint8_t flg;          // FLG after the voices stand
    bool echo_fir;        // echo volume, feedback, delay and FIR taps set
    int voice;            // the near-miss's voice (-1: all stand)
    int miss;             // 0 level 8, 1 pitch 1, 2 key-on, 3 key-on delay, 4 ENDX, 5 snapshot, 6 attack
    bool suppressed, ring_full, dirty_envx;
    int32_t counter = -1;  // the shared counter set to this before the steps (-1: as it stands)
  };
  const Case cases[] = {
      {"silence, echo writes off", 0x20, false, -1, 0, false, false, false},
      {"silence, echo writes off, the shared counter about to wrap", 0x20, false, -1, 0, false, false, false, 6},
      {"silence, echo writes off, suppressed", 0x20, false, -1, 0, true, false, false},
      {"silence, echo writes off, ring full", 0x20, false, -1, 0, false, true, false},
      {"echo writes on, no taps", 0x00, false, -1, 0, false, false, false},
      {"echo writes on, taps and feedback", 0x00, true, -1, 0, false, false, false},
      {"echo taps, echo writes off", 0x20, true, -1, 0, false, false, false},
      {"noise at the fastest rate", 0x1F, true, -1, 0, false, false, false},
      {"noise at a slow rate, muted", 0x45, true, -1, 0, false, false, false},
      {"noise, echo writes on, no taps", 0x1F, false, -1, 0, false, false, false},
      {"noise at a slow rate, no taps, echo writes off", 0x25, false, -1, 0, false, false, false},
      {"no taps, suppressed", 0x00, false, -1, 0, true, false, false},
      {"no taps, ring full", 0x00, false, -1, 0, false, true, false},
      {"soft reset", 0x80, true, -1, 0, false, false, false},
      {"ENVX and OUTX written", 0x00, true, -1, 0, false, false, true},
      {"suppressed", 0x00, true, -1, 0, true, false, false},
      {"ring full: frames dropped", 0x00, true, -1, 0, false, true, false},
      {"voice 3 releasing at level 8", 0x00, true, 3, 0, false, false, false},
      {"voice 5 moving at pitch 1", 0x00, true, 5, 1, false, false, false},
      {"voice 7 key-on pending", 0x00, true, 7, 2, false, false, false},
      {"voice 0 key-on delay running", 0x00, true, 0, 3, false, false, false},
      {"voice 6 ENDX pending", 0x00, true, 6, 4, false, false, false},
      {"voice 2 block snapshot valid", 0x00, true, 2, 5, false, false, false},
      {"voice 4 attacking at level 0", 0x00, true, 4, 6, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DspRig rig[2];
    for (DspRig& r : rig) {
      r.source(0, 0x1000, 0x1000);
      put_brr_block(&r.aram[0x1000], brr_header(12, 1, true, true), kRamp);
      for (int k = 0; k < 0x800; k++) r.aram[0x4000 + k] = uint8_t(k * 37 + 11);  // echo buffer content
      for (int v = 0; v < 8; v++) {
        r.w(uint8_t(v << 4 | 0), 0x60);
        r.w(uint8_t(v << 4 | 1), 0x50);
        r.w(uint8_t(v << 4 | 5), 0x8F);
        r.w(uint8_t(v << 4 | 6), 0xE0);
      }
      r.w(0x4D, 0xFF);
      r.w(0x6D, 0x40);  // echo at $4000
      if (c.echo_fir) {
        r.w(0x7D, 0x01);
        r.w(0x2C, 0x50);
        r.w(0x3C, 0xB0);
        r.w(0x0D, 0x48);
        const uint8_t taps[8] = {0x7F, 0x10, 0xF0, 0x08, 0x00, 0xE0, 0x20, 0x40};
        for (int k = 0; k < 8; k++) r.w(uint8_t(k << 4 | 0x0F), taps[k]);
      }
      r.w(0x6C, 0xA0);  // a soft reset step leaves every voice released at level 0
      r.step(1);
      r.w(0x6C, c.flg);
      if (c.dirty_envx)
        for (int v = 0; v < 8; v++) {
          r.d->registers[v * 16 + 8] = uint8_t(0x11 * v + 1);
          r.d->registers[v * 16 + 9] = uint8_t(0x23 * v + 2);
        }
      if (c.suppressed) dsp_set_suppressed(r.d, true);
      if (c.ring_full) r.d->ring_write = r.d->ring_read + DSP_RING_FRAMES - 3;
      if (c.counter >= 0) r.d->global_counter = c.counter;
      if (c.voice >= 0) {
        DspVoice* vc = &r.d->voices[c.voice];
        switch (c.miss) {
          case 0: vc->level = 8; break;
          case 1: vc->pitch = 1; break;
          case 2: r.w(0x4C, uint8_t(1 << c.voice)); break;
          case 3: r.d->kon_delay[c.voice] = 3; break;
          case 4: r.d->pending_endx[c.voice] = 1; break;
          case 5:
            vc->next_block = 0x1009;
            std::memcpy(r.d->block_snapshot[c.voice], &r.aram[0x1000], 9);
            r.d->snapshot_valid |= uint8_t(1 << c.voice);
            break;
          default: vc->env_mode = ENV_ATTACK; break;
        }
      }
    }
    ASSERT_EQ(-1, first_difference(dsp_image(rig[0]), dsp_image(rig[1])));
    int chunk = 1, prev = 1;
    for (int k = 0; k < 14; k++) {
      SCOPED_TRACE(k);
      std::vector<int16_t> hist[2];
      uint64_t produced[2];
      AudioStats stats[2];
      for (int side = 0; side < 2; side++) {
        // Both sides from the same statistics, every other pair inside a
        // run of dropped frames.
        audio_stats_reset_all();
        audio_stats_set_producer(1);
        if (k & 2) audio_stats_produce(0, 0, true, DSP_RING_FRAMES);
        uint64_t p0 = audio_stats_produced();
        if (side == 1) {
          for (int n = 0; n < chunk; n++) dsp_sample_step_full(rig[1].d);
        } else if (k & 1) {
          dsp_sample_steps(rig[0].d, uint64_t(chunk));
        } else {
          rig[0].step(chunk);
        }
        produced[side] = audio_stats_produced() - p0;
        hist[side].resize(2 * produced[side]);
        if (produced[side]) {
          ASSERT_EQ(produced[side], dsp_history_read(p0, uint32_t(produced[side]), hist[side].data()));
        }
        audio_stats_snapshot(&stats[side]);
      }
      audio_stats_set_producer(0);
      ASSERT_EQ(produced[0], produced[1]);
      ASSERT_EQ(produced[0], c.suppressed ? 0u : uint64_t(chunk));
      ASSERT_EQ(hist[0], hist[1]);
      // Counted alike: produced, dropped, drop runs, occupancy and its high-water mark.
      EXPECT_EQ(stats[0].dropped, stats[1].dropped);
      EXPECT_EQ(stats[0].drop_runs, stats[1].drop_runs);
      EXPECT_EQ(stats[0].occupancy, stats[1].occupancy);
      EXPECT_EQ(stats[0].hiwater, stats[1].hiwater);
      ASSERT_EQ(0, std::memcmp(&stats[0], &stats[1], sizeof stats[0]));
      ASSERT_EQ(-1, first_difference(dsp_image(rig[0]), dsp_image(rig[1])));
      int next = chunk + prev;
      prev = chunk;
      chunk = next > 200 ? 7 : next;
    }
  }
}

// Once the voices stood at a step, the next steps take the standing way
// without checking every voice again until a register is written or a state
// loaded. Between runs of steps a script writes registers that keep the
// voices standing (volumes, ENVX and OUTX, a pitch of 0, key-off), that move
// them (a pitch, a key-on) and that end the move again (pitch 0 after the
// release), and loads states saved while the voices stood and while one
// played. Rig 0 takes the short ways, rig 1 the whole mix every step; after
// every run the images and the produced frames must agree.
TEST(DspSilentVoice, StandingStepsFollowEveryWriteAndLoad) {
  struct Event {
    const char* what;
    int reg;       // register written (-1: none)
    uint8_t value;
    int load;      // load the state saved at this event (-1: none)
    int steps;     // then this many steps, single and batched alike
  };
  const Event script[] = {
      {"stand", -1, 0, -1, 40},
      {"main volume", 0x0C, 0x40, -1, 9},
      {"ENVX of voice 2 written", 0x28, 0x55, -1, 3},
      {"OUTX of voice 6 written", 0x69, 0x7E, -1, 1},
      {"voice 3 pitch 0 again", 0x32, 0x00, -1, 12},
      {"voice 3 moves", 0x32, 0x40, -1, 7},
      {"voice 3 stands again", 0x32, 0x00, -1, 20},
      {"key-on voice 1", 0x4C, 0x02, -1, 30},
      {"key-off voice 1", 0x5C, 0x02, -1, 200},
      {"key-off cleared", 0x5C, 0x00, -1, 25},
      {"state saved while voice 1 played loaded", -1, 0, 8, 15},
      {"state saved while standing loaded", -1, 0, 2, 33},
      {"echo volume", 0x2C, 0x30, -1, 17},
  };
  const int events = int(sizeof script / sizeof script[0]);
  int loudest = 0;
  DspRig rig[2];
  std::vector<std::vector<uint8_t>> saved[2];
  for (DspRig& r : rig) {
    r.source(0, 0x1000, 0x1000);
    put_brr_block(&r.aram[0x1000], brr_header(12, 1, true, true), kRamp);
    for (int v = 0; v < 8; v++) {
      r.w(uint8_t(v << 4 | 0), 0x60);
      r.w(uint8_t(v << 4 | 1), 0x50);
      r.w(uint8_t(v << 4 | 5), 0x8F);
      r.w(uint8_t(v << 4 | 6), 0xE0);
    }
    r.w(0x6C, 0xA0);  // a soft reset step leaves every voice released at level 0
    r.step(1);
    r.w(0x6C, 0x20);
  }
  for (int e = 0; e < events; e++) {
    const Event& ev = script[e];
    SCOPED_TRACE(ev.what);
    for (int side = 0; side < 2; side++) {
      DspRig& r = rig[side];
      if (ev.reg >= 0) r.w(uint8_t(ev.reg), ev.value);
      if (ev.load >= 0) {
        StateStream load;
        state_stream_init_mem(&load, saved[side][ev.load].data(), DSP_STATE_CHUNK_SIZE, false);
        dsp_transfer_state(r.d, &load);
      }
      std::vector<uint8_t> image(DSP_STATE_CHUNK_SIZE, 0);
      StateStream save;
      state_stream_init_mem(&save, image.data(), image.size(), true);
      dsp_transfer_state(r.d, &save);
      saved[side].push_back(image);
    }
    uint64_t produced[2];
    std::vector<int16_t> hist[2];
    for (int side = 0; side < 2; side++) {
      const uint64_t p0 = audio_stats_produced();
      if (side == 1) {
        for (int n = 0; n < ev.steps; n++) dsp_sample_step_full(rig[1].d);
      } else {
        rig[0].step(ev.steps / 2);
        dsp_sample_steps(rig[0].d, uint64_t(ev.steps - ev.steps / 2));
      }
      produced[side] = audio_stats_produced() - p0;
      hist[side].resize(2 * produced[side]);
      if (produced[side]) {
        ASSERT_EQ(produced[side], dsp_history_read(p0, uint32_t(produced[side]), hist[side].data()));
      }
    }
    ASSERT_EQ(produced[0], produced[1]);
    ASSERT_EQ(hist[0], hist[1]);
    ASSERT_EQ(-1, first_difference(dsp_image(rig[0]), dsp_image(rig[1])));
    loudest = std::max(loudest, int(rig[0].d->voices[1].level));
  }
  // The script met both kinds of step: voice 1 played after its key-on.
  EXPECT_GT(loudest, 0);
}

}  // namespace
