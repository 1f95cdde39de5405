// Whole-machine round trips: a state saved while the busy ROM runs (main loop
// mid-pass, DMA and HDMA live, the sound CPU playing) and loaded again, into
// the diverged machine and into a freshly created one, continues exactly as
// the uninterrupted run did, frame by frame, for hundreds of frames; also with
// the APU's share of a frame scaled by the frame's length, as the desktop runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/saves/rewind.h"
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

// The desktop scales each frame's APU share by the frame's length, counting the
// APU's frame positions from the scaled base the frames have reached. A state
// loaded G fields after it was saved (a slot file, a snapshot buffer, a rewind
// step) must take that timing from the state: with the live one the first field
// after the load runs G fields' worth of APU cycles.
enum class Path { File, SnapshotBuffer, Rewind };

class ScaledRoundTrip : public ::testing::TestWithParam<std::tuple<Path, int>> {
 protected:
  static constexpr int kSaveAt = 60;
  static constexpr int kCompared = 60;
  bool was_scaling = false;
  std::string dir;
  void SetUp() override {
    was_scaling = g_machine.apu_clock.frame.scaling;
    apu_frame_scaling_enable();
  }
  void TearDown() override {
    rewind_free();
    shutdown();
    g_machine.apu_clock.frame.scaling = was_scaling;
    if (!dir.empty()) {
      unlink((dir + "/slot.state").c_str());
      rmdir(dir.c_str());
    }
  }
};

TEST_P(ScaledRoundTrip, ContinuesLikeTheUninterruptedRun) {
  const Path path = std::get<0>(GetParam());
  const int fields = std::get<1>(GetParam());
  const std::vector<uint8_t> rom = busy_rom();
  boot(rom);
  run_frames(kSaveAt);
  const std::vector<Probe> want = record(kCompared);
  shutdown();

  boot(rom);
  // The ring snapshots every `interval` passes: the save point is one of them.
  const int interval = fields < 60 ? fields : 60;
  if (path == Path::Rewind) {
    run_frames(kSaveAt - interval);
    setenv("LUMENFORGE_REWIND_INTERVAL", std::to_string(interval).c_str(), 1);
    snes_rewind_init();
    unsetenv("LUMENFORGE_REWIND_INTERVAL");
    ASSERT_TRUE(rewind_enabled());
  }
  auto pass = [&](int n) {
    for (int k = 0; k < n; k++) {
      run_frames(1);
      if (path == Path::Rewind) rewind_tick();
    }
  };
  pass(path == Path::Rewind ? interval : kSaveAt);
  ASSERT_EQ(g_frame, uint32_t(kSaveAt));
  std::vector<uint8_t> snap;
  if (path == Path::File) {
    char tmpl[] = "/tmp/scaled_round_trip_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_TRUE(save_state_write_file((dir + "/slot.state").c_str())) << save_state_last_error();
  } else if (path == Path::SnapshotBuffer) {
    snap.resize(size_t(save_state_size_bound() + SNAPSHOT_BUFFER_TAIL));
    const uint64_t n = snapshot_buffer_save(snap.data(), snap.size());
    ASSERT_GT(n, 0u);
    snap.resize(size_t(n));
  }
  pass(fields);
  if (path == Path::File) {
    ASSERT_TRUE(save_state_read_file((dir + "/slot.state").c_str())) << save_state_last_error();
  } else if (path == Path::SnapshotBuffer) {
    ASSERT_TRUE(snapshot_buffer_load(snap.data(), snap.size()));
  } else {
    ASSERT_TRUE(rewind_menu_open());
    for (int k = 0; k < fields / interval; k++) rewind_menu_step(-1);
    rewind_menu_commit();
  }
  ASSERT_EQ(g_frame, uint32_t(kSaveAt));
  const uint64_t apu_at_load = g_snes->apu->cycle_counter;
  std::vector<Probe> got = record(1);
  SCOPED_TRACE("the first field after the load ran " + std::to_string(g_snes->apu->cycle_counter - apu_at_load) +
               " APU cycles");
  const std::vector<Probe> rest = record(kCompared - 1);
  got.insert(got.end(), rest.begin(), rest.end());
  expect_same_run(want, got, path == Path::SnapshotBuffer);
}

std::string scaled_case_name(const ::testing::TestParamInfo<std::tuple<Path, int>>& info) {
  static const char* const names[] = {"File", "SnapshotBuffer", "Rewind"};
  return std::string(names[int(std::get<0>(info.param))]) + "_" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(FieldsRunAfterTheSave, ScaledRoundTrip,
                         ::testing::Combine(::testing::Values(Path::File, Path::SnapshotBuffer, Path::Rewind),
                                            ::testing::Values(1, 10, 240)),
                         scaled_case_name);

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
