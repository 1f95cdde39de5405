// Bounded text, path and file functions.
#include "kestrel-ui/model/text_util.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "lumenforge/base/atomic_file_writer.h"
#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/base/file_copy.h"
#include "lumenforge/base/program_paths.h"

void kui_copy_str(char* out, size_t capacity, const char* text) {
  if (!out || capacity == 0) return;
  size_t n = text ? strnlen(text, capacity - 1) : 0;
  if (n) memcpy(out, text, n);
  out[n] = 0;
}

void kui_copy_trimmed(char* out, size_t capacity, const char* text) {
  if (!out || capacity == 0) return;
  if (!text) text = "";
  while (*text == ' ' || *text == '\t') ++text;
  size_t n = strlen(text);
  while (n && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
  if (n > capacity - 1) n = capacity - 1;
  memcpy(out, text, n);
  out[n] = 0;
}

void kui_append_format(char* out, size_t capacity, const char* format, ...) {
  if (!out || capacity == 0 || !format) return;
  size_t used = strnlen(out, capacity);
  if (used + 1 >= capacity) return;
  va_list ap;
  va_start(ap, format);
  vsnprintf(out + used, capacity - used, format, ap);
  va_end(ap);
}

bool kui_str_ieq_ascii(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? char(*a + 32) : *a;
    char y = *b >= 'A' && *b <= 'Z' ? char(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

bool kui_str_ieq(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return false;
  return *a == *b;
}

static const char* file_name_of(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

bool kui_file_name_ieq(const char* a, const char* b) {
  if (!a || !b || !*a || !*b) return false;
  return kui_str_ieq_ascii(file_name_of(a), file_name_of(b));
}

bool kui_digest_text_eq(const char* a, const char* b) {
  if (!a || !b || !*b) return false;
  return kui_str_ieq(a, b);
}

size_t kui_path_stem(const char* path, char* out, size_t capacity) {
  if (!out || capacity == 0) return 0;
  out[0] = 0;
  if (!path || !*path) return 0;
  const char* name = file_name_of(path);
  const char* dot = strrchr(name, '.');
  size_t n = dot && dot != name ? size_t(dot - path) : strlen(path);
  if (n >= capacity) return 0;
  for (size_t i = 0; i < n; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
  out[n] = 0;
  return n;
}

size_t kui_file_base_lower(const char* path, char* out, size_t capacity) {
  if (!out || capacity == 0) return 0;
  out[0] = 0;
  if (!path || !*path) return 0;
  const char* name = file_name_of(path);
  const char* dot = strrchr(name, '.');
  size_t n = dot && dot != name ? size_t(dot - name) : strlen(name);
  if (n > capacity - 1) n = capacity - 1;
  for (size_t i = 0; i < n; ++i) out[i] = name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] + 32) : name[i];
  out[n] = 0;
  return n;
}

char* kui_trim_in_place(char* text) {
  if (!text) return text;
  while (*text && isspace((unsigned char)*text)) ++text;
  size_t n = strlen(text);
  while (n && isspace((unsigned char)text[n - 1])) text[--n] = 0;
  return text;
}

bool kui_parse_digits(const char* text, int lo, int hi, int* out) {
  if (!text || !*text) return false;
  long v = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    if (v <= hi) v = v * 10 + (*c - '0');
  }
  if (v < lo || v > hi) return false;
  if (out) *out = static_cast<int>(v);
  return true;
}

bool kui_copy_stream(FILE* src, FILE* dst) {
  if (!src || !dst) {
    if (src) fclose(src);
    if (dst) fclose(dst);
    return false;
  }
  char buf[8192];
  bool ended = false;
  for (;;) {
    size_t n = fread(buf, 1, sizeof buf, src);
    if (n == 0) {
      ended = true;
      break;
    }
    if (fwrite(buf, 1, n, dst) != n) break;
  }
  bool read_error = ferror(src) != 0;
  bool src_closed = fclose(src) == 0;
  bool dst_closed = fclose(dst) == 0;
  return ended && !read_error && src_closed && dst_closed;
}

// A copy lands where opening the destination for writing would write it: a
// file the user may not write is refused, a replaced one keeps its mode, the
// user's own link is written through (another user's is not followed), and in
// a folder where no temporary file can be made the file is written itself.
// A FIFO, a terminal or a socket there, or behind the user's own link, takes
// the bytes as the open gives it. Otherwise the copy goes through a temporary
// file, so a failed one never leaves a cut destination.
bool kui_copy_file(const char* source, const char* destination) {
  return source && destination &&
         file_copy(source, destination, FILE_PUBLISH_AS_WRITING_WOULD | FILE_PUBLISH_AS_IT_STANDS);
}

uint64_t kui_open_file_size(FILE* f) {
  if (!f) return 0;
  long at = ftell(f);
  if (at < 0 || fseek(f, 0, SEEK_END) != 0) return 0;
  long end = ftell(f);
  if (fseek(f, at, SEEK_SET) != 0 || end < 0) return 0;
  return uint64_t(end);
}

bool kui_read_file_all(const char* path, uint8_t** data, size_t* size, uint64_t limit) {
  if (!path || !data || !size) return false;
  uint8_t* buf = file_read_checked(path, limit, size, nullptr);
  if (!buf) return false;
  *data = buf;
  return true;
}

bool kui_path_readable(const char* path) { return file_is_readable_regular(path); }

bool kui_file_exists(const char* path) { return kui_path_readable(path); }

long kui_file_size(const char* path) {
  int fd = file_open_checked(path, UINT64_MAX, nullptr);
  if (fd < 0) return -1;
  struct stat st;
  long size = fstat(fd, &st) == 0 ? long(st.st_size) : -1;
  close(fd);
  return size;
}

bool kui_is_directory(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool kui_is_sbi_path(const char* path) {
  if (!path) return false;
  size_t n = strlen(path);
  if (n <= 3) return false;
  const char* e = path + n - 4;
  return e[0] == '.' && tolower((unsigned char)e[1]) == 's' && tolower((unsigned char)e[2]) == 'b' &&
         tolower((unsigned char)e[3]) == 'i';
}

bool kui_exe_dir(char* out, size_t capacity) {
  if (!out || capacity <= 1) return false;
  char link[1024];
  if (!executable_path_read(link, sizeof link)) return false;
  char* slash = strrchr(link, '/');
  if (!slash) return false;
  *slash = 0;
  if (strlen(link) >= capacity) return false;
  kui_copy_str(out, capacity, link);
  return true;
}

bool kui_join_path(const char* dir, const char* name, char* out, size_t capacity) {
  if (!name || !*name || !out || capacity == 0) return false;
  int n;
  if (!strchr(name, '/') && !strchr(name, '\\') && dir && *dir)
    n = snprintf(out, capacity, "%s/%s", dir, name);
  else
    n = snprintf(out, capacity, "%s", name);
  return n > 0 && size_t(n) < capacity;
}

// The first line of path into out (at most capacity - 1 bytes, whatever the
// file's size), its trailing line feeds and carriage returns removed; a NUL
// byte ends the text as it ends any C string.
bool kui_read_first_line(const char* path, char* out, size_t capacity) {
  if (!path || !out || capacity == 0) return false;
  out[0] = 0;
  const long long got = file_read_head(path, out, capacity - 1);
  if (got < 0) return false;
  size_t n = size_t(got);
  const void* nl = memchr(out, '\n', n);
  const size_t line = nl ? size_t(static_cast<const char*>(nl) - out) : n;
  if (const void* nul = memchr(out, 0, line)) {
    n = size_t(static_cast<const char*>(nul) - out);
  } else if (nl) {
    n = line + 1;  // the line feed, removed below as fgets would have kept it
  }
  out[n] = 0;
  while (n && (out[n - 1] == '\n' || out[n - 1] == '\r')) out[--n] = 0;
  return n > 0;
}

bool kui_import_file_with_backup(const char* source, const char* target) {
  if (!source || !target) return false;
  std::string t = target, tmp = t + ".import.tmp", bak = t + ".bak";
  if (tmp.size() >= 600 || t.size() >= 600) return false;
  int source_fd = file_open_checked(source, UINT64_MAX, nullptr);
  FILE* src = source_fd >= 0 ? fdopen(source_fd, "rb") : nullptr;
  if (!src) {
    if (source_fd >= 0) close(source_fd);
    return false;
  }
  size_t slash = t.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    std::string dir = t.substr(0, slash);
    if (!kui_is_directory(dir.c_str())) {
      for (size_t i = 1; i < dir.size(); ++i)
        if (dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0755);
      mkdir(dir.c_str(), 0755);
      if (!kui_is_directory(dir.c_str())) {
        fclose(src);
        return false;
      }
    }
  }
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  FILE* dst = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!dst) {
    if (fd >= 0) {
      close(fd);
      unlink(tmp.c_str());
    }
    fclose(src);
    return false;
  }
  if (!kui_copy_stream(src, dst)) {
    unlink(tmp.c_str());
    return false;
  }
  if (bak.size() >= 600) {
    unlink(tmp.c_str());
    return false;
  }
  // T is there when opening it finds a file: a link to nothing is no save, so
  // there is nothing to back up and the rename puts the import in its place.
  struct stat old;
  if (stat(t.c_str(), &old) == 0) {
    if (!kui_copy_file(t.c_str(), bak.c_str())) {
      unlink(tmp.c_str());
      return false;
    }
  } else if (errno != ENOENT) {
    unlink(tmp.c_str());
    return false;
  }
  if (rename(tmp.c_str(), t.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}
