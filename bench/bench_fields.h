// Whole-machine runs for the benchmarks: a ROM image made into a machine by
// the frame driver and run for a number of fields per iteration, reported as
// fields per second.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"

inline void bench_run_fields(benchmark::State& state, const std::vector<uint8_t>& rom, uint32_t fields) {
  for (auto _ : state) {
    if (!frame_driver_machine_create(rom.data(), rom.size(), nullptr)) {
      state.SkipWithError("ROM refused");
      return;
    }
    uint32_t ran = frame_driver_run_frames(fields, 0);
    benchmark::DoNotOptimize(ran);
    machine_destroy();
  }
  state.counters["fields_per_second"] =
      benchmark::Counter(double(fields) * state.iterations(), benchmark::Counter::kIsRate);
}
