// Copying a whole file byte for byte.
#pragma once

// Copies from into to (created or truncated). False when either cannot be
// opened or a read, write or close fails; to may then be incomplete.
bool file_copy(const char* from, const char* to);
