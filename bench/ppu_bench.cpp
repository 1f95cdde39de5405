// Full-frame rendering speed of the span renderer: a busy mode 1 scene (three
// BG layers, 96 sprites, sub-screen colour math with halving, a window) and a
// rotated, scaled mode 7 scene with sprites; and the sprite evaluation of a
// field as the beam scheduler runs it (state-only lines, then drawn lines).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "lumenforge/ppu/ppu.h"
#include "lumenforge/ppu/ppu_render.h"

namespace {

struct Scene {
  Ppu* p = nullptr;
  std::vector<uint32_t> frame = std::vector<uint32_t>(256 * 240);
  Scene() {
    p = ppu_new();
    ppu_reset(p);
    ppu_set_frame_buffer(p, frame.data(), 256 * 4, 0);
  }
  ~Scene() { ppu_free(p); }
  void render_frame() {
    ppu_run_line_quiet(p, 0, false);
    for (int line = 1; line <= 224; line++) ppu_run_line_quiet(p, line, true);
  }
};

void fill_common(Ppu* p, std::mt19937* rng) {
  for (int i = 0; i < 32768; i++) {
    uint16_t w = uint16_t((*rng)());
    if (((*rng)() & 3) == 0) w = 0;  // some empty rows
    p->vram[i] = w;
  }
  for (int i = 0; i < 256; i++) p->cgram[i] = uint16_t((*rng)() & 0x7FFF);
}

void setup_mode1(Ppu* p) {
  std::mt19937 rng(1234);
  fill_common(p, &rng);
  // Tilemaps at 0x6000/0x6800/0x7000 (64x32 for BG1), characters at 0x0000/0x2000/0x4000.
  ppu_write(p, 0x05, 0x01);              // mode 1, 8x8 tiles
  ppu_write(p, 0x07, (0x60 >> 0) | 1);   // BG1 map 0x6000, 64 wide
  ppu_write(p, 0x08, 0x68);              // BG2 map 0x6800
  ppu_write(p, 0x09, 0x70);              // BG3 map 0x7000
  ppu_write(p, 0x0B, 0x20);              // BG1 chars 0x0000, BG2 0x2000
  ppu_write(p, 0x0C, 0x04);              // BG3 chars 0x4000
  for (int i = 0; i < 2048; i++) p->vram[0x6000 + i] = uint16_t(((rng() & 0x3FF)) | ((rng() & 0x3F) << 10));
  for (int i = 0; i < 1024; i++) p->vram[0x7000 + i] = uint16_t((rng() & 0x3FF) | ((rng() & 0x3F) << 10));
  ppu_write(p, 0x0D, 0x13);
  ppu_write(p, 0x0D, 0x00);
  ppu_write(p, 0x0F, 0x45);
  ppu_write(p, 0x0F, 0x01);
  ppu_write(p, 0x12, 0x07);
  ppu_write(p, 0x12, 0x00);
  // 96 sprites spread over the picture, mixed sizes and priorities.
  ppu_write(p, 0x01, 0x62);  // 16x32 / 32x32, characters at 0x4000
  for (int i = 0; i < 128; i++) {
    bool on = i < 96;
    p->oam[i * 4] = uint8_t(rng());
    p->oam[i * 4 + 1] = on ? uint8_t(rng() % 224) : 240;
    p->oam[i * 4 + 2] = uint8_t(rng());
    p->oam[i * 4 + 3] = uint8_t(rng() & 0xFE);
  }
  for (int i = 0; i < 32; i++) p->oam[512 + i] = uint8_t(rng() & 0xAA);
  ppu_write(p, 0x2C, 0x13);  // main: BG1, BG2, OBJ
  ppu_write(p, 0x2D, 0x04);  // sub: BG3
  ppu_write(p, 0x30, 0x02);  // sub-screen operand
  ppu_write(p, 0x31, 0x63);  // add, half, on BG1, BG2 and the backdrop
  ppu_write(p, 0x26, 40);    // window 1 on BG2
  ppu_write(p, 0x27, 200);
  ppu_write(p, 0x23, 0x20);
  ppu_write(p, 0x2E, 0x02);
  ppu_write(p, 0x00, 0x0F);
}

void setup_mode7(Ppu* p) {
  std::mt19937 rng(99);
  fill_common(p, &rng);
  ppu_write(p, 0x05, 0x07);
  ppu_write(p, 0x1A, 0x00);  // wrap the plane
  // Rotation by about 30 degrees, scale 1.5.
  const int16_t a = 333, b = -192, c = 192, d = 333;
  const int16_t m[4] = {a, b, c, d};
  for (int i = 0; i < 4; i++) {
    ppu_write(p, uint8_t(0x1B + i), uint8_t(m[i]));
    ppu_write(p, uint8_t(0x1B + i), uint8_t(m[i] >> 8));
  }
  ppu_write(p, 0x1F, 0x80);
  ppu_write(p, 0x1F, 0x00);
  ppu_write(p, 0x20, 0x70);
  ppu_write(p, 0x20, 0x00);
  ppu_write(p, 0x01, 0x02);
  for (int i = 0; i < 128; i++) {
    p->oam[i * 4] = uint8_t(rng());
    p->oam[i * 4 + 1] = i < 64 ? uint8_t(rng() % 224) : 240;
    p->oam[i * 4 + 2] = uint8_t(rng());
    p->oam[i * 4 + 3] = uint8_t(rng() & 0xFE);
  }
  ppu_write(p, 0x2C, 0x11);
  ppu_write(p, 0x31, 0x21);  // add the fixed colour to BG1 and the backdrop
  ppu_write(p, 0x32, 0xE4);
  ppu_write(p, 0x00, 0x0F);
}

void BM_SpanFrameMode1(benchmark::State& state) {
  Scene s;
  setup_mode1(s.p);
  for (auto _ : state) {
    s.render_frame();
    benchmark::DoNotOptimize(s.frame.data());
  }
  state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpanFrameMode1)->Unit(benchmark::kMicrosecond);

void BM_SpanFrameMode7(benchmark::State& state) {
  Scene s;
  setup_mode7(s.p);
  for (auto _ : state) {
    s.render_frame();
    benchmark::DoNotOptimize(s.frame.data());
  }
  state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpanFrameMode7)->Unit(benchmark::kMicrosecond);

// The per-pixel reference path on the same memories drawn as mode 5 (a
// fallback mode), for comparison with the span path.
void BM_ReferenceFrameMode5(benchmark::State& state) {
  Scene s;
  setup_mode1(s.p);
  ppu_write(s.p, 0x05, 0x05);
  for (auto _ : state) {
    s.render_frame();
    benchmark::DoNotOptimize(s.frame.data());
  }
  state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReferenceFrameMode5)->Unit(benchmark::kMicrosecond);

// One field of sprite evaluation on the mode 1 scene's 96 sprites, the way
// the beam scheduler has it: 224 state-only lines (sprite limits on, so the
// range-over and time-over flags are worked out), then the 224 lines again
// with their sprite lines drawn (no composition). Arg: 1 moves every sprite
// down a row each field (the sprite row index is made again), 0 keeps them.
void BM_SpriteEvaluationField(benchmark::State& state) {
  Scene s;
  setup_mode1(s.p);
  const bool moving = state.range(0) != 0;
  for (auto _ : state) {
    if (moving)
      for (int i = 0; i < 128; i++) s.p->oam[i * 4 + 1]++;
    s.p->range_over = s.p->time_over = 0;
    for (int line = 1; line <= 224; line++) ppu_process_line(s.p, line, false, false);
    for (int line = 1; line <= 224; line++) ppu_prepare_line(s.p, line);
    benchmark::DoNotOptimize(s.p->obj_line);
  }
  state.counters["fields_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpriteEvaluationField)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
