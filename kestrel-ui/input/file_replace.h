// Whole-file reads that tell a missing file from an unreadable one, and whole-file
// replacement that never leaves a half-written file: the new text goes to
// "<path>.tmp", is flushed to disk and renamed over the old file.
#pragma once
#include <cstddef>
#include <string>

enum KuiFileRead { KUI_FILE_READ = 0, KUI_FILE_MISSING = 1, KUI_FILE_UNREADABLE = 2 };

// KUI_FILE_READ with the whole content, KUI_FILE_MISSING (text emptied) when there
// is no such file, KUI_FILE_UNREADABLE when it exists but could not be read whole.
int kui_file_read_all(const char* path, std::string* text);
// True when the file now holds exactly the given bytes. On false the old file (if
// any) is as it was and no temporary file is left. A new file gets mode 0644, a
// replaced one keeps its mode.
bool kui_file_replace(const char* path, const void* data, size_t length);
bool kui_file_replace(const char* path, const std::string& text);
