// Whole-machine speed: public test ROMs run headless for 3,000 fields with
// the picture rendered every field and the APU producing sound, reported as
// fields per second (the console shows 60). The goal is 40 times the console
// (2,400 fields per second) under the frame driver, and the beam scheduler
// (the "Beam" runs) within 1.5 times the frame driver's time.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_fields.h"

namespace {

std::vector<uint8_t> load_rom(const std::string& rel) {
  std::ifstream f(std::string(STARWARD_SHARED_DIR) + "/testdata/snes-test-roms/" + rel, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void run_fields(benchmark::State& state, const char* rom_path, bool beam = false) {
  std::vector<uint8_t> rom = load_rom(rom_path);
  if (rom.empty()) {
    state.SkipWithError("reference ROM missing");
    return;
  }
  bench_run_fields(state, rom, 3000, beam);
}

void BM_HeadlessFieldsCpuTest(benchmark::State& state) { run_fields(state, "CPUTest/CPU/ADC/CPUADC.sfc"); }
void BM_HeadlessFieldsSpc700Test(benchmark::State& state) { run_fields(state, "CPUTest/SPC700/ADC/SPC700ADC.sfc"); }
void BM_HeadlessFieldsMode7(benchmark::State& state) { run_fields(state, "PPU/Mode7/RotZoom/RotZoom.sfc"); }
void BM_HeadlessFieldsCpuTestBeam(benchmark::State& state) { run_fields(state, "CPUTest/CPU/ADC/CPUADC.sfc", true); }
void BM_HeadlessFieldsSpc700TestBeam(benchmark::State& state) {
  run_fields(state, "CPUTest/SPC700/ADC/SPC700ADC.sfc", true);
}
void BM_HeadlessFieldsMode7Beam(benchmark::State& state) { run_fields(state, "PPU/Mode7/RotZoom/RotZoom.sfc", true); }

}  // namespace

BENCHMARK(BM_HeadlessFieldsCpuTest)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HeadlessFieldsSpc700Test)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HeadlessFieldsMode7)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HeadlessFieldsCpuTestBeam)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HeadlessFieldsSpc700TestBeam)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HeadlessFieldsMode7Beam)->Unit(benchmark::kMillisecond)->Iterations(1);
