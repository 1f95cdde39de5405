// The interpreter alone on a flat-memory bus: a tight native-mode loop of
// direct-page and indexed loads and stores, immediate arithmetic, compares and
// branches. Reports guest instructions per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "lumenforge/cpu/interp_cpu.h"

namespace {

uint8_t g_flat[1 << 16];

uint8_t flat_read(void*, uint32_t a) { return g_flat[a & 0xFFFF]; }
void flat_write(void*, uint32_t a, uint8_t v) { g_flat[a & 0xFFFF] = v; }

// 16-bit A and index:
//   8000 LDA $10 / CLC / ADC #$0003 / STA $12 / LDX $14 / INX / STX $14
//   800D LDA $1000,X / EOR #$5555 / STA $2000,X / CPX #$0800 / BNE $8000
//   801B STZ $14 / BRA $8000
const uint8_t kLoop[] = {
    0xA5, 0x10, 0x18, 0x69, 0x03, 0x00, 0x85, 0x12, 0xA6, 0x14, 0xE8, 0x86, 0x14, 0xBD, 0x00, 0x10,
    0x49, 0x55, 0x55, 0x9D, 0x00, 0x20, 0xE0, 0x00, 0x08, 0xD0, 0xE5, 0x64, 0x14, 0x80, 0xE1,
};

void BM_InterpTightLoop(benchmark::State& state) {
  memset(g_flat, 0, sizeof g_flat);
  memcpy(g_flat + 0x8000, kLoop, sizeof kLoop);
  g_flat[0xFFFC] = 0x00;
  g_flat[0xFFFD] = 0x80;
  InterpCpu* cpu = interp_create(nullptr, flat_read, flat_write);
  interp_reset(cpu);
  cpu->e = 0;
  interp_write_flags(cpu, 0x00);  // native, 16-bit A and index
  uint64_t steps = 0, cycles = 0;
  for (auto _ : state) {
    for (int k = 0; k < 4096; k++) cycles += interp_step(cpu);
    steps += 4096;
  }
  benchmark::DoNotOptimize(cycles);
  state.counters["guest_insn_per_s"] = benchmark::Counter((double)steps, benchmark::Counter::kIsRate);
  state.counters["cycles_per_insn"] = (double)cycles / (double)(steps ? steps : 1);
  interp_free(cpu);
}
BENCHMARK(BM_InterpTightLoop);

}  // namespace
