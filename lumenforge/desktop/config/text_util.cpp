// Text helpers of the configuration readers and writers.
#include "lumenforge/desktop/config/text_util.h"

#include <cstdlib>
#include <cstring>

#include "lumenforge/desktop/diag/host_log.h"

// Cuts settings text into lines, keys, values and fields, and compares words without regard to
// ASCII case. The splitters work in place: they write NUL bytes into the caller's buffer and
// return pointers into it, so the buffer must be writable and outlive the results. A reader blanks
// lines with NUL bytes first, then takes line after line through a cursor, and splits each at its
// equals sign before cutting the value into tokens.
static bool is_blank(char c) { return c == ' ' || c == '\t'; }
static int fold(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// "a, b" gives "a" and then "b", while "a," gives "a" and then an empty token. Blanks after a
// token are kept.
char* next_token(char** cursor, int separator) {
  if (!cursor || !*cursor) return nullptr;
  char* p = *cursor;
  while (is_blank(*p)) p++;
  char* start = p;
  char* sep = strchr(p, separator);
  // strchr finds the terminator when asked for 0, and stepping past it would leave the buffer.
  if (sep && separator != 0) {
    *sep = 0;
    *cursor = sep + 1;
  } else {
    *cursor = nullptr;
  }
  return start;
}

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
  // A "#" anywhere starts a comment, even within a value. Cutting it before the trim also removes
  // the blanks in front of it.
  char* hash = strchr(line, '#');
  if (hash) *hash = 0;
  size_t n = strlen(line);
  while (n > 0 && (line[n - 1] == '\t' || line[n - 1] == '\r' || line[n - 1] == ' ')) line[--n] = 0;
  while (is_blank(*line)) line++;
  return line;
}

int text_blank_nul_lines(char* text, size_t length, void (*seen)(void* user, int line_no, const char* line, size_t n),
                         void* user) {
  if (!text) return 0;
  int blanked = 0, line_no = 0;
  for (size_t at = 0; at < length;) {
    line_no++;
    const char* nl = static_cast<const char*>(memchr(text + at, '\n', length - at));
    const size_t n = nl ? (size_t)(nl - (text + at)) : length - at;
    if (memchr(text + at, 0, n)) {
      if (seen) seen(user, line_no, text + at, n);
      // Only the line's own bytes are overwritten, so the newline, the length and the line numbers
      // stay the same.
      memset(text + at, ' ', n);
      blanked++;
    }
    at += n + 1;
  }
  return blanked;
}

// At the end of the text the cursor rests on the terminator, so further calls return empty fields
// and not null.
char* next_field(char** cursor) {
  if (!cursor || !*cursor) return nullptr;
  char* p = *cursor;
  while (is_blank(*p)) p++;
  char* start;
  char* end;
  // A quoted field may contain blanks; without a closing quote it runs to the end.
  if (*p == '"') {
    start = p + 1;
    end = strchr(start, '"');
    if (!end) end = start + strlen(start);
  } else {
    start = p;
    end = p;
    while (*end && !is_blank(*end)) end++;
  }
  if (*end) {
    *end = 0;
    end++;
    while (is_blank(*end)) end++;
  }
  *cursor = end;
  return start;
}

char* split_key_value(char* line) {
  if (!line) return nullptr;
  // Only the first "=" splits, so "a = b=c" gives "a" and "b=c".
  char* eq = strchr(line, '=');
  if (!eq) return nullptr;
  *eq = 0;
  char* k = eq;
  while (k > line && is_blank(k[-1])) *--k = 0;
  char* v = eq + 1;
  while (is_blank(*v)) v++;
  return v;
}

void config_section_name(const char* header, char name[64]) {
  const char* p = header && *header == '[' ? header + 1 : (header ? header : "");
  const char* close = strchr(p, ']');
  size_t n = close ? (size_t)(close - p) : strlen(p);
  // Leaves room for the terminator in the 64 bytes.
  if (n > 63) n = 63;
  memcpy(name, p, n);
  name[n] = 0;
}

bool config_header_whole(const char* line) {
  if (!line || *line != '[') return false;
  const char* close = strchr(line + 1, ']');
  return close && close[1] == 0;
}

bool text_equal_ascii_nocase(const char* a, const char* b) {
  if (!a || !b) return false;
  while (*a && *b) {
    if (fold((unsigned char)*a) != fold((unsigned char)*b)) return false;
    a++, b++;
  }
  // Equal only if both ended together: "on" and "one" differ here.
  return *a == *b;
}

const char* text_after_prefix_nocase(const char* text, const char* prefix) {
  if (!text || !prefix) return nullptr;
  while (*prefix) {
    // A text shorter than the prefix fails at its terminator, so nothing beyond it is read.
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

// An unknown word returns false and leaves *out untouched.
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

// The copy is made before the old string is freed, so text may point into it.
void string_replace_owned(char** slot, const char* text) {
  char* copy = nullptr;
  if (text) {
    copy = strdup(text);
    if (!copy) desktop_fatal("memory allocation failed");
  }
  free(*slot);
  *slot = copy;
}

int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool hex_text_equal(const char* a, const char* b) {
  // Two empty texts do not count as equal.
  if (!a || !b || !*a) return false;
  for (;; a++, b++) {
    int x = (unsigned char)*a, y = (unsigned char)*b;
    if (x >= 'A' && x <= 'F') x += 32;
    if (y >= 'A' && y <= 'F') y += 32;
    if (x != y) return false;
    if (!x) return true;
  }
}
