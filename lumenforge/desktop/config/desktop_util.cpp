// Small text, file and buffer helpers of the desktop host.
#include "lumenforge/desktop/config/desktop_util.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "lumenforge/desktop/diag/host_log.h"

// Splits configuration text in place, compares and owns strings, loads files, grows byte buffers,
// and decodes patches and packed tables. The splitting functions write terminators into the
// caller's text and return pointers into it, so that text must be writable and outlive the
// results. next_config_line feeds split_key_value, which relies on its trimming. bps_apply checks
// checksums with crc32_bitwise and reads its numbers through bps_number_bounded. Functions
// returning newly allocated memory leave it to the caller to free.
static bool is_blank(char c) { return c == ' ' || c == '\t'; }
static int fold(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Empty tokens are kept: "a,,b" gives "a", "" and "b". The cursor becomes null with the last
// token, so the next call returns null. Blanks before a token are skipped, those after it stay.
char* next_token(char** cursor, int separator) {
  if (!cursor || !*cursor) return nullptr;
  char* p = *cursor;
  while (is_blank(*p)) p++;
  char* start = p;
  char* sep = strchr(p, separator);
  // strchr with separator 0 finds the terminator itself; the second test keeps the cursor from
  // moving past the end.
  if (sep && separator != 0) {
    *sep = 0;
    *cursor = sep + 1;
  } else {
    *cursor = nullptr;
  }
  return start;
}

// Blank and comment-only lines come back as "", so null alone means the end of the text.
char* next_config_line(char** cursor) {
  if (!cursor || !*cursor) return nullptr;
  char* line = *cursor;
  char* nl = strchr(line, '\n');
  if (nl) {
    *nl = 0;
    *cursor = nl + 1;
  } else {
    *cursor = nullptr;
  }
  // The comment is cut before trimming, so the blanks in front of it go too. A '#' inside quotes
  // also starts a comment.
  char* hash = strchr(line, '#');
  if (hash) *hash = 0;
  size_t n = strlen(line);
  while (n > 0 && (line[n - 1] == '\t' || line[n - 1] == '\r' || line[n - 1] == ' ')) line[--n] = 0;
  while (is_blank(*line)) line++;
  return line;
}

// Unlike next_token, this leaves the cursor on the terminator at the end, so an exhausted text
// gives "" rather than null. The text "a b" c, with its quotes, gives a b and then c.
char* next_field(char** cursor) {
  if (!cursor || !*cursor) return nullptr;
  char* p = *cursor;
  while (is_blank(*p)) p++;
  char* start;
  char* end;
  if (*p == '"') {
    start = p + 1;
    end = strchr(start, '"');
    // An unclosed quote takes the rest of the text.
    if (!end) end = start + strlen(start);
  } else {
    start = p;
    end = p;
    while (*end && !is_blank(*end)) end++;
  }
  if (*end) {
    *end = 0;
    // Skipping the blanks here lets a caller test for remaining fields by looking at the character
    // under the cursor.
    end++;
    while (is_blank(*end)) end++;
  }
  *cursor = end;
  return start;
}

// "Volume = 100" leaves "Volume" in line and returns "100". Only the first '=' splits, so the
// value may contain more. Without one, the line is unchanged and the result is null.
char* split_key_value(char* line) {
  if (!line) return nullptr;
  char* eq = strchr(line, '=');
  if (!eq) return nullptr;
  *eq = 0;
  char* k = eq;
  while (k > line && is_blank(k[-1])) *--k = 0;
  char* v = eq + 1;
  while (is_blank(*v)) v++;
  return v;
}

bool text_equal_ascii_nocase(const char* a, const char* b) {
  if (!a || !b) return false;
  while (*a && *b) {
    if (fold((unsigned char)*a) != fold((unsigned char)*b)) return false;
    a++, b++;
  }
  // At least one text has ended here, so they are equal only if both have.
  return *a == *b;
}

const char* text_after_prefix_nocase(const char* text, const char* prefix) {
  if (!text || !prefix) return nullptr;
  while (*prefix) {
    // A text shorter than the prefix fails here, because its terminator differs from the prefix
    // character.
    if (fold((unsigned char)*text) != fold((unsigned char)*prefix)) return nullptr;
    text++, prefix++;
  }
  return text;
}

const char* text_after_prefix(const char* text, const char* prefix) {
  if (!text || !prefix) return nullptr;
  size_t n = strlen(prefix);
  return strncmp(text, prefix, n) == 0 ? text + n : nullptr;
}

// The result tells whether the word was recognised, not its value; an unknown word leaves out
// untouched, so a preset default survives.
bool parse_bool(const char* text, bool* out) {
  if (!text) return false;
  static const char* const kFalse[] = {"0", "false", "no", "off"};
  static const char* const kTrue[] = {"1", "true", "yes", "on"};
  for (const char* w : kFalse)
    if (text_equal_ascii_nocase(text, w)) {
      if (out) *out = false;
      return true;
    }
  for (const char* w : kTrue)
    if (text_equal_ascii_nocase(text, w)) {
      if (out) *out = true;
      return true;
    }
  return false;
}

void string_replace_owned(char** slot, const char* text) {
  char* copy = nullptr;
  if (text) {
    // The copy is made before the old string is freed, so text may point into the string being
    // replaced. The slot must hold null or malloc memory.
    copy = strdup(text);
    if (!copy) desktop_fatal("memory allocation failed");
  }
  free(*slot);
  *slot = copy;
}

// The separator is kept: "/opt/prog" with "a.ini" gives "/opt/a.ini", and a path without a folder
// gives just the name.
char* path_sibling(const char* path, const char* name) {
  size_t dir = 0;
  if (path)
    for (size_t i = 0; path[i]; i++)
      if (path[i] == '/' || path[i] == '\\') dir = i + 1;
  size_t n = name ? strlen(name) : 0;
  char* out = (char*)malloc(dir + n + 1);
  if (!out) desktop_fatal("memory allocation failed");
  if (dir) memcpy(out, path, dir);
  if (n) memcpy(out + dir, name, n);
  out[dir + n] = 0;
  return out;
}

uint8_t* read_whole_file(const char* path, size_t* length) {
  if (!path) return nullptr;
  FILE* f = fopen(path, "rb");
  if (!f) return nullptr;
  // Read in pieces: also works for files whose size is not known up front.
  size_t cap = 4096, len = 0;
  // The spare byte holds a terminator that length does not count, so the contents can also be used
  // as a C string.
  uint8_t* buf = (uint8_t*)malloc(cap + 1);
  if (!buf) {
    fclose(f);
    desktop_fatal("malloc failed");
  }
  for (;;) {
    if (len == cap) {
      size_t ncap = cap * 2;
      uint8_t* nb = (uint8_t*)realloc(buf, ncap + 1);
      if (!nb) {
        free(buf);
        fclose(f);
        desktop_fatal("malloc failed");
      }
      buf = nb;
      cap = ncap;
    }
    size_t got = fread(buf + len, 1, cap - len, f);
    len += got;
    if (got == 0) break;
  }
  // A zero read means either end of file or an error; the stream has to be asked before it is
  // closed.
  bool bad = ferror(f) != 0;
  fclose(f);
  if (bad) {
    // A read error: report failure rather than hand back a partial file.
    fprintf(stderr, "read failed: %s\n", path);
    free(buf);
    return nullptr;
  }
  buf[len] = 0;
  if (length) *length = len;
  return buf;
}

bool files_equal(const char* a, const char* b) {
  // A missing or empty name counts as equal, whereas a named file that cannot be read makes the
  // result false.
  if (!a || !b || !*a || !*b) return true;
  if (strcmp(a, b) == 0) return true;
  size_t na = 0, nb = 0;
  uint8_t* da = read_whole_file(a, &na);
  uint8_t* db = da ? read_whole_file(b, &nb) : nullptr;
  bool eq = da && db && na == nb && memcmp(da, db, na) == 0;
  free(da);
  free(db);
  return eq;
}

void host_mkdir(const char* path) {
  // Creates the last folder of the path only, and ignores failure, so an existing folder is fine.
  if (path && *path) mkdir(path, 0755);
}

// Grows by half plus 8 to keep repeated appends cheap: capacity 100 asked for 101 becomes 158.
// Shrinking keeps the memory, and newly exposed bytes are not initialised.
void byte_buffer_resize(ByteBuffer* b, size_t length) {
  if (b->capacity < length) {
    size_t cap = b->capacity + b->capacity / 2 + 8;
    if (cap < length) cap = length;
    uint8_t* nd = (uint8_t*)realloc(b->data, cap);
    if (!nd) desktop_fatal("memory allocation failed");
    b->data = nd;
    b->capacity = cap;
  }
  b->length = length;
}

// data must not point into this buffer, because growing may move it before the copy.
void byte_buffer_append(ByteBuffer* b, const void* data, size_t n) {
  size_t old = b->length;
  byte_buffer_resize(b, old + n);
  if (n) memcpy(b->data + old, data, n);
}

void byte_buffer_free(ByteBuffer* b) {
  free(b->data);
  b->data = nullptr;
  b->length = b->capacity = 0;
}

uint32_t crc32_bitwise(const uint8_t* data, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    crc ^= data[i];
    // The subtraction yields all ones when the low bit is set and zero otherwise, applying the
    // polynomial without a branch.
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// Seven bits per byte, lowest first, with the high bit marking the last byte. The input must
// contain such a byte, as there is no end check.
uint64_t bps_number(const uint8_t** cursor) {
  uint64_t value = 0, shift = 1;
  for (;;) {
    uint8_t b = *(*cursor)++;
    value += (uint64_t)(b & 0x7F) * shift;
    if (b & 0x80) break;
    shift <<= 7;
    // Adding shift starts each longer form where the shorter one stopped: 0xFF is 127 and 0x00
    // 0x80 is 128.
    value += shift;
  }
  return value;
}

bool bps_number_bounded(const uint8_t** cursor, const uint8_t* end, uint64_t* out) {
  uint64_t value = 0, shift = 1;
  // Ten groups of seven bits cover 64 bits; a longer number is refused.
  for (int guard = 0; guard < 10; guard++) {
    if (*cursor >= end) return false;
    uint8_t b = *(*cursor)++;
    value += (uint64_t)(b & 0x7F) * shift;
    if (b & 0x80) {
      *out = value;
      return true;
    }
    shift <<= 7;
    value += shift;
  }
  return false;
}

static uint32_t le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Layout: "BPS1", three numbers (source size, target size, metadata size), metadata, commands,
// then a 12-byte footer with the CRCs of source, target and patch. Any mismatch returns null.
uint8_t* bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch,
                   size_t patch_size, size_t* out_size) {
  if (!patch || patch_size < 4 + 12 || memcmp(patch, "BPS1", 4) != 0) return nullptr;
  const uint8_t* footer = patch + patch_size - 12;
  // The patch CRC covers everything but its own last four bytes.
  if (crc32_bitwise(patch, patch_size - 4) != le32(footer + 8)) return nullptr;
  if (crc32_bitwise(source, source_size) != le32(footer)) return nullptr;
  const uint8_t* p = patch + 4;
  uint64_t ssize, tsize, msize;
  if (!bps_number_bounded(&p, footer, &ssize) || !bps_number_bounded(&p, footer, &tsize) ||
      !bps_number_bounded(&p, footer, &msize))
    return nullptr;
  if (ssize != source_size) return nullptr;
  if (msize > (uint64_t)(footer - p)) return nullptr;
  p += msize;
  if (tsize > ((uint64_t)1 << 40)) return nullptr;
  // malloc(0) may return null, which would look like a failed allocation.
  uint8_t* target = (uint8_t*)malloc(tsize ? tsize : 1);
  if (!target) return nullptr;
  // The two relative positions carry over from one copy command to the next.
  uint64_t out = 0, src_rel = 0, tgt_rel = 0;
  while (p < footer) {
    uint64_t v;
    if (!bps_number_bounded(&p, footer, &v)) goto fail;
    // The low two bits choose the command and the rest is the length less one: 13 means command 1
    // with 4 bytes.
    uint64_t len = (v >> 2) + 1;
    // out never exceeds tsize, so the subtraction cannot wrap.
    if (len > tsize - out) goto fail;
    switch (v & 3) {
      case 0:
        if (out + len > source_size) goto fail;
        memcpy(target + out, source + out, len);
        out += len;
        break;
      case 1:
        if (len > (uint64_t)(footer - p)) goto fail;
        memcpy(target + out, p, len);
        p += len;
        out += len;
        break;
      case 2:
      case 3: {
        uint64_t d;
        if (!bps_number_bounded(&p, footer, &d)) goto fail;
        // The lowest bit is the sign: 7 means -3.
        int64_t off = (int64_t)(d >> 1);
        if (d & 1) off = -off;
        uint64_t& rel = (v & 3) == 2 ? src_rel : tgt_rel;
        int64_t pos = (int64_t)rel + off;
        if (pos < 0) goto fail;
        rel = (uint64_t)pos;
        if ((v & 3) == 2) {
          if (rel + len > source_size) goto fail;
          memcpy(target + out, source + rel, len);
          rel += len;
          out += len;
        } else {
          if (rel >= out) goto fail;
          // Must go byte by byte, since the range may overlap what it writes: with rel at out - 1
          // the last byte is repeated len times.
          for (uint64_t k = 0; k < len; k++) target[out++] = target[rel++];
        }
        break;
      }
    }
  }
  if (out != tsize) goto fail;
  if (crc32_bitwise(target, tsize) != le32(footer + 4)) goto fail;
  if (out_size) *out_size = tsize;
  return target;
fail:
  free(target);
  return nullptr;
}

// Finds an element inside the blob without copying. The trailer in the last two bytes gives the
// offset width, an optional index table and a count. Both outputs are null and 0 on failure.
bool blob_element(const uint8_t* blob, size_t size, unsigned index, const uint8_t** out,
                  size_t* out_size) {
  *out = nullptr;
  *out_size = 0;
  if (!blob || size < 2) return false;
  uint16_t trailer = (uint16_t)(blob[size - 2] | blob[size - 1] << 8);
  bool wide16 = trailer & 0x8000;
  bool remap = trailer & 0x4000;
  unsigned count = trailer & 0x0FFF;
  size_t region_end = size - 2;
  unsigned n = count;
  if (remap) {
    if (region_end < 2) return false;
    n = blob[region_end - 2] | blob[region_end - 1] << 8;
    region_end -= 2;
    unsigned r = count;
    if (index > r) return false;
    // Index entries take one byte while the offset count is below 256, otherwise two; there are r
    // + 1 of them.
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
  if (index > n) return false;
  const uint8_t* data = blob + table;
  size_t data_len = region_end - table;
  auto offset_at = [&](unsigned i) -> size_t {
    const uint8_t* q = blob + (size_t)i * osz;
    return wide16 ? (size_t)(q[0] | q[1] << 8) : (size_t)le32(q);
  };
  // Stored offsets are the boundaries between elements, so n offsets describe n + 1 elements.
  // Offsets 5 and 9 over 12 data bytes give 0..5, 5..9 and 9..12.
  size_t start = index == 0 ? 0 : offset_at(index - 1);
  size_t end = index == n ? data_len : offset_at(index);
  if (start > end || end > data_len) return false;
  *out = data + start;
  *out_size = end - start;
  return true;
}

// The map holds a 16-bit count, then that many 3-byte keys in ascending order, then as many 3-byte
// values, all low byte first. Finds the last key not above the one asked for.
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
    // Rounding up is needed: with lo 0 and hi 1, rounding down would give mid 0 and never advance.
    unsigned mid = (lo + hi + 1) / 2;
    if (key_at(mid) <= key)
      lo = mid;
    else
      hi = mid - 1;
  }
  const uint8_t* v = map + 2 + 3 * (size_t)c + 3 * (size_t)lo;
  size_t value = v[0] | v[1] << 8 | v[2] << 16;
  // The value is an offset from the start of the map, moved by the distance past the key: key
  // 0x8000 with value 0x20 sends 0x8005 to offset 0x25.
  size_t off = value + (key - key_at(lo));
  return off < size ? map + off : nullptr;
}
