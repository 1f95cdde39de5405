// The launcher model: identifying a 4 MiB image (three digests, goal under
// 60 ms) and building the model with its input set-up, the stretch between the
// window being ready and the model being ready (goal under 50 ms).
#ifdef STARWARD_HAVE_KESTREL_MODEL
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "kestrel-ui/input/hotkeys.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/model_init.h"

namespace {

void BM_IdentifyImage4MiB(benchmark::State& state) {
  std::vector<uint8_t> img(4u << 20);
  std::mt19937 rng(7);
  for (auto& b : img) b = uint8_t(rng());
  static uint8_t digest[32] = {1};
  LauncherHostConfig h{};
  h.system_display_name = "SUPER NINTENDO";
  h.build_sha256 = &digest;
  h.build_sha256_count = 1;
  h.build_crc32_known = 1;
  h.no_remembered_files = 1;
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), nullptr, &h, nullptr);
  for (auto _ : state) {
    kui_classify_picked_file(m.get(), img.data(), img.size());
    benchmark::DoNotOptimize(m->image_status);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.size()));
}
BENCHMARK(BM_IdentifyImage4MiB)->Unit(benchmark::kMillisecond);

void BM_ModelAndBindsReady(benchmark::State& state) {
  LauncherHostConfig h{};
  h.system_display_name = "SUPER NINTENDO";
  h.no_remembered_files = 1;
  h.config_path = "/nonexistent/config.ini";
  LauncherSettings s{};
  auto m = std::make_unique<LauncherModel>();
  for (auto _ : state) {
    kui_model_init(m.get(), &s, &h, nullptr);
    kui_input_setup(&m->input, h.config_path, nullptr);
    benchmark::DoNotOptimize(m->player_count);
  }
}
BENCHMARK(BM_ModelAndBindsReady)->Unit(benchmark::kMillisecond);

}  // namespace
#endif
