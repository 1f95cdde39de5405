#include "lumenforge/saves/battery_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/saves/atomic_file_writer.h"
#include "lumenforge/saves/save_fs.h"
#include "lumenforge/saves/save_paths.h"

namespace {

constexpr uint32_t kStableFields = 60;

bool g_backup_done = false;   // this run's first store has refreshed ".bak"
std::vector<uint8_t> g_stored;  // the bytes last stored or loaded
std::vector<uint8_t> g_seen;    // the bytes of the last pass
bool g_watch = false;
uint32_t g_stable = 0;

bool exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// Reads up to size bytes; -1 when the file cannot be opened or read, else the
// count read; *missing tells a file that is not there.
long read_file(const char* path, uint8_t* ram, uint32_t size, bool* missing) {
  *missing = false;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT;
    return -1;
  }
  uint32_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, ram + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return -1;
    }
    if (n == 0) break;
    got += (uint32_t)n;
  }
  close(fd);
  return got;
}

// Copies the open file fd (of size bytes) through a new writer of the mode to
// path and publishes it; closes fd. False leaves nothing behind.
bool copy_through_writer(int fd, uint64_t size, const char* path, uint32_t mode) {
  AtomicFileWriter* w = atomic_writer_open(path, size, mode);
  bool ok = w != nullptr;
  uint8_t block[4096];
  while (ok) {
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = atomic_writer_write(w, block, (uint64_t)n);
  }
  close(fd);
  if (!ok) {
    atomic_writer_destroy(w);
    return false;
  }
  return atomic_writer_commit(w);
}

bool copy_file_through_writer(const char* from, const char* to) {
  int fd = open(from, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return false;
  }
  return copy_through_writer(fd, (uint64_t)st.st_size, to, ATOMIC_REPLACE);
}

bool link_unsupported(int err) {
  return err == EXDEV || err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS;
}

// Makes backup a copy of path: a hard link under a temporary name renamed over
// backup, or a copy where the file system refuses links.
bool refresh_backup(const char* path, const char* backup) {
  char tmp[1100];
  int n = snprintf(tmp, sizeof tmp, "%s.tmp-%lu-link", backup, (unsigned long)getpid());
  if (n < 0 || (size_t)n >= sizeof tmp) return false;
  unlink(tmp);
  if (save_fs_link(path, tmp) != 0) {
    if (!link_unsupported(errno)) return false;
    return copy_file_through_writer(path, backup);
  }
  if (save_fs_rename(tmp, backup) != 0) {
    unlink(tmp);
    return false;
  }
  return true;
}

bool replace_file(const char* path, const uint8_t* data, uint64_t length, bool rotate) {
  if (!path || !path[0] || (!data && length)) return false;
  std::string backup = std::string(path) + ".bak";
  AtomicFileWriter* w = atomic_writer_open_replace(path, length);
  if (!w || !atomic_writer_write(w, data, length) || !atomic_writer_seal(w)) {
    fprintf(stderr, "Unable to write %s\n", w ? atomic_writer_temp_path(w) : path);
    atomic_writer_destroy(w);
    return false;
  }
  if (rotate && exists(path) && !refresh_backup(path, backup.c_str())) {
    fprintf(stderr, "Unable to rotate %s to %s\n", path, backup.c_str());
    atomic_writer_destroy(w);
    return false;
  }
  AtomicCommitStage stage = ATOMIC_STAGE_NONE;
  if (atomic_writer_commit_stage(w, &stage)) return true;
  if (stage == ATOMIC_STAGE_DIR_SYNC)
    fprintf(stderr, "Unable to sync the folder of %s; the new file may not survive a power cut\n", path);
  else
    fprintf(stderr, "Unable to publish %s\n", path);
  return false;
}

void note_stored(const uint8_t* ram, uint32_t size) {
  g_stored.assign(ram, ram + size);
  g_seen = g_stored;
  g_watch = true;
  g_stable = 0;
}

bool load_one(const char* path, uint8_t* ram, uint32_t size, bool* missing, bool* empty) {
  *empty = false;
  long got = read_file(path, ram, size, missing);
  if (got == 0) {
    *empty = true;
    return false;
  }
  if (got < 0) return false;
  if ((uint32_t)got < size) fprintf(stderr, "Error reading %s\n", path);
  return true;
}

}  // namespace

bool file_replace_with_backup(const char* path, const uint8_t* data, uint64_t length) {
  return replace_file(path, data, length, true);
}

void battery_save_migrate_legacy(const char* game_id) {
  if (!game_id || !game_id[0] || strcmp(save_folder(), "saves") != 0) return;
  char path[512];
  battery_save_path(path, sizeof path);
  if (!path[0] || exists(path)) return;
  char legacy[512];
  int n = snprintf(legacy, sizeof legacy, "saves/%s.srm", game_id);
  if (!save_path_fits(n, legacy, sizeof legacy, "Legacy battery save") || strcmp(legacy, path) == 0) return;
  int fd = open(legacy, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return;
  }
  save_make_folders();
  if (copy_through_writer(fd, (uint64_t)st.st_size, path, ATOMIC_CREATE_NEW))
    fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy, path);
  else
    fprintf(stderr, "[saves] legacy %s could not be copied to %s; not migrated\n", legacy, path);
}

void battery_save_load_into(uint8_t* ram, uint32_t size) {
  if (!ram || size == 0) return;
  battery_save_migrate_legacy(g_game_info ? g_game_info->id : nullptr);
  char path[512];
  battery_save_path(path, sizeof path);
  if (!path[0]) {
    fprintf(stderr, "[saves] Battery save read FAILED\n");
    return;
  }
  std::string backup = std::string(path) + ".bak";
  atomic_writer_sweep_stale(path);
  atomic_writer_sweep_stale(backup.c_str());
  bool missing = false, empty = false;
  if (!load_one(path, ram, size, &missing, &empty) && !missing) {
    bool bak_missing = false, bak_empty = false;
    if (load_one(backup.c_str(), ram, size, &bak_missing, &bak_empty)) {
      fprintf(stderr, "[saves] %s is %s; loaded %s instead\n", path, empty ? "empty" : "unreadable", backup.c_str());
      // Keep the backup that served this run: the first store must not
      // replace it with the damaged file.
      g_backup_done = true;
    } else {
      fprintf(stderr, "[saves] %s is %s and %s cannot be loaded\n", path, empty ? "empty" : "unreadable",
              backup.c_str());
    }
  }
  note_stored(ram, size);
}

bool battery_save_write_from(const uint8_t* ram, uint32_t size) {
  if (!ram || size == 0) return true;
  save_make_folders();
  char path[512];
  battery_save_path(path, sizeof path);
  if (!path[0]) {
    fprintf(stderr, "[saves] Battery save write FAILED\n");
    return false;
  }
  if (!replace_file(path, ram, size, !g_backup_done)) return false;
  g_backup_done = true;
  note_stored(ram, size);
  return true;
}

void battery_save_tick_over(const uint8_t* ram, uint32_t size, uint32_t fields) {
  if (!ram || size == 0) return;
  if (!g_watch || g_seen.size() != size) {
    note_stored(ram, size);
    return;
  }
  if (memcmp(g_seen.data(), ram, size) != 0) {
    memcpy(g_seen.data(), ram, size);
    g_stable = 0;
    return;
  }
  if (memcmp(g_seen.data(), g_stored.data(), size) == 0) return;
  g_stable += fields;
  if (g_stable < kStableFields) return;
  g_stable = 0;  // after a failure, try again 60 fields later
  battery_save_write_from(ram, size);
}

void battery_save_reset_run() {
  g_backup_done = false;
  g_stored.clear();
  g_seen.clear();
  g_watch = false;
  g_stable = 0;
}

void battery_save_load() {
  uint8_t* ram = nullptr;
  uint32_t size = 0;
  machine_battery_ram(&ram, &size);
  battery_save_load_into(ram, size);
}

bool battery_save_write() {
  uint8_t* ram = nullptr;
  uint32_t size = 0;
  machine_battery_ram(&ram, &size);
  return battery_save_write_from(ram, size);
}

void battery_save_store() { battery_save_write(); }

void battery_save_tick(uint32_t fields) {
  uint8_t* ram = nullptr;
  uint32_t size = 0;
  machine_battery_ram(&ram, &size);
  battery_save_tick_over(ram, size, fields);
}
