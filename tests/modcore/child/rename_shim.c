// Preloaded into an install child: stops it at the rename that publishes a staging
// folder, as a user's kill or a crash would. MODTEST_RENAME_ACTION "kill" ends the
// process there with SIGKILL, "pause" keeps it waiting there until it is killed;
// either way the path of the staging folder is first written to MODTEST_RENAME_MARK.
// Every other rename goes to the C library's.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*renameat2_fn)(int, const char*, int, const char*, unsigned int);

static void mark(const char* path, const char* staging) {
  char temp[4096];
  snprintf(temp, sizeof temp, "%s.part", path);
  FILE* f = fopen(temp, "w");
  if (!f) return;
  fputs(staging, f);
  fclose(f);
  rename(temp, path);
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags) {
  const char* mark_path = getenv("MODTEST_RENAME_MARK");
  const char* action = getenv("MODTEST_RENAME_ACTION");
  if (mark_path && action && strstr(oldpath, "/.staging-")) {
    mark(mark_path, oldpath);
    if (strcmp(action, "kill") == 0) kill(getpid(), SIGKILL);
    for (;;) pause();
  }
  renameat2_fn real = (renameat2_fn)dlsym(RTLD_NEXT, "renameat2");
  return real(olddirfd, oldpath, newdirfd, newpath, flags);
}
