/*
 * Builds a file under a temporary name beside its target and gives it the final name only once its
 * bytes are synced, while direct mode creates the final name itself. A caller opens a writer,
 * writes within the declared capacity and commits, and the commit seals, publishes and syncs the
 * folder. Commit frees the writer on success and on failure alike, so the pointer is dead
 * afterwards. The first failed write or seal latches, and later writes and seals then refuse. The
 * one-call helpers run the whole sequence, and a separate sweep removes temporaries left by
 * processes that no longer exist.
 */
#include "lumenforge/saves/atomic_file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumenforge/saves/save_fs.h"

struct AtomicFileWriter {
  int fd;
  char* final_path;
  char* temp_path;
  uint64_t capacity;
  uint64_t written;
  uint32_t failed;
  // Nonzero while destroy must unlink temp_path; stays 0 in direct mode, where that name is the
  // target itself.
  uint32_t owns_temp;
  uint32_t mode;
  uint32_t sealed;
};

namespace {

// Fixing the path at open keeps a later change of working directory from moving the publish
// elsewhere. The caller frees the result; null means failure.
char* absolute_path(const char* path) {
  if (path[0] == '/') return strdup(path);
  size_t cap = 256;
  char* cwd = nullptr;
  for (;;) {
    char* grown = static_cast<char*>(realloc(cwd, cap));
    if (!grown) break;
    cwd = grown;
    if (getcwd(cwd, cap)) {
      size_t n = strlen(cwd);
      bool slash = n > 0 && cwd[n - 1] == '/';
      size_t total = n + (slash ? 0 : 1) + strlen(path) + 1;
      char* out = static_cast<char*>(malloc(total));
      if (out) snprintf(out, total, "%s%s%s", cwd, slash ? "" : "/", path);
      free(cwd);
      return out;
    }
    // Only a buffer that is too small is worth another round (256, then 512 bytes); other errors
    // would repeat.
    if (errno != ERANGE) break;
    cap *= 2;
  }
  free(cwd);
  return nullptr;
}

// 0 on success, else the errno of the failed open.
int create_file(AtomicFileWriter* w, const char* name) {
  mode_t perms = w->mode == ATOMIC_REPLACE ? 0666 : 0600;
  int fd = save_fs_open(name, O_WRONLY | O_CREAT | O_EXCL, perms);
  if (fd < 0) return errno ? errno : EIO;
  w->fd = fd;
  w->owns_temp = w->mode != ATOMIC_DIRECT;
  return 0;
}

void close_fd(AtomicFileWriter* w) {
  if (w->fd >= 0) close(w->fd);
  w->fd = -1;
}

}  // namespace

void atomic_writer_destroy(AtomicFileWriter* w) {
  if (!w) return;
  close_fd(w);
  if (w->owns_temp && w->temp_path) unlink(w->temp_path);
  // Direct mode stores one pointer in both fields, so freeing both would be a double free.
  if (w->temp_path != w->final_path) free(w->temp_path);
  free(w->final_path);
  free(w);
}

AtomicFileWriter* atomic_writer_open(const char* path, uint64_t capacity, uint32_t mode) {
  if (!path || !path[0] || mode > ATOMIC_DIRECT) return nullptr;
  AtomicFileWriter* w = static_cast<AtomicFileWriter*>(calloc(1, sizeof(AtomicFileWriter)));
  if (!w) return nullptr;
  // calloc left 0 here, a valid descriptor that destroy would close if a later step failed.
  w->fd = -1;
  w->capacity = capacity;
  w->mode = mode;
  w->final_path = absolute_path(path);
  if (!w->final_path) return atomic_writer_destroy(w), nullptr;
  if (mode == ATOMIC_DIRECT) {
    w->temp_path = w->final_path;
    if (create_file(w, w->temp_path) != 0) return atomic_writer_destroy(w), nullptr;
    return w;
  }
  size_t cap = strlen(w->final_path) + 64;
  w->temp_path = static_cast<char*>(malloc(cap));
  if (!w->temp_path) return atomic_writer_destroy(w), nullptr;
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    snprintf(w->temp_path, cap, "%s.tmp-%lu-%p-%u", w->final_path, (unsigned long)getpid(), (void*)w, attempt);
    int err = create_file(w, w->temp_path);
    if (err == 0) return w;
    // Only a taken name is cured by the next attempt number.
    if (err != EEXIST) break;
  }
  atomic_writer_destroy(w);
  return nullptr;
}

AtomicFileWriter* atomic_writer_open_replace(const char* path, uint64_t capacity) {
  return atomic_writer_open(path, capacity, ATOMIC_REPLACE);
}
AtomicFileWriter* atomic_writer_open_new(const char* path, uint64_t capacity) {
  return atomic_writer_open(path, capacity, ATOMIC_CREATE_NEW);
}

bool atomic_writer_write(AtomicFileWriter* w, const void* data, uint64_t length) {
  if (!w || w->failed) return false;
  // written never exceeds capacity, so the subtraction cannot wrap as a sum could: with capacity
  // 100 and 60 written, 40 more bytes pass and 41 fail.
  if (w->sealed || (!data && length) || length > w->capacity - w->written) {
    w->failed = 1;
    return false;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t left = length;
  while (left) {
    size_t chunk = left > (1u << 30) ? (1u << 30) : (size_t)left;
    ssize_t n = save_fs_write(w->fd, p, chunk);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, since retrying it could loop forever.
    if (n <= 0) {
      w->failed = 1;
      return false;
    }
    p += n;
    left -= (uint64_t)n;
  }
  w->written += length;
  return true;
}

// Writes go straight to the descriptor, so a flush has nothing left to push.
bool atomic_writer_flush(AtomicFileWriter* w) { return w && !w->failed && w->fd >= 0; }

bool atomic_writer_seal(AtomicFileWriter* w) {
  if (!w || w->failed) return false;
  if (w->sealed) return true;
  bool ok = atomic_writer_flush(w) && save_fs_fsync(w->fd) == 0;
  if (ok) {
    ok = close(w->fd) == 0;
    // Cleared even when close failed, so close_fd cannot close a number that may since have been
    // reused.
    w->fd = -1;
  }
  close_fd(w);
  if (!ok) w->failed = 1;
  w->sealed = ok;
  return ok;
}

const char* atomic_writer_temp_path(const AtomicFileWriter* w) { return w ? w->temp_path : nullptr; }
const char* atomic_writer_final_path(const AtomicFileWriter* w) { return w ? w->final_path : nullptr; }

bool atomic_writer_commit_stage(AtomicFileWriter* w, AtomicCommitStage* failed_stage) {
  AtomicCommitStage stage = ATOMIC_STAGE_SEAL;
  bool ok = w && atomic_writer_seal(w);
  if (ok) stage = ATOMIC_STAGE_PUBLISH;
  if (ok && w->mode == ATOMIC_REPLACE) {
    ok = save_fs_rename(w->temp_path, w->final_path) == 0;
    // The rename consumed the temporary name, so destroy has nothing left to unlink.
    if (ok) w->owns_temp = 0;
  } else if (ok && w->mode == ATOMIC_CREATE_NEW) {
    // Unlike a rename, a link refuses an existing target. The temporary remains as a second name,
    // still owned, and destroy removes it.
    ok = save_fs_link(w->temp_path, w->final_path) == 0;
  }
  if (ok && w->mode != ATOMIC_DIRECT) {
    // A failure from here on returns false although the final name already holds the new contents.
    stage = ATOMIC_STAGE_DIR_SYNC;
    ok = save_fs_dir_sync(w->final_path) == 0;
  }
  if (ok) stage = ATOMIC_STAGE_NONE;
  if (failed_stage) *failed_stage = stage;
  atomic_writer_destroy(w);
  return ok;
}

bool atomic_writer_commit(AtomicFileWriter* w) { return atomic_writer_commit_stage(w, nullptr); }

bool atomic_file_write_mode(const char* path, const void* data, uint64_t length, uint32_t mode) {
  AtomicFileWriter* w = atomic_writer_open(path, length, mode);
  if (!w) return false;
  if (!atomic_writer_write(w, data, length)) {
    // Destroy leaves a direct file in place, so the partial one is removed here, before final_path
    // is freed.
    if (mode == ATOMIC_DIRECT) unlink(w->final_path);
    atomic_writer_destroy(w);
    return false;
  }
  return atomic_writer_commit(w);
}

bool atomic_file_write(const char* path, const void* data, uint64_t length) {
  return atomic_file_write_mode(path, data, length, ATOMIC_REPLACE);
}
bool atomic_file_create(const char* path, const void* data, uint64_t length) {
  return atomic_file_write_mode(path, data, length, ATOMIC_CREATE_NEW);
}
bool atomic_file_create_direct(const char* path, const void* data, uint64_t length) {
  return atomic_file_write_mode(path, data, length, ATOMIC_DIRECT);
}

int atomic_writer_sweep_stale(const char* path) {
  if (!path || !path[0]) return 0;
  std::string full(path);
  size_t cut = full.find_last_of('/');
  std::string dir = cut == std::string::npos ? "." : cut == 0 ? "/" : full.substr(0, cut);
  // For "saves/a.srm" the folder is "saves" and the prefix "a.srm.tmp-".
  std::string prefix = (cut == std::string::npos ? full : full.substr(cut + 1)) + ".tmp-";
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  while (dirent* e = readdir(d)) {
    if (strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    char* end = nullptr;
    unsigned long pid = strtoul(e->d_name + prefix.size(), &end, 10);
    // Skips names without a process number followed by a dash, and this process's own files, whose
    // writers may still be open.
    if (end == e->d_name + prefix.size() || *end != '-' || pid == 0 || pid == (unsigned long)getpid()) continue;
    // Signal 0 only probes. ESRCH alone proves the process gone; EPERM, for one, means it exists.
    if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
    std::string victim = dir + "/" + e->d_name;
    struct stat st;
    if (lstat(victim.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(victim.c_str()) == 0) ++removed;
  }
  closedir(d);
  return removed;
}
