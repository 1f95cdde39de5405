// IPS (with the truncation extension) and BPS v1 patches applied to a ROM image.
#pragma once
#include <cstddef>
#include <cstdint>

enum RomPatchResult {
  ROM_PATCH_OK = 0,
  ROM_PATCH_INVALID = 1,       // not a valid IPS or BPS file
  ROM_PATCH_WRONG_SOURCE = 2,  // made for a different source ROM
  ROM_PATCH_BAD_RESULT = 3,    // result failed its own checksum
  ROM_PATCH_TOO_LARGE = 4,     // result exceeds the size limit
  ROM_PATCH_NO_MEMORY = 5,
};

// On ROM_PATCH_OK *out is a malloc'd buffer that the caller frees with free();
// on any other result *out is null and *out_length 0.
int rom_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                    size_t size_limit, uint8_t** out, size_t* out_length);
const char* patch_error_name(int code);
// BPS variable-length number at data[*position] (data..end); false when the data
// end first or the number would overflow 64 bits.
bool bps_read_number(const uint8_t* data, const uint8_t* end, size_t* position, uint64_t* value);
