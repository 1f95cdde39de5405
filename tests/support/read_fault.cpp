/*
 * Defines getc itself, so calls to that symbol arrive here and go on to the next definition,
 * unless they read the armed file past its limit.
 */
#include "support/read_fault.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace testsupport {
ReadFault g_read_fault;

bool arm_read_fault(const char* path, long bytes) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  g_read_fault = {st.st_dev, st.st_ino, bytes, 0};
  return true;
}
}  // namespace testsupport

extern "C" int getc(FILE* f) {
  using Getc = int (*)(FILE*);
  // RTLD_NEXT skips this definition, which would otherwise call itself.
  static Getc real = reinterpret_cast<Getc>(dlsym(RTLD_NEXT, "getc"));
  testsupport::ReadFault& r = testsupport::g_read_fault;
  struct stat st;
  if (r.bytes_before_error < 0 || fstat(fileno(f), &st) != 0 || st.st_dev != r.dev || st.st_ino != r.ino)
    return real(f);
  // With a limit of 2, the third call fails.
  if (r.handed_out < r.bytes_before_error) {
    ++r.handed_out;
    return real(f);
  }
  fputc(0, f);  // a write to a stream opened for reading sets its error indicator
  errno = EIO;
  return EOF;
}
