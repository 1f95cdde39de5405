// A read that fails part-way, for the files read through the C library's getc:
// while armed, the reads of one file (by device and inode) fail with EIO once
// a given number of its bytes has been handed out. Linking this in replaces
// getc for the whole test program; every call outside an armed fault goes
// straight through.
#pragma once
#include <sys/types.h>

namespace testsupport {

struct ReadFault {
  dev_t dev = 0;
  ino_t ino = 0;
  long bytes_before_error = -1;  // -1: not armed
  long handed_out = 0;
};
extern ReadFault g_read_fault;

// Arms the fault for the file at path after `bytes` bytes; false when it
// cannot be looked up.
bool arm_read_fault(const char* path, long bytes);

}  // namespace testsupport
