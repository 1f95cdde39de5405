// Whole-file reads that tell a missing file from an unreadable one, and
// whole-file replacement that never leaves a half-written file. Both are
// the program's checked reader and file publisher (lumenforge/base): a read never
// waits on a FIFO and takes only a regular file of at most limit bytes; a
// replacement goes through a fresh temporary file that is synced and
// renamed over the old one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "lumenforge/base/checked_file_read.h"

enum KuiFileRead { KUI_FILE_READ = 0, KUI_FILE_MISSING = 1, KUI_FILE_UNREADABLE = 2 };

// KUI_FILE_READ with the whole content, KUI_FILE_MISSING (text emptied) when there
// is no such file, KUI_FILE_UNREADABLE when it exists but could not be read whole
// (not a regular file, larger than limit, a read error: the reason in reason when
// given).
int kui_file_read_all(const char* path, std::string* text, uint64_t limit = SETTINGS_FILE_LIMIT,
                      std::string* reason = nullptr);
// config.ini and the binding files the ini editor rewrites are read whatever
// their size, as the game reads them.
inline constexpr uint64_t KUI_ANY_SIZE = UINT64_MAX;
// The result a refused read gives: KUI_FILE_MISSING for no such file, else
// KUI_FILE_UNREADABLE with the reason in reason when given.
int kui_file_refusal(const FileReadCheck& check, std::string* reason);
// True when the file now holds exactly the given bytes. On false the old file (if
// any) is as it was and no temporary file is left. A new file gets mode 0666 less
// the umask, a replaced one keeps its mode. These are files the user owns (settings
// and binding files): a path that is the user's own link to a file is rewritten
// through it; a link to nothing is refused.
bool kui_file_replace(const char* path, const void* data, size_t length);
bool kui_file_replace(const char* path, const std::string& text);
// kui_file_replace, saving where opening the file for writing would, and only
// there: a file the user may not write is left as it is (false), the user's own
// link to a file not made yet makes that file, and where no temporary file can
// be made beside it (a folder the user may not write) the file itself is
// written in place. A second hard link to the file keeps the old text: a rename
// cannot reach it, and writing the file in place instead would leave it cut on
// a full disk.
bool kui_file_rewrite(const char* path, const std::string& text);
