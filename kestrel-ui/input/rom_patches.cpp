// IPS, IPS32 and BPS go through the machine core's patch readers, with the
// launcher's IPS rules and output limit.
#include "kestrel-ui/input/rom_patches.h"

#include <cstdlib>
#include <cstring>

#include "lumenforge/base/hashes.h"
#include "lumenforge/machine/rom_patch.h"

// A null pointer reads as 0, so the result alone does not tell it from four zero bytes.
uint32_t kui_read_u32_le(const uint8_t* bytes) { return bytes ? get_u32_le(bytes) : 0; }

int kui_patch_detect(const uint8_t* patch, uint64_t length) {
  if (!patch || length < 4) return KUI_PATCH_UNKNOWN;
  if (length > 4 && memcmp(patch, "PATCH", 5) == 0) return KUI_PATCH_IPS;
  if (length > 4 && memcmp(patch, "IPS32", 5) == 0) return KUI_PATCH_IPS32;
  if (memcmp(patch, "BPS1", 4) == 0) return KUI_PATCH_BPS;
  return KUI_PATCH_UNKNOWN;
}

bool kui_bps_read_number(const uint8_t* patch, uint64_t limit, uint64_t* position, uint64_t* value) {
  // A position equal to limit passes this check and is left to the reader, which gets patch +
  // limit as its end.
  if (!patch || !position || !value || *position > limit) return false;
  // The reader advances a local copy, so a number that fails to decode leaves *position where it
  // was.
  size_t pos = size_t(*position);
  if (!bps_read_number(patch, patch + limit, &pos, value)) return false;
  *position = pos;
  return true;
}

namespace {
// The source is already held whole: only growth past it is bounded.
size_t output_bound(uint64_t source_length) {
  // A 1 MiB source gets the 256 MiB bound, while a 300 MiB source gets 300 MiB, so its patched
  // result may be as large as the source but no larger.
  return size_t(source_length > KUI_PATCH_MAX_OUTPUT ? source_length : KUI_PATCH_MAX_OUTPUT);
}
}  // namespace

bool kui_patch_apply_ips(const uint8_t* source, uint64_t source_length, const uint8_t* patch,
                         uint64_t patch_length, uint8_t** out_data, uint64_t* out_length) {
  // A null source is accepted only with length 0, as for a patch that builds its result from
  // nothing.
  if (!out_data || !out_length || (source_length > 0 && !source)) return false;
  // Detection also turns away a null or very short patch, and a BPS patch handed here directly is
  // refused, not parsed as IPS.
  int kind = kui_patch_detect(patch, patch_length);
  if (kind != KUI_PATCH_IPS && kind != KUI_PATCH_IPS32) return false;
  // The result lands in locals first, so the caller's outputs change only on success.
  uint8_t* data = nullptr;
  size_t length = 0;
  if (ips_patch_apply(source, size_t(source_length), patch, size_t(patch_length), output_bound(source_length),
                      IPS_RULES_LENIENT, &data, &length) != ROM_PATCH_OK)
    return false;
  *out_data = data;
  *out_length = length;
  return true;
}

bool kui_patch_apply_bps(const uint8_t* source, uint64_t source_length, const uint8_t* patch,
                         uint64_t patch_length, uint8_t** out_data, uint64_t* out_length) {
  if (!out_data || !out_length || (source_length > 0 && !source)) return false;
  if (!patch || patch_length < 19 || memcmp(patch, "BPS1", 4) != 0) return false;
  // Stands in for a null source so that the applier gets a real address; the length passed with it
  // is still 0.
  static const uint8_t kNothing = 0;
  uint8_t* data = nullptr;
  size_t length = 0;
  int r = rom_patch_apply(source ? source : &kNothing, size_t(source_length), patch, size_t(patch_length),
                          output_bound(source_length), &data, &length);
  if (r != ROM_PATCH_OK) return false;
  *out_data = data;
  *out_length = length;
  return true;
}

bool kui_patch_apply(const uint8_t* source, uint64_t source_length, const uint8_t* patch, uint64_t patch_length,
                     uint8_t** out_data, uint64_t* out_length) {
  // An unrecognised or null patch also takes the IPS path, where the second detection refuses it.
  if (kui_patch_detect(patch, patch_length) == KUI_PATCH_BPS)
    return kui_patch_apply_bps(source, source_length, patch, patch_length, out_data, out_length);
  return kui_patch_apply_ips(source, source_length, patch, patch_length, out_data, out_length);
}
