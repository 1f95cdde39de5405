// Shared pieces of the chips' state chunks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumenforge/base/state_stream.h"

// Reserved bytes of a chunk: written as zeros, skipped on load.
inline void coproc_state_pad(StateStream* s, size_t n) {
  uint8_t zero[8] = {};
  while (n) {
    const size_t k = n < sizeof zero ? n : sizeof zero;
    state_transfer(s, zero, k);
    n -= k;
  }
}
