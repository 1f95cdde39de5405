/*
 * Routes the file writers' system calls through one process-wide hook table, read at every call,
 * so a newly set table applies from the next call and an empty slot falls through to the system.
 */
#include "lumenforge/base/file_system_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
// The host's seam, installed once for the process.
FileSystemOps g_ops{};
}

void file_system_set_ops(const FileSystemOps* ops) { g_ops = ops ? *ops : FileSystemOps{}; }

int fs_open(const char* path, int flags, mode_t mode) {
  if (g_ops.open) return g_ops.open(g_ops.user, path, flags, mode);
  // A hook gets the flags as given; close-on-exec is added just here.
  return open(path, flags | O_CLOEXEC, mode);
}

ssize_t fs_write(int fd, const void* data, size_t length) {
  if (g_ops.write) return g_ops.write(g_ops.user, fd, data, length);
  return write(fd, data, length);
}

int fs_fsync(int fd) { return g_ops.fsync ? g_ops.fsync(g_ops.user, fd) : fsync(fd); }

int fs_link(const char* from, const char* to) {
  return g_ops.link ? g_ops.link(g_ops.user, from, to) : link(from, to);
}

int fs_rename(const char* from, const char* to) {
  return g_ops.rename ? g_ops.rename(g_ops.user, from, to) : rename(from, to);
}

// Does not consult the table, so a dir_sync hook can call it without recursing.
int fs_dir_sync_system(const char* path) {
  std::string dir(path ? path : "");
  size_t cut = dir.find_last_of('/');
  // Cut at the last slash: "a.ini" gives ".", "/a.ini" gives "/", "/x/a.ini" gives "/x"; a null
  // path gives ".".
  dir = cut == std::string::npos ? "." : cut == 0 ? "/" : dir.substr(0, cut);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int r = fsync(fd);
  close(fd);
  return r;
}

int fs_dir_sync(const char* path) {
  return g_ops.dir_sync ? g_ops.dir_sync(g_ops.user, path) : fs_dir_sync_system(path);
}
