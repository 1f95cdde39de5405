// The running program's own path, and paths made absolute against the
// working folder.
#pragma once
#include <cstddef>

// The path of the running executable (the link /proc/self/exe) into buf.
// False when the link cannot be read or the path does not fit buf whole: a
// cut path is never given out (its last separator would name a folder above
// the program's).
bool executable_path_read(char* buf, size_t size);

// path made absolute against the working folder into out (an absolute path
// is copied). False, out left empty or untouched, when the working folder
// cannot be read in 1,024 bytes (it is longer than 1,023 characters, or
// gone) or the result does not fit size bytes whole.
bool path_make_absolute(const char* path, char* out, size_t size);
