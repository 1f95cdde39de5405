#include "lumenforge/saves/save_folder_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lumenforge/saves/save_paths.h"
#include "lumenforge/saves/saves_host.h"

namespace {

struct FolderLock {
  bool guarding = false;
  int fd = -1;              // the open lock file while this copy holds the lock
  char folder[256] = "";    // the folder the lock (or the last attempt) is for
  bool refused = false;     // the last attempt found another holder
  bool unlockable = false;  // the folder cannot hold a lock file
  bool contested = false;   // refused or unlockable since guarding this folder began
  pid_t owner = 0;
  char refusal[96] = "";
};
// The lock is the process's: it keeps another copy of the program out of the folder.
constinit FolderLock s_lock;

void drop() {
  if (s_lock.fd >= 0) close(s_lock.fd);  // closing the descriptor releases the lock
  s_lock.fd = -1;
}

// A lock file that cannot be opened or locked: the folder is guarded by
// comparing the battery save with what this copy loaded instead.
bool unusable(const char* path, const char* reason) {
  if (!s_lock.unlockable)
    fprintf(stderr,
            "[saves] cannot lock %s (%s); a battery save that another copy changes is not stored over\n", path,
            reason);
  s_lock.contested = true;
  return s_lock.unlockable = true;
}

// Tries to take the lock of the current folder. True when this copy holds it
// now or the folder cannot hold a lock file.
bool attempt() {
  save_make_folders();
  char path[512];
  int n = snprintf(path, sizeof path, "%s/%s", save_folder(), kSaveFolderLockName);
  snprintf(s_lock.folder, sizeof s_lock.folder, "%s", save_folder());
  if (n < 0 || (size_t)n >= sizeof path) return s_lock.contested = s_lock.unlockable = true;
  int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
    errno = EINVAL;
  }
  if (fd < 0) return unusable(path, strerror(errno));
  struct flock lk = {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  const int taken = fcntl(fd, F_SETLK, &lk);
  if (taken != 0 && errno != EACCES && errno != EAGAIN) {
    const int err = errno;
    close(fd);
    return unusable(path, strerror(err));
  }
  s_lock.unlockable = false;
  if (taken == 0) {
    s_lock.fd = fd;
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
  s_lock.owner = fcntl(fd, F_GETLK, &who) == 0 && who.l_type != F_UNLCK ? who.l_pid : 0;
  close(fd);
  s_lock.contested = true;
  snprintf(s_lock.refusal, sizeof s_lock.refusal, "this save folder is in use by another running copy (pid %ld)",
           (long)s_lock.owner);
  return false;
}

}  // namespace

void save_folder_lock_take() {
  s_lock.guarding = true;
  drop();
  s_lock.contested = false;
  s_lock.refused = !attempt();
  if (!s_lock.refused) return;
  fprintf(stderr, "[saves] %s\n", s_lock.refusal);
  fprintf(stderr, "[saves] battery stores in %s are off until this copy is the only one\n", s_lock.folder);
  saves_log("saves: %s", s_lock.refusal);
}

bool save_folder_lock_owned() {
  if (!s_lock.guarding) return true;
  if (strcmp(s_lock.folder, save_folder()) == 0) {
    if (s_lock.fd >= 0 || s_lock.unlockable) return true;
  } else {
    drop();  // the current folder changed: guard the new one
    s_lock.refused = s_lock.contested = false;
  }
  const bool was_refused = s_lock.refused;
  s_lock.refused = !attempt();
  if (s_lock.refused) return false;
  if (was_refused) fprintf(stderr, "[saves] %s is now this copy's own; battery stores are on again\n", s_lock.folder);
  s_lock.refusal[0] = 0;
  return true;
}

bool save_folder_lock_contested() {
  return s_lock.guarding && s_lock.contested && strcmp(s_lock.folder, save_folder()) == 0;
}

const char* save_folder_lock_refusal() { return s_lock.refused ? s_lock.refusal : ""; }

void save_folder_lock_release() {
  drop();
  s_lock.guarding = s_lock.refused = s_lock.unlockable = s_lock.contested = false;
  s_lock.folder[0] = s_lock.refusal[0] = 0;
  s_lock.owner = 0;
}

bool save_folder_lock_hold(const char* folder, int* fd_out, pid_t* holder) {
  *fd_out = -1;
  if (holder) *holder = 0;
  char path[512];
  int n = snprintf(path, sizeof path, "%s/%s", folder && folder[0] ? folder : ".", kSaveFolderLockName);
  if (n < 0 || (size_t)n >= sizeof path) return true;
  // This copy's own lock: another descriptor of the file, once closed, would
  // let it go.
  struct stat at, own;
  if (s_lock.fd >= 0 && stat(path, &at) == 0 && fstat(s_lock.fd, &own) == 0 && at.st_dev == own.st_dev &&
      at.st_ino == own.st_ino)
    return true;
  int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return true;
  if (fstat(fd, &at) != 0 || !S_ISREG(at.st_mode)) {
    close(fd);
    return true;
  }
  struct flock lk = {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &lk) == 0) {
    *fd_out = fd;
    return true;
  }
  const bool taken = errno == EACCES || errno == EAGAIN;
  if (taken && holder) {
    struct flock who = {};
    who.l_type = F_WRLCK;
    who.l_whence = SEEK_SET;
    *holder = fcntl(fd, F_GETLK, &who) == 0 && who.l_type != F_UNLCK ? who.l_pid : 0;
  }
  close(fd);
  return !taken;
}

void save_folder_lock_let_go(int fd) {
  if (fd >= 0) close(fd);
}
