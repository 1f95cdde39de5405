// Copying a whole file byte for byte.
#pragma once
#include <cstdint>

// Copies the regular file from into to: the copy is published as file_publish
// publishes a file of the program's own with these flags (by default a fresh
// temporary file renamed over to, never written through a link at to, and a
// FIFO or device at to refused). False when from is not a regular file or
// cannot be read, or the copy cannot be written; to is then as it was, except
// where the flags let it be written in place.
bool file_copy(const char* from, const char* to, uint32_t flags = 0);
