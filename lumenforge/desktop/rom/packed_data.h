// Decoders of packed data: the standard CRC-32, the BPS patcher, an indexed
// blob lookup and a sorted range map.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t crc32_bitwise(const uint8_t* data, size_t n);
// The BPS variable-length number at *cursor; the cursor moves past it.
uint64_t bps_number(const uint8_t** cursor);
uint8_t* bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch,
                   size_t patch_size, size_t* out_size);
bool blob_element(const uint8_t* blob, size_t size, unsigned index, const uint8_t** out,
                  size_t* out_size);
const uint8_t* range_map_lookup(const uint8_t* map, size_t size, uint32_t key);
