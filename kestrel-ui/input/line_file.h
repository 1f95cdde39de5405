// Whole-file line editing shared by the formats that change only their own lines
// of a file other programs also keep settings in.
#pragma once
#include <string>
#include <vector>

// The file's lines, whatever its size (line feeds split, a carriage return
// before one dropped; a final line without a line feed counts). False when the
// file exists but cannot be read to its end; a missing file gives no lines.
bool kui_lines_read(const char* path, std::vector<std::string>* lines);
// Every line followed by a line feed, through a synced temporary file
// (kui_file_rewrite: saved only where opening the file for writing would save it).
bool kui_lines_write(const char* path, const std::vector<std::string>& lines);
// True when the line, after leading blanks and tabs, begins with name followed by
// optional blanks or tabs and '='.
bool kui_line_assigns(const std::string& line, const std::string& name);
// Text without leading and trailing white space.
std::string kui_trim_space(const std::string& text);
