// Shared pieces of the chips' state chunks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumenforge/base/state_stream.h"

// True when a loaded clock lies further than slack behind the CPU's master
// clock, further than slack from it either way, or a loaded count of owed
// cycles beyond slack either way.
inline bool coproc_clock_behind(uint64_t clock, uint64_t cpu_master, uint64_t slack) {
  return clock < cpu_master && cpu_master - clock > slack;
}
inline bool coproc_clock_far(uint64_t clock, uint64_t cpu_master, uint64_t slack) {
  return coproc_clock_behind(clock, cpu_master, slack) || coproc_clock_behind(cpu_master, clock, slack);
}
inline bool coproc_owed_far(int64_t owed, uint64_t slack) {
  return owed > 0 ? uint64_t(owed) > slack : uint64_t(0) - uint64_t(owed) > slack;
}

// Reserved bytes of a chunk: written as zeros, skipped on load.
inline void coproc_state_pad(StateStream* s, size_t n) {
  uint8_t zero[8] = {};
  while (n) {
    const size_t k = n < sizeof zero ? n : sizeof zero;
    state_transfer(s, zero, k);
    n -= k;
  }
}
