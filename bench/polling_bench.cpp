// A guest loop that polls an I/O register against the same loop over a plain
// work-RAM load, each run by the frame driver on a whole machine for 600
// fields. The loops take about the same master clocks per pass (52 against
// 54), so the ratio of the two times is the cost of a polled read:
//   loop: LDA $4212 / BPL loop / BRA loop      (HVBJOY, bit 7 = V-blank)
//   loop: LDA $0000 / BPL loop / BRA loop      (work RAM, always positive)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_fields.h"

namespace {

// A 32 KiB LoROM image whose reset code enters native mode and spins on `addr`.
std::vector<uint8_t> polling_rom(uint16_t addr) {
  std::vector<uint8_t> rom(0x8000, 0);
  const uint8_t code[] = {0x78, 0x18, 0xFB,                                   // SEI / CLC / XCE
                          0xAD, (uint8_t)addr, (uint8_t)(addr >> 8), 0x10, 0xFB,  // LDA addr / BPL -5
                          0x80, 0xF9};                                         // BRA -7
  memcpy(rom.data(), code, sizeof code);
  memcpy(rom.data() + 0x7FC0, "POLLING BENCH        ", 21);
  rom[0x7FD5] = 0x20;  // LoROM
  rom[0x7FD7] = 0x05;  // 32 KiB
  rom[0x7FFC] = 0x00;  // emulation reset vector -> $8000
  rom[0x7FFD] = 0x80;
  uint16_t sum = 0;
  rom[0x7FDC] = rom[0x7FDD] = 0xFF;
  for (uint8_t b : rom) sum = (uint16_t)(sum + b);
  rom[0x7FDC] = (uint8_t)~sum, rom[0x7FDD] = (uint8_t)(~sum >> 8);
  rom[0x7FDE] = (uint8_t)sum, rom[0x7FDF] = (uint8_t)(sum >> 8);
  return rom;
}

void run_loop(benchmark::State& state, uint16_t addr) {
  bench_run_fields(state, polling_rom(addr), 600);
}

void BM_PollingLoopHvbjoy(benchmark::State& state) { run_loop(state, 0x4212); }
void BM_PollingLoopPlainLoad(benchmark::State& state) { run_loop(state, 0x0000); }

}  // namespace

BENCHMARK(BM_PollingLoopHvbjoy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PollingLoopPlainLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
