// Settings and binding files read a line buffer at a time, whatever their size:
// the file is opened as every file the program is pointed at (a regular file
// only, a FIFO never waited on), and no more than one line buffer is held.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "kestrel-ui/input/file_replace.h"
#include "kestrel-ui/input/ini_editor.h"

// Gives fn each piece of the file as a line buffer of buffer bytes reads it: up
// to buffer - 1 bytes at a time, each piece keeping its line feed, so a longer
// line comes back as several pieces. KUI_FILE_READ once read to its end,
// KUI_FILE_MISSING when there is no such file, KUI_FILE_UNREADABLE when it exists
// but cannot be opened or a read failed (the pieces before the failure were
// given; the reason in reason when given).
int kui_file_buffer_lines(const char* path, size_t buffer, const std::function<void(const std::string&)>& fn,
                          std::string* reason = nullptr);
// The file's lines whatever their length, read through a line buffer and joined:
// each line as read, its line feed kept; a last line without one counts.
// Results as kui_file_buffer_lines gives them.
int kui_file_whole_lines(const char* path, const std::function<void(const std::string&)>& fn,
                         std::string* reason = nullptr);

// The same pieces through the lines of kui_ini_walk: each piece is read as
// kui_ini_read_line reads it (trimmed of all white space, or of the leading and
// trailing characters named). The files are read as text: a byte-order mark is
// part of the first line.
int kui_ini_walk_file(const char* path, size_t buffer, const std::function<void(const KuiIniLine&)>& fn);
int kui_ini_walk_file(const char* path, size_t buffer, const char* leading, const char* trailing,
                      const std::function<void(const KuiIniLine&)>& fn);
