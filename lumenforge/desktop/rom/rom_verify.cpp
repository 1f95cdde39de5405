// ROM verification: the image read with or without its copier header, its
// digests against the dumps the build knows, and the explanation of a file that
// does not match.
#include "lumenforge/desktop/rom/rom_verify.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/base/hashes.h"
#include "lumenforge/desktop/config/file_util.h"
#include "lumenforge/desktop/config/text_util.h"

// Hashes a ROM image and turns the outcome into a verdict from 0 to 4 with a message for the user.
// rom_verify_file reads the file and hands its bytes to rom_verify_image, which skips a copier
// header, looks the digests up in the known rows and compares the SHA-256 with the expected one.
// For an unknown image, rom_header_describe adds what the cartridge header says. Digests are
// compared as hex text without regard to case, and an empty reference matches nothing.
bool text_equal_icase(const char* a, const char* b) {
  if (!a || !b || !*b) return false;
  return text_equal_ascii_nocase(a, b);
}

// Adds to the text already in buf, which must therefore be initialised, and cuts what does not
// fit. With size 8 and "abcde" in it, two more characters and the terminator go in.
void text_append_format(char* buf, size_t size, const char* format, ...) {
  if (!buf || size == 0) return;
  size_t len = strnlen(buf, size);
  if (len + 1 >= size) return;
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf + len, size - len, format, ap);
  va_end(ap);
}

void sha256_hex(const uint8_t digest[32], char out[65]) { hex_lower(digest, 32, out); }

bool file_readable(const char* path) { return file_is_readable_regular(path); }

// Unlike rom_image_read, this keeps a copier header in the result and refuses files above the
// limit.
uint8_t* rom_file_read(const char* path, size_t* length, FileReadCheck* check) {
  return file_read_checked(path, ROM_FILE_LIMIT, length, check);
}

bool rom_image_read(const char* path, RomImage* out) {
  if (!out) return false;
  // Cleared first, so that after a failure rom_image_free can still be called on it.
  memset(out, 0, sizeof *out);
  // The whole file, whatever its size (a FIFO or a device is never read).
  FileReadCheck check;
  size_t n = 0;
  uint8_t* buf = file_read_checked(path, UINT64_MAX, &n, &check);
  if (!buf) {
    // Only these two failures are printed; the others show in the return value alone.
    if (check.status == FILE_READ_MISSING || check.status == FILE_READ_OPEN_FAILED)
      fprintf(stderr, "[Launcher] Cannot open '%s'\n", path ? path : "");
    return false;
  }
  if (n == 0) {
    free(buf);
    return false;
  }
  // Kept apart from data, which may point 512 bytes further on, because free needs the address
  // that was allocated.
  out->buffer = buf;
  out->data = buf;
  out->size = n;
  // ROM images come in whole kilobytes, so a remainder of 512 marks a copier header: 524800 bytes
  // are a header and an image of 524288.
  if (n % 1024 == 512) {
    out->data = buf + 512;
    out->size = n - 512;
  }
  return true;
}

void rom_image_free(RomImage* image) {
  if (!image) return;
  free(image->buffer);
  // Clearing the pointers makes a second call harmless.
  memset(image, 0, sizeof *image);
}

// Every digest the row gives must agree, and those it leaves out are skipped. A row with only a
// CRC-32 thus matches on that alone.
bool known_row_matches(const KnownRomRow* row, const char* sha256_hex, const char* sha1_hex,
                       const char* crc32_hex) {
  if (!row) return false;
  int given = 0;
  const char* pairs[3][2] = {{row->sha256, sha256_hex}, {row->sha1, sha1_hex}, {row->crc32, crc32_hex}};
  for (auto& p : pairs) {
    if (!p[0] || !*p[0]) continue;
    given++;
    if (!text_equal_icase(p[1], p[0])) return false;
  }
  // A row without digests would otherwise match any image.
  return given > 0;
}

// Gives the index of the first row with this SHA-256, or -1.
int known_row_by_sha256(const KnownRomRow* rows, int count, const char* sha) {
  if (!rows || !sha) return -1;
  for (int i = 0; i < count; i++)
    if (rows[i].sha256 && text_equal_icase(rows[i].sha256, sha)) return i;
  return -1;
}

// Indexed by the header's region byte, so the order is fixed.
static const char* const kRegions[18] = {
    "Japan", "North America", "Europe",    "Sweden",      "Finland",       "Denmark",
    "France", "Netherlands",  "Spain",     "Germany",     "Italy",         "China",
    "Indonesia", "South Korea", "International", "Canada", "Brazil", "Australia"};

// Bytes from 0xA0 to 0xDF count towards recognising a header, though the title shown later has
// spaces in their place.
static bool printable_title_byte(uint8_t b) { return (b >= 0x20 && b <= 0x7E) || (b >= 0xA0 && b <= 0xDF); }

// Sums the image as if its size were a power of two, repeating the part beyond the largest one
// that fits. For 3 MB, that is 2 MB once and the last 1 MB twice. Only the low 16 bits are kept,
// as the header stores no more. The image must not be empty.
static uint16_t image_checksum(const uint8_t* image, size_t size) {
  size_t power = 1;
  while (power * 2 <= size) power *= 2;
  uint32_t sum = 0;
  for (size_t k = 0; k < power; k++) sum += image[k];
  if (size > power) {
    size_t rem = size - power;
    for (size_t k = 0; k < power; k++) sum += image[power + (k % rem)];
  }
  return (uint16_t)sum;
}

bool rom_header_describe(const uint8_t* image, size_t size, bool short_form, char* out, size_t out_size) {
  if (out && out_size) out[0] = 0;
  if (!image || !out || !out_size) return false;
  // Places where a header can lie, each the last 64 bytes of a 32 KB block. All that fit in the
  // image are scored and the best is taken.
  static const size_t kOffsets[4] = {0x7FC0, 0xFFC0, 0x40FFC0, 0x407FC0};
  int best = -1;
  size_t best_off = 0;
  for (size_t off : kOffsets) {
    if (size < off + 64) continue;
    const uint8_t* h = image + off;
    int score = 0;
    uint16_t comp = (uint16_t)(h[28] | h[29] << 8), sum = (uint16_t)(h[30] | h[31] << 8);
    // Checksum and complement must be bitwise opposites, as 0x1234 and 0xEDCB are.
    if ((comp ^ sum) == 0xFFFF) score += 4;
    uint8_t map = h[21];
    if ((map & 0xE0) == 0x20) {
      // The map mode has to suit the place: 0x21 fits an offset ending in FFC0, 0x20 one ending in
      // 7FC0.
      bool fits = (off & 0xFFFF) == 0xFFC0 ? (map & 0x0B) == 1
                                          : ((map & 0x0F) == 0 || (map & 0x0F) == 2 || (map & 0x0F) == 3);
      if (fits) score += 2;
    }
    int printable = 0;
    for (int i = 0; i < 21; i++) printable += printable_title_byte(h[i]);
    if (printable > 18) score += 2;
    // The reset vector has to point into the upper half of the bank, where ROM is mapped.
    if ((uint16_t)(h[60] | h[61] << 8) >= 0x8000) score += 1;
    // On equal scores the earlier offset stays.
    if (score > best) {
      best = score;
      best_off = off;
    }
  }
  // Without the checksum pair the score reaches 5 at most, so a header is accepted only with the
  // pair and at least one further sign.
  if (best <= 5) return false;
  const uint8_t* h = image + best_off;
  char title[22];
  for (int i = 0; i < 21; i++) {
    uint8_t b = h[i];
    // A quote is replaced too, because the title is printed between quotes.
    title[i] = (b < 0x20 || b > 0x7E || b == '"') ? ' ' : (char)b;
  }
  title[21] = 0;
  for (int i = 20; i >= 0 && title[i] == ' '; i--) title[i] = 0;
  uint16_t comp = (uint16_t)(h[28] | h[29] << 8), sum = (uint16_t)(h[30] | h[31] << 8);
  // The pair can agree in an image whose contents have changed, so the sum is also computed.
  bool valid = (comp ^ sum) == 0xFFFF && image_checksum(image, size) == sum;
  const char* region = h[25] < 18 ? kRegions[h[25]] : nullptr;
  if (short_form) {
    snprintf(out, out_size, "header \"%s\" v1.%u", title, h[27]);
    if (region) text_append_format(out, out_size, ", %s", region);
    if (!valid) text_append_format(out, out_size, ", checksum mismatch");
  } else {
    snprintf(out, out_size, "Its header reads \"%s\" v1.%u", title, h[27]);
    if (region) text_append_format(out, out_size, " (%s)", region);
    text_append_format(out, out_size, "%s",
                       valid ? "." : ", but its checksum no longer matches, so it has been patched or is a bad dump.");
  }
  return true;
}

bool rom_header_describe_long(const uint8_t* image, size_t size, char* out, size_t out_size) {
  return rom_header_describe(image, size, false, out, out_size);
}

static const char* archive_kind(const uint8_t* b, size_t n) {
  // The three endings are those of a normal, an empty and a spanned ZIP.
  if (n >= 4 && b[0] == 'P' && b[1] == 'K' &&
      ((b[2] == 3 && b[3] == 4) || (b[2] == 5 && b[3] == 6) || (b[2] == 7 && b[3] == 8)))
    return "ZIP";
  static const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  if (n >= 6 && memcmp(b, k7z, 6) == 0) return "7-Zip";
  static const uint8_t kRar[6] = {'R', 'a', 'r', '!', 0x1A, 0x07};
  if (n >= 6 && memcmp(b, kRar, 6) == 0) return "RAR";
  if (n >= 2 && b[0] == 0x1F && b[1] == 0x8B) return "gzip";
  return nullptr;
}

int rom_verify_image(const uint8_t* bytes, size_t size, const KnownRomRow* rows, int count,
                     const char* expected, const char* game_name, const char* help, RomVerdict* out,
                     char* message, size_t message_size) {
  RomVerdict local;
  // Results go to a local record when the caller wants none, so the code below can write without
  // testing.
  RomVerdict* v = out ? out : &local;
  memset(v, 0, sizeof *v);
  v->row_index = -1;
  // Stands in for a missing message buffer; texts are cut to one character.
  char dummy[2];
  if (!message || message_size == 0) {
    message = dummy;
    message_size = sizeof dummy;
  }
  message[0] = 0;
  // With nothing to compare against, the image passes unhashed and the digest strings stay empty.
  if (!expected || !*expected) return 0;
  if (!bytes || size == 0) {
    v->verdict = 4;
    snprintf(message, message_size, "%s", game_name ? "This file is empty." : "Cannot read this file (it is empty).");
    return 4;
  }
  const uint8_t* data = bytes;
  size_t n = size;
  if (n % 1024 == 512) {
    data += 512;
    n -= 512;
  }
  uint8_t sha[32], sha1[20];
  sha256_compute(data, n, sha);
  sha1_compute(data, n, sha1);
  hex_lower(sha, 32, v->sha256_hex);
  hex_lower(sha1, 20, v->sha1_hex);
  snprintf(v->crc32_hex, sizeof v->crc32_hex, "%08X", crc32_buffer(data, n));
  int match = -1;
  for (int i = 0; rows && i < count; i++) {
    if (!known_row_matches(&rows[i], v->sha256_hex, v->sha1_hex, v->crc32_hex)) continue;
    // The first matching row is kept unless a later one carries the expected digest.
    if (match < 0 || (rows[i].sha256 && text_equal_icase(rows[i].sha256, expected))) match = i;
  }
  v->row_index = match;
  // Decides alone: an image with the expected digest passes even if no row lists it, and row_index
  // is then -1.
  if (text_equal_icase(v->sha256_hex, expected)) {
    v->verdict = 0;
    return 0;
  }
  if (match < 0) {
    // Looks at the file's own first bytes, not at data, since an archive whose size leaves a
    // remainder of 512 would have lost its signature. A known dump is not tested.
    if (const char* kind = archive_kind(bytes, size)) {
      v->verdict = 3;
      v->archive_kind = kind;
      if (game_name)
        snprintf(message, message_size,
                 "This is a %s archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside.",
                 kind);
      else
        snprintf(message, message_size, "This is a %s archive: extract the ROM from it first.", kind);
      return 3;
    }
  }
  int want_row = known_row_by_sha256(rows, count, expected);
  const char* want_label = want_row >= 0 && rows[want_row].label && *rows[want_row].label
                               ? rows[want_row].label
                               : "the original ROM";
  char wanted[256];
  snprintf(wanted, sizeof wanted, "%s (SHA-256 %s)", want_label, expected);
  char header[256];
  if (match < 0) {
    v->verdict = 2;
    if (!game_name) {
      snprintf(message, message_size, "Not a known dump");
      if (rom_header_describe(data, n, true, header, sizeof header))
        text_append_format(message, message_size, " (%s)", header);
      text_append_format(message, message_size, ". Select %s.", wanted);
    } else {
      // The message is still empty here, so appending works whether or not a header was found.
      if (rom_header_describe(data, n, false, header, sizeof header))
        text_append_format(message, message_size, "%s ", header);
      text_append_format(message, message_size,
                         "This file does not match any known dump (its SHA-256 is %s). It may be another "
                         "revision or region, a hack, a translation or a bad dump. %s needs %s.",
                         v->sha256_hex, game_name, wanted);
    }
  } else {
    v->verdict = 1;
    const char* label = rows[match].label && *rows[match].label ? rows[match].label : "a different ROM";
    if (!game_name) {
      snprintf(message, message_size, "Wrong ROM: this is %s. Select %s.", label, wanted);
      return 1;
    }
    snprintf(message, message_size, "This is %s. %s needs %s.", label, game_name, wanted);
    if (rows[match].note && *rows[match].note) text_append_format(message, message_size, " %s", rows[match].note);
  }
  if (game_name && help && *help) text_append_format(message, message_size, " %s", help);
  return v->verdict;
}

int rom_verify_file(const char* path, const KnownRomRow* rows, int count, const char* expected,
                    const char* game_name, const char* help, RomVerdict* out, char* message,
                    size_t message_size) {
  // Returns before the path is used, so even a missing file passes when no digest is expected.
  if (!expected || !*expected) {
    if (out) {
      memset(out, 0, sizeof *out);
      out->row_index = -1;
    }
    if (message && message_size) message[0] = 0;
    return 0;
  }
  // The whole file, whatever its size (a FIFO or a device is never read).
  size_t n = 0;
  uint8_t* bytes = file_read_checked(path, UINT64_MAX, &n, nullptr);
  if (!bytes) {
    if (out) {
      memset(out, 0, sizeof *out);
      out->row_index = -1;
      out->verdict = 4;
    }
    if (message && message_size)
      snprintf(message, message_size, "%s",
               game_name ? "This file could not be read. It may have been moved or deleted." : "Cannot read this file.");
    return 4;
  }
  // An empty file goes in as null and gets verdict 4 with the text for an empty file.
  int r = rom_verify_image(n ? bytes : nullptr, n, rows, count, expected, game_name, help, out, message,
                           message_size);
  // Nothing in the verdict points into these bytes: the digests are copied and the archive kind is
  // a constant string.
  free(bytes);
  return r;
}
