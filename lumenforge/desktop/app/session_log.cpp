// Session logs: per-run log files for standard output and standard error.
#include "lumenforge/desktop/app/session_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "lumenforge/base/atomic_file_writer.h"
#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/desktop/config/command_line.h"

static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

namespace {
// One piece of logging.ini as a line reader of 256 bytes takes it: -1 when it
// is no "Console" line, else 0 off or 1 on.
int console_of_piece(const char* q) {
  while (is_space(*q)) q++;
  if (strncmp(q, "Console", 7) != 0) return -1;
  q += 7;
  while (is_space(*q)) q++;
  if (*q != '=') return -1;
  q++;
  while (is_space(*q)) q++;
  return (*q == '0' || *q == 0) ? 0 : 1;
}
}  // namespace

int logging_ini_read(const char* path) {
  FILE* f = path ? file_open_checked_stream(path, UINT64_MAX, nullptr) : nullptr;
  if (!f) return -1;
  int result = -1;
  char piece[256];
  // Read as it is, a line reader of 256 bytes at a time: a byte-order mark is
  // part of the first line.
  while (fgets(piece, sizeof piece, f)) {
    const int v = console_of_piece(piece);
    if (v >= 0) result = v;
  }
  fclose(f);
  return result;
}

namespace {
// The log folders to try, in order (next to the program, the state folder, the
// temporary folder); a folder whose path does not fit in 1,199 characters is
// left out. Returns how many.
int session_log_folders(const char* name, char folders[3][1200]) {
  int n = 0;
  auto add = [&](int len) {
    if (len > 0 && len < 1200) n++;  // a folder path that does not fit is not tried
  };
  // The program's folder is the one the command line knows, of at most 1,023
  // characters (none beyond that).
  if (path_next_to_app("logs", folders[n], 1200)) add(int(strlen(folders[n])));
  const char* xdg = getenv("XDG_STATE_HOME");
  const char* home = getenv("HOME");
  if (xdg && *xdg)
    add(snprintf(folders[n], 1200, "%s/%s/logs", xdg, name));
  else if (home && *home)
    add(snprintf(folders[n], 1200, "%s/.local/state/%s/logs", home, name));
  const char* tmp = getenv("TMPDIR");
  add(snprintf(folders[n], 1200, "%s/%s", tmp && *tmp ? tmp : "/tmp", name));
  return n;
}
}  // namespace

bool stream_is_redirected(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool session_log_name_parse(const char* name, long* pid) {
  size_t n = strlen(name);
  if (n < 29 || n > 48) return false;
  if (strncmp(name, "session-", 8) != 0 || strcmp(name + n - 4, ".log") != 0) return false;
  if (name[16] != '-' || name[23] != '-') return false;
  for (size_t i = 8; i < n - 4; i++) {
    if (i == 16 || i == 23) continue;
    if (name[i] < '0' || name[i] > '9') return false;
  }
  long long v = 0;
  for (size_t i = 24; i < n - 4; i++) {
    v = v * 10 + (name[i] - '0');
    if (v > 2147483647LL) return false;
  }
  if (v < 1) return false;
  if (pid) *pid = (long)v;
  return true;
}

static bool make_dirs(const char* folder) {
  char path[1200];
  size_t n = strlen(folder);
  if (n >= sizeof path) return false;
  memcpy(path, folder, n + 1);
  for (size_t i = 1; i < n; i++) {
    if (path[i] != '/') continue;
    path[i] = 0;
    if (mkdir(path, 0755) != 0 && errno != EEXIST) return false;
    path[i] = '/';
  }
  if (mkdir(path, 0755) != 0 && errno != EEXIST) return false;
  return true;
}

static void prune(const char* folder) {
  DIR* d = opendir(folder);
  if (!d) return;
  time_t now = time(nullptr);
  struct dirent* e;
  while ((e = readdir(d)) != nullptr) {
    long pid = 0;
    if (!session_log_name_parse(e->d_name, &pid)) continue;
    char path[1400];
    if ((size_t)snprintf(path, sizeof path, "%s/%s", folder, e->d_name) >= sizeof path) continue;
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!(st.st_mtime < now - 604800)) continue;
    if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
    unlink(path);
  }
  closedir(d);
}

int session_log_open(const char* folder, char* out_path, size_t out_size) {
  if (!folder || strlen(folder) > 1199 || !out_path) return -1;
  if (!make_dirs(folder)) return -1;
  prune(folder);
  char stamp[32] = "unknown-time";
  time_t now = time(nullptr);
  struct tm tmv;
  if (localtime_r(&now, &tmv)) strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tmv);
  int n = snprintf(out_path, out_size, "%s/session-%s-%ld.log", folder, stamp, (long)getpid());
  if (n < 0 || (size_t)n >= out_size) return -1;
  return file_create_fresh(out_path, 0644);
}

void session_log_begin(const char* name, const char* prefix) {
  const char* log_name = name ? name : "lumenforge";
  int console = 0;
  char ini[1024];
  if (path_next_to_app("logging.ini", ini, sizeof ini)) {
    int v = logging_ini_read(ini);
    if (v >= 0) console = v;
  }
  const char* env = nullptr;
  if (prefix && *prefix) {
    char var[128];
    int n = snprintf(var, sizeof var, "%s_LOG_CONSOLE", prefix);
    if (n > 0 && n < 128) {
      const char* v = getenv(var);
      if (v && *v) env = v;
    }
  }
  if (!env) {
    const char* v = getenv("LUMENFORGE_LOG_CONSOLE");
    if (v && *v) env = v;
  }
  if (env) console = env[0] != '0';

  bool out_red = stream_is_redirected(1);
  bool err_red = stream_is_redirected(2);
  const char* word = "off";
  if (console) {
    word = "enabled";
  } else if (!(out_red && err_red)) {
    char folders[3][1200];
    const int nf = session_log_folders(log_name, folders);
    char path[1400];
    int fd = -1;
    for (int i = 0; i < nf && fd < 0; i++) fd = session_log_open(folders[i], path, sizeof path);
    if (fd >= 0) {
      fflush(stdout);
      fflush(stderr);
      if (err_red) {
        dup2(fd, 1);
      } else {
        if (isatty(2)) fprintf(stderr, "[%s] logging to %s\n", log_name, path);
        fflush(stderr);
        if (!out_red) dup2(fd, 1);
        dup2(fd, 2);
      }
      close(fd);
    }
  }
  setvbuf(stdout, nullptr, _IONBF, 0);
  setvbuf(stderr, nullptr, _IONBF, 0);
  fprintf(stderr, "[%s] session pid=%ld; console=%s\n", log_name, (long)getpid(), word);
}
