// A long randomized run of the save-state loader (the fuzz target): states of
// a small running machine, damaged at random (cut short, lengthened, bytes
// overwritten, with and without a mended envelope CRC), are offered to the
// loader. Every load must either apply or be refused with the machine
// unchanged; an applied state must leave a machine that runs on. Any breach
// stops the benchmark with an error.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "lumenforge/frame/beam_scheduler.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/state/guarded_envelope.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/state/save_state.h"
#include "lumenforge/machine/snes.h"

namespace {

// 32 KiB LoROM: native mode, then a loop that counts in work RAM.
std::vector<uint8_t> counting_rom() {
  std::vector<uint8_t> rom(32768, 0);
  const uint8_t code[] = {0x78, 0x18, 0xFB, 0xE6, 0x00, 0xE6, 0x01, 0x80, 0xFA};  // sei clc xce; inc; inc; bra
  memcpy(&rom[0], code, sizeof code);
  memcpy(&rom[0x7FC0], "FUZZ TARGET          ", 21);
  rom[0x7FD5] = 0x20;
  rom[0x7FD7] = 0x05;
  rom[0x7FFC] = 0x00;
  rom[0x7FFD] = 0x80;
  rom[0x7FDC] = 0xFF;
  rom[0x7FDD] = 0xFF;
  uint32_t sum = 0;
  for (uint8_t b : rom) sum += b;
  const uint16_t c = uint16_t(sum);
  rom[0x7FDE] = uint8_t(c);
  rom[0x7FDF] = uint8_t(c >> 8);
  rom[0x7FDC] = uint8_t(~c);
  rom[0x7FDD] = uint8_t(~c >> 8);
  return rom;
}

std::vector<uint8_t> save() {
  std::vector<uint8_t> out(size_t(save_state_serialize(nullptr, 0)));
  out.resize(size_t(save_state_serialize(out.data(), out.size())));
  return out;
}

uint32_t fingerprint() {
  std::vector<uint8_t> s = save();
  return s.size() < 4 ? 0 : crc32_buffer(s.data(), s.size() - 4);
}

void BM_SaveStateLoaderRandomDamage(benchmark::State& state) {
  const std::vector<uint8_t> rom = counting_rom();
  game_info_bind(beam_game_info_build("fuzz", "fuzz"));
  if (!SnesInit(rom.data(), rom.size())) {
    state.SkipWithError("the ROM was refused");
    return;
  }
  beam_scheduler_reset();
  for (int k = 0; k < 20; k++) machine_run_frame(0);
  const std::vector<uint8_t> good = save();
  const std::vector<uint8_t> payload(good.begin() + GUARDED_ENVELOPE_HEAD, good.end() - 4);
  std::mt19937_64 rng(uint64_t(state.range(0)));
  uint64_t applied = 0, refused = 0;
  for (auto _ : state) {
    std::vector<uint8_t> p = payload;
    switch (rng() % 4) {
      case 0: p.resize(size_t(rng() % p.size())); break;
      case 1: p.resize(p.size() + 1 + size_t(rng() % 256), uint8_t(rng())); break;
      default: {
        const int n = 1 + int(rng() % 16);
        for (int k = 0; k < n; k++) p[size_t(rng() % p.size())] = uint8_t(rng());
      }
    }
    std::vector<uint8_t> data(p.size() + GUARDED_ENVELOPE_OVERHEAD);
    if (!p.empty()) memcpy(&data[GUARDED_ENVELOPE_HEAD], p.data(), p.size());
    guarded_envelope_wrap(data.data(), data.size(), p.size(), "beam-frame-state-v1");
    if (rng() % 8 == 0) data[size_t(rng() % data.size())] ^= uint8_t(1 + rng() % 255);
    const uint32_t before = fingerprint();
    if (save_state_deserialize(data.data(), data.size())) {
      applied++;
      machine_run_frame(0);
      if (!save_state_deserialize(good.data(), good.size())) {
        state.SkipWithError("the good state no longer loads");
        break;
      }
    } else {
      refused++;
      if (fingerprint() != before) {
        state.SkipWithError("a refused load changed the machine");
        break;
      }
    }
  }
  state.counters["applied"] = double(applied);
  state.counters["refused"] = double(refused);
  machine_destroy();
  game_info_bind(nullptr);
}
BENCHMARK(BM_SaveStateLoaderRandomDamage)->Arg(1)->Arg(2)->Iterations(2000)->Unit(benchmark::kMillisecond);

}  // namespace
