// A test-side S-DD1 compressor written from the decoder's description: it walks
// the same bit-plane generator, context model and probability estimate, and
// writes each order's Golomb code word where the decoder will read it.
#pragma once
#include <cstdint>
#include <vector>

#include "lumenforge/coproc/sdd1_decoder.h"

namespace sdd1test {

// Turns the data into bits in decoder order, then codes each as a hit or miss against its
// context's predicted bit. Runs of hits are counted per order, not per context, so contexts whose
// states share an order add to the same run. A code word's value is known only when its run ends,
// but its place is fixed when the run starts, so slots are reserved first and packed into bytes at
// the end.
inline std::vector<uint8_t> sdd1_encode(const std::vector<uint8_t>& data, uint8_t plane_type, uint8_t context_mode) {
  // Bits in the order the decoder produces them.
  std::vector<int> bits;
  if (plane_type == 0xC0) {
    for (uint8_t b : data)
      for (int i = 0; i < 8; i++) bits.push_back(b >> i & 1);
  } else {
    for (size_t i = 0; i < data.size(); i += 2) {
      const uint8_t first = data[i], second = i + 1 < data.size() ? data[i + 1] : 0;
      for (int b = 7; b >= 0; b--) {
        bits.push_back(first >> b & 1);
        bits.push_back(second >> b & 1);
      }
    }
  }
  struct Slot {
    uint32_t code = 0;
    int length = 0;
  };
  std::vector<Slot> slots;
  int open_slot[8], run[8];
  for (int k = 0; k < 8; k++) open_slot[k] = -1, run[k] = 0;
  uint8_t state[32] = {}, mps[32] = {};
  uint16_t previous[8] = {};
  // Chosen so that the update at c = 0 lands on plane 0: for 0x40, 7 becomes 6, then (6 + 2) & 7 =
  // 0.
  int plane = plane_type == 0x00 ? 1 : plane_type == 0x40 ? 7 : plane_type == 0x80 ? 3 : 0;
  for (size_t c = 0; c < bits.size(); c++) {
    switch (plane_type) {
      case 0x00: plane ^= 1; break;
      case 0x40:
        plane ^= 1;
        if ((c & 0x7F) == 0) plane = (plane + 2) & 7;
        break;
      case 0x80:
        plane ^= 1;
        if ((c & 0x7F) == 0) plane ^= 2;
        break;
      default: plane = int(c & 7); break;
    }
    const unsigned p = previous[plane];
    unsigned ctx = (unsigned(plane) & 1) << 4;
    switch (context_mode) {
      case 0x00: ctx |= ((p >> 5) & 0x0E) | (p & 1); break;
      case 0x10: ctx |= ((p >> 5) & 0x0C) | (p & 1); break;
      case 0x20: ctx |= ((p >> 5) & 0x06) | (p & 1); break;
      default: ctx |= ((p >> 5) & 0x0C) | (p & 3); break;
    }
    const uint8_t s = state[ctx];
    const int k = SDD1_EVOLUTION[s].order;
    const int symbol = bits[c] ^ mps[ctx];
    if (open_slot[k] < 0) {
      open_slot[k] = int(slots.size());
      slots.push_back({});
      run[k] = 0;
    }
    if (symbol == 0) {
      if (++run[k] == (1 << k)) {
        slots[size_t(open_slot[k])] = {0, 1};
        open_slot[k] = -1;
        state[ctx] = SDD1_EVOLUTION[s].next_mps;
      }
    } else {
      // A full run has already closed its slot, so run[k] is below 1 << k and the search ends.
      // With k = 2 and one hit before the miss, word 5 matches and goes out as 101.
      uint32_t word = 1u << k;
      while (SDD1_RUN_COUNT[word] != run[k]) word++;
      slots[size_t(open_slot[k])] = {word, k + 1};
      open_slot[k] = -1;
      if (s < 2) mps[ctx] ^= 1;
      state[ctx] = SDD1_EVOLUTION[s].next_lps;
    }
    previous[plane] = uint16_t(p << 1 | unsigned(bits[c]));
  }
  // Runs cut off by the end of the data still need their bit, or later code words would shift.
  for (int k = 0; k < 8; k++)
    if (open_slot[k] >= 0) slots[size_t(open_slot[k])] = {0, 1};
  std::vector<uint8_t> out(1, uint8_t(plane_type | context_mode));
  // Code bits start right below the header's four mode bits.
  int bit_place = 3;  // next bit of out.back() to fill
  for (const Slot& sl : slots) {
    for (int b = sl.length - 1; b >= 0; b--) {
      if (bit_place < 0) {
        out.push_back(0);
        bit_place = 7;
      }
      out.back() = uint8_t(out.back() | ((sl.code >> b & 1) << bit_place));
      bit_place--;
    }
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

}  // namespace sdd1test
