#include "lumenforge/base/file_copy.h"

#include <unistd.h>

#include <cstdint>

#include "lumenforge/base/atomic_file_writer.h"
#include "lumenforge/base/checked_file_read.h"

bool file_copy(const char* from, const char* to) {
  int in = file_open_checked(from, UINT64_MAX, nullptr);
  if (in < 0) return false;
  AtomicFileWriter* w = atomic_writer_open_replace(to, UINT64_MAX);
  bool ok = w != nullptr;
  char buf[16384];
  while (ok) {
    long long n = file_read_up_to(in, buf, sizeof buf);
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = atomic_writer_write(w, buf, uint64_t(n));
  }
  close(in);
  if (!ok) {
    atomic_writer_destroy(w);
    return false;
  }
  return atomic_writer_commit(w);
}
