// Hand-made DEFLATE streams for the decoder's edge cases: a bit writer in stream
// order and canonical codes from code lengths.
#pragma once
#include <cstdint>
#include <vector>

namespace deflatewriter {

struct BitWriter {
  std::vector<uint8_t> bytes;
  unsigned used = 0;  // bits used in the last byte
  void bits(uint32_t value, unsigned n) {  // least significant bit first
    for (unsigned i = 0; i < n; i++) {
      if (used == 0) bytes.push_back(0);
      bytes.back() |= uint8_t(((value >> i) & 1u) << used);
      used = (used + 1) & 7u;
    }
  }
  void code(uint32_t code, unsigned len) {  // Huffman code, most significant bit first
    for (unsigned i = len; i-- > 0;) bits((code >> i) & 1u, 1);
  }
  void align() { used = 0; }
  void raw(std::initializer_list<uint8_t> b) {
    align();
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
};

// Canonical codes of the lengths (RFC 1951 section 3.2.2).
inline std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
  unsigned count[16] = {};
  for (uint8_t l : lengths) count[l]++;
  count[0] = 0;
  uint32_t next[16] = {}, code = 0;
  for (int len = 1; len < 16; len++) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); s++)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

struct Code {
  std::vector<uint8_t> lengths;
  std::vector<uint32_t> codes;
  explicit Code(std::vector<uint8_t> l) : lengths(std::move(l)), codes(canonical_codes(lengths)) {}
  void put(BitWriter& w, unsigned sym) const { w.code(codes[sym], lengths[sym]); }
};

inline Code fixed_literal_code() {
  std::vector<uint8_t> l(288);
  for (int i = 0; i < 288; i++) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  return Code(l);
}
inline Code fixed_distance_code() { return Code(std::vector<uint8_t>(32, 5)); }

// A dynamic block header for the given literal/length and distance lengths, each length
// written with a code-length code in which symbols 0-15 all have 4 bits.
inline void dynamic_header(BitWriter& w, bool final_block, const std::vector<uint8_t>& lit,
                           const std::vector<uint8_t>& dist) {
  w.bits(final_block, 1);
  w.bits(2, 2);
  w.bits(unsigned(lit.size() - 257), 5);
  w.bits(unsigned(dist.size() - 1), 5);
  w.bits(19 - 4, 4);
  static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (uint8_t s : order) w.bits(s < 16 ? 4 : 0, 3);
  for (uint8_t l : lit) w.code(l, 4);
  for (uint8_t l : dist) w.code(l, 4);
}

}  // namespace deflatewriter
