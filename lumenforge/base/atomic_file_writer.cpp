/*
 * Puts bytes into a file so that readers of the final name see the old content or the whole new
 * content, except on the paths that write the file itself. A writer is opened with its file
 * already created, takes bounded writes, is sealed (fsync and close), then renamed or linked into
 * place and destroyed; a step that fails leaves its error in the writer. The one-call helpers run
 * that sequence for a single buffer. The publishing half first decides from flags and from what
 * stands at the path whether to refuse, write in place or go through a writer, then feeds both
 * routes from a buffer or an open descriptor. A separate sweep removes temporary files whose
 * process has died.
 */
#include "lumenforge/base/atomic_file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/base/file_system_ops.h"

struct AtomicFileWriter {
  int fd;
  // Absolute and owned by the writer. In direct mode temp_path is this same pointer, so it must be
  // freed only once.
  char* final_path;
  char* temp_path;
  uint64_t capacity;
  // Never exceeds capacity, and grows only when a whole write call succeeded.
  uint64_t written;
  // Sticky: nothing clears it, and once it is set every further write, flush and seal returns
  // false, so a short file cannot be published.
  uint32_t failed;
  // Set while temp_path is a name that destroy has to unlink; stays 0 in direct mode, where that
  // name is the final file.
  uint32_t owns_temp;
  uint32_t mode;
  uint32_t sealed;
  uint32_t keep_unpublished;
  // Remains 0 when a write is refused for its arguments or for exceeding the capacity.
  int err;  // errno of the step that failed
};

namespace {

// Fixes the path against the working directory of this moment, so a later chdir cannot send the
// rename, link or unlink to another folder. The caller frees the result; null means failure.
char* absolute_path(const char* path) {
  if (path[0] == '/') return strdup(path);
  size_t cap = 256;
  char* cwd = nullptr;
  for (;;) {
    // Through a second pointer, because a failed realloc leaves the old block allocated and the
    // free at the end still needs it.
    char* grown = static_cast<char*>(realloc(cwd, cap));
    if (!grown) break;
    cwd = grown;
    if (getcwd(cwd, cap)) {
      size_t n = strlen(cwd);
      bool slash = n > 0 && cwd[n - 1] == '/';
      // Room for the folder, a slash if it lacks one, the path and the terminator: "/home" and "a"
      // need 5 + 1 + 1 + 1 = 8 bytes, while "/" and "a" need 1 + 0 + 1 + 1 = 3.
      size_t total = n + (slash ? 0 : 1) + strlen(path) + 1;
      char* out = static_cast<char*>(malloc(total));
      if (out) snprintf(out, total, "%s%s%s", cwd, slash ? "" : "/", path);
      free(cwd);
      return out;
    }
    // Only a buffer that is too small is worth another round (256, 512, 1024 and so on); any other
    // error would repeat.
    if (errno != ERANGE) break;
    cap *= 2;
  }
  free(cwd);
  return nullptr;
}

// Callers use 0 for success, so a failure that left errno at 0 must still yield a nonzero code.
int failure_errno() { return errno ? errno : EIO; }

// 0 on success, else the errno of the failed open. Never opens an existing
// name, a link included.
int create_file(AtomicFileWriter* w, const char* name, mode_t perms) {
  int fd = fs_open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perms);
  if (fd < 0) return w->err = failure_errno();
  w->fd = fd;
  w->owns_temp = w->mode != ATOMIC_DIRECT;
  return 0;
}

// Resetting to -1 makes a second call harmless, which matters because seal and destroy both come
// here.
void close_fd(AtomicFileWriter* w) {
  if (w->fd >= 0) close(w->fd);
  w->fd = -1;
}

}  // namespace

void atomic_writer_destroy(AtomicFileWriter* w) {
  if (!w) return;
  // Callers may look at errno after a failed call that ended here, and the close, unlink and free
  // below could overwrite it.
  int saved = errno;
  close_fd(w);
  // After a successful create-new publish this drops the extra temporary name; the file lives on
  // under its final name, the other hard link.
  if (w->owns_temp && !w->keep_unpublished && w->temp_path) unlink(w->temp_path);
  if (w->temp_path != w->final_path) free(w->temp_path);
  free(w->final_path);
  free(w);
  errno = saved;
}

void atomic_writer_keep_unpublished(AtomicFileWriter* w) {
  if (w) w->keep_unpublished = 1;
}

namespace {

// Applies to writers opened through atomic_writer_open; publish_bytes passes 0666 for both of its
// modes. The umask reduces either value.
mode_t default_perms(uint32_t mode) { return mode == ATOMIC_REPLACE ? 0666 : 0600; }

// The writer with its file created; null with err (when given) on failure.
AtomicFileWriter* writer_open(const char* path, uint64_t capacity, uint32_t mode, mode_t perms, int* err) {
  // Preset for the argument checks below. On success it is not reset, so err means something only
  // when null is returned.
  if (err) *err = EINVAL;
  if (!path || !path[0] || mode > ATOMIC_DIRECT) return nullptr;
  AtomicFileWriter* w = static_cast<AtomicFileWriter*>(calloc(1, sizeof(AtomicFileWriter)));
  if (!w) {
    if (err) *err = ENOMEM;
    return nullptr;
  }
  // calloc left 0, which is a valid descriptor; destroy would close it if a later step gave up.
  w->fd = -1;
  w->capacity = capacity;
  w->mode = mode;
  // Preset for the two allocations that follow; create_file overwrites it with its own error, and
  // success clears it.
  w->err = ENOMEM;
  w->final_path = absolute_path(path);
  auto give_up = [&]() -> AtomicFileWriter* {
    if (err) *err = w->err ? w->err : EIO;
    atomic_writer_destroy(w);
    return nullptr;
  };
  if (!w->final_path) return give_up();
  if (mode == ATOMIC_DIRECT) {
    w->temp_path = w->final_path;
    if (create_file(w, w->temp_path, perms) != 0) return give_up();
    w->err = 0;
    return w;
  }
  // The suffix fits in 64 bytes: with 64-bit values, ".tmp-" takes 5, the process id at most 20,
  // the pointer about 18, the attempt 2 and the dashes 2, plus the terminator.
  size_t cap = strlen(w->final_path) + 64;
  w->temp_path = static_cast<char*>(malloc(cap));
  if (!w->temp_path) return give_up();
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    // The process id separates processes and the writer's address separates live writers within
    // one. The sweep parses the id right after ".tmp-", so both places must agree on this layout.
    snprintf(w->temp_path, cap, "%s.tmp-%lu-%p-%u", w->final_path, (unsigned long)getpid(), (void*)w, attempt);
    int e = create_file(w, w->temp_path, perms);
    if (e == 0) {
      w->err = 0;
      return w;
    }
    // Only a taken name is cured by the next attempt number; a missing folder or a denied
    // permission would fail all 16 times.
    if (e != EEXIST) break;
  }
  return give_up();
}

}  // namespace

AtomicFileWriter* atomic_writer_open(const char* path, uint64_t capacity, uint32_t mode) {
  return writer_open(path, capacity, mode, default_perms(mode), nullptr);
}

AtomicFileWriter* atomic_writer_open_replace(const char* path, uint64_t capacity) {
  return atomic_writer_open(path, capacity, ATOMIC_REPLACE);
}
AtomicFileWriter* atomic_writer_open_new(const char* path, uint64_t capacity) {
  return atomic_writer_open(path, capacity, ATOMIC_CREATE_NEW);
}
bool atomic_writer_write(AtomicFileWriter* w, const void* data, uint64_t length) {
  if (!w || w->failed) return false;
  // Subtracting is free of wraparound because written never exceeds capacity, whereas written +
  // length could overflow. With capacity 10 and 7 written, a length of 4 exceeds the remaining 3
  // and fails the writer; 3 is accepted.
  if (w->sealed || (!data && length) || length > w->capacity - w->written) {
    w->failed = 1;
    return false;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t left = length;
  while (left) {
    // Keeps each request within what size_t and the signed return value can hold: 2 GiB + 5 bytes
    // goes out as 1 GiB, 1 GiB and 5 when no write is short.
    size_t chunk = left > (1u << 30) ? (1u << 30) : (size_t)left;
    ssize_t n = fs_write(w->fd, p, chunk);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes with data left makes no progress and would loop forever, so it is
    // reported as a full disk.
    if (n <= 0) {
      w->err = n < 0 ? failure_errno() : ENOSPC;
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

// Repeating it on a sealed writer is harmless, which lets a caller seal early and commit later.
// Syncing before the publish keeps a crash from leaving the final name on content that never
// reached the disk.
bool atomic_writer_seal(AtomicFileWriter* w) {
  if (!w || w->failed) return false;
  if (w->sealed) return true;
  bool ok = atomic_writer_flush(w) && fs_fsync(w->fd) == 0;
  if (ok) {
    ok = close(w->fd) == 0;
    // Forgotten even when close failed: the descriptor number may already be reused, so it must
    // not be closed again.
    w->fd = -1;
  }
  // Read before close_fd, whose own close could replace the errno of a failed fsync.
  if (!ok) w->err = failure_errno();
  close_fd(w);
  if (!ok) w->failed = 1;
  w->sealed = ok;
  return ok;
}

const char* atomic_writer_final_path(const AtomicFileWriter* w) { return w ? w->final_path : nullptr; }

namespace {
// Seals and publishes by the writer's mode (link instead of rename when
// by_link); the stage that failed, ATOMIC_STAGE_NONE on success. The writer
// stays alive, its err naming the failure.
AtomicCommitStage seal_and_publish(AtomicFileWriter* w, bool by_link) {
  if (!atomic_writer_seal(w)) return ATOMIC_STAGE_SEAL;
  // A direct file already stands under its final name, so sealing was the last step.
  if (w->mode == ATOMIC_DIRECT) return ATOMIC_STAGE_NONE;
  if (!by_link) {
    if (fs_rename(w->temp_path, w->final_path) != 0) return w->err = failure_errno(), ATOMIC_STAGE_PUBLISH;
    // The rename consumed the temporary name; without this, destroy would unlink whatever might
    // stand there by then. The link route keeps ownership, since its temporary name still exists.
    w->owns_temp = 0;
  } else if (fs_link(w->temp_path, w->final_path) != 0) {
    return w->err = failure_errno(), ATOMIC_STAGE_PUBLISH;
  }
  // The rename or link is itself a change to the folder, and fsync of the file does not cover it.
  if (fs_dir_sync(w->final_path) != 0) return w->err = failure_errno(), ATOMIC_STAGE_DIR_SYNC;
  return ATOMIC_STAGE_NONE;
}
}  // namespace

bool atomic_writer_commit_stage(AtomicFileWriter* w, AtomicCommitStage* failed_stage) {
  // A null writer counts as a failed seal, so committing the result of a failed open simply
  // returns false.
  AtomicCommitStage stage = w ? seal_and_publish(w, w->mode == ATOMIC_CREATE_NEW) : ATOMIC_STAGE_SEAL;
  if (failed_stage) *failed_stage = stage;
  atomic_writer_destroy(w);
  // A published file is a committed one, whether or not its folder synced.
  return stage == ATOMIC_STAGE_NONE || stage == ATOMIC_STAGE_DIR_SYNC;
}

bool atomic_writer_commit(AtomicFileWriter* w) { return atomic_writer_commit_stage(w, nullptr); }

bool atomic_file_write_mode(const char* path, const void* data, uint64_t length, uint32_t mode) {
  // The exact length serves as the capacity, since a single write follows.
  AtomicFileWriter* w = atomic_writer_open(path, length, mode);
  if (!w) return false;
  if (!atomic_writer_write(w, data, length)) {
    // Destroy removes only names the writer owns, which excludes a direct file, so the partial one
    // is unlinked here, before final_path is freed.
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

// Judges each candidate by the process id in its name, so leftovers of a running process, this one
// included, stay.
int atomic_writer_sweep_stale(const char* path) {
  if (!path || !path[0]) return 0;
  std::string full(path);
  size_t cut = full.find_last_of('/');
  // "conf/a.ini" gives folder "conf" and prefix "a.ini.tmp-"; "a.ini" gives "."; "/a.ini" gives
  // "/", since cutting at 0 would leave an empty name.
  std::string dir = cut == std::string::npos ? "." : cut == 0 ? "/" : full.substr(0, cut);
  std::string prefix = (cut == std::string::npos ? full : full.substr(cut + 1)) + ".tmp-";
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  while (dirent* e = readdir(d)) {
    if (strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    char* end = nullptr;
    unsigned long pid = strtoul(e->d_name + prefix.size(), &end, 10);
    // "a.ini.tmp-812-0x55-0" parses as 812 and stops at the dash; a name without digits or without
    // that dash is not this writer's pattern. Id 0 is skipped because kill would address the whole
    // process group, and the own id because those files may be in use.
    if (end == e->d_name + prefix.size() || *end != '-' || pid == 0 || pid == (unsigned long)getpid()) continue;
    // Signal 0 only tests for existence. EPERM means the process lives under another user, so only
    // ESRCH proves it gone.
    if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
    std::string victim = dir + "/" + e->d_name;
    struct stat st;
    // lstat does not follow links, so a link or folder that happens to match the pattern is left
    // alone.
    if (lstat(victim.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(victim.c_str()) == 0) ++removed;
  }
  closedir(d);
  return removed;
}

namespace {

void put_reason(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void put_reason(char* out, size_t size, const char* format, ...) {
  if (!out || !size) return;
  va_list ap;
  va_start(ap, format);
  vsnprintf(out, size, format, ap);
  va_end(ap);
}

// What a publication writes: the bytes of a buffer, or (from >= 0) all that
// an open file still reads.
struct PublishBytes {
  const void* data;
  size_t length;
  // Negative selects the buffer. The descriptor is read from its current position and is not
  // closed here.
  int from;
};

// Hands the bytes to put (which answers 0 or the error of its write) chunk by
// chunk: 0, or the error of the write or of the read that failed.
template <class Put>
int pour(const PublishBytes& bytes, const Put& put) {
  // The buffer goes out in one call, even when empty; the descriptor goes in chunks, so 40000
  // bytes arrive as 16384, 16384 and 7232 before a read of 0 ends the loop.
  if (bytes.from < 0) return put(bytes.data, bytes.length);
  char chunk[16384];
  for (;;) {
    const long long n = file_read_up_to(bytes.from, chunk, sizeof chunk);
    if (n <= 0) return n < 0 ? failure_errno() : 0;
    if (const int err = put(chunk, size_t(n))) return err;
  }
}

// Every byte to fd: 0, or the error of the write that failed.
int write_fd_whole(int fd, const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  // A short write only advances done, and the next round sends the rest.
  for (size_t done = 0; done < length;) {
    const ssize_t n = fs_write(fd, p + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? failure_errno() : ENOSPC;
    done += (size_t)n;
  }
  return 0;
}

// Writes the bytes over the file itself, as an open for writing does
// (creating a missing file; a link at path is followed only when follow is
// set; with exclusive only a name where nothing stands is taken): 0 when every
// byte was written and the file closed, else the error.
int write_in_place(const char* path, bool follow, bool exclusive, const PublishBytes& bytes, bool* opened) {
  const int nofollow = follow ? 0 : O_NOFOLLOW;
  // The truncation happens at the open, so old content is already gone if a later write fails; the
  // exclusive form never meets old content.
  const int create = exclusive ? O_EXCL : O_TRUNC;
  const int fd = fs_open(path, O_WRONLY | O_CREAT | create | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | nofollow, 0666);
  *opened = fd >= 0;
  if (fd < 0) return failure_errno();
  struct stat st;
  // O_NONBLOCK kept the open from waiting on a FIFO; whatever is not a regular file is turned away
  // here before a byte is written.
  int err = fstat(fd, &st) != 0 ? failure_errno() : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (!err) err = pour(bytes, [fd](const void* data, size_t length) { return write_fd_whole(fd, data, length); });
  // Some file systems report a failed write only at close; an earlier error takes precedence as
  // the actual cause.
  if (close(fd) != 0 && !err) err = failure_errno();
  return err;
}

// Writes the bytes to path as it stands, as an open for writing does, with no
// file made or truncated: 0, or the error of the open (*opened false) or of a
// write or the close.
int write_as_it_stands(const char* path, const PublishBytes& bytes, bool* opened) {
  // Not blocking on the open: a FIFO nobody reads fails at once (ENXIO)
  // instead of waiting for a reader. The writes then wait as a plain open's do.
  const int fd = fs_open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0);
  *opened = fd >= 0;
  if (fd < 0) return failure_errno();
  const int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) (void)fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  int err = pour(bytes, [fd](const void* data, size_t length) { return write_fd_whole(fd, data, length); });
  if (close(fd) != 0 && !err) err = failure_errno();
  return err;
}

// The file a publication replaces: path itself, or, for a user's own link
// with FILE_PUBLISH_THROUGH_OWN_LINK, the regular file it leads to. With
// FILE_PUBLISH_AS_OPENED_FOR_WRITING a link to a file not made yet is taken,
// with *missing set.
bool publish_target(const char* path, uint32_t flags, std::string* target, bool* missing, char* reason,
                    size_t reason_size) {
  *target = path;
  *missing = false;
  struct stat lst;
  // Without the flag, with nothing there or with no link, the path is its own target.
  if (!(flags & FILE_PUBLISH_THROUGH_OWN_LINK) || lstat(path, &lst) != 0 || !S_ISLNK(lst.st_mode)) return true;
  char text[1024];
  ssize_t n = readlink(path, text, sizeof text - 1);
  // readlink does not terminate its result, and a failure leaves an empty text. The text only
  // feeds messages; the target comes from realpath.
  text[n > 0 ? n : 0] = 0;
  if (lst.st_uid != geteuid()) {
    put_reason(reason, reason_size, "it is a link to %s that another user owns; not followed", text);
    return false;
  }
  char* real = realpath(path, nullptr);
  struct stat st;
  if (!real) {
    int e = errno;
    // The target remains the link itself: the in-place write then follows it, and the open creates
    // the file it names.
    if (e == ENOENT && (flags & FILE_PUBLISH_AS_OPENED_FOR_WRITING)) return *missing = true;
    if (e == ENOENT)
      put_reason(reason, reason_size, "it is a link to %s, which does not exist; not created", text);
    else
      put_reason(reason, reason_size, "its link to %s cannot be followed: %s", text, strerror(e));
    return false;
  }
  bool regular = stat(real, &st) == 0 && S_ISREG(st.st_mode);
  if (regular) *target = real;
  free(real);
  if (!regular) put_reason(reason, reason_size, "it is a link to %s, which is not a regular file", text);
  return regular;
}

}  // namespace

namespace {

bool publish_bytes(const char* path, const PublishBytes& bytes, uint32_t flags, char* reason, size_t reason_size,
                   FilePublishFailure* failure) {
  FilePublishFailure none = {};
  // Bound to a local when the caller wants no details, so the steps below can assign without a
  // null check.
  FilePublishFailure& f = failure ? *failure : none;
  f = {};
  if (reason && reason_size) reason[0] = 0;
  if (!path || !path[0] || (bytes.from < 0 && !bytes.data && bytes.length)) {
    put_reason(reason, reason_size, "no file name or no data");
    return false;
  }
  // Has to come before the target is resolved and checked, because both of those would refuse a
  // FIFO, a terminal or a looping link.
  if ((flags & FILE_PUBLISH_AS_IT_STANDS) && file_is_written_as_it_stands(path)) {
    bool opened = false;
    const int err = write_as_it_stands(path, bytes, &opened);
    if (err) put_reason(reason, reason_size, "cannot write it: %s", strerror(err));
    f = err ? FilePublishFailure{opened, err} : FilePublishFailure{};
    return err == 0;
  }
  std::string target;
  bool missing = false;
  if (!publish_target(path, flags, &target, &missing, reason, reason_size)) return false;
  auto in_place = [&] {
    bool opened = false;
    const bool fresh = (flags & FILE_PUBLISH_NEW) != 0;
    const int err = write_in_place(target.c_str(), missing, fresh, bytes, &opened);
    // A file made here and left half written is taken away again.
    if (err && fresh && opened) unlink(target.c_str());
    if (err) put_reason(reason, reason_size, "cannot write it: %s", strerror(err));
    f = err ? FilePublishFailure{opened, err} : FilePublishFailure{};
    return err == 0;
  };
  if (missing) return in_place();
  // Not needed for a new file, since the exclusive open or the hard link fails on whatever stands
  // at the name.
  if (!(flags & FILE_PUBLISH_NEW) && !file_publish_name_free(target.c_str(), reason, reason_size)) return false;
  mode_t keep = 0;
  struct stat st;
  if (flags & FILE_PUBLISH_AS_OPENED_FOR_WRITING) {
    // A rename needs write permission on the folder, not on the file, so without this test a
    // read-only file would be replaced.
    if ((f.error = file_publish_writable(target.c_str())) != 0) {
      put_reason(reason, reason_size, "it may not be written: %s", strerror(f.error));
      return false;
    }
  }
  if (flags & FILE_PUBLISH_IN_PLACE) return in_place();
  // Looked up before the publish, while the name still leads to the old file.
  bool keep_mode = (flags & FILE_PUBLISH_KEEP_MODE) && stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (keep_mode) keep = st.st_mode & 0777;
  const bool fresh = (flags & FILE_PUBLISH_NEW) != 0;
  int err = 0;
  // The length of a descriptor's content is not known in advance, so that route is unbounded.
  const uint64_t capacity = bytes.from < 0 ? bytes.length : UINT64_MAX;
  AtomicFileWriter* w = writer_open(target.c_str(), capacity, fresh ? ATOMIC_CREATE_NEW : ATOMIC_REPLACE, 0666, &err);
  if (!w) {
    if ((flags & FILE_PUBLISH_IN_PLACE_FALLBACK) && !fresh) return in_place();
    f.error = err;
    put_reason(reason, reason_size, "cannot create a temporary file beside it: %s", strerror(err));
    return false;
  }
  f.opened = true;
  // The umask trimmed the mode at creation, while fchmod sets it exactly. Done before the rename,
  // so the file never appears under its final name with other bits.
  if (keep_mode) (void)fchmod(w->fd, keep);
  // Starts as a failed stage, so that a failed pour, which never reaches the publish, counts as
  // not ok below.
  AtomicCommitStage stage = ATOMIC_STAGE_SEAL;
  const int poured = pour(bytes, [w](const void* data, size_t length) {
    return atomic_writer_write(w, data, length) ? 0 : w->err ? w->err : EIO;
  });
  if (poured) {
    // A failed read of the source is unknown to the writer, so it is stored here for the failure
    // record.
    w->err = poured;
    put_reason(reason, reason_size, "cannot write it: %s", strerror(poured));
  } else if ((stage = seal_and_publish(w, fresh)) == ATOMIC_STAGE_SEAL) {
    put_reason(reason, reason_size, "cannot write it to the disk: %s", strerror(w->err));
  } else if (stage == ATOMIC_STAGE_PUBLISH && fresh && w->err == EEXIST) {
    put_reason(reason, reason_size, "it already exists");
  } else if (stage == ATOMIC_STAGE_PUBLISH) {
    put_reason(reason, reason_size, "cannot move it into place: %s", strerror(w->err));
  }
  const bool ok = stage == ATOMIC_STAGE_NONE || stage == ATOMIC_STAGE_DIR_SYNC;
  // Has to read the error before destroy frees the writer. A folder that failed to sync counts as
  // success, so its error is dropped.
  f = ok ? FilePublishFailure{} : FilePublishFailure{true, w->err};
  atomic_writer_destroy(w);
  return ok;
}

}  // namespace

bool file_publish_step(const char* path, const void* data, size_t length, uint32_t flags, char* reason,
                       size_t reason_size, FilePublishFailure* failure) {
  return publish_bytes(path, PublishBytes{data, length, -1}, flags, reason, reason_size, failure);
}

bool file_publish_from(const char* path, int from, uint32_t flags, char* reason, size_t reason_size,
                       FilePublishFailure* failure) {
  // A negative descriptor would select the buffer form, and its null buffer of length 0 would
  // publish an empty file over the target.
  if (from < 0) {
    if (failure) *failure = FilePublishFailure{false, EBADF};
    put_reason(reason, reason_size, "nothing to copy from");
    return false;
  }
  return publish_bytes(path, PublishBytes{nullptr, 0, from}, flags, reason, reason_size, failure);
}

int file_publish_writable(const char* path) {
  struct stat st;
  if (!path || lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  // Opening asks the system itself, which also covers read-only mounts and access lists that mode
  // bits don't show. Without O_TRUNC or O_CREAT the content stays as it is.
  const int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failure_errno();
  close(fd);
  return 0;
}

bool file_publish(const char* path, const void* data, size_t length, uint32_t flags, char* reason,
                  size_t reason_size) {
  return file_publish_step(path, data, length, flags, reason, reason_size, nullptr);
}

bool file_publish_name_free(const char* path, char* reason, size_t reason_size) {
  struct stat st;
  // A failed lstat counts as free for any cause; the step that then uses the name meets the real
  // error.
  if (!path || !path[0] || lstat(path, &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))
    return true;
  // No file was read; the record is filled in only to borrow the wording file_read_reason has for
  // this kind of file.
  const FileReadCheck check = {FILE_READ_NOT_REGULAR, 0, uint32_t(st.st_mode & S_IFMT), 0, 0};
  if (reason && reason_size) file_read_reason(&check, reason, reason_size);
  return false;
}

bool file_is_written_as_it_stands(const char* path) {
  struct stat lst, st;
  if (!path || !path[0] || lstat(path, &lst) != 0) return false;
  if (S_ISLNK(lst.st_mode) && lst.st_uid != geteuid()) return false;
  // A link to nothing (ENOENT) is left to publish_target, which may have the file made; a loop
  // (ELOOP) gives true, so the open itself reports the error.
  if (stat(path, &st) != 0) return S_ISLNK(lst.st_mode) && errno != ENOENT;
  return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode);
}

int file_create_fresh(const char* path, mode_t perms) {
  // The comma sets errno first and then returns -1, so a bad name looks to the caller like any
  // failed open.
  if (!path || !path[0]) return errno = EINVAL, -1;
  return fs_open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, perms);
}
