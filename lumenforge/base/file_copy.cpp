/*
 * Copies a file by passing the source's checked read descriptor to the publisher, then closes it
 * whether or not publishing worked.
 */
#include "lumenforge/base/file_copy.h"

#include <unistd.h>

#include <cstdint>

#include "lumenforge/base/atomic_file_writer.h"
#include "lumenforge/base/checked_file_read.h"

bool file_copy(const char* from, const char* to, uint32_t flags) {
  const int in = file_open_checked(from, UINT64_MAX, nullptr);
  if (in < 0) return false;
  const bool ok = file_publish_from(to, in, flags, nullptr, 0, nullptr);
  close(in);
  return ok;
}
