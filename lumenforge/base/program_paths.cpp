#include "lumenforge/base/program_paths.h"

#include <unistd.h>

#include <cstring>

bool executable_path_read(char* buf, size_t size) {
  if (!buf || size == 0) return false;
  // A result that fills the buffer may have been cut.
  ssize_t n = readlink("/proc/self/exe", buf, size);
  if (n <= 0 || (size_t)n >= size) return false;
  buf[n] = 0;
  return true;
}

bool text_fits_one_line(const char* text) {
  if (!text || !*text) return true;
  const size_t n = strlen(text);
  return !memchr(text, '\n', n) && text[n - 1] != '\r';
}
