#include "lumenforge/base/decimal_text.h"

#include <cerrno>
#include <cstdlib>

bool parse_decimal(const char* text, long long* out) {
  if (!text) return false;
  const char* digits = text + (*text == '-');
  if (!*digits) return false;
  for (const char* p = digits; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  errno = 0;
  const long long n = strtoll(text, nullptr, 10);
  if (errno == ERANGE) return false;
  *out = n;
  return true;
}
