// The title's layer builder. Goals: build plus self-check of a mode 1 field
// <= 2 ms mean on one core, an airship field <= 3 ms; building the layer list
// <= 0.1 ms; at 240 pictures/s the main thread waits > 0.5 ms for the builder
// in under 1 % of fields; nothing allocated per field; the two static slots
// (17 planes of 288 x 256 entries each) about 10 MiB.
#if defined(STARWARD_HAVE_TITLE)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

#include "title/layer_fields.h"
#include "src/title/layer_build.h"
#include "src/title/layer_builder.h"
#include "src/title/layer_present_list.h"
#include "src/title/layer_state.h"

namespace {

// C++ allocations of the whole process, to show that a field allocates nothing.
uint64_t g_allocations = 0;

LayerSettings bench_settings() { return titletest::all_on_settings(); }

struct BenchField {
  std::unique_ptr<PpuFieldRecord> rec[2]{std::unique_ptr<PpuFieldRecord>(new PpuFieldRecord),
                                         std::unique_ptr<PpuFieldRecord>(new PpuFieldRecord)};
  titletest::FieldPicture pic[2];
  explicit BenchField(bool airship) {
    for (int i = 0; i < 2; i++) {
      titletest::make_mode1_record(rec[i].get(), 60, 100 + 3 * i, 40 + i, 20 - 2 * i, 5);
      rec[i]->frame = 60 + i;
      if (airship)
        for (int l = 0; l < 224; l++) {
          PpuLineRecord& line = rec[i]->lines[l];
          line.bgmode = 7;
          line.m7[0] = line.m7[3] = int16_t(1200 - 4 * l);
          line.m7[4] = int16_t(300 + i), line.m7[5] = 112, line.m7[6] = int16_t(200 + i), line.m7[7] = 40;
          line.tm = 0x11;
        }
      titletest::picture_record(rec[i].get(), &pic[i]);
    }
  }
};

void build_fields(benchmark::State& state, bool airship) {
  BenchField f(airship);
  layers_reset_for_test(1);
  const LayerSettings s = bench_settings();
  const LayerGameState game{};
  int i = 0;
  layers_build_field(0, f.rec[1].get(), s, game);  // warm: the colour table
  const uint64_t before = g_allocations;
  for (auto _ : state) {
    layers_build_field(i & 1, f.rec[i & 1].get(), s, game);
    i++;
  }
  state.counters["exact"] = double(g_layer_counters.exact);
  state.counters["wrong"] = double(g_layer_counters.wrong);
  state.counters["allocations_per_field"] = double(g_allocations - before) / double(state.iterations());
  state.counters["slot_MiB"] = 2.0 * sizeof(LayerSlot) / 1048576.0;
  layers_reset_for_test(-1);
}

void BM_TitleLayerBuildMode1Field(benchmark::State& state) { build_fields(state, false); }
BENCHMARK(BM_TitleLayerBuildMode1Field)->Unit(benchmark::kMillisecond);

void BM_TitleLayerBuildAirshipField(benchmark::State& state) { build_fields(state, true); }
BENCHMARK(BM_TitleLayerBuildAirshipField)->Unit(benchmark::kMillisecond);

void BM_TitleLayerList(benchmark::State& state) {
  BenchField f(false);
  layers_reset_for_test(1);
  const LayerSettings s = bench_settings();
  layers_build_field(0, f.rec[0].get(), s, LayerGameState{});
  layers_build_field(0, f.rec[1].get(), s, LayerGameState{});
  double t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(layers_compose_frame(0, t, 4));
    t = t >= 0.75 ? 0.25 : t + 0.25;
  }
  layers_reset_for_test(-1);
}
BENCHMARK(BM_TitleLayerList)->Unit(benchmark::kMicrosecond);

// The helper thread at 240 pictures a second: each field's build is posted,
// the main thread spends about one field's worth of other work (the next
// guest field, four pictures), then needs the slot.
void BM_TitleLayerBuilderWaits(benchmark::State& state) {
  BenchField f(false);
  setenv("SWS_LAYERS_THREAD", "1", 1);
  setenv("SWS_CALM_FLASH", "0", 1);
  layers_reset_for_test(1);
  int i = 0;
  for (auto _ : state) {
    layer_builder_start(f.rec[i & 1].get());
    std::this_thread::sleep_for(std::chrono::microseconds(4000));
    layer_builder_finish();
    i++;
  }
  const LayerCounters& c = g_layer_counters;
  state.counters["adopted"] = double(c.adopted);
  state.counters["waited_over_0_5ms_share"] = c.adopted ? double(c.waited_long) / double(c.adopted) : 0;
  state.counters["longest_wait_ms"] = c.longest_wait_ms;
  layers_reset_for_test(-1);
  unsetenv("SWS_LAYERS_THREAD");
  unsetenv("SWS_CALM_FLASH");
}
BENCHMARK(BM_TitleLayerBuilderWaits)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

void* operator new(std::size_t n) {
  g_allocations++;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif
