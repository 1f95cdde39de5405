// A short fixed-seed run of the coprocessor fuzz target.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "coproc_fuzz.h"

TEST(CoprocFuzz, FixedSeedRun) {
  std::mt19937 rng(20261227);
  for (int i = 0; i < 400; i++) {
    std::vector<uint8_t> input(64 + rng() % 2048);
    for (auto& b : input) b = uint8_t(rng());
    input[0] = uint8_t(i);  // every chip in turn
    coproc_fuzz_one(input.data(), input.size());
  }
  SUCCEED();
}
