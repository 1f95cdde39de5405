// What a frame end leaves, as hashes and the few clocks worth naming, and a
// run of a ROM that records it at every frame end with the sound it played:
// the tests that switch a timing shortcut on and off compare two such runs.
#pragma once
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/state/save_state.h"
#include "support/child_process.h"
#include "support/rom_runner.h"

namespace framerecord {

struct FrameEnd {
  uint32_t state, aram, stats, counters;
  uint64_t apu_cycle, owed_bits, settles, settle_cycles, pending, catch_up_target;
  uint8_t cycles_left, out_ports[4];
  bool operator==(const FrameEnd& o) const {
    return state == o.state && aram == o.aram && stats == o.stats && counters == o.counters &&
           apu_cycle == o.apu_cycle && owed_bits == o.owed_bits && settles == o.settles &&
           settle_cycles == o.settle_cycles && pending == o.pending && catch_up_target == o.catch_up_target &&
           cycles_left == o.cycles_left && std::memcmp(out_ports, o.out_ports, 4) == 0;
  }
};

inline std::string describe(const FrameEnd& e) {
  char b[320];
  snprintf(b, sizeof b,
           "state %08X aram %08X stats %08X counters %08X apu cycle %llu owed %016llX settles %llu/%llu pending "
           "%llu target %llu left %u ports %02X %02X %02X %02X",
           e.state, e.aram, e.stats, e.counters, (unsigned long long)e.apu_cycle, (unsigned long long)e.owed_bits,
           (unsigned long long)e.settles, (unsigned long long)e.settle_cycles, (unsigned long long)e.pending,
           (unsigned long long)e.catch_up_target, e.cycles_left, e.out_ports[0], e.out_ports[1], e.out_ports[2],
           e.out_ports[3]);
  return b;
}

struct FrameRun {
  std::vector<FrameEnd> ends;
  std::vector<int16_t> sound;
};

// What the machine leaves now, the sound it played since the last look
// added to out's.
inline FrameEnd machine_end_now(FrameRun* out) {
  static int16_t samples[2 * DSP_RING_FRAMES];
  static std::vector<uint8_t> state(4u << 20);
  Snes* s = g_snes;
  Apu* apu = s->apu;
  const uint32_t got = dsp_ring_read(apu->dsp, samples, DSP_RING_FRAMES);
  out->sound.insert(out->sound.end(), samples, samples + 2 * size_t(got));
  FrameEnd e{};
  e.state = crc32_buffer(state.data(), size_t(save_state_serialize(state.data(), state.size())));
  e.aram = crc32_buffer(apu->aram, sizeof apu->aram);
  AudioStats stats;
  audio_stats_snapshot(&stats);
  e.stats = crc32_buffer(&stats, sizeof stats);
  uint8_t counters[sizeof g_io_counters + sizeof g_bridge_poll];
  std::memcpy(counters, &g_io_counters, sizeof g_io_counters);
  std::memcpy(counters + sizeof g_io_counters, &g_bridge_poll, sizeof g_bridge_poll);
  e.counters = crc32_buffer(counters, sizeof counters);
  e.apu_cycle = apu->cycle_counter;
  std::memcpy(&e.owed_bits, &s->apu_owed_cycles, 8);
  snes_apu_settle_stats(&e.settles, &e.settle_cycles);
  e.pending = g_bridge.pending_cycles;
  e.catch_up_target = apu->catch_up_target;
  e.cycles_left = apu->cycles_left;
  std::memcpy(e.out_ports, apu->out_ports, 4);
  return e;
}

// Boots the ROM under the chosen runner (after_start, when given, sets up
// the fresh machine) and runs it, recording every frame end; before_stop
// reads what the run counted while the machine still exists.
inline void record_frames(const std::vector<uint8_t>& rom, int frames, bool beam, FrameRun* out,
                          const std::function<void()>& before_stop, const std::function<void()>& after_start = {}) {
  if (!testsupport::rom_start(rom, beam)) return;
  if (after_start) after_start();
  for (int f = 0; f < frames; f++) {
    frame_driver_run_frames(1, 0);
    out->ends.push_back(machine_end_now(out));
  }
  if (before_stop) before_stop();
  testsupport::rom_stop();
}

// A run made in a child process (the switches it sets stay there): body
// records it and returns the counts that come back with it.
inline FrameRun run_in_child(const std::function<std::vector<uint64_t>(FrameRun*)>& body,
                             std::vector<uint64_t>* counts) {
  const std::vector<std::string> blocks = child_process::run([&] {
    FrameRun mine;
    const std::vector<uint64_t> c = body(&mine);
    return std::vector<std::string>{child_process::bytes_of(mine.ends), child_process::bytes_of(mine.sound),
                                    child_process::bytes_of(c)};
  });
  FrameRun r;
  counts->clear();
  if (blocks.size() != 3) return r;
  r.ends = child_process::records_of<FrameEnd>(blocks[0]);
  r.sound = child_process::records_of<int16_t>(blocks[1]);
  *counts = child_process::records_of<uint64_t>(blocks[2]);
  return r;
}

}  // namespace framerecord
