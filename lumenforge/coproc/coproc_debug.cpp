#include "lumenforge/coproc/coproc_debug.h"

#include <cstdlib>

bool coproc_env_set(const char* name, int* cache) {
  if (*cache < 0) *cache = std::getenv(name) ? 1 : 0;
  return *cache == 1;
}

bool coproc_env_on(const char* name, int* cache) {
  if (*cache < 0) {
    const char* v = std::getenv(name);
    *cache = (v && *v && v[0] != '0') ? 1 : 0;
  }
  return *cache == 1;
}
