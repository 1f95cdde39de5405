// The configuration file reader: sections, include lines, extra bindings and the
// per-line messages.
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "lumenforge/desktop/config/text_util.h"
#include "lumenforge/desktop/config/file_util.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/config/keymap.h"
#include "lumenforge/desktop/config/line_messages.h"

namespace {
const ExtraConfigBinding* g_extra = nullptr;
int g_extra_count = 0;
bool g_defaults_applied = false;

// Every file text stays alive for the whole run (values may point into it).
struct KeptText {
  uint8_t* text;
  KeptText* next;
};
KeptText* g_kept = nullptr;
ConfigFileAccess g_access = {nullptr, nullptr};
// Files read for the configuration being read (the file and everything it
// includes). The bound keeps a file that includes itself, or files that include
// each other many times over, from reading without end.
constexpr int kMaxFilesPerRead = 32;
int g_files_read = 0;

uint8_t* read_config_text(const char* path, size_t* length) {
  *length = SIZE_MAX;
  uint8_t* text = g_access.read ? g_access.read(g_access.user, path, length) : read_whole_file(path, UINT64_MAX, length);
  // An access that does not tell the length gives a text without NUL bytes.
  if (text && *length == SIZE_MAX) *length = strlen(reinterpret_cast<const char*>(text));
  return text;
}

// A line that holds a NUL byte is none of the file's settings: told with the
// byte shown, and the lines after it are read (cut at the byte, the rest of the
// file would go unread without a word).
void tell_nul_line(void* path, int line_no, const char* line, size_t n) {
  fprintf(stderr, "%s:%d: Line holds a NUL byte, ignored: '%s'\n", static_cast<const char*>(path), line_no,
          quoted_bytes(line, n).text);
}

bool ieq(const char* a, const char* b) { return text_equal_ascii_nocase(a, b); }

int section_of_header(const char* line) {
  static const struct {
    const char* header;
    int section;
  } kHeaders[] = {{"[KeyMap]", CFG_KEYMAP},     {"[Graphics]", CFG_GRAPHICS},
                  {"[Sound]", CFG_SOUND},       {"[General]", CFG_GENERAL},
                  {"[Features]", CFG_FEATURES}, {"[GamepadMap]", CFG_GAMEPADMAP},
                  {"[Netplay]", CFG_NETPLAY},   {"[Controller]", CFG_CONTROLLER}};
  for (auto& h : kHeaders)
    if (ieq(line, h.header)) return h.section;
  if (text_after_prefix_nocase(line, "[Controller.")) return CFG_CONTROLLER_SUB;
  if (ieq(line, "[Video]") || ieq(line, "[Emulation]") || ieq(line, "[Comfort]")) return CFG_LEGACY;
  if (ieq(line, "[Rewind]")) return CFG_REWIND;
  if (ieq(line, "[Diagnostics]")) return CFG_DIAGNOSTICS;
  return -1;
}

bool parse_whole_integer(const char* v, long long lo, long long hi, long long* out) {
  if (!v || !*v) return false;
  char* end = nullptr;
  errno = 0;
  long long n = strtoll(v, &end, 0);
  if (errno == ERANGE || end == v || *end) return false;
  if (n < lo || n > hi) return false;
  *out = n;
  return true;
}

bool extra_apply(const ExtraConfigBinding& b, const char* value) {
  if (b.parse) return b.parse(b.target, value) != 0;
  if (!b.target) return false;
  long long n;
  switch (b.type) {
    case 0: {
      bool v;
      if (!parse_bool(value, &v)) return false;
      *(uint8_t*)b.target = v ? 1 : 0;
      return true;
    }
    case 1:
      if (!parse_whole_integer(value, 0, 255, &n)) return false;
      *(uint8_t*)b.target = (uint8_t)n;
      return true;
    case 2:
      if (!parse_whole_integer(value, 0, 65535, &n)) return false;
      *(uint16_t*)b.target = (uint16_t)n;
      return true;
    case 4:
    case 5: {
      if (!*value) return false;
      char* end = nullptr;
      errno = 0;
      // Each width read by its own conversion, so a value is rounded once.
      // The range error also stands for a value too small to hold, which
      // reads as zero or nearly so; only one too large to hold is refused.
      if (b.type == 4) {
        float f = strtof(value, &end);
        if (*end || (errno == ERANGE && std::isinf(f))) return false;
        *(float*)b.target = f;
      } else {
        double d = strtod(value, &end);
        if (*end || (errno == ERANGE && std::isinf(d))) return false;
        *(double*)b.target = d;
      }
      return true;
    }
    case 6: {
      size_t len = strlen(value);
      if (b.capacity == 0 || len >= b.capacity) return false;
      memcpy(b.target, value, len + 1);
      return true;
    }
    default:
      if (!parse_whole_integer(value, -2147483648LL, 2147483647LL, &n)) return false;
      *(int32_t*)b.target = (int32_t)n;
      return true;
  }
}

const ExtraConfigBinding* extra_find(const char* section_name, const char* key) {
  for (int i = 0; i < g_extra_count; i++)
    if (ieq(g_extra[i].section, section_name) && ieq(g_extra[i].key, key)) return &g_extra[i];
  return nullptr;
}

bool extra_section_exists(const char* section_name) {
  for (int i = 0; i < g_extra_count; i++)
    if (ieq(g_extra[i].section, section_name)) return true;
  return false;
}
}  // namespace

void config_register_extra_bindings(const ExtraConfigBinding* rows, int count) {
  if (count > 64 || count < 0 || (count > 0 && !rows)) desktop_fatal("Invalid extra configuration bindings");
  g_extra = count ? rows : nullptr;
  g_extra_count = count;
}

const ExtraConfigBinding* config_extra_bindings(int* count) {
  if (count) *count = g_extra_count;
  return g_extra;
}

void config_set_file_access(const ConfigFileAccess* access) {
  g_access = access ? *access : ConfigFileAccess{nullptr, nullptr};
}

bool config_read_file(const char* path, int depth) {
  if (depth == 0) g_files_read = 0;
  size_t length = 0;
  uint8_t* text = read_config_text(path, &length);
  if (!text) return false;
  g_files_read++;
  g_kept = new KeptText{text, g_kept};
  // The text is read as it is: a byte-order mark is part of the first line, so a
  // header behind one does not begin with '[' and opens no section.
  char* cursor = (char*)text;
  text_blank_nul_lines(cursor, length, tell_nul_line, const_cast<char*>(path));
  int line_no = 0;
  int section = -2;  // -2 none yet, -1 unrecognised, -3 extra-only
  char section_name[64] = "";
  while (cursor) {
    line_no++;
    char* line = next_config_line(&cursor);
    if (!line || !*line) continue;
    if (line[0] == '!' && strncmp(line + 1, "include ", 8) == 0) {
      char* p = line + 9;
      while (*p == ' ' || *p == '\t') p++;
      char* start = p;
      if (*p == '"') {
        start = ++p;
        while (*p && *p != '"') p++;
      } else {
        while (*p && *p != ' ' && *p != '\t') p++;
      }
      char saved = *p;
      *p = 0;
      char* joined = path_sibling(path, start);
      const std::unique_ptr<char, void (*)(void*)> owned(joined, free);  // freed however the include ends
      *p = saved;
      if (g_files_read >= kMaxFilesPerRead)
        fprintf(stderr, "%s:%d: Too many included files, %s not read\n", path, line_no, joined);
      else if (depth > 10)
        fprintf(stderr, "Warning: Unable to read %s\n", printable_text(joined).c_str());
      else if (!config_read_file(joined, depth + 1))
        fprintf(stderr, "Warning: Unable to read %s\n", printable_text(joined).c_str());
      continue;
    }
    if (line[0] == '[') {
      config_section_name(line, section_name);
      // The whole line is the header: text after the ']' (or no ']') makes it
      // none of ours, and the writer takes it the same way.
      section = section_of_header(line);
      if (section < 0) {
        if (extra_section_exists(section_name)) {
          section = -3;
        } else {
          fprintf(stderr, "%s:%d: Invalid .ini section %s\n", path, line_no, printable_text(line).c_str());
          section = -1;
        }
      }
      continue;
    }
    if (section == -2) {
      fprintf(stderr, "%s:%d: Expecting [section]\n", path, line_no);
      continue;
    }
    char* value = split_key_value(line);
    if (!value) {
      fprintf(stderr, "%s:%d: Expecting 'key=value'\n", path, line_no);
      continue;
    }
    bool ok;
    if (const ExtraConfigBinding* b = extra_find(section_name, line)) {
      ok = extra_apply(*b, value);
    } else if (section >= 0) {
      ok = config_apply_key(section, line, value);
    } else {
      continue;
    }
    if (!ok) fprintf(stderr, "%s:%d: Can't parse '%s'\n", path, line_no, printable_text(line).c_str());
  }
  return true;
}

bool config_file_opens(const char* path) {
  FileReadCheck check;
  const int fd = file_open_checked(path, UINT64_MAX, &check);
  if (fd >= 0) close(fd);
  return fd >= 0 || refused_folder(&check);
}

void config_read(const char* path) {
  if (!g_defaults_applied) {
    config_set_defaults();
    g_defaults_applied = true;
  }
  const char* p = path ? path : "config.ini";
  if (!config_read_file(p, 0)) fprintf(stderr, "Warning: Unable to read config file %s\n", p);
  keymap_add_defaults();
  padmap_add_defaults();
}

void config_reset_all(void) {
  free(g_config.Shader);
  memset(&g_config, 0, sizeof g_config);
  config_set_player_count(2);
  keymap_reset_all();
  while (g_kept) {
    KeptText* k = g_kept;
    g_kept = k->next;
    free(k->text);
    delete k;
  }
  g_defaults_applied = false;
  g_extra = nullptr;
  g_extra_count = 0;
}
