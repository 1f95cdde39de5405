#include "lumenforge/saves/save_folder_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lumenforge/saves/save_paths.h"
#include "lumenforge/saves/saves_host.h"

namespace {

bool g_guarding = false;
int g_fd = -1;               // the open lock file while this copy holds the lock
char g_folder[256] = "";     // the folder the lock (or the last attempt) is for
bool g_refused = false;      // the last attempt found another holder
bool g_unlockable = false;   // the folder cannot hold a lock file
pid_t g_owner = 0;
char g_refusal[96] = "";

void drop() {
  if (g_fd >= 0) close(g_fd);  // closing the descriptor releases the lock
  g_fd = -1;
}

// Tries to take the lock of the current folder. True when this copy holds it
// now or the folder cannot hold a lock file.
bool attempt() {
  save_make_folders();
  char path[512];
  int n = snprintf(path, sizeof path, "%s/%s", save_folder(), kSaveFolderLockName);
  snprintf(g_folder, sizeof g_folder, "%s", save_folder());
  if (n < 0 || (size_t)n >= sizeof path) return g_unlockable = true;
  int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (!g_unlockable)
      fprintf(stderr, "[saves] cannot open %s (%s); another running copy could share this save folder\n", path,
              strerror(errno));
    return g_unlockable = true;
  }
  g_unlockable = false;
  struct flock lk = {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &lk) == 0) {
    g_fd = fd;
    char text[32];
    int len = snprintf(text, sizeof text, "%ld\n", (long)getpid());
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text, (size_t)len, 0) != len) {
      // The process id in the file is for people; the lock itself holds.
    }
    return true;
  }
  struct flock who = {};
  who.l_type = F_WRLCK;
  who.l_whence = SEEK_SET;
  g_owner = fcntl(fd, F_GETLK, &who) == 0 && who.l_type != F_UNLCK ? who.l_pid : 0;
  close(fd);
  snprintf(g_refusal, sizeof g_refusal, "this save folder is in use by another running copy (pid %ld)",
           (long)g_owner);
  return false;
}

}  // namespace

void save_folder_lock_take() {
  g_guarding = true;
  drop();
  g_refused = !attempt();
  if (!g_refused) return;
  fprintf(stderr, "[saves] %s\n", g_refusal);
  fprintf(stderr, "[saves] battery stores and slot saves in %s are off until this copy is the only one\n", g_folder);
  saves_log("saves: %s", g_refusal);
  char toast[64];
  snprintf(toast, sizeof toast, "Save folder in use by another running copy (pid %ld)", (long)g_owner);
  saves_toast(toast, 8000);
}

bool save_folder_lock_owned() {
  if (!g_guarding) return true;
  if (strcmp(g_folder, save_folder()) == 0) {
    if (g_fd >= 0 || g_unlockable) return true;
  } else {
    drop();  // the current folder changed: guard the new one
    g_refused = false;
  }
  const bool was_refused = g_refused;
  g_refused = !attempt();
  if (g_refused) return false;
  if (was_refused) {
    fprintf(stderr, "[saves] %s is now this copy's own; battery stores and slot saves are on again\n", g_folder);
    saves_toast("Save folder free again: saving is on", 4000);
  }
  g_refusal[0] = 0;
  return true;
}

pid_t save_folder_lock_owner() { return g_refused ? g_owner : 0; }
const char* save_folder_lock_refusal() { return g_refused ? g_refusal : ""; }

void save_folder_lock_release() {
  drop();
  g_guarding = g_refused = g_unlockable = false;
  g_folder[0] = g_refusal[0] = 0;
  g_owner = 0;
}
