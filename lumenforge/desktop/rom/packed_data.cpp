// Decoders of packed data: the BPS patcher over the machine's ROM patcher, the
// indexed blob and the sorted range map.
#include "lumenforge/desktop/rom/packed_data.h"

#include <cstdlib>
#include <cstring>

#include "lumenforge/base/hashes.h"
#include "lumenforge/machine/rom_patch.h"

// Reads three packed byte layouts held in memory: BPS patches, a blob of variable-length elements
// and a sorted map of key ranges. The two lookups return pointers into the caller's buffer, so
// results live no longer than that buffer, while the patcher yields a separate target.
uint32_t crc32_bitwise(const uint8_t* data, size_t n) { return crc32_buffer(data, n); }

uint64_t bps_number(const uint8_t** cursor) {
  // Ten bytes hold any 64-bit number; the reader stops at the byte that ends it.
  size_t position = 0;
  uint64_t value = 0;
  // The cursor moves only when the number was read; otherwise it stays put.
  if (bps_read_number(*cursor, *cursor + 10, &position, &value)) *cursor += position;
  return value;
}

uint8_t* bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                   size_t* out_size) {
  // 4 bytes of magic and 12 of closing checksums are the least a patch can hold.
  if (!patch || patch_size < 4 + 12 || memcmp(patch, "BPS1", 4) != 0) return nullptr;
  uint8_t* target = nullptr;
  size_t target_size = 0;
  static const uint8_t kNoSource = 0;
  if (rom_patch_apply(source ? source : &kNoSource, source_size, patch, patch_size, (size_t)1 << 40, &target,
                      &target_size) != ROM_PATCH_OK)
    return nullptr;
  if (out_size) *out_size = target_size;
  return target;
}

static uint32_t le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

bool blob_element(const uint8_t* blob, size_t size, unsigned index, const uint8_t** out,
                  size_t* out_size) {
  *out = nullptr;
  *out_size = 0;
  if (!blob || size < 2) return false;
  // Example: last bytes 03 80 give 0x8003, so 16-bit offsets, no remap and a count of 3.
  uint16_t trailer = (uint16_t)(blob[size - 2] | blob[size - 1] << 8);
  bool wide16 = trailer & 0x8000;
  bool remap = trailer & 0x4000;
  unsigned count = trailer & 0x0FFF;
  size_t region_end = size - 2;
  unsigned n = count;
  // With a remap, the low bits hold the highest index instead, so the table has r + 1 entries, and
  // n comes from the two bytes before the trailer.
  if (remap) {
    if (region_end < 2) return false;
    n = blob[region_end - 2] | blob[region_end - 1] << 8;
    region_end -= 2;
    unsigned r = count;
    if (index > r) return false;
    if (n < 256) {
      if (region_end < r + 1) return false;
      region_end -= r + 1;
      index = blob[region_end + index];
    } else {
      if (region_end < 2 * (size_t)(r + 1)) return false;
      region_end -= 2 * (size_t)(r + 1);
      index = blob[region_end + 2 * index] | blob[region_end + 2 * index + 1] << 8;
    }
  }
  size_t osz = wide16 ? 2 : 4;
  size_t table = (size_t)n * osz;
  if (table > region_end) return false;
  // n offsets separate n + 1 elements, so index n is valid.
  if (index > n) return false;
  const uint8_t* data = blob + table;
  size_t data_len = region_end - table;
  auto offset_at = [&](unsigned i) -> size_t {
    const uint8_t* q = blob + (size_t)i * osz;
    return wide16 ? (size_t)(q[0] | q[1] << 8) : (size_t)le32(q);
  };
  // Offsets 4 and 10 over 15 data bytes give elements 0-4, 4-10 and 10-15.
  size_t start = index == 0 ? 0 : offset_at(index - 1);
  size_t end = index == n ? data_len : offset_at(index);
  if (start > end || end > data_len) return false;
  *out = data + start;
  *out_size = end - start;
  return true;
}

const uint8_t* range_map_lookup(const uint8_t* map, size_t size, uint32_t key) {
  if (!map || size < 2) return nullptr;
  unsigned c = map[0] | map[1] << 8;
  if (size < 6 * (size_t)c + 2 || c == 0) return nullptr;
  auto key_at = [&](unsigned i) {
    const uint8_t* q = map + 2 + 3 * (size_t)i;
    return (uint32_t)(q[0] | q[1] << 8 | q[2] << 16);
  };
  if (key < key_at(0)) return nullptr;
  unsigned lo = 0, hi = c - 1;
  while (lo < hi) {
    // Rounding up matters: with lo 0 and hi 1, a mid of 0 would leave lo unchanged for ever.
    unsigned mid = (lo + hi + 1) / 2;
    if (key_at(mid) <= key)
      lo = mid;
    else
      hi = mid - 1;
  }
  const uint8_t* v = map + 2 + 3 * (size_t)c + 3 * (size_t)lo;
  size_t value = v[0] | v[1] << 8 | v[2] << 16;
  // Key 0x8005 in a range starting at 0x8000 with value 0x100 gives offset 0x105 from the map's
  // start.
  size_t off = value + (key - key_at(lo));
  return off < size ? map + off : nullptr;
}

