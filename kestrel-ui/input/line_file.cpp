// Whole-file line editing.
#include "kestrel-ui/input/line_file.h"

#include <cctype>

#include "kestrel-ui/input/file_replace.h"
#include "kestrel-ui/input/line_reader.h"

// Splits a whole settings file into lines in memory and puts the edited lines back as one
// rewritten file. A false result must stop an edit before kui_lines_write: lines then holds just
// what came before the failure, and writing that back would lose the rest.
bool kui_lines_read(const char* path, std::vector<std::string>* lines) {
  lines->clear();
  int r = kui_file_whole_lines(path, [&](const std::string& read) {
    std::string& line = lines->emplace_back(read);
    if (line.back() != '\n') return;
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
  });
  if (r == KUI_FILE_MISSING) lines->clear();
  return r != KUI_FILE_UNREADABLE;
}

bool kui_lines_write(const char* path, const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    out += l;
    out += '\n';
  }
  return kui_file_rewrite(path, out);
}

bool kui_line_assigns(const std::string& line, const std::string& name) {
  size_t p = line.find_first_not_of(" \t");
  if (p == std::string::npos || line.compare(p, name.size(), name) != 0) return false;
  // For the name Key, the line KeyB=1 passes the prefix test but stops at B, so it does not count.
  p += name.size();
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) p++;
  return p < line.size() && line[p] == '=';
}

std::string kui_trim_space(const std::string& t) {
  size_t a = 0, b = t.size();
  while (a < b && isspace(static_cast<unsigned char>(t[a]))) a++;
  while (b > a && isspace(static_cast<unsigned char>(t[b - 1]))) b--;
  return t.substr(a, b - a);
}
