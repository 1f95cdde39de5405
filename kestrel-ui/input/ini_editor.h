// The in-place ini editor: sets one key of one section of a file that other
// programs own and users edit by hand, leaving every other line as it was.
#pragma once

#include <string>

// Sets "key = value" in [section] (a null value is written empty), creating the
// section or the line when missing, and writes the file whole where opening it
// for writing would save it (kui_file_rewrite). Refused (false, nothing
// written) when a section, key or value holds a carriage return or a line
// feed, when the entry line would pass 767 characters or the header 95, when
// the file exists but cannot be read, or when the new file cannot be written
// (a file the user may not write among them); kui_ini_last_error() then says
// why.
bool kui_input_write_ini_value(const char* path, const char* section, const char* key, const char* value);
const char* kui_ini_last_error();
// 1 when the line assigns the key: blanks and tabs, with accept_comment one '#'
// and more blanks, the key (letter case ignored), blanks, then '='.
int kui_ini_line_has_key(const char* line, const char* key, int accept_comment);
// The text without leading blanks and tabs and without trailing tabs, carriage
// returns and blanks; a NUL byte is text like any other.
std::string kui_ini_trim(const std::string& text);
// True when the text holds a carriage return or a line feed.
bool kui_text_breaks_line(const char* text);

#include <functional>
#include <vector>

// The lines of a text as a line buffer of buffer bytes reads them: up to buffer - 1
// characters at a time, each piece keeping its line feed; a longer line comes
// back as several pieces.
std::vector<std::string> kui_text_buffer_lines(const std::string& text, size_t buffer);

// Walks the assignments of every section named section (letter case ignored) of
// an ini text read as it is (a byte-order mark is part of the first line): lines
// split at line feeds and trimmed as kui_ini_trim does, empty
// lines and lines beginning with '#' (and with ';' when semicolon_comments) skipped.
// fn gets the key (trailing blanks and tabs removed) and the raw text after the
// first '='; it returns false to stop. A NUL byte is part of its line.
void kui_ini_for_each(const std::string& text, const char* section, bool semicolon_comments,
                      const std::function<bool(const std::string& key, const std::string& value)>& fn);
// True when the key equals the name ignoring letter case, byte for byte: a key
// holding a NUL byte matches no name.
bool kui_ini_key_is(const std::string& key, const char* name);

// One line of an ini text as the binding-file readers see it: read through a line
// buffer of buffer bytes, trimmed of white space at both ends; empty lines and
// lines beginning with '#' or ';' are left out. A line beginning with '[' is a
// section head (name up to the first ']', or the rest; closed tells whether a ']'
// was there); any other line is a key and a value split at the first '='
// (both trimmed; has_equals false when there is none).
struct KuiIniLine {
  bool section;
  bool closed;
  bool has_equals;
  std::string name;  // section name
  std::string key, value;
};
// The text is read as it is: a UTF-8 byte-order mark is part of the first line.
void kui_ini_walk(const std::string& text, size_t buffer, const std::function<void(const KuiIniLine&)>& fn);
// The same with the characters trimmed named: leading ones from the start, trailing
// ones from the end of each line, key and value (kui_ini_walk trims all white space).
void kui_ini_walk(const std::string& text, size_t buffer, const char* leading, const char* trailing,
                  const std::function<void(const KuiIniLine&)>& fn);
// One piece of a line as kui_ini_walk reads it (leading and trailing null: all white
// space); false for a line it leaves out.
bool kui_ini_read_line(const std::string& raw, KuiIniLine* out, const char* leading = nullptr,
                       const char* trailing = nullptr);
