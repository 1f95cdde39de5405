// The environment a launcher child program (a file dialog, curl) runs with:
// the process's own without the entries that would steer it into this
// program's bundled libraries, plus the library path that was in force before
// the program's start-up changed it (RECOMP_HOST_LD_LIBRARY_PATH).
#pragma once
#include <string>
#include <vector>

struct KuiChildEnvironment {
  std::vector<std::string> entries;
  std::vector<char*> pointers;  // null-terminated, for posix_spawn
};

// Every entry of environ that begins with none of the drop prefixes, then
// "LD_LIBRARY_PATH=<RECOMP_HOST_LD_LIBRARY_PATH>" when that is set and not empty.
// Returns the list for posix_spawn. When the list cannot be allocated, what
// was built is freed (out is left empty) and the process's own environ is
// returned instead, so the child still runs.
char* const* kui_child_environment(const char* const* drop, size_t drop_count, KuiChildEnvironment* out);
