// The file-system calls of the program's file writers (the battery save and
// slots, settings files, reports), behind one seam so that tests can fail any
// step (open, write, fsync, link, rename, directory sync). A null table or a
// null slot is the plain system call.
#pragma once
#include <sys/types.h>

#include <cstddef>

struct FileSystemOps {
  void* user;
  int (*open)(void* user, const char* path, int flags, mode_t mode);
  ssize_t (*write)(void* user, int fd, const void* data, size_t length);
  int (*fsync)(void* user, int fd);
  int (*link)(void* user, const char* from, const char* to);
  int (*rename)(void* user, const char* from, const char* to);
  // Syncs the directory that holds path.
  int (*dir_sync)(void* user, const char* path);
};

void file_system_set_ops(const FileSystemOps* ops);  // copied; null restores the system calls

int fs_open(const char* path, int flags, mode_t mode);
ssize_t fs_write(int fd, const void* data, size_t length);
int fs_fsync(int fd);
int fs_link(const char* from, const char* to);
int fs_rename(const char* from, const char* to);
int fs_dir_sync(const char* path);
// The plain directory sync (open the parent read-only, fsync, close).
int fs_dir_sync_system(const char* path);
