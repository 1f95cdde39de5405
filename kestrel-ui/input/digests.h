// The launcher's digests: CRC-32, SHA-1 and SHA-256 over whole buffers. They are
// the machine core's digests (lumenforge/base/hashes) under the launcher's names.
#pragma once
#include <cstddef>
#include <cstdint>

// CRC-32 (reflected polynomial 0xEDB88320, register starting at all ones,
// result complemented); 0 for no bytes.
uint32_t kui_crc32(const void* data, uint64_t length);
// One-shot SHA-256 into 32 bytes (each state word most significant byte first).
void kui_sha256(const void* data, uint64_t length, uint8_t out[32]);
// One-shot SHA-1 into 20 bytes.
void kui_sha1(const void* data, uint64_t length, uint8_t out[20]);
// 40 lower-case hexadecimal digits and a terminating zero: 41 bytes.
void kui_sha1_hex(const uint8_t digest[20], char out[41]);
// The compression of one 64-byte block into a state.
void kui_sha256_block(uint32_t state[8], const uint8_t block[64]);
void kui_sha1_block(uint32_t state[5], const uint8_t block[64]);
