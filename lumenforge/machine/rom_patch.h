// IPS (with the truncation extension) and BPS v1 patches applied to a ROM image,
// and the one IPS reader that the launcher's patching shares.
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

// How an IPS reader treats the points on which IPS readers differ.
struct IpsRules {
  bool ips32;              // also "IPS32" patches: 4-byte offsets, ended by "EEOF"
  bool end_without_eof;    // a patch may stop after a whole record, with no terminator
  bool truncation;         // exactly 3 bytes after "EOF" shorten the result to that length and
                           // any other bytes there make the patch invalid (else they are not read)
  bool empty_run_invalid;  // a run record of length 0 is invalid (else it only grows the image)
};
// The machine's rules: "PATCH" only, "EOF" required, the truncation extension,
// no empty runs.
extern const IpsRules IPS_RULES_STRICT;
// The launcher's rules: IPS32 too, the terminator optional at the very end and
// nothing read behind it, an empty run only grows the image.
extern const IpsRules IPS_RULES_LENIENT;

// Applies an IPS (or, with the rules, IPS32) patch: a copy of the source grows
// (zero-filled) to hold every record, never beyond size_limit. The source may be
// null when its length is 0. Returns a RomPatchResult; on ROM_PATCH_OK *out is a
// malloc'd buffer (never null) that the caller frees with free(), otherwise *out
// is null and *out_length 0.
int ips_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                    size_t size_limit, const IpsRules& rules, uint8_t** out, size_t* out_length);
