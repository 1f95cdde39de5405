// Environment switches of the audio unit: each is read once, on first use.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace audio_env {

// The raw value, or null when unset.
inline const char* raw(const char* name) { return std::getenv(name); }

// A switch that is on by default: off for a value beginning with "0".
inline bool default_on(const char* name) {
  const char* v = raw(name);
  return !(v && v[0] == '0');
}
// A switch that is off by default: on for any set value not beginning with "0".
inline bool default_off(const char* name) {
  const char* v = raw(name);
  return v && v[0] != '0';
}
// A decimal integer, or fallback when unset, empty or unparsable.
inline long long integer(const char* name, long long fallback) {
  const char* v = raw(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  long long r = std::strtoll(v, &end, 10);
  if (end == v) return fallback;
  return r;
}

}  // namespace audio_env
