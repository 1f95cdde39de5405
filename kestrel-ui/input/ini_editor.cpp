// The in-place ini editor.
#include "kestrel-ui/input/ini_editor.h"

#include <strings.h>

#include <cctype>

#include <cstring>
#include <string>
#include <vector>

#include "kestrel-ui/input/file_replace.h"

namespace {

// Edits one key of an ini file by splitting the text into lines, changing or adding a single line
// and writing the whole file again. It also holds two readers: kui_ini_for_each visits the
// assignments of one named section, and kui_ini_walk hands out every header and assignment after
// cutting the text into buffer-sized pieces. The readers differ in trimming and comment rules, so
// one cannot simply replace the other. The reason for a refused write is kept in one shared string
// until the next write.
std::string g_error;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char* skip_blanks(const char* s) {
  while (is_blank(*s)) s++;
  return s;
}

// An empty line counts as blank too.
bool only_blanks(const std::string& line) {
  for (char c : line)
    if (!is_blank(c)) return false;
  return true;
}

// The section name of a header line, or false when the line is no header.
bool header_name(const std::string& line, std::string* name) {
  const char* s = skip_blanks(line.c_str());
  if (*s != '[') return false;
  const char* close = strchr(s + 1, ']');
  // Without a ']' the rest of the line is the name, so "[KeyMap" still opens KeyMap.
  name->assign(s + 1, close ? size_t(close - s - 1) : strlen(s + 1));
  return true;
}

// Drops the line feed and one carriage return before it. "a\r\n\r\nb" gives "a", "" and "b", and a
// final line feed adds no empty line, so repeated writes do not make the file grow.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  lines.reserve(64);
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      std::string last = text.substr(start);
      if (!last.empty() && last.back() == '\r') last.pop_back();
      if (!last.empty()) lines.push_back(last);
      break;
    }
    size_t end = nl;
    if (end > start && text[end - 1] == '\r') end--;
    lines.push_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

bool refuse(const std::string& why) {
  g_error = why;
  return false;
}

}  // namespace

// The pointer goes into the shared string, so copy the text if it is needed beyond the next write.
const char* kui_ini_last_error() { return g_error.c_str(); }

bool kui_text_breaks_line(const char* text) { return text && strpbrk(text, "\r\n") != nullptr; }

int kui_ini_line_has_key(const char* line, const char* key, int accept_comment) {
  if (!line || !key) return 0;
  const char* p = skip_blanks(line);
  if (*p == '#') {
    if (!accept_comment) return 0;
    p = skip_blanks(p + 1);
  }
  size_t n = strlen(key);
  if (strncasecmp(p, key, n) != 0) return 0;
  p = skip_blanks(p + n);
  // Requiring '=' right after the name and blanks keeps longer names apart: for key "Turbo", the
  // line "TurboToggle = F9" gives 0.
  return *p == '=';
}

std::string kui_ini_trim(const std::string& text) {
  size_t a = text.find_first_not_of(" \t");
  if (a == std::string::npos) return std::string();
  size_t b = text.find_last_not_of("\t\r ");
  return text.substr(a, b + 1 - a);
}

bool kui_input_write_ini_value(const char* path, const char* section, const char* key, const char* value) {
  // Cleared at the start, so after a successful write the last error is empty.
  g_error = "";
  if (!path || !*path || !section || !key) return refuse("no file, section or key");
  if (!value) value = "";
  // A line break inside any part would add extra lines to the file, perhaps even a new section
  // header.
  if (kui_text_breaks_line(section) || kui_text_breaks_line(key) || kui_text_breaks_line(value))
    return refuse("a section, key or value holds a line break");
  std::string entry = std::string(key) + " = " + value;
  std::string header = std::string("[") + section + "]";
  if (entry.size() > 767 || header.size() > 95) return refuse("the line is too long");

  std::string text, why;
  int read = kui_file_read_all(path, &text, KUI_ANY_SIZE, &why);
  // Only an unreadable file stops here, since going on would replace its contents with a single
  // entry. A missing file continues as empty text.
  if (read == KUI_FILE_UNREADABLE) return refuse("the file exists but cannot be read: " + why);
  // The lines are taken as the game's reader takes them: a byte-order mark is
  // part of the first line, so a header behind it opens no section and the
  // entry goes to a section of its own, where that reader finds it.
  std::vector<std::string> lines = split_lines(text);

  size_t want = strlen(section);
  size_t head = lines.size();
  std::string name;
  for (size_t i = 0; i < lines.size(); i++)
    if (header_name(lines[i], &name) && name.size() == want && strncasecmp(name.c_str(), section, want) == 0) {
      head = i;
      break;
    }

  if (head < lines.size()) {
    size_t end = head + 1;
    while (end < lines.size() && !header_name(lines[end], &name)) end++;
    size_t found = end;
    // The first pass accepts only live assignments, the second also commented ones. With "#Turbo =
    // Tab" above "Turbo = F9" the live line is replaced; the commented line is taken over only
    // when no live one exists.
    for (int pass = 0; pass < 2 && found == end; pass++)
      for (size_t i = head + 1; i < end; i++)
        if (kui_ini_line_has_key(lines[i].c_str(), key, pass)) {
          found = i;
          break;
        }
    if (found < end) {
      lines[found] = entry;
    } else {
      // The entry goes after the last non-blank line of the section. With the header at 0, "A = 1"
      // at 1 and a blank at 2, it is inserted at 2 and the blank line still separates the next
      // section.
      size_t at = head + 1;
      for (size_t i = head + 1; i < end; i++)
        if (!only_blanks(lines[i])) at = i + 1;
      lines.insert(lines.begin() + long(at), entry);
    }
  } else {
    if (!lines.empty() && !lines.back().empty()) lines.push_back("");
    lines.push_back(header);
    lines.push_back(entry);
  }

  std::string out;
  out.reserve(text.size() + entry.size() + header.size() + 7);
  // Each line goes out with a plain line feed, the last one included.
  for (const std::string& l : lines) {
    out += l;
    out += '\n';
  }
  if (!kui_file_rewrite(path, out)) return refuse("the file cannot be written");
  return true;
}

void kui_ini_for_each(const std::string& text, const char* section, bool semicolon_comments,
                      const std::function<bool(const std::string& key, const std::string& value)>& fn) {
  if (!section) return;
  bool in = false;
  size_t pos = 0;  // as config.ini is read by the game: a byte-order mark is text
  while (pos < text.size()) {
    // A line is every byte up to the line feed, a NUL byte among them.
    size_t nl = text.find('\n', pos);
    std::string line = kui_ini_trim(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (line.empty() || line[0] == '#' || (semicolon_comments && line[0] == ';')) continue;
    if (line[0] == '[') {
      size_t close = line.find(']', 1);
      in = kui_ini_key_is(line.substr(1, close == std::string::npos ? std::string::npos : close - 1), section);
      continue;
    }
    if (!in) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && is_blank(key.back())) key.pop_back();
    // Only the key is trimmed here: "Turbo = Tab" passes "Turbo" and " Tab", and the callback must
    // remove the leading blank itself.
    if (!fn(key, line.substr(eq + 1))) return;
  }
}

bool kui_ini_key_is(const std::string& key, const char* name) {
  size_t n = name ? strlen(name) : 0;
  // The lengths must agree first, otherwise a key that merely starts with the name would match. A
  // null name matches nothing.
  return name && key.size() == n && key.find('\0') == std::string::npos && strncasecmp(key.data(), name, n) == 0;
}

std::vector<std::string> kui_text_buffer_lines(const std::string& text, size_t buffer) {
  std::vector<std::string> out;
  // At least one character per piece, or the loop below would never advance for a buffer of 0 or
  // 1.
  const size_t most = buffer > 1 ? buffer - 1 : 1;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    // With a buffer of 512, a line of 600 characters and its line feed comes back as pieces of 511
    // and 90.
    if (end - pos > most) end = pos + most;
    out.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

namespace {
const char kWhiteSpace[] = " \t\n\v\f\r";
}  // namespace

void kui_ini_walk(const std::string& text, size_t buffer, const std::function<void(const KuiIniLine&)>& fn) {
  kui_ini_walk(text, buffer, kWhiteSpace, kWhiteSpace, fn);
}

void kui_ini_walk(const std::string& text, size_t buffer, const char* leading, const char* trailing,
                  const std::function<void(const KuiIniLine&)>& fn) {
  // Each piece is parsed as a line of its own, so the tail of an overlong line may be taken as an
  // assignment or a header.
  for (const std::string& raw : kui_text_buffer_lines(text, buffer)) {
    KuiIniLine l;
    if (kui_ini_read_line(raw, &l, leading, trailing)) fn(l);
  }
}

// A null set means all white space. When the line is left out, *out is not touched.
bool kui_ini_read_line(const std::string& raw, KuiIniLine* out, const char* leading, const char* trailing) {
  if (!leading) leading = kWhiteSpace;
  if (!trailing) trailing = kWhiteSpace;
  // The test for a zero byte comes before strchr, which would otherwise find the set's own
  // terminator and trim NUL bytes away.
  auto trim_all = [&](const std::string& t) {
    size_t a = 0, b = t.size();
    while (a < b && t[a] && strchr(leading, t[a])) a++;
    while (b > a && t[b - 1] && strchr(trailing, t[b - 1])) b--;
    return t.substr(a, b - a);
  };
  std::string line = trim_all(raw);
  if (line.empty() || line[0] == '#' || line[0] == ';') return false;
  // Resets every field, so a reused record carries nothing over from an earlier line.
  KuiIniLine& l = *out = KuiIniLine{};
  if (line[0] == '[') {
    size_t close = line.find(']');
    l.section = true;
    l.closed = close != std::string::npos;
    l.name = line.substr(1, l.closed ? close - 1 : std::string::npos);
  } else {
    // Only the first '=' splits: "a = b = c" gives key "a" and value "b = c". Without one the
    // whole line becomes the key and the value stays empty.
    size_t eq = line.find('=');
    l.has_equals = eq != std::string::npos;
    l.key = trim_all(line.substr(0, eq));
    if (l.has_equals) l.value = trim_all(line.substr(eq + 1));
  }
  return true;
}
