// Whole-file reading and crash-safe replacement.
#include "kestrel-ui/input/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int kui_file_read_all(const char* path, std::string* text) {
  text->clear();
  if (!path || !*path) return KUI_FILE_MISSING;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? KUI_FILE_MISSING : KUI_FILE_UNREADABLE;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      text->clear();
      return KUI_FILE_UNREADABLE;
    }
    if (n == 0) break;
    text->append(buf, size_t(n));
  }
  close(fd);
  return KUI_FILE_READ;
}

bool kui_file_replace(const char* path, const void* data, size_t length) {
  if (!path || !*path || (length && !data)) return false;
  std::string tmp = std::string(path) + ".tmp";
  struct stat st;
  mode_t mode = stat(path, &st) == 0 ? (st.st_mode & 07777) : 0644;
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  (void)fchmod(fd, mode);
  bool ok = true;
  const char* p = static_cast<const char*>(data);
  size_t off = 0;
  while (ok && off < length) {
    ssize_t w = write(fd, p + off, length - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    off += size_t(w);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmp.c_str(), path) != 0) ok = false;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

bool kui_file_replace(const char* path, const std::string& text) {
  return kui_file_replace(path, text.data(), text.size());
}
