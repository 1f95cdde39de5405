// IPS and IPS32 are applied here; BPS goes through the machine core's applier,
// whose checks are the launcher's, with the launcher's output limit.
#include "kestrel-ui/input/rom_patches.h"

#include <cstdlib>
#include <cstring>

#include "lumenforge/base/hashes.h"
#include "lumenforge/machine/rom_patch.h"

namespace {

struct Image {
  uint8_t* data = nullptr;
  uint64_t length = 0;
  uint64_t capacity = 0;
};

// Room for end bytes; false when that passes the output limit or memory runs out.
bool image_reserve(Image* im, uint64_t end) {
  if (end > KUI_PATCH_MAX_OUTPUT) return false;
  if (end <= im->capacity) return true;
  uint64_t cap = im->capacity ? im->capacity : 4096;
  while (cap < end) cap = cap > KUI_PATCH_MAX_OUTPUT / 2 ? end : cap * 2;
  if (cap > KUI_PATCH_MAX_OUTPUT) cap = end;
  uint8_t* p = static_cast<uint8_t*>(realloc(im->data, size_t(cap)));
  if (!p) return false;
  im->data = p;
  im->capacity = cap;
  return true;
}

uint64_t be(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) v = v << 8 | p[i];
  return v;
}

}  // namespace

uint32_t kui_read_u32_le(const uint8_t* bytes) { return bytes ? get_u32_le(bytes) : 0; }

int kui_patch_detect(const uint8_t* patch, uint64_t length) {
  if (!patch || length < 4) return KUI_PATCH_UNKNOWN;
  if (length > 4 && memcmp(patch, "PATCH", 5) == 0) return KUI_PATCH_IPS;
  if (length > 4 && memcmp(patch, "IPS32", 5) == 0) return KUI_PATCH_IPS32;
  if (memcmp(patch, "BPS1", 4) == 0) return KUI_PATCH_BPS;
  return KUI_PATCH_UNKNOWN;
}

bool kui_bps_read_number(const uint8_t* patch, uint64_t limit, uint64_t* position, uint64_t* value) {
  if (!patch || !position || !value || *position > limit) return false;
  size_t pos = size_t(*position);
  if (!bps_read_number(patch, patch + limit, &pos, value)) return false;
  *position = pos;
  return true;
}

bool kui_patch_apply_ips(const uint8_t* source, uint64_t source_length, const uint8_t* patch,
                         uint64_t patch_length, uint8_t** out_data, uint64_t* out_length) {
  if (!out_data || !out_length || (source_length > 0 && !source)) return false;
  int kind = kui_patch_detect(patch, patch_length);
  if (kind != KUI_PATCH_IPS && kind != KUI_PATCH_IPS32) return false;
  const int width = kind == KUI_PATCH_IPS ? 3 : 4;
  const char* terminator = kind == KUI_PATCH_IPS ? "EOF" : "EEOF";
  if (patch_length < uint64_t(5 + width)) return false;
  if (source_length > KUI_PATCH_MAX_OUTPUT) return false;

  Image im;
  if (!image_reserve(&im, source_length ? source_length : 4096)) return false;
  if (source_length) memcpy(im.data, source, size_t(source_length));
  im.length = source_length;

  uint64_t pos = 5;
  for (;;) {
    if (memcmp(patch + pos, terminator, size_t(width)) == 0) break;
    uint64_t offset = be(patch + pos, width);
    pos += uint64_t(width);
    if (patch_length - pos < 2) goto refuse;
    uint64_t size = be(patch + pos, 2);
    pos += 2;
    uint64_t end;
    bool run = size == 0;
    uint8_t fill = 0;
    if (!run) {
      if (patch_length - pos < size) goto refuse;
    } else {
      if (patch_length - pos < 3) goto refuse;
      size = be(patch + pos, 2);
      fill = patch[pos + 2];
    }
    end = offset + size;  // offsets have at most 32 bits: no overflow
    if (!image_reserve(&im, end)) goto refuse;
    if (end > im.length) {
      memset(im.data + im.length, 0, size_t(end - im.length));
      im.length = end;
    }
    if (run) {
      memset(im.data + offset, fill, size_t(size));
      pos += 3;
    } else {
      memcpy(im.data + offset, patch + pos, size_t(size));
      pos += size;
    }
    if (patch_length - pos < uint64_t(width)) break;  // the terminator may be left out
  }
  *out_data = im.data;
  *out_length = im.length;
  return true;
refuse:
  free(im.data);
  return false;
}

bool kui_patch_apply_bps(const uint8_t* source, uint64_t source_length, const uint8_t* patch,
                         uint64_t patch_length, uint8_t** out_data, uint64_t* out_length) {
  if (!out_data || !out_length || (source_length > 0 && !source)) return false;
  if (!patch || patch_length < 19 || memcmp(patch, "BPS1", 4) != 0) return false;
  static const uint8_t kNothing = 0;
  uint8_t* data = nullptr;
  size_t length = 0;
  int r = rom_patch_apply(source ? source : &kNothing, size_t(source_length), patch, size_t(patch_length),
                          size_t(KUI_PATCH_MAX_OUTPUT), &data, &length);
  if (r != ROM_PATCH_OK) return false;
  *out_data = data;
  *out_length = length;
  return true;
}

bool kui_patch_apply(const uint8_t* source, uint64_t source_length, const uint8_t* patch, uint64_t patch_length,
                     uint8_t** out_data, uint64_t* out_length) {
  if (kui_patch_detect(patch, patch_length) == KUI_PATCH_BPS)
    return kui_patch_apply_bps(source, source_length, patch, patch_length, out_data, out_length);
  return kui_patch_apply_ips(source, source_length, patch, patch_length, out_data, out_length);
}
