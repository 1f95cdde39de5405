// The main thread's catch-ups with their settles deferred against running the
// APU at each of them: a ROM run both ways must leave the same machine at
// every frame end (the whole save state, the APU's clocks, owed cycles and
// instruction in flight, the settle, port and sound statistics, the bus
// counters) and play the same sound, under both frame runners. The CPU test
// and the busy-CPU cartridge write work RAM and registers on most
// instructions with the SPC700 in its boot ROM's port wait; the SPC700 test
// uploads its program through the ports (the SPC700 touches one every few
// cycles) and runs it; the ROM of our own counts in a port with growing
// delays. Each case runs also with the APU's share scaled to the frame's
// length (as the desktop program runs), where only the catch-ups before the
// first CPU write to the ports are deferred.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/state/save_state.h"
#include "support/child_process.h"
#include "support/rom_runner.h"
#include "framerun/frame_end_record.h"
#include "support/testdata.h"

namespace {

using framerecord::describe;
using framerecord::FrameEnd;

struct RunOutput : framerecord::FrameRun {
  uint64_t deferred = 0;
};

RunOutput run(const std::vector<uint8_t>& rom, int frames, bool beam) {
  RunOutput out;
  framerecord::record_frames(rom, frames, beam, &out, [&] { out.deferred = bridge_apu_deferred_settles(); });
  return out;
}

RunOutput run_in_child(const std::vector<uint8_t>& rom, int frames, bool beam, bool scaled, bool deferring) {
  const std::vector<std::string> blocks = child_process::run([&] {
    if (scaled) apu_frame_scaling_enable();
    bridge_apu_deferral_enable(deferring);
    const RunOutput mine = run(rom, frames, beam);
    const std::vector<uint64_t> counts = {mine.deferred};
    return std::vector<std::string>{child_process::bytes_of(mine.ends), child_process::bytes_of(mine.sound),
                                    child_process::bytes_of(counts)};
  });
  RunOutput r;
  if (blocks.size() != 3) return r;
  r.ends = child_process::records_of<FrameEnd>(blocks[0]);
  r.sound = child_process::records_of<int16_t>(blocks[1]);
  const std::vector<uint64_t> counts = child_process::records_of<uint64_t>(blocks[2]);
  if (counts.size() == 1) r.deferred = counts[0];
  return r;
}

struct DeferralCase {
  const char* name;
  const char* rom;  // a test ROM name, or a path under the shared test ROMs
  bool shared;
  int frames;
  uint64_t fewest_deferred;  // settles deferred at least
  uint64_t fewest_deferred_scaled;  // the same with the share scaled
};

const DeferralCase kCases[] = {
    {"CpuAdc", "CPUTest/CPU/ADC/CPUADC.sfc", true, 120, 100, 100},
    {"Spc700Adc", "CPUTest/SPC700/ADC/SPC700ADC.sfc", true, 160, 100, 0},
    {"ApuPortPoll", "framerun_apu_port_poll", false, 200, 100, 0},
    {"BusyCpu", "coproc_sa1_busy_plain", false, 40, 100000, 100000},
};

class ApuSettleDeferral : public ::testing::TestWithParam<std::tuple<DeferralCase, bool, bool>> {};

TEST_P(ApuSettleDeferral, LeavesTheMachineAsCatchingUpAtOnce) {
  const DeferralCase& c = std::get<0>(GetParam());
  const bool beam = std::get<1>(GetParam());
  const bool scaled = std::get<2>(GetParam());
  std::string path;
  std::vector<uint8_t> rom;
  ASSERT_TRUE(testsupport::read_case_rom(c.shared, c.rom, &path, &rom)) << path;
  const RunOutput deferring = run_in_child(rom, c.frames, beam, scaled, true);
  const RunOutput at_once = run_in_child(rom, c.frames, beam, scaled, false);
  ASSERT_EQ(deferring.ends.size(), size_t(c.frames));
  ASSERT_EQ(at_once.ends.size(), size_t(c.frames));
  EXPECT_GE(deferring.deferred, scaled ? c.fewest_deferred_scaled : c.fewest_deferred);
  EXPECT_EQ(at_once.deferred, 0u);
  for (int f = 0; f < c.frames; f++) {
    ASSERT_TRUE(deferring.ends[f] == at_once.ends[f]) << "frame " << f + 1 << "\n deferring " << describe(deferring.ends[f])
                                                      << "\n at once   " << describe(at_once.ends[f]);
  }
  ASSERT_EQ(deferring.sound.size(), at_once.sound.size());
  for (size_t k = 0; k < deferring.sound.size(); k++)
    ASSERT_EQ(deferring.sound[k], at_once.sound[k]) << "sample " << k / 2 << (k % 2 ? " right" : " left");
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<DeferralCase, bool, bool>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Beam" : "FrameDriver") +
         (std::get<2>(info.param) ? "Scaled" : "");
}

INSTANTIATE_TEST_SUITE_P(Roms, ApuSettleDeferral, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool(), ::testing::Bool()),
                         case_name);

}  // namespace
