/*
 * Turns the system clock's current time into decimal digits for temporary names.
 */
#include "kestrel-ui/modcore/temporary_name.h"

#include <chrono>

std::string temporary_clock_count() {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}
