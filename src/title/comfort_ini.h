// The one rule by which the [Comfort] settings are read from and written into
// a configuration file line.
#pragma once
#include <cstddef>

struct ComfortLine {
  bool section;      // the line opens a section
  bool comfort;      // ... and it is exactly [Comfort]
  bool setting;      // a "key = value" line (not a comment)
  char key[256];
  char value[256];
};
// Parses one line (without its newline, at most 255 characters used).
void comfort_line_parse(const char* line, size_t length, ComfortLine* out);
