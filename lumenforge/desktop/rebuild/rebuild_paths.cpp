// Paths, JSON fields, PATH and directory trust.
#include "lumenforge/desktop/rebuild/rebuild_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const char* text_or_default(const char* text, const char* fallback) { return text && *text ? text : fallback; }

// An empty result counts as failure too. When the text does not fit, out holds the cut path, so
// callers must not use it after false.
bool path_join(char* out, size_t capacity, const char* base, const char* name) {
  if (!out || capacity == 0) return false;
  base = base ? base : "";
  name = name ? name : "";
  size_t bl = strlen(base);
  const char* sep = bl == 0 || is_sep(base[bl - 1]) ? "" : "/";
  int n = snprintf(out, capacity, "%s%s%s", base, sep, name);
  return n > 0 && (size_t)n < capacity;
}

bool path_parent(char* out, size_t capacity, const char* path) {
  if (!out || capacity == 0 || !path) return false;
  // Three passes follow: trailing separators, the last component, then the separators before it.
  // "/a/b//" shrinks to "/a/b", "/a/" and finally "/a".
  size_t n = strlen(path);
  while (n > 0 && is_sep(path[n - 1])) n--;
  while (n > 0 && !is_sep(path[n - 1])) n--;
  while (n > 0 && is_sep(path[n - 1])) n--;
  if (n == 0) return snprintf(out, capacity, ".") < (int)capacity;
  if (n >= capacity) return false;
  memcpy(out, path, n);
  out[n] = 0;
  return true;
}

// stat follows symbolic links, so a link to a regular file counts.
bool is_regular_file(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void make_dirs(const char* path) {
  if (!path || !*path) return;
  size_t n = strlen(path);
  if (n > 1399) return;
  char buf[1400];
  memcpy(buf, path, n + 1);
  // Starts at 1 so that a leading "/" is not cut to an empty path. Results of mkdir are ignored
  // because most parents usually exist already; a real failure shows when a caller opens a file
  // there.
  for (size_t i = 1; i < n; i++) {
    if (!is_sep(buf[i])) continue;
    char c = buf[i];
    buf[i] = 0;
    mkdir(buf, 0755);
    buf[i] = c;
  }
  mkdir(buf, 0755);
}

bool json_string_field(const char* text, const char* key, char* out, size_t capacity) {
  if (!out || capacity == 0) return false;
  out[0] = 0;
  if (!text || !key) return false;
  const std::string pattern = "\"" + std::string(key) + "\":\"";
  const char* at = strstr(text, pattern.c_str());
  if (!at) return false;
  const char* value = at + pattern.size();
  size_t n = 0;
  // Leaves room for the terminator. A longer value is cut, and the function still returns true.
  for (const char* p = value; *p && *p != '"' && n + 1 < capacity; p++) {
    char c = *p;
    if (c == '\\') {
      if (!p[1]) {
        out[n++] = '\\';
        break;
      }
      char e = *++p;
      switch (e) {
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'u': {
          int code = 0, digits = 0;
          while (digits < 4 && hex_value(p[1]) >= 0) {
            code = code * 16 + hex_value(p[1]);
            p++;
            digits++;
          }
          c = digits == 4 && code >= 32 && code <= 126 ? (char)code : '?';
          break;
        }
        // Covers the escaped quotation mark, backslash and slash, which stand for themselves.
        default: c = e; break;
      }
    }
    out[n++] = c;
  }
  out[n] = 0;
  return n > 0;
}

void path_env_prepend(const char* directory) {
  if (!directory || !*directory) return;
  const char* old = getenv("PATH");
  if (old && strstr(old, directory)) return;
  std::string path = std::string(directory) + ":" + (old ? old : "");
  // The cut falls on the end of the old PATH, so the new directory in front is kept.
  if (path.size() > 8191) path.resize(8191);
  setenv("PATH", path.c_str(), 1);
}

bool directory_is_trusted(const char* path, std::string* why) {
  struct stat st;
  if (!path || !*path || stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (why) *why = std::string(path ? path : "") + " is not a directory";
    return false;
  }
  // A system-wide folder (root's, say /opt/...) is as safe as one of our own,
  // as long as its group cannot write to it either.
  const bool ours = st.st_uid == geteuid();
  if (!ours && st.st_uid != 0) {
    if (why) *why = std::string(path) + " belongs to another user";
    return false;
  }
  // Group write is accepted only on our own directory in our own group. Mode 0775 can pass there,
  // but on a directory of root's it is refused.
  if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && (!ours || st.st_gid != getegid()))) {
    if (why) *why = std::string(path) + " can be written by other users";
    return false;
  }
  return true;
}
