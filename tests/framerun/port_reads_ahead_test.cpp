// Port reads worked out ahead against reading them one by one: a ROM whose
// CPU waits on the APU ports, run with the reads made ahead and without, must
// leave the same machine at every frame end (the whole save state, the APU's
// clocks and owed cycles, the settle, port and sound statistics, the bus
// counters) and play the same sound, under both frame runners. The shared
// SPC700 test uploads its program through the boot ROM (the SPC700 touches a
// port every few cycles), runs it for some twenty fields touching none and
// then waits; the ROM of our own counts in a port with delays that grow with
// the count, so its reads meet the SPC700's writes at ever other points. With
// the APU's share scaled to the frame's length (as the desktop runs) the
// reads only catch up, and are summed in their own way.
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
#include "lumenforge/machine/apu_port_reads.h"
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
  uint64_t ahead = 0, caught_up = 0;
};

RunOutput run(const std::vector<uint8_t>& rom, int frames, bool beam) {
  RunOutput out;
  framerecord::record_frames(rom, frames, beam, &out, [&] { apu_port_reads_ahead_stats(&out.ahead, &out.caught_up); });
  return out;
}

RunOutput run_in_child(const std::vector<uint8_t>& rom, int frames, bool beam, bool scaled, bool ahead) {
  std::vector<uint64_t> counts;
  RunOutput r;
  static_cast<framerecord::FrameRun&>(r) = framerecord::run_in_child(
      [&](framerecord::FrameRun* out) {
        if (scaled) apu_frame_scaling_enable();
        apu_port_reads_ahead_enable(ahead);
        const RunOutput mine = run(rom, frames, beam);
        *out = mine;
        return std::vector<uint64_t>{mine.ahead, mine.caught_up};
      },
      &counts);
  if (counts.size() == 2) r.ahead = counts[0], r.caught_up = counts[1];
  return r;
}

struct AheadCase {
  const char* name;
  const char* rom;  // a test ROM name, or a path under the shared test ROMs
  bool shared;
  bool scaled;  // the APU's share follows the frame's length
  int frames;
  uint64_t fewest_ahead;      // reads made ahead at least
  uint64_t fewest_caught_up;  // reads whose catch-up was made ahead at least
};

const AheadCase kCases[] = {
    {"Spc700Adc", "CPUTest/SPC700/ADC/SPC700ADC.sfc", true, false, 160, 100000, 1000},
    {"ApuPortPoll", "framerun_apu_port_poll", false, false, 200, 10000, 1000},
    {"Spc700AdcScaled", "CPUTest/SPC700/ADC/SPC700ADC.sfc", true, true, 160, 100000, 1000},
    {"ApuPortPollScaled", "framerun_apu_port_poll", false, true, 200, 10000, 1000},
};

class PortReadsAhead : public ::testing::TestWithParam<std::tuple<AheadCase, bool>> {};

TEST_P(PortReadsAhead, LeaveTheMachineAsReadingOneByOne) {
  const AheadCase& c = std::get<0>(GetParam());
  const bool beam = std::get<1>(GetParam());
  std::string path;
  std::vector<uint8_t> rom;
  ASSERT_TRUE(testsupport::read_case_rom(c.shared, c.rom, &path, &rom)) << path;
  const RunOutput ahead = run_in_child(rom, c.frames, beam, c.scaled, true);
  const RunOutput one_by_one = run_in_child(rom, c.frames, beam, c.scaled, false);
  ASSERT_EQ(ahead.ends.size(), size_t(c.frames));
  ASSERT_EQ(one_by_one.ends.size(), size_t(c.frames));
  EXPECT_GE(ahead.ahead, c.fewest_ahead);
  EXPECT_GE(ahead.caught_up, c.fewest_caught_up);
  EXPECT_EQ(one_by_one.ahead, 0u);
  for (int f = 0; f < c.frames; f++) {
    ASSERT_TRUE(ahead.ends[f] == one_by_one.ends[f]) << "frame " << f + 1 << "\n ahead       "
                                                     << describe(ahead.ends[f]) << "\n one by one  "
                                                     << describe(one_by_one.ends[f]);
  }
  ASSERT_EQ(ahead.sound.size(), one_by_one.sound.size());
  for (size_t k = 0; k < ahead.sound.size(); k++)
    ASSERT_EQ(ahead.sound[k], one_by_one.sound[k]) << "sample " << k / 2 << (k % 2 ? " right" : " left");
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<AheadCase, bool>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Beam" : "FrameDriver");
}

INSTANTIATE_TEST_SUITE_P(Roms, PortReadsAhead, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         case_name);

}  // namespace
