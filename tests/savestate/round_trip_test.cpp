// Whole-machine round trips: a state saved while the busy ROM runs (main loop
// mid-pass, DMA and HDMA live, the sound CPU playing) and loaded again, into
// the diverged machine and into a freshly created one, continues exactly as
// the uninterrupted run did, frame by frame, for hundreds of frames.
#include <gtest/gtest.h>

#include <cstring>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/state/save_state.h"
#include "lumenforge/state/snapshot_buffer.h"
#include "lumenforge/machine/snes.h"
#include "savestate_support.h"

using namespace sstest;

namespace {

constexpr int kFrames = 300;

uint16_t wram16(uint32_t a) { return uint16_t(g_snes->ram[a] | g_snes->ram[a + 1] << 8); }

void expect_same_run(const std::vector<Probe>& want, const std::vector<Probe>& got, bool ring_kept = false) {
  ASSERT_EQ(want.size(), got.size());
  for (size_t k = 0; k < want.size(); k++)
    ASSERT_TRUE(ring_kept ? want[k].same_except_ring(got[k]) : want[k] == got[k]) << "frame " << k + 1 << " after the load\n want " << describe(want[k])
                                   << "\n  got " << describe(got[k]);
}

enum class Reload { SameMachine, FreshMachine, SnapshotBuffer };

class RoundTrip : public ::testing::TestWithParam<std::tuple<int, Reload>> {
 protected:
  void TearDown() override { shutdown(); }
};

TEST_P(RoundTrip, ContinuesLikeTheUninterruptedRun) {
  const int save_at = std::get<0>(GetParam());
  const Reload how = std::get<1>(GetParam());
  std::vector<uint8_t> rom = busy_rom();
  boot(rom);
  run_frames(save_at);
  // The ROM really is busy: main loop passes, NMIs, the sound program answering.
  ASSERT_GT(wram16(0x14) | wram16(0x20), 0);
  ASSERT_GT(wram16(0x20), 0) << "no NMI taken";
  const uint8_t port0 = g_snes->apu->out_ports[0];
  run_frames(1);
  ASSERT_NE(g_snes->apu->out_ports[0], port0) << "the sound program is not running";
  std::vector<uint8_t> state, snap;
  if (how == Reload::SnapshotBuffer) {
    snap.resize(size_t(save_state_size_bound() + SNAPSHOT_BUFFER_TAIL));
    uint64_t n = snapshot_buffer_save(snap.data(), snap.size());
    ASSERT_GT(n, 0u);
    snap.resize(size_t(n));
  } else {
    state = save();
  }
  const std::vector<Probe> want = record(kFrames);
  // Sound reached the output ring in the compared stretch: about 534 stereo
  // frames per guest frame, and not silence.
  EXPECT_GT(audio_frames_last(), 500u);
  bool heard = false;
  for (const DspFrame& f : g_snes->apu->dsp->ring) heard |= memcmp(&f, "\0\0\0\0", 4) != 0;
  EXPECT_TRUE(heard) << "the sound program produced nothing";

  if (how == Reload::FreshMachine) {
    shutdown();
    boot(rom);
    run_frames(3);
  }
  const uint64_t resets = machine_reset_count();
  if (how == Reload::SnapshotBuffer) {
    ASSERT_TRUE(snapshot_buffer_load(snap.data(), snap.size()));
    EXPECT_EQ(machine_reset_count(), resets) << "a snapshot-buffer load is not a reset";
  } else {
    ASSERT_TRUE(save_state_deserialize(state.data(), state.size())) << save_state_last_error();
    EXPECT_EQ(machine_reset_count(), resets + 1);
  }
  expect_same_run(want, record(kFrames), how == Reload::SnapshotBuffer);
}

INSTANTIATE_TEST_SUITE_P(SavePoints, RoundTrip,
                         ::testing::Combine(::testing::Values(40, 157, 233),
                                            ::testing::Values(Reload::SameMachine, Reload::FreshMachine,
                                                              Reload::SnapshotBuffer)));

// The generic frame driver (any ROM before a title binds its own record) keeps the
// guest's resume point and CPU state in its states too.
TEST(FrameDriverRoundTrip, ContinuesLikeTheUninterruptedRun) {
  std::vector<uint8_t> rom = busy_rom();
  for (bool fresh : {false, true}) {
    boot_frame_driver(rom);
    run_frames(80);
    std::vector<uint8_t> state = save();
    const std::vector<Probe> want = record(kFrames);
    if (fresh) {
      shutdown();
      boot_frame_driver(rom);
      run_frames(5);
    }
    ASSERT_TRUE(save_state_deserialize(state.data(), state.size())) << save_state_last_error();
    expect_same_run(want, record(kFrames));
    shutdown();
  }
}

// Saving twice changes nothing: the second state equals the first, and a run
// after saving matches a run without.
TEST(SaveState, SavingDoesNotDisturbTheMachine) {
  std::vector<uint8_t> rom = busy_rom();
  boot(rom);
  run_frames(90);
  std::vector<uint8_t> a = save();
  std::vector<uint8_t> b = save();
  EXPECT_TRUE(a == b);
  const std::vector<Probe> with_saves = record(60);
  shutdown();
  boot(rom);
  run_frames(90);
  expect_same_run(with_saves, record(60));
  shutdown();
}

}  // namespace
