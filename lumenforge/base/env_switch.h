// The core's environment switches (LUMENFORGE_<NAME> and the few others the
// machine reads): one reader for every kind of value. Callers cache what they
// read; each switch is read once, on first use.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lumenforge/base/decimal_text.h"

// The raw value, or null when unset.
inline const char* env_raw(const char* name) { return std::getenv(name); }
// The value, or null when unset or empty.
inline const char* env_nonempty(const char* name) {
  const char* v = env_raw(name);
  return v && v[0] ? v : nullptr;
}
// when_unset while unset; 0 for a value beginning with "0"; 1 for any other
// value (even an empty one).
inline int env_tristate(const char* name, int when_unset) {
  const char* v = env_raw(name);
  if (!v) return when_unset;
  return v[0] == '0' ? 0 : 1;
}
// A switch that is on by default: off for a value beginning with "0".
inline bool env_default_on(const char* name) { return env_tristate(name, 1) == 1; }
// A switch that is off by default: on for any set value not beginning with "0".
inline bool env_default_off(const char* name) { return env_tristate(name, 0) == 1; }
// A value already read, as a decimal integer, or fallback unless the whole
// value is one ("512abc", " 512" and "+5" are not).
inline long long env_value_integer(const char* v, long long fallback) {
  long long r = 0;
  return parse_decimal(v, &r) ? r : fallback;
}
// The same for an int: fallback too for a number outside its range.
inline int env_value_int(const char* v, int fallback) {
  const long long r = env_value_integer(v, fallback);
  return r < INT32_MIN || r > INT32_MAX ? fallback : int(r);
}
// A decimal integer, or fallback when unset or not a whole decimal number.
inline long long env_integer(const char* name, long long fallback) { return env_value_integer(env_raw(name), fallback); }
