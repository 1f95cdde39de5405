// The coverage build's collector of arm counters: every generated unit built
// with --coverage-arms registers its counters here before main runs; when
// the test process ends, the counts of all of them go to the file named by
// RECOMP_COVERAGE_OUT (one line per arm: count, unit, arm), for
// check_arms.py to merge and hold against the list of arms no test reaches.
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct UnitArms {
  const char* unit;
  const char* const* arms;
  const unsigned long long* counts;
  unsigned n;
};

struct Registry {
  std::vector<UnitArms> units;
  ~Registry() {
    const char* path = std::getenv("RECOMP_COVERAGE_OUT");
    if (!path || !*path) return;
    std::FILE* f = std::fopen(path, "w");
    if (!f) {
      std::fprintf(stderr, "arm collector: cannot write %s\n", path);
      return;
    }
    for (const UnitArms& u : units)
      for (unsigned k = 0; k < u.n; ++k) std::fprintf(f, "%llu\t%s\t%s\n", u.counts[k], u.unit, u.arms[k]);
    std::fclose(f);
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

extern "C" void recomp_coverage_register(const char* unit, const char* const* arms, const unsigned long long* counts,
                                         unsigned n) {
  registry().units.push_back({unit, arms, counts, n});
}
