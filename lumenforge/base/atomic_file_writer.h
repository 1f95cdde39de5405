// A file written under a unique temporary name next to its final name,
// bounded in size, synced to the disk and only then published. Three
// publishing modes: replace (rename over the final name), create-new (a hard
// link that fails when the final name exists) and direct (the final file is
// written itself).
// Publishing in the first two modes also syncs the folder. The temporary
// file is always a fresh one (O_CREAT|O_EXCL|O_NOFOLLOW), so nothing planted
// under its name is ever written through.
//
// file_publish is the form every other file of the program's own is written
// in (settings, remembered paths, reports, copies): the bytes through a
// writer of this kind, renamed over the final name.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct AtomicFileWriter;

enum AtomicWriteMode : uint32_t { ATOMIC_REPLACE = 0, ATOMIC_CREATE_NEW = 1, ATOMIC_DIRECT = 2 };

AtomicFileWriter* atomic_writer_open(const char* path, uint64_t capacity, uint32_t mode);
AtomicFileWriter* atomic_writer_open_replace(const char* path, uint64_t capacity);
AtomicFileWriter* atomic_writer_open_new(const char* path, uint64_t capacity);
bool atomic_writer_write(AtomicFileWriter* w, const void* data, uint64_t length);
bool atomic_writer_flush(AtomicFileWriter* w);
// Flushes, syncs and closes the temporary file without publishing it; the
// commit then only publishes. False marks the writer failed.
bool atomic_writer_seal(AtomicFileWriter* w);
const char* atomic_writer_final_path(const AtomicFileWriter* w);
// Publishes; the writer is destroyed in every case. True once the file is in
// place under its final name: a folder that cannot be synced afterwards does
// not undo that.
bool atomic_writer_commit(AtomicFileWriter* w);
// The step at which a commit stopped (ATOMIC_STAGE_DIR_SYNC: published, but
// the folder could not be synced; the commit still succeeds).
enum AtomicCommitStage : uint32_t { ATOMIC_STAGE_NONE = 0, ATOMIC_STAGE_SEAL, ATOMIC_STAGE_PUBLISH, ATOMIC_STAGE_DIR_SYNC };
bool atomic_writer_commit_stage(AtomicFileWriter* w, AtomicCommitStage* failed_stage);
// Abandons an uncommitted file (its temporary name is removed, unless the
// writer keeps it).
void atomic_writer_destroy(AtomicFileWriter* w);
// From now on a temporary file that is not published (a write, the seal or
// the publishing failed, or the writer is abandoned) stays where it is.
void atomic_writer_keep_unpublished(AtomicFileWriter* w);

bool atomic_file_write_mode(const char* path, const void* data, uint64_t length, uint32_t mode);
bool atomic_file_write(const char* path, const void* data, uint64_t length);
bool atomic_file_create(const char* path, const void* data, uint64_t length);
bool atomic_file_create_direct(const char* path, const void* data, uint64_t length);

// Removes the temporary files that writers of path left when their process
// died ("<name>.tmp-<pid>-..." whose process no longer exists). Returns how
// many were removed.
int atomic_writer_sweep_stale(const char* path);

// How file_publish treats the final name.
enum FilePublishFlags : uint32_t {
  // A replaced file keeps its permission bits (a new one gets 0666 less the umask).
  FILE_PUBLISH_KEEP_MODE = 1,
  // The user's own settings file (config.ini, keybinds.ini): when the final
  // name is a link that the running user owns, the regular file it leads to
  // (resolved once) is replaced instead, so the link stays a link. A link to
  // nothing, to something other than a regular file, or owned by another user
  // is refused. Without this flag a link at the final name is itself replaced
  // by the new file and whatever it pointed at is left alone.
  FILE_PUBLISH_THROUGH_OWN_LINK = 2,
  // Create the file only when the final name does not exist (not even as a
  // link); otherwise refused. With FILE_PUBLISH_IN_PLACE it is created there
  // itself (O_CREAT|O_EXCL) and written, with no temporary file and no hard
  // link (a drive without links takes it too); one whose bytes cannot all be
  // written is removed again.
  FILE_PUBLISH_NEW = 4,
  // Saved only where opening the file for writing would save it: a regular
  // file the running user may not write is refused and left as it is, and
  // (with FILE_PUBLISH_THROUGH_OWN_LINK) the user's own link to a file not
  // made yet makes that file, written in place since there is no old file to
  // keep.
  FILE_PUBLISH_AS_OPENED_FOR_WRITING = 8,
  // Where no temporary file can be made beside the file (a folder that may
  // not be written), the file itself is written in place.
  FILE_PUBLISH_IN_PLACE_FALLBACK = 16,
  // The file itself is written (truncated, then the bytes), as an open for
  // writing does, with no temporary file: for a small file that reads as its
  // defaults when it is cut short. A FIFO, a device or a socket at the name is
  // still refused.
  FILE_PUBLISH_IN_PLACE = 32,
  // A file the user keeps where an open for writing ("w") would save it, and
  // only there (a read-only file refused, the mode kept, the user's own link
  // written through, a file in a folder without room for a temporary file
  // written in place); published whole everywhere else.
  FILE_PUBLISH_AS_WRITING_WOULD = FILE_PUBLISH_KEEP_MODE | FILE_PUBLISH_THROUGH_OWN_LINK |
                                  FILE_PUBLISH_AS_OPENED_FOR_WRITING | FILE_PUBLISH_IN_PLACE_FALLBACK,
  // With it, a FIFO, a terminal or a socket at the name or behind the user's
  // own link, and the user's own link that cannot be followed, take the bytes
  // as an open for writing gives them (file_is_written_as_it_stands) instead
  // of being refused.
  FILE_PUBLISH_AS_IT_STANDS = 64,
};

// Writes the bytes as the whole file at path: a fresh temporary file beside
// the file replaced, fsync, rename (a hard link for FILE_PUBLISH_NEW), then the
// folder synced. A FIFO, a device or a socket at the name is refused, never
// replaced (see file_publish_name_free). False leaves the old file as it was
// and no temporary file; the reason ("cannot move it into place: No space
// left on device", ...) goes to reason when it is given. A folder that cannot
// be synced after the rename does not make it fail: the new file is in place.
bool file_publish(const char* path, const void* data, size_t length, uint32_t flags, char* reason,
                  size_t reason_size);

// Where a failed file_publish stopped: before the file was opened (the name
// refused, or no temporary file could be created beside it) or after it (the
// bytes could not be written, synced or moved into place), with the system's
// error number of that step (0 when the refusal was not the system's).
struct FilePublishFailure {
  bool opened;
  int error;
};
// file_publish that also tells where it failed (failure left as {false, 0}
// on success).
bool file_publish_step(const char* path, const void* data, size_t length, uint32_t flags, char* reason,
                       size_t reason_size, FilePublishFailure* failure);

// file_publish_step with the bytes that the open file from still reads, to its
// end (a copy; from is left open). A failed read fails it as a failed write
// does.
bool file_publish_from(const char* path, int from, uint32_t flags, char* reason, size_t reason_size,
                       FilePublishFailure* failure);

// Whether a file may be published over path by renaming onto it: true when
// nothing is there, or a regular file, or a link (the link itself is
// replaced, whatever it leads to is left alone), or a folder (which the
// rename cannot replace and says so). A FIFO, a device or a socket is the
// user's and not replaced: false with the reason ("it is a FIFO, not a
// regular file") in reason when it is given.
bool file_publish_name_free(const char* path, char* reason, size_t reason_size);

// Whether an open for writing would take path as it is: 0 when nothing
// regular is there or the running user may write it, else the error of the
// open (EACCES for a read-only file).
int file_publish_writable(const char* path);

// Whether an open for writing takes path as it stands, with nothing to
// replace: a FIFO, a character device or a socket there or behind the running
// user's own link, or the user's own link that cannot be followed (a loop).
// Another user's link, a block device, a folder or a regular file is not.
bool file_is_written_as_it_stands(const char* path);

// A new file of the program's own that is written as it goes (a log, a
// screenshot): created only when nothing of that name exists, never through a
// link (O_CREAT|O_EXCL|O_NOFOLLOW). The descriptor, or -1 with errno set.
int file_create_fresh(const char* path, mode_t perms);
