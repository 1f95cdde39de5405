// Whole decimal numbers in text.
#include "lumenforge/base/decimal_text.h"

#include <cerrno>
#include <cstdlib>

namespace {
// Digits, with a '-' before them for a negative number, and nothing else.
bool whole_decimal(const char* text) {
  if (!text) return false;
  const char* digits = text + (*text == '-');
  if (!*digits) return false;
  for (const char* p = digits; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}
}  // namespace

bool parse_decimal(const char* text, long long* out) {
  if (!whole_decimal(text)) return false;
  errno = 0;
  const long long n = strtoll(text, nullptr, 10);
  if (errno == ERANGE) return false;
  *out = n;
  return true;
}

bool parse_decimal_saturated(const char* text, long long* out) {
  if (!whole_decimal(text)) return false;
  *out = strtoll(text, nullptr, 10);  // out of range: the nearest end
  return true;
}
