#include "lumenforge/saves/battery_save.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/base/hashes.h"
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

// "save.srm" as this copy last saw it: at the load, or as its own last store
// left it. A contested copy (save_folder_lock.h) stores over it only while it
// is still that file.
struct SeenFile {
  bool known = false;     // taken at a load or a store of this run
  bool present = false;
  bool readable = false;  // the digest holds the file's bytes
  off_t size = 0;
  struct timespec mtime = {};
  uint8_t digest[32] = {};
};

struct BatterySave {
  bool backup_done = false;     // this run's first store has refreshed ".bak"
  std::vector<uint8_t> stored;  // the bytes last stored or loaded
  std::vector<uint8_t> seen;    // the bytes of the last pass
  bool watch = false;
  uint32_t stable = 0;
  Aside aside;
  SeenFile seen_file;
  std::string conflict;  // "save.srm.conflict-N" once the save changed under this copy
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

// The digest of the open file fd from its start, with its size and mtime.
void look_at_fd(int fd, SeenFile* seen) {
  *seen = SeenFile{};
  seen->known = seen->present = true;
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  seen->size = st.st_size;
  seen->mtime = st.st_mtim;
  if (!S_ISREG(st.st_mode)) return;
  Sha256Context ctx;
  sha256_init(&ctx);
  uint8_t block[8192];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) break;
    sha256_update(&ctx, block, (size_t)n);
    at += n;
  }
  sha256_final(&ctx, seen->digest);
  seen->readable = true;
}

void look_at(const char* path, SeenFile* seen) {
  *seen = SeenFile{};
  seen->known = true;
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    look_at_fd(fd, seen);
    close(fd);
    return;
  }
  struct stat st;
  if (lstat(path, &st) != 0) return;  // missing
  seen->present = true;
  seen->size = st.st_size;
  seen->mtime = st.st_mtim;
}

// Whether the file now at path is the one this copy last saw. The bytes
// decide: a file stored again with the same bytes loses nothing when it is
// stored over; a file that cannot be read is judged by its size and mtime.
bool still_as_seen(const char* path) {
  const SeenFile& was = s_battery.seen_file;
  if (!was.known) return true;
  SeenFile now;
  look_at(path, &now);
  if (now.present != was.present) return false;
  if (!now.present) return true;
  if (now.size != was.size || now.readable != was.readable) return false;
  if (now.readable) return memcmp(now.digest, was.digest, sizeof now.digest) == 0;
  return now.mtime.tv_sec == was.mtime.tv_sec && now.mtime.tv_nsec == was.mtime.tv_nsec;
}

// What a read of the battery save found.
enum class Read { Missing, Unreadable, Empty, Short, Whole };

// Reads up to size bytes into ram; *got is the count read. Only a regular
// file is read (a FIFO is never waited on); anything else, like a file that
// cannot be opened, is unreadable, and "cannot read <path>: <reason>" is said;
// a read that fails on the way is unreadable too, told as "Error reading".
// With seen, what the file was is taken from the same descriptor.
Read read_file(const char* path, uint8_t* ram, uint32_t size, uint32_t* got, struct stat* st,
               SeenFile* seen = nullptr) {
  *got = 0;
  FileReadCheck check;
  int fd = file_open_checked(path, UINT64_MAX, &check);
  if (fd < 0) {
    if (seen) look_at(path, seen);
    if (check.status == FILE_READ_MISSING && check.err == ENOENT) return Read::Missing;
    char reason[160];
    fprintf(stderr, "[saves] cannot read %s: %s\n", path, file_read_reason(&check, reason, sizeof reason));
    return Read::Unreadable;
  }
  if (st && fstat(fd, st) != 0) memset(st, 0, sizeof *st);
  while (*got < size) {
    ssize_t n = read(fd, ram + *got, size - *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fprintf(stderr, "Error reading %s\n", path);
      if (seen) look_at_fd(fd, seen);
      close(fd);
      return Read::Unreadable;
    }
    if (n == 0) break;
    *got += (uint32_t)n;
  }
  if (seen) look_at_fd(fd, seen);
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
  int fd = file_open_checked(from, UINT64_MAX, nullptr);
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

// Writes the new contents whole as "<path>.tmp" (through a writer of its own
// under a unique name, synced, renamed over "<path>.tmp", so a second copy
// storing at the same moment or a half-written "<path>.tmp" of a killed run
// can never be what gets published), makes the previous file the backup when
// asked, and renames "<path>.tmp" over path. The backup is refreshed by a link
// or a copy (path stays in place all through the store); where that cannot be
// done, path itself is renamed to the backup, and put back when the publish
// fails. When neither can be done the store stops and path and its backup
// stay as they were.
bool replace_file(const char* path, const uint8_t* data, uint64_t length, bool rotate) {
  if (!path || !path[0] || (!data && length)) return false;
  std::string backup = std::string(path) + ".bak", temp = std::string(path) + ".tmp";
  if (!atomic_file_write(temp.c_str(), data, length)) {
    fprintf(stderr, "Unable to write %s\n", temp.c_str());
    return false;
  }
  bool moved = false;  // path was renamed to the backup
  // The backup is replaced, never removed first: with no save.srm (an earlier
  // failure, a kill, a delete) it may be the only copy left.
  if (rotate && exists(path) && may_rotate(path, backup.c_str(), length) && !refresh_backup(path, backup.c_str())) {
    if (save_fs_rename(path, backup.c_str()) != 0) {
      fprintf(stderr, "Unable to rotate %s to %s\n", path, backup.c_str());
      unlink(temp.c_str());
      return false;
    }
    moved = true;
  }
  if (save_fs_rename(temp.c_str(), path) == 0) {
    // The new save is in place once renamed: a folder that cannot be synced
    // afterwards does not undo that.
    (void)save_fs_dir_sync(path);
    return true;
  }
  fprintf(stderr, "Unable to publish %s\n", path);
  if (moved) (void)save_fs_rename(backup.c_str(), path);
  unlink(temp.c_str());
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
// Storing over it would destroy the only copy of whatever it still holds (a
// read error may pass, a short file may be all a player has left); when it
// cannot be kept the store is refused rather than lose it.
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

// Keeps the battery RAM beside the save as "save.srm.conflict-N": under the
// first free N the first time, in the same file at the run's later stores.
// Never replaces a file it did not write.
bool keep_conflict(const char* path, const uint8_t* ram, uint32_t size, const char** why) {
  *why = "";
  if (!s_battery.conflict.empty()) {
    errno = 0;
    if (atomic_file_write(s_battery.conflict.c_str(), ram, size)) return true;
    *why = strerror(errno ? errno : EIO);
    return false;
  }
  for (int n = 1; n <= 999; ++n) {
    std::string name = std::string(path) + ".conflict-" + std::to_string(n);
    struct stat st;
    if (lstat(name.c_str(), &st) == 0) continue;
    errno = 0;
    if (atomic_file_create(name.c_str(), ram, size)) {
      s_battery.conflict = name;
      return true;
    }
    const int err = errno;
    if (lstat(name.c_str(), &st) == 0) continue;  // taken meanwhile
    *why = strerror(err ? err : EIO);
    return false;
  }
  *why = strerror(EEXIST);
  return false;
}

// A store that must not go to save.srm: the save changed since this copy saw
// it, or another copy holds the folder at the end of the run. Save.srm and
// its backup stay as they are: storing there would put this copy's older
// battery RAM over another copy's newer save. Keeping it beside the save, and
// telling, means neither copy's progress is lost.
bool store_aside(const char* path, const uint8_t* ram, uint32_t size, const char* cause) {
  const bool first = s_battery.conflict.empty();
  const char* why = "";
  if (!keep_conflict(path, ram, size, &why)) {
    fprintf(stderr, "[saves] %s; this copy's battery RAM cannot be kept beside it either (%s)\n", cause, why);
    return false;
  }
  if (first) {
    fprintf(stderr, "[saves] %s; this copy's battery RAM is kept as %s, and %s is not stored over\n", cause,
            s_battery.conflict.c_str(), path);
    saves_log("battery RAM kept as %s: %s", s_battery.conflict.c_str(), cause);
  }
  note_stored(ram, size);
  return true;
}

// final: the store at the end of the run, which keeps battery RAM that another
// copy's lock keeps out of save.srm beside it.
bool store(const uint8_t* ram, uint32_t size, bool final) {
  if (!ram || size == 0) return true;
  const bool owned = save_folder_lock_owned();
  const bool changed = s_battery.stored.size() != size || memcmp(s_battery.stored.data(), ram, size) != 0;
  // Another copy holds the folder: storing now would write over its newer
  // save. Only the last store of the run goes ahead, aside (store_aside), so
  // this copy's own progress is not dropped at exit either.
  if (!owned && !(final && changed)) return false;
  save_make_folders();
  char path[512];
  battery_save_path(path, sizeof path);
  if (!path[0]) {
    fprintf(stderr, "[saves] Battery save write FAILED\n");
    return false;
  }
  if (!owned) return store_aside(path, ram, size, save_folder_lock_refusal());
  if (!s_battery.conflict.empty() || (save_folder_lock_contested() && !still_as_seen(path))) {
    std::string cause = std::string(path) + " changed since this copy loaded it (another copy stored it)";
    return store_aside(path, ram, size, cause.c_str());
  }
  const bool aside = s_battery.aside.pending;
  if (!settle_aside(path)) return false;
  // ".bak" is refreshed only at a run's first store. The save is also stored
  // during play (battery_save_tick), so refreshing it at every store would
  // leave ".bak" a copy of a minute ago and lose the save the run started
  // from, the one thing that undoes a bad turn taken in this run.
  // A file just kept aside is the damaged one: the backup that served the
  // load stays.
  const bool rotate = !s_battery.backup_done && !aside;
  if (!replace_file(path, ram, size, rotate)) return false;
  s_battery.backup_done = true;
  note_stored(ram, size);
  look_at(path, &s_battery.seen_file);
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
  int fd = file_open_checked(legacy, UINT64_MAX, nullptr);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0) {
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
  s_battery.aside = Aside{};
  s_battery.conflict.clear();
  uint32_t got = 0;
  const Read srm = read_file(path, ram, size, &got, nullptr, &s_battery.seen_file);
  if (srm == Read::Short || srm == Read::Empty) fprintf(stderr, "Error reading %s\n", path);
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
    if (srm == Read::Unreadable) keep_aside_later(path, "unreadable");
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
    }
  }
  note_stored(ram, size);
}

bool battery_save_write_from(const uint8_t* ram, uint32_t size) { return store(ram, size, false); }

// Stores during play, not only at the end of the run: a run that crashes or is
// killed never reaches its exit store, and would lose every save the game made.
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
  s_battery.seen_file = SeenFile{};
  s_battery.conflict.clear();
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

void battery_save_store() {
  uint8_t* ram = nullptr;
  uint32_t size = 0;
  machine_battery_ram(&ram, &size);
  store(ram, size, true);
}

void battery_save_tick(uint32_t fields) {
  uint8_t* ram = nullptr;
  uint32_t size = 0;
  machine_battery_ram(&ram, &size);
  battery_save_tick_over(ram, size, fields);
}
