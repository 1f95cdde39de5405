// DEFLATE (RFC 1951) decoding of one archive member into a buffer of a size known
// in advance. Reads nothing outside [begin, end), never writes past the announced
// size and succeeds only when the final block ends exactly there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct InflateBitReader {
  const uint8_t* pos = nullptr;
  const uint8_t* end = nullptr;
  uint64_t bits = 0;   // held bits, least significant first
  unsigned count = 0;  // number of held bits
};

// Canonical Huffman code: counts per length and symbols in code order. `fast` maps
// the next kFastBits input bits to (symbol << 4 | length) for codes of at most
// kFastBits bits; 0 sends the decoder to the bit-serial walk over the counts.
struct HuffmanTable {
  static constexpr unsigned kFastBits = 10;
  uint16_t count[16] = {};
  uint16_t symbol[288] = {};
  uint16_t symbols = 0;
  uint16_t fast[1u << kFastBits] = {};
};

// Builds the table from code lengths (0 = unused symbol). Fails for a length above
// 15, all lengths zero, or an over-subscribed set; an incomplete set is accepted.
bool huffman_table_build(const uint8_t* lengths, size_t n, HuffmanTable* table);
// Consumes one code. Fails on an unassigned code or when the input runs out.
bool huffman_decode_symbol(InflateBitReader* reader, const HuffmanTable& table, unsigned* symbol);

// Decodes the stream into *out (resized to exactly `announced` bytes on success).
bool zip_inflate(const uint8_t* begin, const uint8_t* end, size_t announced, std::vector<uint8_t>* out);
