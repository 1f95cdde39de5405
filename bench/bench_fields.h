// Whole-machine runs for the benchmarks: a ROM image made into a machine by
// the frame driver and run for a number of fields per iteration, reported as
// fields per second. With beam = true the beam scheduler runs the fields
// (interrupts and HDMA by the beam, each field re-rendered from the picture
// history), as the title binds it.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "lumenforge/frame/beam_scheduler.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"

inline void bench_run_fields(benchmark::State& state, const std::vector<uint8_t>& rom, uint32_t fields,
                             bool beam = false) {
  for (auto _ : state) {
    if (!frame_driver_machine_create(rom.data(), rom.size(), beam ? "bench" : nullptr)) {
      state.SkipWithError("ROM refused");
      return;
    }
    if (beam) {
      game_info_bind(beam_game_info_build("bench", "save"));
      beam_scheduler_reset();
    }
    uint32_t ran = frame_driver_run_frames(fields, 0);
    benchmark::DoNotOptimize(ran);
    machine_destroy();
    if (beam) game_info_bind(nullptr);
  }
  state.counters["fields_per_second"] =
      benchmark::Counter(double(fields) * state.iterations(), benchmark::Counter::kIsRate);
}
