// The save writers' file-system seam: the program's one seam of its file
// writers (lumenforge/base/file_system_ops.h), under the names the save code
// and its tests use.
#pragma once
#include "lumenforge/base/file_system_ops.h"

using SaveFsOps = FileSystemOps;

inline void save_fs_set_ops(const SaveFsOps* ops) { file_system_set_ops(ops); }
inline int save_fs_open(const char* path, int flags, mode_t mode) { return fs_open(path, flags, mode); }
inline ssize_t save_fs_write(int fd, const void* data, size_t length) { return fs_write(fd, data, length); }
inline int save_fs_fsync(int fd) { return fs_fsync(fd); }
inline int save_fs_link(const char* from, const char* to) { return fs_link(from, to); }
inline int save_fs_rename(const char* from, const char* to) { return fs_rename(from, to); }
inline int save_fs_dir_sync(const char* path) { return fs_dir_sync(path); }
inline int save_fs_dir_sync_system(const char* path) { return fs_dir_sync_system(path); }
