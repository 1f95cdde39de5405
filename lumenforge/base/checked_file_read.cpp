#include "lumenforge/base/checked_file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int refuse(FileReadCheck* check, int status, int err) {
  if (check) check->status = status, check->err = err;
  return -1;
}

const char* kind_name(uint32_t kind) {
  switch (kind) {
    case S_IFDIR: return "a directory";
    case S_IFIFO: return "a FIFO";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    case S_IFLNK: return "a symbolic link (not followed)";
    default: return "a special file";
  }
}

// Any file's open: pipes names whether a FIFO or a pipe is taken as well.
int open_checked(const char* path, uint64_t limit, bool pipes, FileReadCheck* check) {
  if (check) *check = FileReadCheck{FILE_READ_OK, 0, 0, 0, limit};
  if (!path || !path[0]) return refuse(check, FILE_READ_MISSING, ENOENT);
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    return refuse(check, e == ENOENT || e == ENOTDIR ? FILE_READ_MISSING : FILE_READ_OPEN_FAILED, e);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    return refuse(check, FILE_READ_OPEN_FAILED, e);
  }
  const bool pipe = pipes && S_ISFIFO(st.st_mode);
  if (!S_ISREG(st.st_mode) && !pipe) {
    close(fd);
    if (check) check->kind = uint32_t(st.st_mode & S_IFMT);
    return refuse(check, FILE_READ_NOT_REGULAR, 0);
  }
  if (!pipe && uint64_t(st.st_size) > limit) {
    close(fd);
    if (check) check->size = uint64_t(st.st_size);
    return refuse(check, FILE_READ_TOO_LARGE, 0);
  }
  // A regular file never waits; clearing the flag keeps later reads ordinary.
  // A pipe's reads wait for its writer, and end when the writer closes it;
  // with no writer at all, the first read ends at once, as an empty file.
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) (void)fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

FILE* stream_of(int fd, FileReadCheck* check) {
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "r");
  if (!f) {
    int e = errno;
    close(fd);
    refuse(check, FILE_READ_NO_MEMORY, e);
  }
  return f;
}

}  // namespace

int file_open_checked(const char* path, uint64_t limit, FileReadCheck* check) {
  return open_checked(path, limit, false, check);
}

FILE* file_open_checked_stream(const char* path, uint64_t limit, FileReadCheck* check) {
  return stream_of(open_checked(path, limit, false, check), check);
}

FILE* file_open_checked_stream_or_pipe(const char* path, FileReadCheck* check) {
  return stream_of(open_checked(path, UINT64_MAX, true, check), check);
}

namespace {

// What an output may be: a regular file, or (unless only a file will do) a
// device or a FIFO the user named; a FIFO gets here only when it has a reader.
bool output_kind(mode_t mode, uint32_t flags) {
  return S_ISREG(mode) || (!(flags & FILE_OUTPUT_FILE_ONLY) && (S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode)));
}

}  // namespace

FILE* output_file_open(const char* path, uint32_t flags, FileReadCheck* check) {
  if (check) *check = FileReadCheck{FILE_READ_OK, 0, 0, 0, 0};
  if (!path || !path[0]) return refuse(check, FILE_READ_MISSING, ENOENT), nullptr;
  const bool append = (flags & FILE_OUTPUT_APPEND) != 0;
  const bool follow = (flags & FILE_OUTPUT_NO_LINK) == 0;
  int fd = open(path, O_WRONLY | O_CREAT | (follow ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                          (append ? O_APPEND : 0),
                0666);  // as fopen makes a file: the user's umask decides
  struct stat st;
  if (fd < 0) {
    int e = errno;
    // A FIFO nobody reads (ENXIO: writing would wait), a folder, a socket, or
    // a link where none may be (ELOOP): named by what is there.
    const bool found = (follow ? stat(path, &st) : lstat(path, &st)) == 0;
    if (found && ((S_ISFIFO(st.st_mode) && e == ENXIO) || !output_kind(st.st_mode, flags))) {
      if (check) check->kind = uint32_t(st.st_mode & S_IFMT);
      return refuse(check, FILE_READ_NOT_REGULAR, e), nullptr;
    }
    return refuse(check, e == ENOENT || e == ENOTDIR ? FILE_READ_MISSING : FILE_READ_OPEN_FAILED, e), nullptr;
  }
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    return refuse(check, FILE_READ_OPEN_FAILED, e), nullptr;
  }
  if (!output_kind(st.st_mode, flags)) {
    close(fd);
    if (check) check->kind = uint32_t(st.st_mode & S_IFMT);
    return refuse(check, FILE_READ_NOT_REGULAR, 0), nullptr;
  }
  // Writes wait for a FIFO's reader from here on, as any writer's do.
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) (void)fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  // Only a regular file is emptied: a device or a FIFO has nothing to cut.
  const bool emptied = append || !S_ISREG(st.st_mode) || ftruncate(fd, 0) == 0;
  FILE* f = emptied ? fdopen(fd, append ? "a" : "w") : nullptr;
  if (!f) {
    int e = errno;
    close(fd);
    refuse(check, FILE_READ_OPEN_FAILED, e);
  }
  return f;
}

namespace {

// Flushes f; false with the error of the flush, or for a write that failed
// before (the stream's error flag) the error the caller's last call left
// (callers check right after writing), else EIO.
bool flushed(FILE* f, int* err) {
  const int before = errno;
  errno = 0;
  if (fflush(f) == 0 && !ferror(f)) return true;
  *err = errno ? errno : before ? before : EIO;
  return false;
}

}  // namespace

bool output_file_close(FILE* f, int* err) {
  int e = 0;
  if (!f) {
    if (err) *err = EBADF;
    return false;
  }
  bool ok = flushed(f, &e);
  if (fclose(f) != 0 && ok) ok = false, e = errno;
  if (err) *err = e;
  return ok;
}

bool output_file_flush(FILE** f, int* err) {
  if (!f || !*f) {
    if (err) *err = EBADF;
    return false;
  }
  int e = 0;
  if (flushed(*f, &e)) return true;
  fclose(*f);
  *f = nullptr;
  if (err) *err = e;
  return false;
}

void output_write_failure_report(const char* lead, const char* path, int err) {
  fprintf(stderr, "%s writing '%s' failed: %s\n", lead, path ? path : "", strerror(err));
}

long long file_read_up_to(int fd, void* out, size_t size) {
  uint8_t* p = static_cast<uint8_t*>(out);
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, p + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += size_t(n);
  }
  return (long long)got;
}

long long file_read_head(const char* path, void* out, size_t size) {
  int fd = file_open_checked(path, UINT64_MAX, nullptr);
  if (fd < 0) return -1;
  long long got = file_read_up_to(fd, out, size);
  close(fd);
  return got;
}

uint8_t* file_read_checked(const char* path, uint64_t limit, size_t* length, FileReadCheck* check) {
  if (length) *length = 0;
  FileReadCheck local;
  FileReadCheck* c = check ? check : &local;
  int fd = file_open_checked(path, limit, c);
  if (fd < 0) return nullptr;
  struct stat st;
  uint64_t expect = fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
  c->size = expect;
  // Room for what fstat reported and one byte more, to see a file that grew
  // past its limit meanwhile; grown further while the file keeps going.
  const uint64_t bound = limit < UINT64_MAX ? limit + 1 : limit;
  uint64_t cap = expect < bound ? expect + 1 : bound;
  if (cap < 4096) cap = bound < 4096 ? bound : 4096;
  uint8_t* buf = static_cast<uint8_t*>(malloc(size_t(cap) + 1));
  uint64_t len = 0;
  for (;;) {
    if (!buf) {
      close(fd);
      refuse(c, FILE_READ_NO_MEMORY, ENOMEM);
      return nullptr;
    }
    long long n = file_read_up_to(fd, buf + len, size_t(cap - len));
    if (n < 0) {
      int e = errno;
      close(fd);
      free(buf);
      refuse(c, FILE_READ_FAILED, e);
      return nullptr;
    }
    len += uint64_t(n);
    if (len > limit) {
      close(fd);
      free(buf);
      c->size = len;
      refuse(c, FILE_READ_TOO_LARGE, 0);
      return nullptr;
    }
    if (len < cap) break;
    uint64_t grown = cap > bound / 2 ? bound : cap * 2;
    uint8_t* nb = static_cast<uint8_t*>(realloc(buf, size_t(grown) + 1));
    if (!nb) free(buf);
    buf = nb;
    cap = grown;
  }
  close(fd);
  buf[len] = 0;
  if (length) *length = size_t(len);
  return buf;
}

bool file_is_readable_regular(const char* path) {
  int fd = file_open_checked(path, UINT64_MAX, nullptr);
  if (fd < 0) return false;
  close(fd);
  return true;
}

const char* file_read_reason(const FileReadCheck* check, char* out, size_t size) {
  if (!out || !size) return out;
  if (!check) {
    snprintf(out, size, "it cannot be read");
    return out;
  }
  switch (check->status) {
    case FILE_READ_OK: snprintf(out, size, "read"); break;
    case FILE_READ_MISSING:
    case FILE_READ_OPEN_FAILED: snprintf(out, size, "%s", strerror(check->err)); break;
    case FILE_READ_NOT_REGULAR: snprintf(out, size, "it is %s, not a regular file", kind_name(check->kind)); break;
    case FILE_READ_TOO_LARGE:
      snprintf(out, size, "it is %llu bytes, more than the %llu this file may have", (unsigned long long)check->size,
               (unsigned long long)check->limit);
      break;
    case FILE_READ_FAILED: snprintf(out, size, "reading it failed: %s", strerror(check->err)); break;
    default: snprintf(out, size, "there is not enough memory to read it"); break;
  }
  return out;
}

const char* text_after_bom(const char* text) {
  if (text && uint8_t(text[0]) == 0xEF && uint8_t(text[1]) == 0xBB && uint8_t(text[2]) == 0xBF) return text + 3;
  return text;
}
