// The S-DD1 decompressor: Golomb-coded runs of the more probable symbol with an
// adaptive order per context, a context model over each bit-plane's history and
// a bit-plane generator that interleaves the bits into tile bit-planes.
#pragma once
#include <cstddef>
#include <cstdint>

// Returns the input byte at position (without advancing).
using Sdd1ByteSource = uint8_t (*)(void* context, uint32_t position);

struct Sdd1Decoder {
  Sdd1ByteSource source;
  void* source_context;
  uint32_t position;  // 24-bit address or buffer index
  uint8_t bit_count;  // bits of the byte at position already consumed
  uint8_t run_count[8];
  uint8_t lps[8];
  uint8_t context_state[32];
  uint8_t context_mps[32];
  uint8_t plane_type;    // 0x00, 0x40, 0x80, 0xC0
  uint8_t context_mode;  // 0x00, 0x10, 0x20, 0x30
  uint8_t plane;
  uint16_t previous[8];
  uint16_t bit_counter;
  uint16_t output_length;  // 0 = 65,536
};

// Evolution table: code order, next state after an MPS run, after an LPS run.
struct Sdd1Evolution {
  uint8_t order, next_mps, next_lps;
};
extern const Sdd1Evolution SDD1_EVOLUTION[33];
// Run count per Golomb code word read with its leading 1.
extern const uint8_t SDD1_RUN_COUNT[256];

// Reads the header byte (source, context, position and output length set).
void sdd1_decoder_init(Sdd1Decoder* d);
// The next decompressed bit.
int sdd1_decode_core(Sdd1Decoder* d);
// Fills out with the decoder's output length (0 = 65,536) of bytes.
void sdd1_decode_block(Sdd1Decoder* d, uint8_t* out);
// Decompresses length bytes (0 = 65,536) from a memory block; source_length
// bounds the reads (bytes past it read as 0).
void sdd1_decompress_buffer(uint8_t* out, const uint8_t* source, size_t source_length, uint32_t length);
