#include "lumenforge/base/program_paths.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

bool executable_path_read(char* buf, size_t size) {
  if (!buf || size == 0) return false;
  // A result that fills the buffer may have been cut.
  ssize_t n = readlink("/proc/self/exe", buf, size);
  if (n <= 0 || (size_t)n >= size) return false;
  buf[n] = 0;
  return true;
}

bool path_make_absolute(const char* path, char* out, size_t size) {
  if (!path || !*path || !out || size == 0) return false;
  if (path[0] == '/') {
    if (strlen(path) >= size) return false;
    memcpy(out, path, strlen(path) + 1);
    return true;
  }
  // The working folder has at most 1,023 characters here.
  char cwd[1024];
  if (!getcwd(cwd, sizeof cwd)) return false;
  int n = snprintf(out, size, "%s/%s", cwd, path);
  if (n > 0 && (size_t)n < size) return true;
  out[0] = 0;
  return false;
}
