// Whole-file and line-by-line reading and crash-safe replacement.
#include "kestrel-ui/input/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lumenforge/base/atomic_file_writer.h"

namespace {
int unreadable(const FileReadCheck& check, std::string* reason) {
  if (check.status == FILE_READ_MISSING) return KUI_FILE_MISSING;
  char why[200];
  if (reason) *reason = file_read_reason(&check, why, sizeof why);
  return KUI_FILE_UNREADABLE;
}
}  // namespace

int kui_file_read_all(const char* path, std::string* text, uint64_t limit, std::string* reason) {
  text->clear();
  if (reason) reason->clear();
  FileReadCheck check;
  size_t n = 0;
  uint8_t* data = file_read_checked(path, limit, &n, &check);
  if (!data) return unreadable(check, reason);
  text->assign(reinterpret_cast<const char*>(data), n);
  free(data);
  return KUI_FILE_READ;
}

bool kui_file_replace(const char* path, const void* data, size_t length) {
  return file_publish(path, data, length, FILE_PUBLISH_KEEP_MODE | FILE_PUBLISH_THROUGH_OWN_LINK, nullptr, 0);
}

bool kui_file_replace(const char* path, const std::string& text) {
  return kui_file_replace(path, text.data(), text.size());
}

bool kui_file_rewrite(const char* path, const std::string& text) {
  return file_publish(path, text.data(), text.size(),
                      FILE_PUBLISH_KEEP_MODE | FILE_PUBLISH_THROUGH_OWN_LINK | FILE_PUBLISH_AS_OPENED_FOR_WRITING,
                      nullptr, 0);
}

int kui_file_read_lines(const char* path, size_t buffer, const std::function<void(const std::string&)>& fn,
                        std::string* reason) {
  if (reason) reason->clear();
  FileReadCheck check;
  FILE* f = file_open_checked_stream(path, UINT64_MAX, &check);
  if (!f) return unreadable(check, reason);
  std::vector<char> line(buffer > 1 ? buffer : 2);
  while (fgets(line.data(), int(line.size()), f)) fn(std::string(line.data()));
  const bool failed = ferror(f) != 0;
  const int err = errno;
  fclose(f);
  if (!failed) return KUI_FILE_READ;
  check = {FILE_READ_FAILED, err, 0, 0, 0};
  return unreadable(check, reason);
}
