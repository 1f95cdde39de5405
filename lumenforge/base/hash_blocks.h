// The block compressions behind SHA-1 and SHA-256: the portable ones and, on
// x86-64 processors with the SHA extensions, the instruction-based ones. Both
// give the same states; the digests choose the fast one when it is there.
#pragma once
#include <cstddef>
#include <cstdint>

// n consecutive 64-byte blocks compressed into the state words.
void sha1_blocks(uint32_t h[5], const uint8_t* blocks, size_t n);
void sha256_blocks(uint32_t state[8], const uint8_t* blocks, size_t n);
void sha1_blocks_portable(uint32_t h[5], const uint8_t* blocks, size_t n);
void sha256_blocks_portable(uint32_t state[8], const uint8_t* blocks, size_t n);
// The 64 round constants of SHA-256.
extern const uint32_t sha256_round_constants[64];
// The processor offers the SHA extensions (and the digests use them).
bool hash_blocks_accelerated();
