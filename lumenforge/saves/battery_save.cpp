#include "lumenforge/saves/battery_save.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/saves/atomic_file_writer.h"
#include "lumenforge/saves/save_folder_lock.h"
#include "lumenforge/saves/save_fs.h"
#include "lumenforge/saves/save_paths.h"
#include "lumenforge/saves/saves_host.h"

namespace {

constexpr uint32_t kStableFields = 60;

// A "save.srm" that was short or unreadable at the load: before the first
// store would replace it, it is kept under a name of its own.
struct Aside {
  bool pending = false;
  const char* kind = "";  // "short" or "unreadable"
  dev_t dev = 0;
  ino_t ino = 0;
};

struct BatterySave {
  bool backup_done = false;     // this run's first store has refreshed ".bak"
  std::vector<uint8_t> stored;  // the bytes last stored or loaded
  std::vector<uint8_t> seen;    // the bytes of the last pass
  bool watch = false;
  uint32_t stable = 0;
  Aside aside;
  bool backup_failure_told = false;  // a failed ".bak" refresh is told once a run
  char failure[160] = "";            // why the last store failed ("" after a success)
  bool unsaved = false;              // the last store failed and its bytes are not on disk
};
// One battery file per process: the run stores its game's save to one place.
constinit BatterySave s_battery;

bool exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

off_t file_size(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? st.st_size : -1;
}

// A failed store: its reason is kept for the exit report and shown on screen
// when it differs from the failure before it.
// (A refusal of the save folder's lock was shown when it began.)
void note_failure(const uint8_t* ram, uint32_t size, bool show, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void note_failure(const uint8_t* ram, uint32_t size, bool show, const char* format, ...) {
  char reason[sizeof s_battery.failure];
  va_list ap;
  va_start(ap, format);
  vsnprintf(reason, sizeof reason, format, ap);
  va_end(ap);
  if (show && strcmp(reason, s_battery.failure) != 0) {
    char toast[64];
    snprintf(toast, sizeof toast, "Battery save failed: %.42s", reason);  // a toast holds 63 characters
    saves_toast(toast, 6000);
    saves_log("battery save failed: %s", reason);
  }
  snprintf(s_battery.failure, sizeof s_battery.failure, "%s", reason);
  s_battery.unsaved = s_battery.stored.size() != size || memcmp(s_battery.stored.data(), ram, size) != 0;
}

// What a read of the battery save found.
enum class Read { Missing, Unreadable, Empty, Short, Whole };

// Reads up to size bytes into ram; *got is the count read.
Read read_file(const char* path, uint8_t* ram, uint32_t size, uint32_t* got, struct stat* st) {
  *got = 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Read::Missing : Read::Unreadable;
  if (st && fstat(fd, st) != 0) memset(st, 0, sizeof *st);
  while (*got < size) {
    ssize_t n = read(fd, ram + *got, size - *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return Read::Unreadable;
    }
    if (n == 0) break;
    *got += (uint32_t)n;
  }
  close(fd);
  return *got == 0 ? Read::Empty : *got < size ? Read::Short : Read::Whole;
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
  if (n < 0 || (size_t)n >= sizeof tmp) return errno = ENAMETOOLONG, false;
  unlink(tmp);
  if (save_fs_link(path, tmp) != 0) {
    if (!link_unsupported(errno)) return false;
    return copy_file_through_writer(path, backup);
  }
  if (save_fs_rename(tmp, backup) != 0) {
    int err = errno;
    unlink(tmp);
    errno = err;
    return false;
  }
  return true;
}

// Whether the previous file may become the backup: a file shorter than the new
// contents never replaces a backup that has their full length.
bool may_rotate(const char* path, const char* backup, uint64_t length) {
  off_t have = file_size(path), kept = file_size(backup);
  return !(have >= 0 && (uint64_t)have < length && kept >= 0 && (uint64_t)kept >= length);
}

// Writes the new contents under a temporary name, refreshes the backup from
// the previous file when asked (a failed refresh is told and the store goes
// on: the backup is a second line, not a gate), and publishes. *why holds the
// reason of a failure.
bool replace_file(const char* path, const uint8_t* data, uint64_t length, bool rotate, const char** why) {
  *why = "";
  if (!path || !path[0] || (!data && length)) return *why = "no path or no data", false;
  std::string backup = std::string(path) + ".bak";
  AtomicFileWriter* w = atomic_writer_open_replace(path, length);
  if (!w || !atomic_writer_write(w, data, length) || !atomic_writer_seal(w)) {
    *why = strerror(errno ? errno : EIO);
    fprintf(stderr, "Unable to write %s\n", w ? atomic_writer_temp_path(w) : path);
    atomic_writer_destroy(w);
    return false;
  }
  if (rotate && exists(path) && may_rotate(path, backup.c_str(), length) && !refresh_backup(path, backup.c_str())) {
    const char* reason = strerror(errno ? errno : EIO);
    if (!s_battery.backup_failure_told) {
      s_battery.backup_failure_told = true;
      fprintf(stderr, "Unable to rotate %s to %s\n", path, backup.c_str());
      fprintf(stderr, "[saves] %s is stored without a new backup (%s); %s keeps what it held\n", path, reason,
              backup.c_str());
      char toast[64];
      snprintf(toast, sizeof toast, "Battery backup not kept: %.38s", reason);
      saves_toast(toast, 6000);
      saves_log("battery backup not kept: %s", reason);
    }
  }
  errno = 0;
  AtomicCommitStage stage = ATOMIC_STAGE_NONE;
  if (atomic_writer_commit_stage(w, &stage)) return true;
  *why = strerror(errno ? errno : EIO);
  if (stage == ATOMIC_STAGE_DIR_SYNC)
    fprintf(stderr, "Unable to sync the folder of %s; the new file may not survive a power cut\n", path);
  else
    fprintf(stderr, "Unable to publish %s\n", path);
  return false;
}

void note_stored(const uint8_t* ram, uint32_t size) {
  s_battery.stored.assign(ram, ram + size);
  s_battery.seen = s_battery.stored;
  s_battery.watch = true;
  s_battery.stable = 0;
}

// Marks the file at path (as the load found it) to be kept aside before the
// first store replaces it.
void keep_aside_later(const char* path, const char* kind) {
  struct stat st;
  s_battery.aside = Aside{};
  if (lstat(path, &st) != 0) return;
  s_battery.aside = {true, kind, st.st_dev, st.st_ino};
}

// Gives the file at path a second name "<path>.<kind>-N" (the first free N) without
// ever replacing a file: a hard link where the file system gives one, so that
// path stays in place until the new contents are published over it, else a
// rename that refuses an existing name. The new name goes into kept.
bool keep_aside(const char* path, const char* kind, std::string* kept) {
  for (int n = 1; n <= 999; ++n) {
    *kept = std::string(path) + "." + kind + "-" + std::to_string(n);
    if (save_fs_link(path, kept->c_str()) == 0) return true;
    if (errno == EEXIST) continue;
    if (!link_unsupported(errno)) return false;
    if (renameat2(AT_FDCWD, path, AT_FDCWD, kept->c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

// Before the first store over a save that was short or unreadable at the
// load: keeps it under a name of its own. True when nothing is in the way.
bool settle_aside(const char* path) {
  if (!s_battery.aside.pending) return true;
  struct stat st;
  if (lstat(path, &st) != 0 || st.st_dev != s_battery.aside.dev || st.st_ino != s_battery.aside.ino) {
    s_battery.aside.pending = false;  // the file the load judged is gone
    return true;
  }
  std::string kept;
  if (!keep_aside(path, s_battery.aside.kind, &kept)) {
    fprintf(stderr, "[saves] Unable to keep the %s %s aside (%s); not storing over it\n", s_battery.aside.kind, path,
            strerror(errno));
    return false;
  }
  fprintf(stderr, "[saves] the %s %s is kept as %s\n", s_battery.aside.kind, path, kept.c_str());
  s_battery.aside.pending = false;
  return true;
}

}  // namespace

bool file_replace_with_backup(const char* path, const uint8_t* data, uint64_t length) {
  const char* why = "";
  return replace_file(path, data, length, true, &why);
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
  s_battery.aside = Aside{};
  uint32_t got = 0;
  const Read srm = read_file(path, ram, size, &got, nullptr);
  if (srm == Read::Short) fprintf(stderr, "Error reading %s\n", path);
  if (srm == Read::Empty || srm == Read::Unreadable) {
    uint32_t bak_got = 0;
    const Read bak = read_file(backup.c_str(), ram, size, &bak_got, nullptr);
    const char* what = srm == Read::Empty ? "empty" : "unreadable";
    if (bak == Read::Short || bak == Read::Whole) {
      fprintf(stderr, "[saves] %s is %s; loaded %s instead\n", path, what, backup.c_str());
      // Keep the backup that served this run: the first store must not
      // replace it with the damaged file.
      s_battery.backup_done = true;
    } else {
      fprintf(stderr, "[saves] %s is %s and %s cannot be loaded\n", path, what, backup.c_str());
    }
    if (srm == Read::Unreadable) {
      keep_aside_later(path, "unreadable");
      saves_toast(s_battery.backup_done ? "Battery save unreadable: loaded its backup" : "Battery save unreadable",
                  6000);
    }
  } else if (srm == Read::Short) {
    // A short file beside a whole backup is a damaged save: the backup serves
    // and the short file is kept aside. Without a whole backup its bytes stay.
    std::vector<uint8_t> whole(size);
    uint32_t bak_got = 0;
    if (read_file(backup.c_str(), whole.data(), size, &bak_got, nullptr) == Read::Whole) {
      memcpy(ram, whole.data(), size);
      fprintf(stderr, "[saves] %s is short (%u of %u bytes); loaded %s instead\n", path, got, size, backup.c_str());
      keep_aside_later(path, "short");
      s_battery.backup_done = true;
      saves_toast("Battery save damaged (short): loaded its backup", 6000);
    }
  }
  note_stored(ram, size);
}

bool battery_save_write_from(const uint8_t* ram, uint32_t size) {
  if (!ram || size == 0) return true;
  if (!save_folder_lock_owned()) {
    note_failure(ram, size, false, "%s", save_folder_lock_refusal());
    return false;
  }
  save_make_folders();
  char path[512];
  battery_save_path(path, sizeof path);
  if (!path[0]) {
    fprintf(stderr, "[saves] Battery save write FAILED\n");
    note_failure(ram, size, true, "the save path is too long");
    return false;
  }
  const bool aside = s_battery.aside.pending;
  if (!settle_aside(path)) {
    note_failure(ram, size, true, "the %s save.srm cannot be kept aside", s_battery.aside.kind);
    return false;
  }
  // A file just kept aside is the damaged one: the backup that served the
  // load stays.
  const bool rotate = !s_battery.backup_done && !aside;
  const char* why = "";
  if (!replace_file(path, ram, size, rotate, &why)) {
    note_failure(ram, size, true, "%s", why);
    return false;
  }
  s_battery.backup_done = true;
  s_battery.failure[0] = 0;
  s_battery.unsaved = false;
  note_stored(ram, size);
  return true;
}

void battery_save_tick_over(const uint8_t* ram, uint32_t size, uint32_t fields) {
  if (!ram || size == 0) return;
  if (!s_battery.watch || s_battery.seen.size() != size) {
    note_stored(ram, size);
    return;
  }
  if (memcmp(s_battery.seen.data(), ram, size) != 0) {
    memcpy(s_battery.seen.data(), ram, size);
    s_battery.stable = 0;
    return;
  }
  if (memcmp(s_battery.seen.data(), s_battery.stored.data(), size) == 0) return;
  s_battery.stable += fields;
  if (s_battery.stable < kStableFields) return;
  s_battery.stable = 0;  // after a failure, try again 60 fields later
  battery_save_write_from(ram, size);
}

void battery_save_reset_run() {
  s_battery.backup_done = false;
  s_battery.stored.clear();
  s_battery.seen.clear();
  s_battery.watch = false;
  s_battery.stable = 0;
  s_battery.aside = Aside{};
  s_battery.backup_failure_told = false;
  s_battery.failure[0] = 0;
  s_battery.unsaved = false;
}

const char* battery_save_unsaved() { return s_battery.unsaved ? s_battery.failure : nullptr; }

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
