// Names of the temporary entries an install makes in a mods root: the
// ".staging-<count>" folder an archive is extracted into and the
// ".incoming-<count>.snesmod" file received bytes are written to. The count is
// nanoseconds since 1970 by the system clock.
#pragma once
#include <string>

// The clock count of a new temporary name.
std::string temporary_clock_count();
