// Texts that a host table, a service, a settings block or a file filled into a
// fixed-size buffer: read only within the buffer, so a missing terminator ends
// the text at the buffer's end instead of running past it.
#pragma once
#include <cstddef>
#include <cstring>
#include <string>

inline std::string kui_fixed_text(const char* buf, size_t size) {
  if (!buf || size == 0) return std::string();
  return std::string(buf, strnlen(buf, size));
}

template <size_t N>
inline std::string kui_fixed_text(const char (&buf)[N]) {
  return kui_fixed_text(buf, N);
}

// Terminates a buffer that something outside this program filled.
template <size_t N>
inline void kui_fixed_terminate(char (&buf)[N]) {
  buf[N - 1] = 0;
}
