// IPS and BPS patching of ROM images into a new, size-limited buffer.
#include "lumenforge/machine/rom_patch.h"

#include <cstdlib>
#include <cstring>

#include "lumenforge/base/hashes.h"

namespace {

// Applies IPS, IPS32 and BPS patches to a source image and returns the result in a new buffer. The
// two public functions check their arguments, run apply_ips or apply_bps on a PatchOut and pass a
// success to hand_over, after which the caller owns the buffer and must release it with free.
// Errors inside the appliers go through fail, which frees the partial output, so the caller's
// pointer stays null. Growth goes through out_reserve, which enforces the size limit.
struct PatchOut {
  uint8_t* data;
  // Bytes of result so far; length <= capacity <= limit holds throughout.
  size_t length;
  size_t capacity;
  size_t limit;
};

// Makes room for n bytes (zero-filled beyond the old capacity). 0, 4 or 5.
int out_reserve(PatchOut* o, size_t n) {
  if (n > o->limit) return ROM_PATCH_TOO_LARGE;
  if (n <= o->capacity) return ROM_PATCH_OK;
  size_t cap = o->capacity ? o->capacity : 32768;
  while (cap < n) {
    // Comparing with half the limit before doubling keeps cap from overflowing. For n = 100000
    // under a large limit the capacity goes 32768, 65536, 131072.
    if (cap > o->limit / 2) {
      cap = o->limit;
      break;
    }
    cap *= 2;
  }
  // Applies when the limit is smaller than the 32768 starting size.
  if (cap > o->limit) cap = o->limit;
  if (cap < n) cap = n;
  uint8_t* p = static_cast<uint8_t*>(realloc(o->data, cap));
  // realloc leaves the old block allocated on failure, and o->data still points to it, so the
  // caller's fail can free it.
  if (!p) return ROM_PATCH_NO_MEMORY;
  memset(p + o->capacity, 0, cap - o->capacity);
  o->data = p;
  o->capacity = cap;
  return ROM_PATCH_OK;
}

// Extends the output's length to at least n, zero-filling the gap.
int out_extend(PatchOut* o, size_t n) {
  if (n <= o->length) return ROM_PATCH_OK;
  int r = out_reserve(o, n);
  if (r) return r;
  memset(o->data + o->length, 0, n - o->length);
  o->length = n;
  return ROM_PATCH_OK;
}

int fail(PatchOut* o, int code) {
  free(o->data);
  o->data = nullptr;
  o->length = o->capacity = 0;
  return code;
}

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

size_t be_offset(const uint8_t* p, int width) {
  size_t v = 0;
  for (int i = 0; i < width; i++) v = v << 8 | p[i];
  return v;
}

// Starts from a copy of the source and applies the records in patch order, so a later record
// overwrites an earlier one and untouched bytes keep the source's value.
int apply_ips(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t len, const IpsRules& rules,
              PatchOut* o) {
  int width;
  const char* terminator;
  // The minimum lengths are header plus terminator, 5 + 3 here and 5 + 4 for IPS32. They also keep
  // len - pos from wrapping when the loop starts at 5.
  if (len >= 8 && memcmp(patch, "PATCH", 5) == 0) {
    width = 3;
    terminator = "EOF";
  } else if (rules.ips32 && len >= 9 && memcmp(patch, "IPS32", 5) == 0) {
    width = 4;
    terminator = "EEOF";
  } else {
    return fail(o, ROM_PATCH_INVALID);
  }
  if (src_len > o->limit) return fail(o, ROM_PATCH_TOO_LARGE);
  if (src_len) {
    int r = out_reserve(o, src_len);
    if (r) return fail(o, r);
    memcpy(o->data, src, src_len);
  }
  o->length = src_len;
  size_t pos = 5;
  for (;;) {
    if (len - pos < size_t(width))  // records ran out without the terminator
      return rules.end_without_eof ? ROM_PATCH_OK : fail(o, ROM_PATCH_INVALID);
    // Tested before the record is decoded, so an offset whose bytes spell the terminator, 0x454F46
    // for EOF, ends the patch.
    if (memcmp(patch + pos, terminator, size_t(width)) == 0) {
      if (!rules.truncation) return ROM_PATCH_OK;
      size_t rest = len - (pos + size_t(width));
      if (rest == 0) return ROM_PATCH_OK;
      // Three bytes after the terminator, also in IPS32, give a final length. It can shorten the
      // result but never lengthens it.
      if (rest == 3) {
        size_t trunc = be_offset(patch + pos + size_t(width), 3);
        if (trunc < o->length) o->length = trunc;
        return ROM_PATCH_OK;
      }
      return fail(o, ROM_PATCH_INVALID);
    }
    if (len - pos < size_t(width) + 2) return fail(o, ROM_PATCH_INVALID);
    size_t offset = be_offset(patch + pos, width);
    size_t size = be16(patch + pos + width);
    pos += size_t(width) + 2;
    if (size > 0) {
      if (len - pos < size) return fail(o, ROM_PATCH_INVALID);
      if (offset + size > o->limit) return fail(o, ROM_PATCH_TOO_LARGE);
      int r = out_extend(o, offset + size);
      if (r) return fail(o, r);
      memcpy(o->data + offset, patch + pos, size);
      pos += size;
    } else {
      // A size of 0 marks a run: a 2-byte count and one fill byte follow. The bytes 00 00 10 00 00
      // 00 04 FF write FF at offsets 16 to 19.
      if (len - pos < 3) return fail(o, ROM_PATCH_INVALID);
      size_t run = be16(patch + pos);
      uint8_t value = patch[pos + 2];
      pos += 3;
      // Where the rules accept an empty run, it still reaches out_extend and can lengthen the
      // output with zeros up to its offset.
      if (run == 0 && rules.empty_run_invalid) return fail(o, ROM_PATCH_INVALID);
      if (offset + run > o->limit) return fail(o, ROM_PATCH_TOO_LARGE);
      int r = out_extend(o, offset + run);
      if (r) return fail(o, r);
      memset(o->data + offset, value, run);
    }
  }
}

// Hands a finished output to the caller; an empty result still gets an owned buffer.
int hand_over(PatchOut* o, uint8_t** out, size_t* out_length) {
  if (!o->data) {
    o->data = static_cast<uint8_t*>(malloc(1));
    if (!o->data) return ROM_PATCH_NO_MEMORY;
  }
  *out = o->data;
  *out_length = o->length;
  return ROM_PATCH_OK;
}

// Signed BPS delta: bit 0 = negative, value >> 1; moves *offset, false on underflow/overflow.
bool apply_delta(uint64_t number, uint64_t* offset) {
  // For example, 4 moves the offset forward by 2 and 5 moves it back by 2.
  uint64_t v = number >> 1;
  if (number & 1) {
    if (v > *offset) return false;
    *offset -= v;
  } else {
    if (*offset + v < *offset) return false;
    *offset += v;
  }
  return true;
}

// Needs at least 16 bytes of patch, for the 4-byte mark and the 12-byte footer; rom_patch_apply
// checks that. The footer holds the checksums of source, target and patch, the last covering
// everything before itself. It is checked first, so a damaged patch is reported as invalid rather
// than as made for another source.
int apply_bps(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t len, PatchOut* o) {
  const uint8_t* foot = patch + len - 12;
  uint32_t src_crc = get_u32_le(foot), tgt_crc = get_u32_le(foot + 4), patch_crc = get_u32_le(foot + 8);
  if (crc32_buffer(patch, len - 4) != patch_crc) return fail(o, ROM_PATCH_INVALID);
  const uint8_t* end = foot;  // the patch body ends at the footer
  size_t pos = 4;
  uint64_t source_size, target_size, meta_size;
  if (!bps_read_number(patch, end, &pos, &source_size) || !bps_read_number(patch, end, &pos, &target_size) ||
      !bps_read_number(patch, end, &pos, &meta_size))
    return fail(o, ROM_PATCH_INVALID);
  size_t body_len = len - 12;
  // Number reads stop at the footer, so pos is at most body_len and the subtraction cannot wrap.
  if (meta_size > body_len - pos) return fail(o, ROM_PATCH_INVALID);
  pos += size_t(meta_size);
  if (source_size != src_len || crc32_buffer(src, src_len) != src_crc) return fail(o, ROM_PATCH_WRONG_SOURCE);
  if (target_size > o->limit) return fail(o, ROM_PATCH_TOO_LARGE);
  size_t tsize = size_t(target_size);
  if (tsize) {
    int r = out_reserve(o, tsize);
    if (r) return fail(o, r == ROM_PATCH_TOO_LARGE ? r : ROM_PATCH_NO_MEMORY);
  }
  o->length = tsize;
  size_t out_pos = 0;
  // Each copy kind keeps its own position, which continues from the end of its previous copy;
  // deltas are relative to that, not to out_pos.
  uint64_t source_rel = 0, target_rel = 0;
  while (pos < body_len) {
    uint64_t n;
    if (!bps_read_number(patch, end, &pos, &n)) return fail(o, ROM_PATCH_INVALID);
    // The low two bits choose the command and the rest is the length less one: n = 13 is a target
    // read of 4 bytes.
    uint64_t length = (n >> 2) + 1;
    // Comparing with the room left, before narrowing to size_t, keeps the writes of all four
    // commands inside the buffer.
    if (length > tsize - out_pos) return fail(o, ROM_PATCH_INVALID);
    size_t l = size_t(length);
    switch (n & 3) {
      case 0:  // source read
        // A source read uses the output position as its source offset, so it can only cover the
        // part of the target that the source reaches.
        if (out_pos + l > src_len) return fail(o, ROM_PATCH_INVALID);
        memcpy(o->data + out_pos, src + out_pos, l);
        break;
      case 1:  // target read
        if (l > body_len - pos) return fail(o, ROM_PATCH_INVALID);
        memcpy(o->data + out_pos, patch + pos, l);
        pos += l;
        break;
      case 2: {  // source copy
        uint64_t d;
        if (!bps_read_number(patch, end, &pos, &d) || !apply_delta(d, &source_rel)) return fail(o, ROM_PATCH_INVALID);
        // The first test must come first, or src_len - source_rel could wrap.
        if (source_rel > src_len || l > src_len - source_rel) return fail(o, ROM_PATCH_INVALID);
        memcpy(o->data + out_pos, src + source_rel, l);
        source_rel += l;
        break;
      }
      default: {  // target copy, byte by byte so overlaps repeat data
        uint64_t d;
        if (!bps_read_number(patch, end, &pos, &d) || !apply_delta(d, &target_rel)) return fail(o, ROM_PATCH_INVALID);
        // The copy must start in bytes already written but may run on into its own output. With
        // out_pos 1, target_rel 0 and l 5, the first byte is repeated five times, which memcpy
        // could not be relied on to do.
        if (target_rel >= out_pos) return fail(o, ROM_PATCH_INVALID);
        for (size_t i = 0; i < l; i++) o->data[out_pos + i] = o->data[size_t(target_rel) + i];
        target_rel += l;
        break;
      }
    }
    out_pos += l;
  }
  if (out_pos != tsize) return fail(o, ROM_PATCH_INVALID);
  if (crc32_buffer(o->data, tsize) != tgt_crc) return fail(o, ROM_PATCH_BAD_RESULT);
  return ROM_PATCH_OK;
}

}  // namespace

// Reads seven bits per byte, lowest first, with 0x80 marking the last byte. Each continuation also
// adds the new shift, so longer forms do not repeat shorter values: 80 is 0 and 00 80 is 128.
// Position and value change only on success.
bool bps_read_number(const uint8_t* data, const uint8_t* end, size_t* position, uint64_t* value) {
  if (!data || !end || !position || !value) return false;
  uint64_t result = 0, shift = 1;
  size_t pos = *position;
  for (;;) {
    if (data + pos >= end) return false;
    uint8_t x = data[pos++];
    uint64_t part = uint64_t(x & 0x7F);
    // Unsigned arithmetic wraps silently, so each multiplication, shift and addition is tested and
    // an oversized number fails.
    if (part && shift > UINT64_MAX / part) return false;
    part *= shift;
    if (result + part < result) return false;
    result += part;
    if (x & 0x80) break;
    if (shift > UINT64_MAX >> 7) return false;
    shift <<= 7;
    if (result + shift < result) return false;
    result += shift;
  }
  *position = pos;
  *value = result;
  return true;
}

const IpsRules IPS_RULES_STRICT = {false, false, true, true};
const IpsRules IPS_RULES_LENIENT = {true, true, false, false};

// Accepts a null source when its length is 0, and is the way to IPS32, since rom_patch_apply
// recognises only the PATCH and BPS1 marks.
int ips_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                    size_t size_limit, const IpsRules& rules, uint8_t** out, size_t* out_length) {
  if (!out || !out_length) return ROM_PATCH_INVALID;
  *out = nullptr;
  *out_length = 0;
  if (!patch || (source_length && !source)) return ROM_PATCH_INVALID;
  PatchOut o{nullptr, 0, 0, size_limit};
  int r = apply_ips(source, source_length, patch, patch_length, rules, &o);
  return r != ROM_PATCH_OK ? r : hand_over(&o, out, out_length);
}

// Chooses the format by the patch's leading bytes and applies IPS under the strict rules. A null
// source is refused even with length 0, and so is a size limit of 0.
int rom_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                    size_t size_limit, uint8_t** out, size_t* out_length) {
  if (!out_length) return ROM_PATCH_INVALID;
  *out_length = 0;
  if (out) *out = nullptr;
  if (!source || !patch || !out || size_limit == 0) return ROM_PATCH_INVALID;
  PatchOut o{nullptr, 0, 0, size_limit};
  int r;
  if (patch_length > 7 && memcmp(patch, "PATCH", 5) == 0)
    r = apply_ips(source, source_length, patch, patch_length, IPS_RULES_STRICT, &o);
  else if (patch_length > 15 && memcmp(patch, "BPS1", 4) == 0)
    r = apply_bps(source, source_length, patch, patch_length, &o);
  else
    return ROM_PATCH_INVALID;
  return r != ROM_PATCH_OK ? r : hand_over(&o, out, out_length);
}

// The strings are literals, so the caller must not free them.
const char* patch_error_name(int code) {
  switch (code) {
    case 0: return "ok";
    case 1: return "patch is not a valid IPS or BPS file";
    case 2: return "patch was made for a different source ROM";
    case 3: return "patched result failed its own checksum";
    case 4: return "patched result exceeds the size limit";
    case 5: return "out of memory";
    default: return "unknown patch error";
  }
}
