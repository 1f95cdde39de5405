// The CRC-32 guarded envelope of save states.
#include "lumenforge/state/guarded_envelope.h"

#include <cstring>

#include "lumenforge/base/hashes.h"

namespace {

const uint8_t kMagic[7] = {'R', 'S', 'G', 'U', 'A', 'R', 'D'};
constexpr uint8_t kPlain = 1;      // no image identity
constexpr uint8_t kWithImage = 2;  // the image's identity after the payload

// The envelope's version byte, or 0 when the data do not begin with the magic.
uint8_t envelope_version(const uint8_t* data, uint64_t length) {
  if (!data || length < 8 || memcmp(data, kMagic, sizeof kMagic) != 0) return 0;
  return data[7] == kPlain || data[7] == kWithImage ? data[7] : 0;
}

// Whether the 32-byte field holds only zero bytes from len on.
bool zero_padded(const void* field, size_t len) {
  const uint8_t* b = static_cast<const uint8_t*>(field);
  for (size_t k = len; k < 32; k++)
    if (b[k] != 0) return false;
  return true;
}

uint64_t extra_of(uint8_t version) { return version == kWithImage ? GUARDED_ENVELOPE_IMAGE_BYTES : 0; }

// The stated payload length of a whole envelope of that version: one whose
// bytes it accounts for exactly. False otherwise.
bool stated_length(const uint8_t* data, uint64_t length, uint8_t version, uint64_t* n) {
  const uint64_t overhead = GUARDED_ENVELOPE_OVERHEAD + extra_of(version);
  if (length < overhead) return false;
  *n = uint64_t(get_u32_le(data + 8)) | uint64_t(get_u32_le(data + 12)) << 32;
  return *n == length - overhead;
}

uint64_t wrap(uint8_t* buffer, uint64_t capacity, uint64_t n, const char* name, const EnvelopeImage* image,
              bool sealed) {
  if (!envelope_name_valid(name)) return 0;
  const uint64_t extra = image ? GUARDED_ENVELOPE_IMAGE_BYTES : 0;
  if (n > UINT64_MAX - GUARDED_ENVELOPE_OVERHEAD - extra) return 0;
  const uint64_t total = n + GUARDED_ENVELOPE_OVERHEAD + extra;
  if (!buffer) return total;
  if (capacity < total) return 0;
  memcpy(buffer, kMagic, sizeof kMagic);
  buffer[7] = image ? kWithImage : kPlain;
  put_u32_le(buffer + 8, uint32_t(n));
  put_u32_le(buffer + 12, uint32_t(n >> 32));
  memset(buffer + 16, 0, 32);
  memcpy(buffer + 16, name, strlen(name));
  if (image) {
    uint8_t* at = buffer + GUARDED_ENVELOPE_HEAD + n;
    memcpy(at, image->sha256, 32);
    memset(at + 32, 0, 32);
    memcpy(at + 32, image->name, strnlen(image->name, 31));
  }
  const uint64_t crc_at = total - 4;
  put_u32_le(buffer + crc_at, sealed ? crc32_buffer(buffer, size_t(crc_at)) : 0);
  return total;
}

}  // namespace

bool envelope_name_valid(const char* name) {
  if (!name || !name[0]) return false;
  return strnlen(name, 32) < 32;
}

uint64_t guarded_envelope_wrap(uint8_t* buffer, uint64_t capacity, uint64_t n, const char* name,
                               const EnvelopeImage* image) {
  return wrap(buffer, capacity, n, name, image, true);
}
uint64_t guarded_envelope_wrap_unsealed(uint8_t* buffer, uint64_t capacity, uint64_t n, const char* name,
                                        const EnvelopeImage* image) {
  return wrap(buffer, capacity, n, name, image, false);
}

bool guarded_envelope_unwrap(const uint8_t* data, uint64_t length, const char* name, const uint8_t** payload,
                             uint64_t* payload_length, EnvelopeImage* image, bool* has_image) {
  if (!data || !payload || !payload_length) return false;
  if (has_image) *has_image = false;
  const uint8_t version = envelope_version(data, length);
  if (!name) {
    if (version) return false;
    *payload = data;
    *payload_length = length;
    return true;
  }
  uint64_t n = 0;
  if (!envelope_name_valid(name) || !version || !stated_length(data, length, version, &n)) return false;
  char stored[33] = {};
  memcpy(stored, data + 16, 32);
  // The name field is the name followed only by zero bytes.
  const size_t len = strlen(name);
  if (memcmp(stored, name, len) != 0 || !zero_padded(stored, len)) return false;
  // So is the image's name field, with at least one zero byte.
  const uint8_t* image_at = data + GUARDED_ENVELOPE_HEAD + n;
  if (version == kWithImage && !zero_padded(image_at + 32, strnlen((const char*)image_at + 32, 31)))
    return false;
  const uint64_t crc_at = length - 4;
  if (crc32_buffer(data, size_t(crc_at)) != get_u32_le(data + crc_at)) return false;
  *payload = data + GUARDED_ENVELOPE_HEAD;
  *payload_length = n;
  if (version == kWithImage && image) {
    memcpy(image->sha256, image_at, 32);
    memcpy(image->name, image_at + 32, 32);
  }
  if (has_image) *has_image = version == kWithImage;
  return true;
}

bool guarded_envelope_seal(uint8_t* data, uint64_t length) {
  const uint8_t version = envelope_version(data, length);
  uint64_t n = 0;
  if (!version || !stated_length(data, length, version, &n)) return false;
  put_u32_le(data + length - 4, crc32_buffer(data, size_t(length - 4)));
  return true;
}
