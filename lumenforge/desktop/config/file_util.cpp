// File and buffer helpers of the desktop host.
#include "lumenforge/desktop/config/file_util.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "lumenforge/desktop/diag/host_log.h"

char* path_sibling(const char* path, const char* name) {
  size_t dir = 0;
  if (path)
    for (size_t i = 0; path[i]; i++)
      if (path[i] == '/' || path[i] == '\\') dir = i + 1;
  size_t n = name ? strlen(name) : 0;
  char* out = (char*)malloc(dir + n + 1);
  if (!out) desktop_fatal("memory allocation failed");
  if (dir) memcpy(out, path, dir);
  if (n) memcpy(out + dir, name, n);
  out[dir + n] = 0;
  return out;
}

uint8_t* read_whole_file(const char* path, size_t* length) {
  if (!path) return nullptr;
  FILE* f = fopen(path, "rb");
  if (!f) return nullptr;
  // Read in pieces: also works for files whose size is not known up front.
  size_t cap = 4096, len = 0;
  uint8_t* buf = (uint8_t*)malloc(cap + 1);
  if (!buf) {
    fclose(f);
    desktop_fatal("malloc failed");
  }
  for (;;) {
    if (len == cap) {
      size_t ncap = cap * 2;
      uint8_t* nb = (uint8_t*)realloc(buf, ncap + 1);
      if (!nb) {
        free(buf);
        fclose(f);
        desktop_fatal("malloc failed");
      }
      buf = nb;
      cap = ncap;
    }
    size_t got = fread(buf + len, 1, cap - len, f);
    len += got;
    if (got == 0) break;
  }
  bool bad = ferror(f) != 0;
  fclose(f);
  if (bad) {
    // A read error: report failure rather than hand back a partial file.
    fprintf(stderr, "read failed: %s\n", path);
    free(buf);
    return nullptr;
  }
  buf[len] = 0;
  if (length) *length = len;
  return buf;
}

bool files_equal(const char* a, const char* b) {
  if (!a || !b || !*a || !*b) return true;
  if (strcmp(a, b) == 0) return true;
  size_t na = 0, nb = 0;
  uint8_t* da = read_whole_file(a, &na);
  uint8_t* db = da ? read_whole_file(b, &nb) : nullptr;
  bool eq = da && db && na == nb && memcmp(da, db, na) == 0;
  free(da);
  free(db);
  return eq;
}

bool file_write_all(const char* path, const void* data, size_t n) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, n, f) == n;
  if (fclose(f) != 0) ok = false;
  return ok;
}

void host_mkdir(const char* path) {
  if (path && *path) mkdir(path, 0755);
}

void byte_buffer_resize(ByteBuffer* b, size_t length) {
  if (b->capacity < length) {
    size_t cap = b->capacity + b->capacity / 2 + 8;
    if (cap < length) cap = length;
    uint8_t* nd = (uint8_t*)realloc(b->data, cap);
    if (!nd) desktop_fatal("memory allocation failed");
    b->data = nd;
    b->capacity = cap;
  }
  b->length = length;
}

void byte_buffer_append(ByteBuffer* b, const void* data, size_t n) {
  size_t old = b->length;
  byte_buffer_resize(b, old + n);
  if (n) memcpy(b->data + old, data, n);
}

void byte_buffer_free(ByteBuffer* b) {
  free(b->data);
  b->data = nullptr;
  b->length = b->capacity = 0;
}
