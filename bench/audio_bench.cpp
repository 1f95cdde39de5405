// Audio unit speed: one emulated second (60 frames of 17,088 APU cycles) with
// all eight voices playing looped BRR samples through echo and the FIR filter,
// while the SPC700 runs a driver-like loop that polls timer 0 and touches the
// S-DSP on every tick. "x_realtime" is emulated seconds per wall-clock second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/dsp.h"

namespace {

Apu* make_busy_apu() {
  Apu* apu = apu_new();
  apu_reset(apu);
  Dsp* d = apu->dsp;
  uint8_t* ram = apu->aram;
  // Directory at $0300: eight samples, each two blocks looping on the first.
  for (int v = 0; v < 8; v++) {
    uint16_t start = uint16_t(0x1000 + v * 0x40);
    ram[0x300 + v * 4] = uint8_t(start);
    ram[0x301 + v * 4] = uint8_t(start >> 8);
    ram[0x302 + v * 4] = uint8_t(start);
    ram[0x303 + v * 4] = uint8_t(start >> 8);
    for (int b = 0; b < 2; b++) {
      uint8_t* blk = &ram[start + b * 9];
      blk[0] = uint8_t(0xB0 | ((v & 3) << 2) | (b ? 3 : 0));  // range 11, filter by voice, end+loop on the second
      for (int k = 1; k < 9; k++) blk[k] = uint8_t((k * 37 + v * 11) & 0x77);
    }
  }
  auto w = [&](uint8_t reg, uint8_t val) { dsp_write(d, reg, val); };
  w(0x6C, 0x00);
  w(0x0C, 0x60);
  w(0x1C, 0x60);
  w(0x2C, 0x30);
  w(0x3C, 0x30);
  w(0x0D, 0x40);
  w(0x5D, 0x03);
  w(0x6D, 0x60);  // echo at $6000
  w(0x7D, 0x04);  // 2,048 frames
  const uint8_t fir[8] = {0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00};
  for (int k = 0; k < 8; k++) w(uint8_t(k << 4 | 0x0F), fir[k]);
  for (int v = 0; v < 8; v++) {
    uint8_t b = uint8_t(v << 4);
    w(b | 0, 0x30);
    w(b | 1, 0x28);
    w(b | 2, uint8_t(0x80 + v * 17));
    w(b | 3, uint8_t(0x08 + v));
    w(b | 4, uint8_t(v));
    w(b | 5, 0x8E);
    w(b | 6, 0xF0);
  }
  w(0x4D, 0xFF);  // echo on every voice
  w(0x2D, 0x02);  // voice 1 modulated by voice 0
  w(0x4C, 0xFF);
  // Driver loop at $0200: wait for timer 0, then read ENVX of voice 0 and write its pitch.
  const uint8_t prog[] = {
      0x8F, 0x20, 0xFA,        // MOV $FA,#$20   timer 0 target 32
      0x8F, 0x01, 0xF1,        // MOV $F1,#$01   start timer 0
      0xE4, 0xFD,              // loop: MOV A,$FD
      0xF0, 0xFC,              // BEQ loop
      0x8F, 0x08, 0xF2,        // MOV $F2,#$08
      0xE4, 0xF3,              // MOV A,$F3
      0x8F, 0x02, 0xF2,        // MOV $F2,#$02
      0xBC,                    // INC A
      0xC4, 0xF3,              // MOV $F3,A
      0xE8, 0x00, 0xC4, 0xF4,  // MOV A,#0 ; MOV $F4,A
      0x2F, 0xEB,              // BRA loop
  };
  std::memcpy(&ram[0x200], prog, sizeof prog);
  apu->spc->pc = 0x200;
  apu->ipl_enabled = 0;
  return apu;
}

void BM_AudioEmulatedSecond(benchmark::State& state) {
  Apu* apu = make_busy_apu();
  apu_run(apu, APU_CYCLES_PER_FRAME);  // settle the key-ons
  for (auto _ : state) {
    for (int f = 0; f < 60; f++) {
      apu_run(apu, APU_CYCLES_PER_FRAME);
      dsp_ring_consume(apu->dsp, dsp_ring_available(apu->dsp));
    }
  }
  state.counters["x_realtime"] = benchmark::Counter(60.0 * APU_CYCLES_PER_FRAME / 1025280.0,
                                                    benchmark::Counter::kIsIterationInvariantRate);
  benchmark::DoNotOptimize(apu->aram[0x6000]);
  apu_free(apu);
}
BENCHMARK(BM_AudioEmulatedSecond)->Unit(benchmark::kMillisecond);

}  // namespace
