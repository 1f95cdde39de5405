// Whole-file gzip reader for the compressed reference suites.
#pragma once
#include <string>

namespace testsupport {
// Inflates a .gz file into *out. Returns false (and leaves a message in *error) on failure.
bool read_gz_file(const std::string& path, std::string* out, std::string* error);
}
