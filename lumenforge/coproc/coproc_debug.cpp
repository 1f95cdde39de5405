/*
 * Reduces an environment variable to 0 or 1, never a negative.
 */
#include "lumenforge/coproc/coproc_debug.h"

#include <cstdlib>

int coproc_env_read(const char* name, bool non_empty_non_zero) {
  const char* v = std::getenv(name);
  if (!v) return 0;
  return !non_empty_non_zero || (*v && v[0] != '0') ? 1 : 0;
}
