#include "lumenforge/base/file_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "lumenforge/base/atomic_file_writer.h"
#include "lumenforge/base/checked_file_read.h"

bool file_copy(const char* from, const char* to, uint32_t flags) {
  if ((flags & FILE_PUBLISH_AS_OPENED_FOR_WRITING) && file_publish_writable(to) != 0) return false;
  int in = file_open_checked(from, UINT64_MAX, nullptr);
  if (in < 0) return false;
  struct stat old;
  const bool keep_mode = (flags & FILE_PUBLISH_KEEP_MODE) && stat(to, &old) == 0 && S_ISREG(old.st_mode);
  AtomicFileWriter* w = atomic_writer_open_replace(to, UINT64_MAX);
  bool ok = w != nullptr;
  if (ok && keep_mode) (void)atomic_writer_set_mode(w, old.st_mode & 0777);
  // A file written in place keeps its own mode.
  if (!ok && (flags & FILE_PUBLISH_IN_PLACE_FALLBACK)) {
    w = atomic_writer_open(to, UINT64_MAX, ATOMIC_OVERWRITE);
    ok = w != nullptr;
  }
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
