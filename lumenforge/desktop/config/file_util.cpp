// File and buffer helpers of the desktop host.
#include "lumenforge/desktop/config/file_util.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "lumenforge/base/atomic_file_writer.h"
#include "lumenforge/desktop/diag/host_log.h"

// Builds sibling paths, reads, compares and writes whole files, and keeps a growable byte buffer.
// Reads and opens go through the checked file helpers, and the functions here turn their results
// into a buffer, a bool or a stop through desktop_fatal. No state is shared between calls:
// path_sibling returns malloc memory that the caller frees, and a ByteBuffer belongs to its holder
// until byte_buffer_free.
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

bool refused_folder(const FileReadCheck* check) {
  return check->status == FILE_READ_NOT_REGULAR && check->kind == S_IFDIR;
}

uint8_t* read_whole_file(const char* path, uint64_t limit, size_t* length, FileReadCheck* check) {
  FileReadCheck local;
  FileReadCheck* c = check ? check : &local;
  size_t n = 0;
  uint8_t* buf = file_read_checked(path, limit, &n, c);
  if (!buf && c->status == FILE_READ_NO_MEMORY) desktop_fatal("malloc failed");
  // Refusals not listed here, such as a missing file, return null to the caller with the reason in
  // c.
  const bool unread = !buf && (c->status == FILE_READ_FAILED || refused_folder(c));
  if (unread || (buf && n < c->size)) desktop_fatal("fread failed");
  if (length) *length = n;
  return buf;
}

bool files_equal(const char* a, const char* b) {
  if (!a || !b || !*a || !*b || strcmp(a, b) == 0) return true;
  // Compared a block at a time: a large file chosen by mistake costs no
  // memory, and a FIFO or a device is refused rather than waited on.
  int fa = file_open_checked(a, UINT64_MAX, nullptr);
  int fb = fa >= 0 ? file_open_checked(b, UINT64_MAX, nullptr) : -1;
  bool equal = fa >= 0 && fb >= 0;
  uint8_t block_a[16384], block_b[16384];
  while (equal) {
    const long long na = file_read_up_to(fa, block_a, sizeof block_a);
    const long long nb = file_read_up_to(fb, block_b, sizeof block_b);
    // The sign tests come first, so a failed read does not reach memcmp as a huge size_t. Two
    // reads of 0 mean both files ended together.
    if (na < 0 || nb < 0 || na != nb || memcmp(block_a, block_b, (size_t)na) != 0) equal = false;
    if (na <= 0) break;
  }
  if (fa >= 0) close(fa);
  if (fb >= 0) close(fb);
  return equal;
}

bool file_write_all(const char* path, const void* data, size_t n, char* reason, size_t reason_size) {
  return file_publish(path, data, n, 0, reason, reason_size);
}

void host_mkdir(const char* path) {
  if (path && *path) mkdir(path, 0755);
}

void byte_buffer_resize(ByteBuffer* b, size_t length) {
  if (b->capacity < length) {
    // Grows by half plus 8, so small appends take the capacity through 0, 8, 20, 38. A request
    // beyond that step is allocated exactly.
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
  // Taken before the resize, which overwrites length. The data must not lie inside this buffer,
  // since realloc may move it.
  size_t old = b->length;
  byte_buffer_resize(b, old + n);
  if (n) memcpy(b->data + old, data, n);
}

void byte_buffer_free(ByteBuffer* b) {
  free(b->data);
  b->data = nullptr;
  b->length = b->capacity = 0;
}
