// The CRC-32 guarded envelope of save states.
#include "lumenforge/state/guarded_envelope.h"

#include <cstring>

#include "lumenforge/base/hashes.h"

static const uint8_t kMagic[8] = {'R', 'S', 'G', 'U', 'A', 'R', 'D', 1};

bool envelope_name_valid(const char* name) {
  if (!name || !name[0]) return false;
  return strnlen(name, 32) < 32;
}

static bool guarded_envelope_present(const uint8_t* data, uint64_t length) {
  return data && length >= sizeof kMagic && memcmp(data, kMagic, sizeof kMagic) == 0;
}

static uint64_t wrap(uint8_t* buffer, uint64_t capacity, uint64_t n, const char* name, bool sealed) {
  if (!envelope_name_valid(name)) return 0;
  if (n > UINT64_MAX - GUARDED_ENVELOPE_OVERHEAD) return 0;
  const uint64_t total = n + GUARDED_ENVELOPE_OVERHEAD;
  if (!buffer) return total;
  if (capacity < total) return 0;
  memcpy(buffer, kMagic, sizeof kMagic);
  put_u32_le(buffer + 8, uint32_t(n));
  put_u32_le(buffer + 12, uint32_t(n >> 32));
  memset(buffer + 16, 0, 32);
  memcpy(buffer + 16, name, strlen(name));
  put_u32_le(buffer + GUARDED_ENVELOPE_HEAD + n, sealed ? crc32_buffer(buffer, size_t(GUARDED_ENVELOPE_HEAD + n)) : 0);
  return total;
}

uint64_t guarded_envelope_wrap(uint8_t* buffer, uint64_t capacity, uint64_t n, const char* name) {
  return wrap(buffer, capacity, n, name, true);
}
uint64_t guarded_envelope_wrap_unsealed(uint8_t* buffer, uint64_t capacity, uint64_t n, const char* name) {
  return wrap(buffer, capacity, n, name, false);
}

bool guarded_envelope_unwrap(const uint8_t* data, uint64_t length, const char* name, const uint8_t** payload,
                             uint64_t* payload_length) {
  if (!data || !payload || !payload_length) return false;
  const bool enveloped = guarded_envelope_present(data, length);
  if (!name) {
    if (enveloped) return false;
    *payload = data;
    *payload_length = length;
    return true;
  }
  if (!envelope_name_valid(name) || !enveloped || length < GUARDED_ENVELOPE_OVERHEAD) return false;
  const uint64_t n = uint64_t(get_u32_le(data + 8)) | uint64_t(get_u32_le(data + 12)) << 32;
  if (n != length - GUARDED_ENVELOPE_OVERHEAD) return false;
  char stored[33] = {};
  memcpy(stored, data + 16, 32);
  // The name field is the name followed only by zero bytes.
  const size_t len = strlen(name);
  if (memcmp(stored, name, len) != 0) return false;
  for (size_t k = len; k < 32; k++)
    if (stored[k] != 0) return false;
  if (crc32_buffer(data, size_t(GUARDED_ENVELOPE_HEAD + n)) != get_u32_le(data + GUARDED_ENVELOPE_HEAD + n))
    return false;
  *payload = data + GUARDED_ENVELOPE_HEAD;
  *payload_length = n;
  return true;
}

bool guarded_envelope_seal(uint8_t* data, uint64_t length) {
  if (!guarded_envelope_present(data, length) || length < GUARDED_ENVELOPE_OVERHEAD) return false;
  const uint64_t n = uint64_t(get_u32_le(data + 8)) | uint64_t(get_u32_le(data + 12)) << 32;
  if (n != length - GUARDED_ENVELOPE_OVERHEAD) return false;
  put_u32_le(data + GUARDED_ENVELOPE_HEAD + n, crc32_buffer(data, size_t(GUARDED_ENVELOPE_HEAD + n)));
  return true;
}
