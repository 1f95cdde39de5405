// The launcher's digests over a 16 MiB image and a BPS patch of a 4 MiB image
// (source reads, target reads and target copies) applied in memory.
#ifdef STARWARD_HAVE_KESTREL_INPUT
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "kestrel-ui/input/digests.h"
#include "kestrel-ui/input/rom_patches.h"

namespace {

std::vector<uint8_t> image(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

void number(std::vector<uint8_t>& out, uint64_t n) {
  for (;;) {
    uint8_t x = n & 0x7F;
    n >>= 7;
    if (n == 0) {
      out.push_back(0x80 | x);
      return;
    }
    out.push_back(x);
    n--;
  }
}

void le32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

// A patch that keeps seven of every eight 4 KiB blocks, replaces the eighth with
// new bytes and ends each replaced block with a 256-byte run of its first byte.
struct BpsCase {
  std::vector<uint8_t> source, target, patch;
  BpsCase() {
    const size_t n = 4u << 20, block = 4096;
    source = image(n, 1);
    target = source;
    std::vector<uint8_t> fresh = image(n / 8, 2);
    std::vector<uint8_t> actions;
    uint64_t target_offset = 0;  // the target-copy offset, kept from one copy to the next
    for (size_t at = 0, k = 0; at < n; at += block, k++) {
      if (k % 8 != 7) {
        number(actions, ((block - 1) << 2) | 0);
        continue;
      }
      const size_t literal = block - 256;
      for (size_t i = 0; i < literal; i++) target[at + i] = fresh[(k / 8) * block + i];
      for (size_t i = literal; i < block; i++) target[at + i] = target[at + literal - 1];
      number(actions, ((literal - 1) << 2) | 1);
      actions.insert(actions.end(), target.begin() + long(at), target.begin() + long(at + literal));
      number(actions, ((256 - 1) << 2) | 3);
      int64_t delta = int64_t(at + literal - 1) - int64_t(target_offset);
      number(actions, (uint64_t(delta < 0 ? -delta : delta) << 1) | (delta < 0 ? 1 : 0));
      target_offset = at + literal - 1 + 256;
    }
    patch = {'B', 'P', 'S', '1'};
    number(patch, n);
    number(patch, n);
    number(patch, 0);
    patch.insert(patch.end(), actions.begin(), actions.end());
    le32(patch, kui_crc32(source.data(), source.size()));
    le32(patch, kui_crc32(target.data(), target.size()));
    le32(patch, kui_crc32(patch.data(), patch.size()));
  }
};

void BM_LauncherSha256(benchmark::State& state) {
  std::vector<uint8_t> data = image(16u << 20, 3);
  uint8_t out[32];
  for (auto _ : state) {
    kui_sha256(data.data(), data.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_LauncherSha256)->Unit(benchmark::kMillisecond);

void BM_LauncherCrc32(benchmark::State& state) {
  std::vector<uint8_t> data = image(16u << 20, 4);
  for (auto _ : state) benchmark::DoNotOptimize(kui_crc32(data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_LauncherCrc32)->Unit(benchmark::kMillisecond);

void BM_LauncherBpsPatch4MiB(benchmark::State& state) {
  static BpsCase c;
  for (auto _ : state) {
    uint8_t* out = nullptr;
    uint64_t n = 0;
    if (!kui_patch_apply(c.source.data(), c.source.size(), c.patch.data(), c.patch.size(), &out, &n) ||
        n != c.target.size()) {
      state.SkipWithError("the patch did not apply");
      break;
    }
    free(out);
  }
}
BENCHMARK(BM_LauncherBpsPatch4MiB)->Unit(benchmark::kMillisecond);

}  // namespace
#endif
