// Whole-file and line-by-line reads that tell a missing file from an unreadable
// one, and whole-file replacement that never leaves a half-written file. Both are
// the program's checked reader and file publisher (lumenforge/base): a read never
// waits on a FIFO and takes only a regular file (a whole-file read at most limit
// bytes); a replacement goes through a fresh temporary file that is synced and
// renamed over the old one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "lumenforge/base/checked_file_read.h"

enum KuiFileRead { KUI_FILE_READ = 0, KUI_FILE_MISSING = 1, KUI_FILE_UNREADABLE = 2 };

// KUI_FILE_READ with the whole content, KUI_FILE_MISSING (text emptied) when there
// is no such file, KUI_FILE_UNREADABLE when it exists but could not be read whole
// (not a regular file, larger than limit, a read error: the reason in reason when
// given).
int kui_file_read_all(const char* path, std::string* text, uint64_t limit = SETTINGS_FILE_LIMIT,
                      std::string* reason = nullptr);
// True when the file now holds exactly the given bytes. On false the old file (if
// any) is as it was and no temporary file is left. A new file gets mode 0666 less
// the umask, a replaced one keeps its mode. These are files the user owns (settings
// and binding files): a path that is the user's own link to a file is rewritten
// through it; a link to nothing is refused.
bool kui_file_replace(const char* path, const void* data, size_t length);
bool kui_file_replace(const char* path, const std::string& text);
// kui_file_replace, saving only where opening the file for writing would: a file
// the user may not write is left as it is (false), and the user's own link to a
// file not made yet makes that file. A second hard link to the file keeps the
// old text: a rename cannot reach it, and writing the file in place instead
// would leave it cut on a full disk.
bool kui_file_rewrite(const char* path, const std::string& text);

// The file as a line buffer of buffer bytes reads it: each piece (up to buffer - 1
// characters, with its line feed when it reached one; a longer line gives several
// pieces) goes to fn in turn, whatever the file's size. The results of
// kui_file_read_all: KUI_FILE_UNREADABLE also when a read fails part-way (the
// pieces before it were handed over).
int kui_file_read_lines(const char* path, size_t buffer, const std::function<void(const std::string&)>& fn,
                        std::string* reason = nullptr);
