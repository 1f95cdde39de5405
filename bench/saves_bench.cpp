// Speed goals of the saves: a rewind snapshot and a commit, the ring's memory,
// a run-ahead pass against plain frames, and the replay recorder, its disk
// thread and the playback check.
#ifdef STARWARD_HAVE_BUSY_ROM
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lumenforge/base/hashes.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/audio/apu.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/saves/machine_link.h"
#include "lumenforge/saves/replay.h"
#include "lumenforge/saves/replay_writer.h"
#include "lumenforge/saves/rewind.h"
#include "lumenforge/saves/runahead.h"
#include "savestate/savestate_support.h"

namespace {

struct Machine {
  Machine() {
    sstest::boot(sstest::busy_rom());
    sstest::run_frames(10);
  }
  ~Machine() { sstest::shutdown(); }
};

// One snapshot per tick (interval 1) once the ring is full: the steady cost.
void BM_RewindSnapshot(benchmark::State& state) {
  Machine m;
  setenv("LUMENFORGE_REWIND_INTERVAL", "1", 1);
  rewind_free();
  snes_rewind_init();
  for (int i = 0; i < rewind_depth(); ++i) rewind_tick();
  for (auto _ : state) rewind_tick();
  state.counters["state_bytes"] = (double)rewind_snapshot_size();
  state.counters["ring_bytes"] = (double)rewind_memory_bytes();
  const double s = (double)rewind_snapshot_size();
  state.counters["ring_goal_bytes"] = rewind_depth() * (s + s / 8 + 4096 + 57376);
  rewind_free();
  unsetenv("LUMENFORGE_REWIND_INTERVAL");
}
BENCHMARK(BM_RewindSnapshot)->Unit(benchmark::kMillisecond);

// The envelope's CRC-32 over a buffer of a snapshot's size: the tables alone
// (/0) against the folded form the envelope uses (/1).
void BM_Crc32OfASnapshot(benchmark::State& state) {
  std::vector<uint8_t> b(1238575);
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 2654435761u >> 13);
  const bool folded = state.range(0) != 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(folded ? crc32_update(~0u, b.data(), b.size()) : crc32_update_tables(~0u, b.data(), b.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_Crc32OfASnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RewindCommit(benchmark::State& state) {
  Machine m;
  setenv("LUMENFORGE_REWIND_INTERVAL", "1", 1);
  rewind_free();
  snes_rewind_init();
  for (auto _ : state) {
    state.PauseTiming();
    while (rewind_count() < 3) rewind_tick();
    rewind_menu_open();
    rewind_menu_step(-1);
    state.ResumeTiming();
    rewind_menu_commit();
  }
  rewind_free();
  unsetenv("LUMENFORGE_REWIND_INTERVAL");
}
BENCHMARK(BM_RewindCommit)->Unit(benchmark::kMillisecond);

void capture(void*, int) {}

// A pass with N hidden frames; compare with BM_PlainFrame x (N + 1).
void BM_RunaheadPass(benchmark::State& state) {
  Machine m;
  runahead_reset();
  runahead_set_frames((int)state.range(0));
  runahead_set_frame_capture(capture, nullptr);
  for (auto _ : state) runahead_run_frame(0);
  state.counters["buffer_bytes"] = (double)runahead_buffer_bytes();
  runahead_reset();
}
BENCHMARK(BM_RunaheadPass)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

void BM_PlainFrame(benchmark::State& state) {
  Machine m;
  for (auto _ : state) machine_run_frame(0);
}
BENCHMARK(BM_PlainFrame)->Unit(benchmark::kMillisecond);

// The producer's cost of one frame's hashes record of 256 KiB (the writer's
// disk thread hashes it); the throughput of the disk thread follows from the
// drained frames per second.
void BM_ReplayRecordFrame(benchmark::State& state) {
  std::vector<uint8_t> region(262144, 0x5A);
  char dir[] = "/tmp/lf-replay-bench-XXXXXX";
  if (!mkdtemp(dir)) return;
  const std::string path = std::string(dir) + "/b.replay";
  auto* w = recomp::diagnostics::ReplayWriter::create(recomp::diagnostics::ReplayWriter::Format2);
  w->begin(path, "B 2\n", {}, {});
  ReplayFramePart parts[4] = {{region.data(), 131072, false}, {region.data(), 65536, false}, {nullptr, 0, false},
                              {region.data(), 65536, false}};
  uint64_t frames = 0;
  for (auto _ : state) {
    if (!w->push_hashes(frames, parts, 4)) {
      state.PauseTiming();
      w->wait_drained();
      state.ResumeTiming();
      continue;
    }
    w->push_line("I 0 00000000\n");
    ++frames;
  }
  w->close();
  delete w;
  state.counters["frames"] = (double)frames;
  std::string cmd = std::string("rm -rf '") + dir + "'";
  if (system(cmd.c_str()) != 0) {
  }
}
BENCHMARK(BM_ReplayRecordFrame)->Unit(benchmark::kMicrosecond);

void BM_ReplayDiskThread(benchmark::State& state) {
  std::vector<uint8_t> region(262144, 0x5A);
  char dir[] = "/tmp/lf-replay-bench-XXXXXX";
  if (!mkdtemp(dir)) return;
  const std::string path = std::string(dir) + "/d.replay";
  ReplayFramePart parts[4] = {{region.data(), 131072, false}, {region.data(), 65536, false}, {nullptr, 0, false},
                              {region.data(), 65536, false}};
  for (auto _ : state) {
    auto* w = recomp::diagnostics::ReplayWriter::create(recomp::diagnostics::ReplayWriter::Format2);
    w->begin(path, "D 2\n", {}, {});
    for (int f = 0; f < 600;) {
      if (w->push_hashes(f, parts, 4)) ++f;
      else w->wait_drained();
    }
    w->end_file();
    w->close();
    delete w;
  }
  state.SetItemsProcessed(state.iterations() * 600);  // frames per second
  std::string cmd = std::string("rm -rf '") + dir + "'";
  if (system(cmd.c_str()) != 0) {
  }
}
BENCHMARK(BM_ReplayDiskThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The playback check of one frame (its input line read before the frame, the
// four region hashes of 256 KiB compared with the recorded H line after it),
// on a recording of the busy ROM; the frames themselves are not timed.
void hash_256k(ReplayRegion r[4]) {
  r[0] = {g_snes->ram, SNES_WRAM_SIZE};
  r[1] = {g_snes->apu->aram, sizeof g_snes->apu->aram};
  r[2] = {nullptr, 0};
  r[3] = {g_snes->ppu->vram, sizeof g_snes->ppu->vram};
}

void BM_ReplayPlaybackCheck(benchmark::State& state) {
  static ReplayOptions options{};
  options.log_tag = "bench";
  options.format_name = "BENCHREPLAY";
  options.format_version = 1;
  options.hash_regions = hash_256k;
  char dir[] = "/tmp/lf-replay-bench-XXXXXX";
  if (!mkdtemp(dir)) return;
  const int frames = 300;
  saves_install_machine_link();
  setenv("LUMENFORGE_REPLAY_RECORD", "1", 1);
  setenv("LUMENFORGE_REPLAY_DIR", dir, 1);
  replay_reset_for_test();
  replay_register_feature(&options);
  sstest::boot(sstest::busy_rom());
  auto frame = [](uint32_t pad) {
    machine_run_frame(pad);
    if (g_game_info && g_game_info->on_field_done) g_game_info->on_field_done();
  };
  for (int k = 0; k < frames; ++k) {
    uint32_t pad = (k / 30) % 2 ? 0x100u : 0u;
    replay_frame_begin(&pad);
    frame(pad);
    replay_frame_end();
  }
  const std::string path = std::string(replay_session_base()) + "-000001.replay";
  replay_capture_stop();
  sstest::shutdown();
  unsetenv("LUMENFORGE_REPLAY_RECORD");
  unsetenv("LUMENFORGE_REPLAY_DIR");
  uint64_t checked = 0;
  while (state.KeepRunningBatch(frames)) {
    state.PauseTiming();
    replay_reset_for_test();
    replay_register_feature(&options);
    sstest::boot(sstest::busy_rom());
    const bool opened = replay_open(path.c_str());
    state.ResumeTiming();
    if (!opened) {
      state.SkipWithError("the recording does not open");
      break;
    }
    for (int k = 0; k < frames; ++k) {
      uint32_t pad = 0;
      if (!replay_frame_begin(&pad)) break;
      state.PauseTiming();
      frame(pad);
      state.ResumeTiming();
      replay_frame_end();
      ++checked;
    }
    state.PauseTiming();
    if (!replay_completed() && replay_failed()) state.SkipWithError("the playback diverged");
    sstest::shutdown();
    state.ResumeTiming();
  }
  replay_reset_for_test();
  state.counters["frames_checked"] = (double)checked;
  std::string cmd = std::string("rm -rf '") + dir + "'";
  if (system(cmd.c_str()) != 0) {
  }
}
BENCHMARK(BM_ReplayPlaybackCheck)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
#endif
