// Whole-file reading and crash-safe replacement.
#include "kestrel-ui/input/file_replace.h"

#include <cstdlib>

#include "lumenforge/base/atomic_file_writer.h"

// A missing file returns before reason is touched, so a caller that reuses the string must clear
// it first, as kui_file_read_all does.
int kui_file_refusal(const FileReadCheck& check, std::string* reason) {
  if (check.status == FILE_READ_MISSING) return KUI_FILE_MISSING;
  char why[200];
  if (reason) *reason = file_read_reason(&check, why, sizeof why);
  return KUI_FILE_UNREADABLE;
}

// The text is emptied before reading, so after any refusal it holds nothing from an earlier call.
// It must not be null, while reason may be.
int kui_file_read_all(const char* path, std::string* text, uint64_t limit, std::string* reason) {
  text->clear();
  if (reason) reason->clear();
  FileReadCheck check;
  size_t n = 0;
  uint8_t* data = file_read_checked(path, limit, &n, &check);
  if (!data) return kui_file_refusal(check, reason);
  text->assign(reinterpret_cast<const char*>(data), n);
  free(data);
  return KUI_FILE_READ;
}

bool kui_file_replace(const char* path, const void* data, size_t length) {
  return file_publish(path, data, length, FILE_PUBLISH_KEEP_MODE | FILE_PUBLISH_THROUGH_OWN_LINK, nullptr, 0);
}

// Passes the string's size, so zero bytes inside the text are written too.
bool kui_file_replace(const char* path, const std::string& text) {
  return kui_file_replace(path, text.data(), text.size());
}

bool kui_file_rewrite(const char* path, const std::string& text) {
  return file_publish(path, text.data(), text.size(), FILE_PUBLISH_AS_WRITING_WOULD, nullptr, 0);
}
