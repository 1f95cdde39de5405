// Value readers and text rules of the mods runtime.
#include "lumenforge/mods/mod_text.h"

#include <cstring>
#include <unordered_set>

#include "kestrel-ui/modcore/modcore_records.h"

// Reads and checks the small value texts of the mods runtime: strings, numbers, address=value
// pairs, lists, identifiers and digests. One-line wrappers hand the basic syntax to the modcore
// functions. Numbers are built up in layers: read_c_number parses, manifest_read_u32 adds
// trimming, quotes and the 32-bit limit, read_number_pair splits at the equals sign, and the
// selector and boot poke readers add their own ranges. No state is kept between calls.
std::string manifest_strip_comment(const std::string& line) { return modcore_strip_comment(line); }
std::string mod_text_trim(const std::string& text) { return modcore_trim(text); }
bool manifest_read_string(const std::string& value, std::string* out) { return modcore_parse_string(value, out); }
std::string mod_quote_text(const std::string& text) { return modcore_quote_string(text); }
bool manifest_read_boolean(const std::string& value, bool* out) { return modcore_parse_bool(value, out); }
bool manifest_read_integer(const std::string& value, int64_t* out) { return modcore_parse_integer(value, out); }
bool manifest_read_requires(const std::string& text, std::vector<std::string>* out) {
  return modcore_parse_requires(text, out);
}
bool mod_is_sha256_text(const std::string& text) { return modcore_is_sha256_hex(text); }

// Reads into a local first, so a refused value leaves the field as it was.
bool manifest_assign_string(const std::string& value, std::string* field) {
  std::string s;
  if (!manifest_read_string(value, &s)) return false;
  *field = std::move(s);
  return true;
}

namespace {
// Letters past f also get a value and other characters give 99, so callers must compare the result
// with their base.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// An unsigned number in C notation: decimal, 0x hexadecimal, 0b binary, leading-0
// octal, an optional sign (minus negates modulo 2^64). Whole text, no overflow.
bool read_c_number(const std::string& t, uint64_t* out) {
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  unsigned base = 10;
  // The prefix counts only when a valid digit follows. A bare "0x" falls through to octal, where
  // the x is refused.
  if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X') && i + 2 < t.size() &&
      digit_value(t[i + 2]) < 16) {
    base = 16;
    i += 2;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'b' || t[i + 1] == 'B') && i + 2 < t.size() &&
             digit_value(t[i + 2]) < 2) {
    base = 2;
    i += 2;
  } else if (i < t.size() && t[i] == '0') {
    // The leading zero itself stays in the text as a digit, so "0" reads as 0, "010" as 8, and
    // "08" is refused.
    base = 8;
  }
  if (i >= t.size()) return false;
  uint64_t v = 0;
  for (; i < t.size(); i++) {
    unsigned d = unsigned(digit_value(t[i]));
    if (d >= base) return false;
    // Tests before multiplying, because v * base + d would wrap silently in 64 bits.
    if (v > (UINT64_MAX - d) / base) return false;
    v = v * base + d;
  }
  *out = negative ? uint64_t(0) - v : v;
  return true;
}

// Empty pieces are kept: "a,,b" gives three pieces and an empty text gives one, so each caller
// decides what an empty piece means.
std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> pieces;
  size_t at = 0;
  for (;;) {
    size_t comma = text.find(',', at);
    pieces.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) return pieces;
    at = comma + 1;
  }
}

// Splits at the first equals sign; spaces around it are fine because each half is trimmed by
// manifest_read_u32.
bool read_number_pair(const std::string& piece, uint32_t* a, uint32_t* b) {
  size_t eq = piece.find('=');
  return eq != std::string::npos && manifest_read_u32(piece.substr(0, eq), a) &&
         manifest_read_u32(piece.substr(eq + 1), b);
}
}  // namespace

bool manifest_read_u32(const std::string& value, uint32_t* out) {
  std::string t = mod_text_trim(value);
  if (t.empty()) return false;
  // A number may also stand in quotes, and is trimmed again inside them.
  if (t.size() > 1 && (t[0] == '"' || t[0] == '\'')) {
    std::string inner;
    if (!manifest_read_string(t, &inner)) return false;
    t = mod_text_trim(inner);
  }
  uint64_t v;
  // A minus sign wraps in 64 bits, so "-1" lands far above the limit and is refused here, while
  // "-0" passes as 0.
  if (!read_c_number(t, &v) || v > 0xFFFFFFFFull) return false;
  *out = uint32_t(v);
  return true;
}

// "0x10=3" gives address 16 and value 3. The address is an offset below 128 KiB, and both outputs
// stay untouched on refusal.
bool manifest_read_wram_selector(const std::string& text, uint32_t* address, uint8_t* value) {
  uint32_t a, v;
  if (!read_number_pair(text, &a, &v) || a > 0x1FFFF || v > 0xFF) return false;
  *address = a;
  *value = uint8_t(v);
  return true;
}

// Empty pieces are skipped, so a trailing comma or an empty text is accepted. A bad pair or a
// ninth entry refuses the whole text, with the earlier entries still in out.
bool manifest_read_boot_pokes(const std::string& text, std::vector<ModBootPoke>* out) {
  out->clear();
  for (const std::string& raw : split_commas(text)) {
    std::string piece = mod_text_trim(raw);
    if (piece.empty()) continue;
    uint32_t a, v;
    if (!read_number_pair(piece, &a, &v) || a > 0xFFFFFF || v > 0xFF) return false;
    out->push_back({a, uint8_t(v)});
    if (out->size() > 8) return false;
  }
  return true;
}

// Needs at least two different identifiers: "a, b" passes, while "a", "a,a" and "a,,b" are
// refused, the last because an empty piece is no identifier.
bool manifest_read_distinct_options(const std::string& text, std::vector<std::string>* out) {
  out->clear();
  std::unordered_set<std::string> seen;
  for (const std::string& raw : split_commas(text)) {
    std::string piece = mod_text_trim(raw);
    if (!mod_is_identifier(piece) || !seen.insert(piece).second) return false;
    out->push_back(piece);
  }
  return out->size() >= 2;
}

// Barring a dot at either end also rules out "." and "..", and the character set leaves out
// slashes and capitals.
bool mod_is_identifier(const std::string& text) {
  if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.')) return false;
  return true;
}

bool mod_is_version_folder(const std::string& text) {
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos &&
         text.find('\0') == std::string::npos;
}

// The length is checked before out is touched, but a bad digit later on leaves the bytes before it
// written.
bool mod_hex_decode(const std::string& text, uint8_t* out, size_t n) {
  if (text.size() != 2 * n) return false;
  for (size_t i = 0; i < n; i++) {
    int hi = digit_value(text[2 * i]), lo = digit_value(text[2 * i + 1]);
    if (hi > 15 || lo > 15) return false;
    out[i] = uint8_t(hi << 4 | lo);
  }
  return true;
}

std::string mod_sha256_to_text(const uint8_t digest[32]) {
  static const char* hex = "0123456789abcdef";
  std::string s(64, '0');
  for (int i = 0; i < 32; i++) {
    s[2 * i] = hex[digest[i] >> 4];
    s[2 * i + 1] = hex[digest[i] & 15];
  }
  return s;
}

void mod_set_error(std::string* destination, const std::string& text) {
  if (destination) *destination = text;
}

void mod_copy_text(char* field, size_t field_size, const std::string& text) {
  if (!field || field_size == 0) return;
  size_t n = text.size() < field_size - 1 ? text.size() : field_size - 1;
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

void mod_copy_text_out(char* buffer, size_t size, const std::string& text) { mod_copy_text(buffer, size, text); }

// All or nothing: five characters need a size of at least 6, and a refusal leaves the buffer
// unchanged.
bool mod_copy_text_whole(char* buffer, size_t size, const std::string& text) {
  if (!buffer || text.size() + 1 > size) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}
