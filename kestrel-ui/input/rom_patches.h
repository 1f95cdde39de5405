// IPS, IPS32 and BPS patches applied to a game image in memory. The source is
// never changed; on success the caller owns *out_data and frees it with free().
// No result may grow past KUI_PATCH_MAX_OUTPUT bytes (or a source larger than
// that): such a patch is refused before it grows the result further. A patch
// of a few bytes (an IPS32 record far out, a BPS target size) could otherwise
// make the launcher allocate and fill gigabytes, and the system ends a process
// that does.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint64_t KUI_PATCH_MAX_OUTPUT = 256ull << 20;

enum KuiPatchKind { KUI_PATCH_UNKNOWN = 0, KUI_PATCH_IPS = 1, KUI_PATCH_IPS32 = 2, KUI_PATCH_BPS = 3 };

// 1 "PATCH", 2 "IPS32", 3 "BPS1", else 0 (the five-byte magics need more than 4 bytes).
int kui_patch_detect(const uint8_t* patch, uint64_t length);
// BPS to the BPS applier, everything else to the IPS applier.
bool kui_patch_apply(const uint8_t* source, uint64_t source_length, const uint8_t* patch, uint64_t patch_length,
                     uint8_t** out_data, uint64_t* out_length);
bool kui_patch_apply_ips(const uint8_t* source, uint64_t source_length, const uint8_t* patch,
                         uint64_t patch_length, uint8_t** out_data, uint64_t* out_length);
bool kui_patch_apply_bps(const uint8_t* source, uint64_t source_length, const uint8_t* patch,
                         uint64_t patch_length, uint8_t** out_data, uint64_t* out_length);
uint32_t kui_read_u32_le(const uint8_t* bytes);
// One BPS number at patch[*position], reading nothing at or beyond limit.
bool kui_bps_read_number(const uint8_t* patch, uint64_t limit, uint64_t* position, uint64_t* value);
