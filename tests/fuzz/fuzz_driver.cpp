// Replay and mutation driver for the fuzz targets in the ordinary build: runs every
// file of the seed folder, then a fixed number of inputs made from them by seeded
// random mutation. The same targets link with libFuzzer in the fuzz build.
//
//   fuzz_<target> [--seeds DIR] [--regressions DIR] [--runs N] [--seed S] [--max-len L] [FILE...]
//
// Files given on the command line are run once each (to replay a finding); the
// files of the regressions folder (inputs of faults since fixed) run once each
// before the seeds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Every target defines it (libFuzzer calls it once before the first input, outside
// the per-input timeout).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<uint8_t> read_all(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs the input from an exactly sized heap copy, so a read past its end is caught by
// the sanitizers.
void run_one(const std::vector<uint8_t>& input) {
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(input.size() ? input.size() : 1));
  if (!input.empty()) std::memcpy(copy, input.data(), input.size());
  LLVMFuzzerTestOneInput(copy, input.size());
  std::free(copy);
}

std::vector<uint8_t> mutate(std::vector<uint8_t> in, const std::vector<std::vector<uint8_t>>& pool, std::mt19937_64& rng,
                            size_t max_len) {
  auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
  int steps = 1 + int(rng() % 4);
  for (int s = 0; s < steps; s++) {
    switch (rng() % 8) {
      case 0:  // flip a bit
        if (!in.empty()) in[pick(in.size())] ^= uint8_t(1u << (rng() % 8));
        break;
      case 1:  // set a byte
        if (!in.empty()) in[pick(in.size())] = uint8_t(rng());
        break;
      case 2:  // set an interesting byte
        if (!in.empty()) {
          static const uint8_t values[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFE, 0x10, 0x20};
          in[pick(in.size())] = values[rng() % 8];
        }
        break;
      case 3:  // insert bytes
        for (size_t n = 1 + pick(8), at = pick(in.size() + 1); n-- > 0;) in.insert(in.begin() + long(at), uint8_t(rng()));
        break;
      case 4:  // delete a range
        if (!in.empty()) {
          size_t at = pick(in.size()), n = 1 + pick(std::min<size_t>(16, in.size() - at));
          in.erase(in.begin() + long(at), in.begin() + long(at + n));
        }
        break;
      case 5:  // truncate
        in.resize(pick(in.size() + 1));
        break;
      case 6:  // copy a chunk within the input
        if (in.size() > 2) {
          size_t from = pick(in.size()), n = 1 + pick(std::min<size_t>(32, in.size() - from)), to = pick(in.size());
          std::vector<uint8_t> chunk(in.begin() + long(from), in.begin() + long(from + n));
          std::copy(chunk.begin(), chunk.begin() + long(std::min(n, in.size() - to)), in.begin() + long(to));
        }
        break;
      case 7:  // splice with another seed
        if (!pool.empty()) {
          const std::vector<uint8_t>& other = pool[pick(pool.size())];
          size_t keep = pick(in.size() + 1), from = pick(other.size() + 1);
          in.resize(keep);
          in.insert(in.end(), other.begin() + long(from), other.end());
        }
        break;
    }
  }
  if (in.size() > max_len) in.resize(max_len);
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  LLVMFuzzerInitialize(&argc, &argv);
  std::string seeds, regressions;
  unsigned long runs = 2000;
  unsigned long long seed = 1;
  size_t max_len = 1 << 16;
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--seeds") seeds = value();
    else if (a == "--regressions") regressions = value();
    else if (a == "--runs") runs = std::strtoul(value().c_str(), nullptr, 10);
    else if (a == "--seed") seed = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--max-len") max_len = std::strtoul(value().c_str(), nullptr, 10);
    else files.push_back(a);
  }
  if (!files.empty()) {
    for (const std::string& f : files) run_one(read_all(f));
    std::printf("replayed %zu file(s)\n", files.size());
    return 0;
  }
  auto folder = [](const std::string& dir) {
    std::vector<std::vector<uint8_t>> inputs;
    if (dir.empty()) return inputs;
    std::vector<std::filesystem::path> paths;
    for (auto& e : std::filesystem::directory_iterator(dir))
      if (e.is_regular_file()) paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) inputs.push_back(read_all(p));
    return inputs;
  };
  const std::vector<std::vector<uint8_t>> replays = folder(regressions);
  for (const auto& r : replays) run_one(r);
  std::vector<std::vector<uint8_t>> pool = folder(seeds);
  if (pool.empty()) pool.push_back({});
  for (const auto& s : pool) run_one(s);
  std::mt19937_64 rng(seed);
  for (unsigned long r = 0; r < runs; r++) run_one(mutate(pool[rng() % pool.size()], pool, rng, max_len));
  std::printf("ran %zu regression input(s), %zu seed(s) and %lu mutated input(s), seed %llu\n", replays.size(),
              pool.size(), runs, seed);
  return 0;
}
