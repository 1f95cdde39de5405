// The program itself, headless with audio capture, as a user runs it from the
// command line: the whole host loop (frame pacing off, presentation, audio
// mixing and the WAV writer) around the machine, reported as fields per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef STARWARD_EXE
namespace {

constexpr unsigned kFields = 3000;

void run_program(benchmark::State& state, const std::string& rom) {
  if (access(rom.c_str(), R_OK) != 0) {
    state.SkipWithError("ROM missing");
    return;
  }
  char tmpl[] = "/tmp/starward_bench_XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) {
    state.SkipWithError("no temporary directory");
    return;
  }
  std::string d = dir;
  // STARWARD_BENCH_EXE measures another build of the program (an older one, say).
  const char* exe = getenv("STARWARD_BENCH_EXE");
  std::string cmd = "cd '" + d + "' && cp '" + std::string(exe && *exe ? exe : STARWARD_EXE) + "' ./starward && SDL_VIDEODRIVER=dummy SDL_AUDIO_DRIVER=dummy "
                    "./starward --no-launcher --capture-wav a.wav --exit-at-frame " + std::to_string(kFields) + " '" +
                    rom + "' > out.txt 2>&1";
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int rc = system(cmd.c_str());
    auto t1 = std::chrono::steady_clock::now();
    if (rc != 0) {
      state.SkipWithError("the program failed");
      break;
    }
    double s = std::chrono::duration<double>(t1 - t0).count();
    seconds += s;
    state.SetIterationTime(s);
  }
  // The run's own wall time: the work is in the child, not in this process.
  if (seconds > 0) state.counters["fields_per_second"] = double(kFields) * double(state.iterations()) / seconds;
  std::string clean = "rm -rf '" + d + "'";
  if (system(clean.c_str()) != 0) fprintf(stderr, "could not remove %s\n", d.c_str());
}

std::string shared_rom(const char* rel) { return std::string(STARWARD_SHARED_DIR) + "/testdata/snes-test-roms/" + rel; }

void BM_CommandLineMode7(benchmark::State& s) { run_program(s, shared_rom("PPU/Mode7/RotZoom/RotZoom.sfc")); }
void BM_CommandLineCpuTest(benchmark::State& s) { run_program(s, shared_rom("CPUTest/CPU/ADC/CPUADC.sfc")); }
void BM_CommandLineSpc700Test(benchmark::State& s) { run_program(s, shared_rom("CPUTest/SPC700/ADC/SPC700ADC.sfc")); }
// A synthetic ROM that waits for V-blank by polling RDNMI, and for its end by
// polling HVBJOY.
void BM_CommandLineVblankPoll(benchmark::State& s) {
  run_program(s, std::string(STARWARD_TEST_ROM_DIR) + "/framerun_vblank_poll.sfc");
}
// A synthetic ROM that waits on HVBJOY only (V-blank, its end, H-blanks, the
// auto-joypad read) with an H/V-IRQ armed.
void BM_CommandLineHvbjoyPoll(benchmark::State& s) {
  run_program(s, std::string(STARWARD_TEST_ROM_DIR) + "/framerun_hvbjoy_poll.sfc");
}

// Synthetic ROMs that change the picture on every line by HDMA: a CGRAM
// gradient (two colours a line, moved each field), and scroll and mode 7
// registers (BG1 scroll, BGMODE, M7A/M7D) with the CPU only waiting for
// interrupts. The gradient's fields per second against the CPU test's in the
// same run is the per-line road's figure.
void BM_CommandLineLineGradient(benchmark::State& s) {
  run_program(s, std::string(STARWARD_TEST_ROM_DIR) + "/ppu_line_gradient.sfc");
}
void BM_CommandLineLineScrollMode7(benchmark::State& s) {
  run_program(s, std::string(STARWARD_TEST_ROM_DIR) + "/ppu_line_scroll_mode7.sfc");
}

}  // namespace

BENCHMARK(BM_CommandLineMode7)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_CommandLineCpuTest)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_CommandLineSpc700Test)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_CommandLineVblankPoll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_CommandLineHvbjoyPoll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_CommandLineLineGradient)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_CommandLineLineScrollMode7)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
#endif
