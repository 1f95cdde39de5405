// Digests used across the runtime: CRC-32 (IEEE 802.3, as zlib), SHA-1, SHA-256
// (FIPS 180-4) and FNV-1a, plus the little-endian word helpers of the save formats.
#pragma once
#include <cstddef>
#include <cstdint>

// CRC-32, reflected polynomial $EDB88320, without the initial/final inversion.
// Long buffers are folded 64 bytes a round with carry-less multiplication on
// processors that have it; the rest runs eight bytes a step through the tables.
uint32_t crc32_update(uint32_t crc, const void* data, size_t length);
// The same by the tables alone (slicing by eight, the tail byte by byte).
uint32_t crc32_update_tables(uint32_t crc, const void* data, size_t length);
// The common CRC-32: ~crc32_update(~0, data, length).
uint32_t crc32_buffer(const void* data, size_t length);

void sha1_compute(const void* data, size_t length, uint8_t out[20]);
// One 64-byte block compressed into the five state words.
void sha1_transform(uint32_t h[5], const uint8_t block[64]);

struct Sha256Context {
  uint32_t state[8];
  uint64_t total;     // bytes fed so far
  uint64_t buffered;  // bytes waiting in block, 0..63
  uint8_t block[64];
};
void sha256_init(Sha256Context* ctx);
void sha256_update(Sha256Context* ctx, const uint8_t* data, size_t length);
void sha256_final(Sha256Context* ctx, uint8_t out[32]);
void sha256_compute(const uint8_t* data, size_t length, uint8_t out[32]);
void sha256_transform(Sha256Context* ctx, const uint8_t block[64]);
// Through the checked entry (sha256_checked); 1 on success.
int sha256_buffer(const void* data, size_t length, uint8_t out[32]);
// 0 for a null output or null data with a non-zero length, else digest and 1.
// The one checked entry of the program (sha256_buffer's callers go through it).
int sha256_checked(const void* data, size_t length, uint8_t out[32]);

// FNV-1a 32-bit (offset basis $811C9DC5, prime 16,777,619) and 64-bit.
constexpr uint32_t FNV1A32_BASIS = 0x811C9DC5u;
constexpr uint64_t FNV1A64_BASIS = 0xCBF29CE484222325ull;
uint32_t fnv1a32_update(uint32_t h, const void* data, size_t length);
inline uint32_t fnv1a32(const void* data, size_t length) { return fnv1a32_update(FNV1A32_BASIS, data, length); }
// The FNV-1a 32-bit hashes of up to four buffers at once (their byte chains
// interleaved, which runs them side by side): out[i] = fnv1a32(data[i],
// length[i]); a null buffer gives the basis.
void fnv1a32_each(int count, const void* const* data, const uint64_t* length, uint32_t* out);
uint64_t fnv1a64_update(uint64_t h, const void* data, size_t length);
inline uint64_t fnv1a64(const void* data, size_t length) { return fnv1a64_update(FNV1A64_BASIS, data, length); }

// Hexadecimal text of a digest (lower case); out must hold 2 * n + 1 bytes.
void hex_lower(const uint8_t* digest, size_t n, char* out);

inline void put_u32_le(uint8_t* d, uint32_t v) {
  d[0] = uint8_t(v); d[1] = uint8_t(v >> 8); d[2] = uint8_t(v >> 16); d[3] = uint8_t(v >> 24);
}
inline uint32_t get_u32_le(const uint8_t* s) {
  return uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
}
