// The cartridge coprocessors on their own, each kept busy for whole fields
// (357,368 master cycles): fields per second against the 60.1 of real time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "coproc/sdd1_encoder.h"
#include "lumenforge/coproc/cx4.h"
#include "lumenforge/coproc/dsp1.h"
#include "lumenforge/coproc/gsu.h"
#include "lumenforge/coproc/sa1.h"
#include "lumenforge/coproc/sdd1.h"
#include "lumenforge/coproc/sdd1_decoder.h"

namespace {

constexpr uint64_t kField = 357368;

void report_fields(benchmark::State& state) {
  state.counters["fields_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Decoding a 64 KiB block: bytes per second. Argument 0: tile-like data
// (a colour per 64-byte stretch, one byte in 64 noise); 1: one byte in 8 noise.
void BM_Sdd1Decode(benchmark::State& state) {
  std::mt19937 rng(1);
  std::vector<uint8_t> data(65536);
  uint8_t base = 0;
  const unsigned noise = state.range(1) ? 8 : 64;
  for (size_t i = 0; i < data.size(); i++) {
    if (i % 64 == 0) base = uint8_t(rng() % 4 * 0x55);
    data[i] = rng() % noise == 0 ? uint8_t(rng()) : base;
  }
  const auto packed = sdd1test::sdd1_encode(data, uint8_t(state.range(0)), 0x10);
  std::vector<uint8_t> out(65536);
  for (auto _ : state) {
    sdd1_decompress_buffer(out.data(), packed.data(), packed.size(), 0);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_Sdd1Decode)->Args({0x00, 0})->Args({0xC0, 0})->Args({0x00, 1});

// A GSU plot and arithmetic loop from the cache, restarted whenever it stops.
void BM_GsuBusyField(benchmark::State& state) {
  std::vector<uint8_t> rom(1u << 20, 0), ram(1u << 17, 0);
  // CACHE; IWT R12,#4000; IWT R13,#loop; loop: PLOT; WITH R3 ADD R4; FMULT; LOOP; NOP; STOP; NOP
  const uint8_t prog[] = {0x02, 0xFC, 0xA0, 0x0F, 0xFD, 0x09, 0x80, 0x01, 0x01,
                          0x4C, 0x23, 0x54, 0x9F, 0x3C, 0x01, 0x00, 0x01};
  std::memcpy(rom.data(), prog, sizeof prog);
  GsuState* g = gsu_new(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()));
  gsu_write_register(g, 0x3039, uint8_t(state.range(0)));
  gsu_write_register(g, 0x303A, 0x01);
  gsu_write_register(g, 0x3037, 0x80);
  uint64_t t = 0;
  for (auto _ : state) {
    const uint64_t end = t + kField;
    while (t < end) {
      if (!gsu_running(g)) {
        gsu_write_register(g, 0x301E, 0x00);
        gsu_write_register(g, 0x301F, 0x80);
      }
      t += 1364;
      gsu_run_to(g, t);
    }
  }
  report_fields(state);
  gsu_free(g);
}
BENCHMARK(BM_GsuBusyField)->Arg(0)->Arg(1);

// The SA-1 running a tight loop that works I-RAM and the arithmetic unit.
void BM_Sa1BusyField(benchmark::State& state) {
  std::vector<uint8_t> rom(1u << 20, 0), bwram(1u << 16, 0);
  // CLC XCE; LDA #$FF STA $222A; loop: INC $3000; LDA $3000; STA $2251; STA $2253; STZ $2254; BRA loop
  const uint8_t prog[] = {0x18, 0xFB, 0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xEE, 0x00, 0x30, 0xAD, 0x00, 0x30,
                          0x8D, 0x51, 0x22, 0x8D, 0x53, 0x22, 0x9C, 0x54, 0x22, 0x80, 0xEF};
  std::memcpy(rom.data(), prog, sizeof prog);
  Sa1* s = sa1_new(rom.data(), uint32_t(rom.size()), bwram.data(), uint32_t(bwram.size()));
  sa1_write(s, 0, 0x2203, 0x00);
  sa1_write(s, 0, 0x2204, 0x80);
  sa1_write(s, 0, 0x2200, 0x00);
  uint64_t t = 0;
  for (auto _ : state) {
    const uint64_t end = t + kField;
    while (t < end) {
      t += 8;  // the SNES side syncs at every CPU instruction
      sa1_note_cpu_address(s, 0x008000);
      sa1_run_to(s, t);
    }
  }
  report_fields(state);
  sa1_free(s);
}
BENCHMARK(BM_Sa1BusyField);

// The CX4 kept running a counting loop.
void BM_Cx4BusyField(benchmark::State& state) {
  std::vector<uint8_t> rom(1u << 20, 0), ram(8192, 0);
  const uint16_t prog[] = {0x6400, 0x8401, 0xE00C, 0xEC10, 0x54FF, 0x2601, 0x0801, 0xFC00};
  for (size_t i = 0; i < 8; i++) {
    rom[2 * i] = uint8_t(prog[i]);
    rom[2 * i + 1] = uint8_t(prog[i] >> 8);
  }
  Cx4* c = cx4_new(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()));
  cx4_synthesize_data_rom(c);
  cx4_write(c, 0x7F4A, 0x80);
  uint64_t t = 0;
  for (auto _ : state) {
    const uint64_t end = t + kField;
    while (t < end) {
      if (c->halted) cx4_write(c, 0x7F4F, 0);
      t += 64;
      cx4_execute(c, t);
    }
  }
  report_fields(state);
  cx4_free(c);
}
BENCHMARK(BM_Cx4BusyField);

// The DSP-1 serving one raster line (command 0x0A, four results) per scan line.
void BM_Dsp1RasterField(benchmark::State& state) {
  Dsp1* d = dsp1_new();
  uint64_t t = 0;
  auto put = [&](uint8_t b) {
    t += 40;
    dsp1_run_to(d, t);
    dsp1_write(d, 0, b);
  };
  const int16_t setup[7] = {0x0800, 100, 200, 300, 0x0400, 0x00C0, 0x1000};
  put(0x02);
  for (int16_t v : setup) put(uint8_t(v)), put(uint8_t(uint16_t(v) >> 8));
  t += 2000;
  dsp1_run_to(d, t);
  for (int i = 0; i < 8; i++) dsp1_read(d, 0), t += 40, dsp1_run_to(d, t);
  put(0x0A);
  put(0);
  put(0);
  int64_t sink = 0;
  for (auto _ : state) {
    for (int line = 0; line < 224; line++) {
      t += 400;
      dsp1_run_to(d, t);
      for (int i = 0; i < 8; i++) {
        sink += dsp1_read(d, 0);
        t += 40;
        dsp1_run_to(d, t);
      }
    }
    t += kField - 224 * 720;
    dsp1_run_to(d, t);
  }
  benchmark::DoNotOptimize(sink);
  report_fields(state);
  dsp1_free(d);
}
BENCHMARK(BM_Dsp1RasterField);

}  // namespace
