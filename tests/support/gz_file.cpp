/*
 * Inflates a whole gzip file into a string piece by piece, replacing what the string held.
 */
#include "support/gz_file.h"

#include <zlib.h>

namespace testsupport {

bool read_gz_file(const std::string& path, std::string* out, std::string* error) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) {
    *error = "cannot open " + path;
    return false;
  }
  gzbuffer(f, 1 << 20);
  out->clear();
  char buf[1 << 16];
  for (;;) {
    int n = gzread(f, buf, sizeof buf);
    if (n < 0) {
      // The message is copied before gzclose, which frees the string that gzerror returns.
      int errnum = 0;
      *error = std::string("gzread failed: ") + gzerror(f, &errnum);
      gzclose(f);
      return false;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  gzclose(f);
  return true;
}

}  // namespace testsupport
