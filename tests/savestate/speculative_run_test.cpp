// The speculative runner: a hidden run leaves nothing behind, however it ends,
// and it refuses to start where it could not put everything back.
#include <gtest/gtest.h>

#include <thread>

#include "lumenforge/frame/frame_run.h"
#include "lumenforge/frame/speculative_run.h"
#include "lumenforge/machine/machine_links.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/state/save_state.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/frame/beam_scheduler.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/bridge_state.h"
#include "lumenforge/audio/audio_output.h"
#include "savestate_support.h"

using namespace sstest;

namespace {

class Speculative : public ::testing::Test {
 protected:
  void SetUp() override {
    boot(busy_rom());
    run_frames(12);
  }
  void TearDown() override { shutdown(); }
};

struct Seen {
  bool speculative = false, ppu = false, audio = false, wram_changed = false;
  uint32_t wram_before = 0;
  int frames = 0;
};

// Runs the guest's main thread (and the beam beside it) for one frame's time
// from where the frame runner would resume it.
void run_guest_for_a_frame() {
  uint32_t pc = 0;
  uint8_t waiting = 0;
  beam_state_get(&pc, &waiting);
  frx_set_deadline(frx_master() + SNES_CLOCKS_PER_FRAME);
  frx_resume_thread(frx_sched_resume_pc() ? frx_sched_resume_pc() : pc);
  frx_set_deadline(0);
  snes_catch_up(g_snes, frx_master());
}

int run_two_frames(void* data) {
  auto* seen = static_cast<Seen*>(data);
  seen->speculative = machine_speculative_run();
  seen->ppu = ppu_speculative();
  seen->audio = audio_suppressed();
  for (; seen->frames < 2; ++seen->frames) run_guest_for_a_frame();
  seen->wram_changed = crc32_buffer(g_snes->ram, SNES_WRAM_SIZE) != seen->wram_before;
  return 7;
}

int run_forever(void* data) {
  auto* seen = static_cast<Seen*>(data);
  for (;; ++seen->frames) run_guest_for_a_frame();
}

int nested(void*) { return speculative_run(run_two_frames, nullptr, 1000) == 0 ? 5 : 6; }

TEST_F(Speculative, AFinishedOrCutShortRunLeavesTheMachineAsItWas) {
  const std::vector<uint8_t> before = save();
  Seen seen;
  seen.wram_before = crc32_buffer(g_snes->ram, SNES_WRAM_SIZE);
  EXPECT_EQ(speculative_run(run_two_frames, &seen, 10000000), 7);
  EXPECT_EQ(seen.frames, 2);
  EXPECT_TRUE(seen.speculative && seen.ppu && seen.audio) << "side effects were not held off";
  EXPECT_TRUE(seen.wram_changed) << "the hidden run did not run the guest";
  EXPECT_FALSE(machine_speculative_run());
  EXPECT_FALSE(ppu_speculative());
  EXPECT_FALSE(audio_suppressed());
  EXPECT_TRUE(save() == before) << "a finished run left changes";

  // A run that never returns is cut short by the step budget, mid-frame.
  Seen forever;
  EXPECT_EQ(speculative_run(run_forever, &forever, 5000), 0);
  EXPECT_LT(forever.frames, 2);
  EXPECT_FALSE(machine_speculative_run());
  EXPECT_TRUE(save() == before) << "a cut-short run left changes";

  // And the machine runs on exactly as from the state taken before both.
  const std::vector<Probe> after = record(4);
  ASSERT_TRUE(save_state_deserialize(before.data(), before.size())) << save_state_last_error();
  const std::vector<Probe> expected = record(4);
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(after[i].same_except_ring(expected[i])) << "frame " << i << ": " << describe(after[i]) << " vs "
                                                        << describe(expected[i]);
}

TEST_F(Speculative, RefusesWhereItCouldNotPutEverythingBack) {
  const std::vector<uint8_t> before = save();
  Seen seen;
  EXPECT_EQ(speculative_run(nullptr, &seen, 1000), 0);
  EXPECT_EQ(speculative_run(run_two_frames, &seen, 0), 0);
  EXPECT_EQ(seen.frames, 0);
  // Not the guest thread.
  int other = -1;
  std::thread([&] { other = speculative_run(run_two_frames, &seen, 1000); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(seen.frames, 0);
  // Not inside another speculative run.
  EXPECT_EQ(speculative_run(nested, nullptr, 1000), 5);
  // Not while the interpreter bridge is busy: a scheduler level or a bounce
  // owner open, or an unwind on its way.
  const struct {
    const char* what;
    void (*edit)();
  } busy[] = {
      {"a scheduler level", [] { g_bridge.sched_depth = 1; }},
      {"a bounce owner", [] { g_bridge.owner_depth = 1; }},
      {"an unwind on its way", [] { g_bridge.unwind_active = true; }},
  };
  for (const auto& c : busy) {
    const BridgeState saved = g_bridge;
    c.edit();
    EXPECT_EQ(speculative_run(run_two_frames, &seen, 10000000), 0) << c.what;
    g_bridge = saved;
    EXPECT_EQ(seen.frames, 0) << c.what;
  }
  EXPECT_TRUE(save() == before);
}

}  // namespace
