/*
 * Makes chosen file operations fail on cue: each wrapper first asks trip, which counts the call
 * against the plan, and then either returns -1 with errno set or makes the real call.
 */
#include "fault_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace savetest {

namespace {
bool trip(void* user, const char* op) {
  FaultPlan* p = static_cast<FaultPlan*>(user);
  const int nth = ++p->kind_calls[op];
  // These entries count per kind of operation and ignore the only filter; a hit returns before
  // calls and last_op change.
  for (const auto& [kind, n] : p->fail_calls)
    if (kind == op && n == nth) {
      p->failed_op = op;
      errno = p->err;
      return true;
    }
  if (!p->only.empty() && p->only != op) return false;
  p->last_op = op;
  ++p->calls;
  // With fail_at 3, onward fails call 3 and all later ones, otherwise just call 3; 0 fails none.
  if (p->onward ? p->fail_at == 0 || p->calls < p->fail_at : p->calls != p->fail_at) return false;
  p->failed_op = op;
  errno = p->err;
  return true;
}
int f_open(void* u, const char* path, int flags, mode_t mode) {
  return trip(u, "open") ? -1 : open(path, flags | O_CLOEXEC, mode);
}
ssize_t f_write(void* u, int fd, const void* data, size_t n) { return trip(u, "write") ? -1 : write(fd, data, n); }
int f_fsync(void* u, int fd) { return trip(u, "fsync") ? -1 : fsync(fd); }
int f_link(void* u, const char* a, const char* b) { return trip(u, "link") ? -1 : link(a, b); }
int f_rename(void* u, const char* a, const char* b) { return trip(u, "rename") ? -1 : rename(a, b); }
int f_dir_sync(void* u, const char* path) { return trip(u, "dir_sync") ? -1 : save_fs_dir_sync_system(path); }
}  // namespace

void install_faults(FaultPlan* plan) {
  if (!plan) return save_fs_set_ops(nullptr);
  // The plan is passed by pointer and updated on each call, so it must outlive its installation.
  SaveFsOps ops{plan, f_open, f_write, f_fsync, f_link, f_rename, f_dir_sync};
  save_fs_set_ops(&ops);
}

}  // namespace savetest
