// Helpers shared by the audio tests: a reset APU with a program in ARAM, the
// CPU side of the IPL upload protocol, and BRR block builders.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/dsp.h"

namespace audiotest {

// A freshly reset APU whose core starts at pc with the IPL ROM unmapped.
inline Apu* apu_with_program(const std::vector<uint8_t>& code, uint16_t pc) {
  Apu* apu = apu_new();
  apu_reset(apu);
  if (!code.empty()) std::memcpy(&apu->aram[pc], code.data(), code.size());
  apu->spc->pc = pc;
  apu->ipl_enabled = 0;
  apu->cycles_left = 0;
  return apu;
}

// One BRR block: header then 16 nibbles (values -8..7), high nibble first.
inline void put_brr_block(uint8_t* dst, uint8_t header, const int8_t nibbles[16]) {
  dst[0] = header;
  for (int k = 0; k < 8; k++) dst[1 + k] = uint8_t(((nibbles[2 * k] & 15) << 4) | (nibbles[2 * k + 1] & 15));
}

inline uint8_t brr_header(int range, int filter, bool loop, bool end) {
  return uint8_t(range << 4 | filter << 2 | (loop ? 2 : 0) | (end ? 1 : 0));
}

// DSP register write through the S-DSP interface.
inline void dsp_set(Dsp* d, uint8_t reg, uint8_t v) { dsp_write(d, reg, v); }

}  // namespace audiotest
