// Speed goals of the mods runtime: the per-frame walks with empty lists and with
// four callbacks, the catalog scan of 200 packages, a plan of 200 features, and
// packing and digesting a 64 MiB package.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lumenforge/mods/mod_archive.h"
#include "lumenforge/mods/mod_plan.h"
#include "lumenforge/mods/mod_runtime.h"
#include "lumenforge/mods/mod_state_file.h"

namespace fs = std::filesystem;

namespace {

// Goes both into each manifest's rom_sha256 and into open(), so the packages' target matches the
// game that the runtime is started for.
const std::string kSha(64, 'a');

// A package root in the temporary directory that lives as long as the object. The process id in
// its name keeps concurrent runs apart, and leftovers under the same name are removed first.
struct ModsRoot {
  fs::path path;
  explicit ModsRoot(const char* name) : path(fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ModsRoot() {
    // The error_code form does not report a failed removal by throwing, which in a destructor
    // would end the program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  void package(const std::string& id, int features) {
    fs::path dir = path / "packages" / id / "1.0";
    fs::create_directories(dir);
    std::ofstream m(dir / "manifest.toml");
    m << "format_version = 1\nid = \"" << id << "\"\nversion = \"1.0\"\nname = \"" << id
      << "\"\n[[target]]\ngame_id = \"bench\"\nrom_sha256 = \"" << kSha << "\"\n";
    // Feature ids are unique only within a package: f0 occurs in each one that has features. All
    // are enabled by default, so a plan includes them without any saved choice.
    for (int i = 0; i < features; i++)
      m << "[[feature]]\nid = \"f" << i << "\"\nname = \"F\"\ndefault_enabled = true\n"
        << "[[option]]\nfeature = \"f" << i << "\"\nid = \"o\"\nlabel = \"O\"\ntype = \"integer\"\nmax = 9\ndefault = 3\n";
  }
  bool open() { return snes_mod_runtime_initialize_c(path.c_str(), "bench", kSha.c_str()) == 1; }
};

// The callbacks do next to nothing, so the time is that of the walk. Each list gets four separate
// functions rather than one registered four times.
void tick() { benchmark::ClobberMemory(); }
int pass(uint16_t, uint8_t) { return 0; }
uint16_t same(uint16_t b, const ModInputContext*) { return b; }
void tick2() { benchmark::ClobberMemory(); }
void tick3() { benchmark::ClobberMemory(); }
void tick4() { benchmark::ClobberMemory(); }
int pass2(uint16_t, uint8_t) { return 0; }
int pass3(uint16_t, uint8_t) { return 0; }
int pass4(uint16_t, uint8_t) { return 0; }
uint16_t same2(uint16_t b, const ModInputContext*) { return b; }
uint16_t same3(uint16_t b, const ModInputContext*) { return b; }
uint16_t same4(uint16_t b, const ModInputContext*) { return b; }

// Opens an empty catalog and empties the three per-game lists; with four, fills them.
void lists(ModsRoot& root, bool four) {
  root.open();
  // Activation has to come before the registrations, because it leaves the lists empty.
  snes_mod_runtime_activate_plugins_c();
  if (!four) return;
  for (auto f : {tick, tick2, tick3, tick4}) snes_mod_register_frame_callback(f);
  for (auto f : {pass, pass2, pass3, pass4}) snes_mod_register_apu_write_callback(f);
  for (auto f : {same, same2, same3, same4}) snes_mod_register_input_transform(f);
}

// Bytes the C heap holds: the walks must leave it as it was.
size_t heap_bytes() { return mallinfo2().uordblks; }

void BM_ModFrameTick(benchmark::State& state) {
  ModsRoot root("mods-bench-tick");
  lists(root, state.range(0) == 4);
  // Read after the lists are filled, so that memory taken by registration does not count as
  // growth.
  size_t before = heap_bytes();
  for (auto _ : state) snes_mod_runtime_frame_tick_c();
  state.counters["heap_growth_bytes"] = double(heap_bytes() - before);
  // The lists belong to the runtime, not to root; emptying them keeps these callbacks out of the
  // next benchmark.
  snes_mod_runtime_activate_plugins_c();
}
BENCHMARK(BM_ModFrameTick)->Arg(0)->Arg(4);

void BM_ModApuWriteFilter(benchmark::State& state) {
  ModsRoot root("mods-bench-apu");
  lists(root, state.range(0) == 4);
  uint8_t v = 0;
  size_t before = heap_bytes();
  for (auto _ : state) benchmark::DoNotOptimize(snes_mod_runtime_filter_apu_write_c(0x2140, v++));
  state.counters["heap_growth_bytes"] = double(heap_bytes() - before);
  snes_mod_runtime_activate_plugins_c();
}
BENCHMARK(BM_ModApuWriteFilter)->Arg(0)->Arg(4);

void BM_ModInputTransform(benchmark::State& state) {
  ModsRoot root("mods-bench-input");
  lists(root, state.range(0) == 4);
  ModInputContext ctx = {0, nullptr, 0, 0, 0, 0};
  uint16_t b = 0;
  size_t before = heap_bytes();
  // Each result feeds the next call. The transforms return their input, so b rises by one a pass
  // and wraps from 65535 to 0.
  for (auto _ : state) benchmark::DoNotOptimize(b = snes_mod_runtime_transform_input_c(uint16_t(b + 1), &ctx));
  state.counters["heap_growth_bytes"] = double(heap_bytes() - before);
  snes_mod_runtime_activate_plugins_c();
}
BENCHMARK(BM_ModInputTransform)->Arg(0)->Arg(4);

// Goal: 200 packages scanned in 50 ms or less.
void BM_ModCatalogScan200(benchmark::State& state) {
  ModsRoot root("mods-bench-scan");
  for (int i = 0; i < 200; i++) root.package("pkg" + std::to_string(i), 1);
  root.open();
  std::string error;
  for (auto _ : state) benchmark::DoNotOptimize(mod_catalog_scan(mod_runtime(), &error));
}
BENCHMARK(BM_ModCatalogScan200)->Unit(benchmark::kMillisecond);

// Goal: a plan of 200 enabled features in 1 ms or less.
void BM_ModPlan200Features(benchmark::State& state) {
  ModsRoot root("mods-bench-plan");
  // 20 packages of 10 features make the 200.
  for (int i = 0; i < 20; i++) root.package("pkg" + std::to_string(i), 10);
  root.open();
  for (auto _ : state) benchmark::DoNotOptimize(mod_resolve_report(mod_runtime()));
  // One more plan, outside the timed loop, shows whether the features resolved without issues.
  state.counters["issues"] = double(mod_resolve_report(mod_runtime()).issues.size());
}
BENCHMARK(BM_ModPlan200Features)->Unit(benchmark::kMicrosecond);

// Goal: pack and digest a 64 MiB package in 1 s or less.
void BM_ModPackAndDigest64MiB(benchmark::State& state) {
  ModsRoot root("mods-bench-pack");
  root.package("big", 1);
  fs::path dir = root.path / "packages/big/1.0";
  std::string chunk(1 << 20, '\0');
  // The i * 31 part repeats every 256 bytes and i >> 9 adds one every 512, so neighbouring blocks
  // differ: byte 0 is 0 and byte 512 is 1. The whole pattern repeats after 128 KiB.
  for (size_t i = 0; i < chunk.size(); i++) chunk[i] = char(i * 31 + (i >> 9));
  // 16 files of four 1 MiB chunks give the 64 MiB counted below; the small manifest is left out of
  // that figure.
  for (int f = 0; f < 16; f++) {
    std::ofstream out(dir / ("data" + std::to_string(f) + ".bin"), std::ios::binary);
    for (int m = 0; m < 4; m++) out << chunk;
  }
  root.open();
  for (auto _ : state) {
    // Without this, passes after the first could take the digest from the cache instead of packing
    // the files again.
    mod_runtime().digest_cache.clear();
    std::string digest;
    benchmark::DoNotOptimize(mod_package_digest(mod_runtime(), "big", "1.0", &digest));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 64 * (1 << 20));
}
// At the goal of 1 s a pass, two seconds give at least two passes to average.
BENCHMARK(BM_ModPackAndDigest64MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
