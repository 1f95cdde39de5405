// Copying a whole file byte for byte.
#pragma once

// Copies the regular file from into to: the copy is published like every file
// of the program's own (a fresh temporary file renamed over to, never written
// through a link at to). False when from is not a regular file or cannot be
// read, or the copy cannot be written; to is then as it was.
bool file_copy(const char* from, const char* to);
