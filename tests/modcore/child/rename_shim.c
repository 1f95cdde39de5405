// Preloaded into an install child: acts at the rename that publishes a staging folder
// (the first path names a ".staging-" folder), through rename or renameat2, as
// MODTEST_RENAME_ACTION says:
//   "kill"   ends the process there with SIGKILL, as a user's kill or a crash would;
//   "pause"  keeps it waiting there until it is killed;
//   "no-noreplace"  answers EINVAL to a renameat2 with RENAME_NOREPLACE, as a file
//            system without that flag does (NFS, several FUSE and SMB mounts);
//   "no-exchange"  answers EINVAL to a renameat2 with RENAME_EXCHANGE, likewise;
//   "empty-destination"  first makes the destination an empty folder, as another
//            program could have done meanwhile;
//   "taken-destination"  first makes it a folder holding a file "kept".
// For "kill" and "pause" the path of the staging folder is first written to
// MODTEST_RENAME_MARK. Every other rename goes to the C library's. With
// MODTEST_FSYNC_FAILS set, every fsync answers EIO, as a disk that reports a sync
// error does.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef int (*rename_fn)(const char*, const char*);
typedef int (*renameat2_fn)(int, const char*, int, const char*, unsigned int);

static int real_rename(const char* from, const char* to) {
  rename_fn real = (rename_fn)dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}

static void mark(const char* path, const char* staging) {
  char temp[4096];
  snprintf(temp, sizeof temp, "%s.part", path);
  FILE* f = fopen(temp, "w");
  if (!f) return;
  fputs(staging, f);
  fclose(f);
  real_rename(temp, path);
}

// The action for a rename of `from` to `to`; 0 to go on with the real rename, -1 (errno
// set) to answer that instead.
static int act(const char* from, const char* to, unsigned int flags) {
  const char* action = getenv("MODTEST_RENAME_ACTION");
  if (!action || !strstr(from, "/.staging-")) return 0;
  if (strcmp(action, "kill") == 0 || strcmp(action, "pause") == 0) {
    const char* mark_path = getenv("MODTEST_RENAME_MARK");
    if (mark_path) mark(mark_path, from);
    if (strcmp(action, "kill") == 0) kill(getpid(), SIGKILL);
    for (;;) pause();
  }
  if ((strcmp(action, "no-noreplace") == 0 && (flags & RENAME_NOREPLACE)) ||
      (strcmp(action, "no-exchange") == 0 && (flags & RENAME_EXCHANGE))) {
    errno = EINVAL;
    return -1;
  }
  if (strcmp(action, "empty-destination") == 0 || strcmp(action, "taken-destination") == 0) mkdir(to, 0755);
  if (strcmp(action, "taken-destination") == 0) {
    char kept[4096];
    snprintf(kept, sizeof kept, "%s/kept", to);
    FILE* f = fopen(kept, "w");
    if (f) fclose(f);
  }
  return 0;
}

int rename(const char* from, const char* to) {
  if (act(from, to, 0) != 0) return -1;
  return real_rename(from, to);
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags) {
  if (act(oldpath, newpath, flags) != 0) return -1;
  renameat2_fn real = (renameat2_fn)dlsym(RTLD_NEXT, "renameat2");
  return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

int fsync(int fd) {
  if (getenv("MODTEST_FSYNC_FAILS")) {
    errno = EIO;
    return -1;
  }
  typedef int (*fsync_fn)(int);
  fsync_fn real = (fsync_fn)dlsym(RTLD_NEXT, "fsync");
  return real(fd);
}
