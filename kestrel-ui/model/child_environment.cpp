// The environment of the launcher's child programs.
#include "kestrel-ui/model/child_environment.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

// Copies the process's environment, filtered by prefix, into strings owned by the caller's struct;
// the returned pointers are valid only while that struct lives and its entries stay untouched.
extern char** environ;

char* const* kui_child_environment(const char* const* drop, size_t drop_count, KuiChildEnvironment* out) {
  out->entries.clear();
  out->pointers.clear();
  try {
    for (char** e = environ; e && *e; ++e) {
      bool dropped = false;
      for (size_t i = 0; i < drop_count && !dropped; ++i) dropped = strncmp(*e, drop[i], strlen(drop[i])) == 0;
      if (!dropped) out->entries.push_back(*e);
    }
    const char* host_lib = getenv("RECOMP_HOST_LD_LIBRARY_PATH");
    if (host_lib && *host_lib) out->entries.push_back(std::string("LD_LIBRARY_PATH=") + host_lib);
    // Pointers are taken after the last push_back, because growing entries relocates its strings
    // and would leave earlier ones dangling.
    for (std::string& s : out->entries) out->pointers.push_back(s.data());
    out->pointers.push_back(nullptr);
    return out->pointers.data();
  } catch (const std::bad_alloc&) {
    KuiChildEnvironment none;
    std::swap(*out, none);
    return environ;
  }
}
