/* Preloaded into the program by the battery-save tests. It watches the calls
 * of fsync, link and rename that touch the battery save (a name holding
 * "save.srm", or a save folder of the run itself for the folder sync) and can
 * kill the process at one of them or make some of them fail.
 *
 *   SAVES_KILL_OP    fsync | link | rename: the kind of call to die at
 *   SAVES_KILL_AT    n (1-based): the n-th such call
 *   SAVES_KILL_WHEN  before | after (default before) the call itself
 *   SAVES_FAIL_OP    fsync | link | rename: calls of this kind fail ...
 *   SAVES_FAIL_NAME  ... when a name of the call holds this text
 *   SAVES_FAIL_ERRNO the errno they fail with (default EIO)
 *
 * Without these variables every call passes through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int g_calls;

static int is(const char* variable, const char* value) {
  const char* v = getenv(variable);
  return v && strcmp(v, value) == 0;
}

static int battery_name(const char* path) { return path && strstr(path, "save.srm") != NULL; }

/* The file behind fd, or "" when it cannot be told. */
static void fd_target(int fd, char* out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, out, size - 1);
  out[n > 0 ? n : 0] = 0;
}

/* Whether path is the run's "saves" folder (in its working directory) or a
 * folder below it; other folders that merely have "saves" in their path (the
 * program's own, say) are not the save's. */
static int save_folder(const char* path) {
  char root[4096];
  if (!getcwd(root, sizeof root - 8)) return 0;
  strcat(root, "/saves");
  size_t n = strlen(root);
  return strncmp(path, root, n) == 0 && (path[n] == 0 || path[n] == '/');
}

static int battery_fd(int fd, const char* target) {
  struct stat st;
  if (battery_name(target)) return 1;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && save_folder(target);
}

/* Counts a call of op on a battery file; dies when it is the chosen one and
 * the moment (0 before, 1 after) is the chosen one. */
static void maybe_die(const char* op, int matches, int moment) {
  if (!matches || !is("SAVES_KILL_OP", op)) return;
  if (moment == 0) ++g_calls;
  const char* at = getenv("SAVES_KILL_AT");
  int after = is("SAVES_KILL_WHEN", "after");
  if (at && g_calls == atoi(at) && after == moment) raise(SIGKILL);
}

static int should_fail(const char* op, const char* a, const char* b) {
  const char* name = getenv("SAVES_FAIL_NAME");
  if (!is("SAVES_FAIL_OP", op) || !name) return 0;
  if (!((a && strstr(a, name)) || (b && strstr(b, name)))) return 0;
  const char* e = getenv("SAVES_FAIL_ERRNO");
  errno = e ? atoi(e) : EIO;
  return 1;
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  char target[4096];
  fd_target(fd, target, sizeof target);
  int ours = battery_fd(fd, target);
  maybe_die("fsync", ours, 0);
  if (ours && should_fail("fsync", target, NULL)) return -1;
  int r = real(fd);
  maybe_die("fsync", ours, 1);
  return r;
}

typedef int (*PathsCall)(const char*, const char*);

/* link and rename: the call op of the C library, watched. */
static int two_paths(const char* op, PathsCall* real, const char* from, const char* to) {
  if (!*real) *real = (PathsCall)dlsym(RTLD_NEXT, op);
  int ours = battery_name(from) || battery_name(to);
  maybe_die(op, ours, 0);
  if (ours && should_fail(op, from, to)) return -1;
  int r = (*real)(from, to);
  maybe_die(op, ours, 1);
  return r;
}

int link(const char* from, const char* to) {
  static PathsCall real;
  return two_paths("link", &real, from, to);
}

int rename(const char* from, const char* to) {
  static PathsCall real;
  return two_paths("rename", &real, from, to);
}
