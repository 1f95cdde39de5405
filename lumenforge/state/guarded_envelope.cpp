// The CRC-32 guarded envelope of save states.
#include "lumenforge/state/guarded_envelope.h"

#include <cstring>

#include "lumenforge/base/hashes.h"

namespace {

const uint8_t kMagic[7] = {'R', 'S', 'G', 'U', 'A', 'R', 'D'};
constexpr uint8_t kVersion = 1;
// Earlier builds wrote version 2: 64 bytes naming the ROM image stood between
// the payload and the CRC-32. Players keep such states in their slots, and
// refusing them would lose the progress they hold, so they still load; the 64
// bytes are skipped, never compared, and nothing writes that version any more.
constexpr uint8_t kOlderVersion = 2;
constexpr uint64_t kOlderExtra = 64;

// The envelope's version byte, or 0 when the data do not begin with the magic.
uint8_t envelope_version(const uint8_t* data, uint64_t length) {
  if (!data || length < 8 || memcmp(data, kMagic, sizeof kMagic) != 0) return 0;
  return data[7] == kVersion || data[7] == kOlderVersion ? data[7] : 0;
}

// The stated payload length of a whole envelope of that version: one whose
// bytes it accounts for exactly. False otherwise.
bool stated_length(const uint8_t* data, uint64_t length, uint8_t version, uint64_t* n) {
  const uint64_t overhead = GUARDED_ENVELOPE_OVERHEAD + (version == kOlderVersion ? kOlderExtra : 0);
  if (length < overhead) return false;
  *n = uint64_t(get_u32_le(data + 8)) | uint64_t(get_u32_le(data + 12)) << 32;
  return *n == length - overhead;
}

uint64_t wrap(uint8_t* buffer, uint64_t capacity, uint64_t n, const char* name) {
  if (!envelope_name_valid(name)) return 0;
  if (n > UINT64_MAX - GUARDED_ENVELOPE_OVERHEAD) return 0;
  const uint64_t total = n + GUARDED_ENVELOPE_OVERHEAD;
  if (!buffer) return total;
  if (capacity < total) return 0;
  memcpy(buffer, kMagic, sizeof kMagic);
  buffer[7] = kVersion;
  put_u32_le(buffer + 8, uint32_t(n));
  put_u32_le(buffer + 12, uint32_t(n >> 32));
  memset(buffer + 16, 0, 32);
  memcpy(buffer + 16, name, strlen(name));
  const uint64_t crc_at = total - 4;
  put_u32_le(buffer + crc_at, crc32_buffer(buffer, size_t(crc_at)));
  return total;
}

}  // namespace

bool envelope_name_valid(const char* name) {
  if (!name || !name[0]) return false;
  return strnlen(name, 32) < 32;
}

uint64_t guarded_envelope_wrap(uint8_t* buffer, uint64_t capacity, uint64_t n, const char* name) {
  return wrap(buffer, capacity, n, name);
}

bool guarded_envelope_unwrap(const uint8_t* data, uint64_t length, const char* name, const uint8_t** payload,
                             uint64_t* payload_length) {
  if (!data || !payload || !payload_length) return false;
  const uint8_t version = envelope_version(data, length);
  if (!name) {
    if (version) return false;
    *payload = data;
    *payload_length = length;
    return true;
  }
  uint64_t n = 0;
  if (!envelope_name_valid(name) || !version || !stated_length(data, length, version, &n)) return false;
  // The name field is the name followed only by zero bytes.
  const size_t len = strlen(name);
  if (memcmp(data + 16, name, len) != 0) return false;
  for (size_t k = len; k < 32; k++)
    if (data[16 + k] != 0) return false;
  const uint64_t crc_at = length - 4;
  if (crc32_buffer(data, size_t(crc_at)) != get_u32_le(data + crc_at)) return false;
  *payload = data + GUARDED_ENVELOPE_HEAD;
  *payload_length = n;
  return true;
}
