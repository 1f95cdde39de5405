// Settings and binding files read a line buffer at a time.
#include "kestrel-ui/input/line_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "kestrel-ui/input/file_replace.h"
#include "lumenforge/base/checked_file_read.h"

// Feeds a file to a callback in bounded pieces; one reader on top joins them back into whole
// lines, another parses each as an ini line. Callbacks run while the file is still being read, so
// a caller has already acted on early pieces when a later failure shows in the result.
int kui_file_buffer_lines(const char* path, size_t buffer, const std::function<void(const std::string&)>& fn,
                          std::string* reason) {
  if (reason) reason->clear();
  FileReadCheck check;
  FILE* f = file_open_checked_stream(path, UINT64_MAX, &check);
  if (!f) return kui_file_refusal(check, reason);
  // With buffer 4, "abcde" and its line feed arrive as "abc", then "de" with the line feed. A
  // buffer of 0 or 1 still gives one byte a piece.
  const size_t most = buffer > 1 ? buffer - 1 : 1;
  std::string piece;
  for (;;) {
    int c = getc(f);
    if (c == EOF) break;
    piece += char(c);
    if (c == '\n' || piece.size() == most) {
      fn(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) fn(piece);
  const bool failed = ferror(f) != 0;
  // Taken before fclose, which may change errno.
  const int err = errno;
  fclose(f);
  if (!failed) return KUI_FILE_READ;
  check = {FILE_READ_FAILED, err, 0, 0, 0};
  return kui_file_refusal(check, reason);
}

int kui_file_whole_lines(const char* path, const std::function<void(const std::string&)>& fn, std::string* reason) {
  std::string line;
  int r = kui_file_buffer_lines(
      path, 4096,
      [&](const std::string& piece) {
        line += piece;
        if (line.back() != '\n') return;
        fn(line);
        line.clear();
      },
      reason);
  // Either the last line has no line feed or a failed read cut it short; r tells which.
  if (!line.empty()) fn(line);
  return r;
}

int kui_ini_walk_file(const char* path, size_t buffer, const std::function<void(const KuiIniLine&)>& fn) {
  return kui_ini_walk_file(path, buffer, nullptr, nullptr, fn);
}

int kui_ini_walk_file(const char* path, size_t buffer, const char* leading, const char* trailing,
                      const std::function<void(const KuiIniLine&)>& fn) {
  return kui_file_buffer_lines(path, buffer, [&](const std::string& piece) {
    KuiIniLine l;
    if (kui_ini_read_line(piece, &l, leading, trailing)) fn(l);
  });
}
