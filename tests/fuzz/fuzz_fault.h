// How a fuzz target reports a broken invariant: a message and an abort, which both
// libFuzzer and the replay driver take as a finding.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] inline void fuzz_fault(const char* target, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", target, what.c_str());
  std::abort();
}
