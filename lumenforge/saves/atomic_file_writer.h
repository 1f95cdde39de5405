// A file written under a unique temporary name next to its final name, bounded
// in size, synced to the disk and only then published. Three publishing modes:
// replace (rename over the final name), create-new (a hard link that fails
// when the final name exists) and direct (the final file is written itself).
// Publishing in the first two modes also syncs the folder.
#pragma once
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
// The file actually written (the final path in direct mode).
const char* atomic_writer_temp_path(const AtomicFileWriter* w);
const char* atomic_writer_final_path(const AtomicFileWriter* w);
// Publishes; the writer is destroyed in every case.
bool atomic_writer_commit(AtomicFileWriter* w);
// The step at which a commit failed.
enum AtomicCommitStage : uint32_t { ATOMIC_STAGE_NONE = 0, ATOMIC_STAGE_SEAL, ATOMIC_STAGE_PUBLISH, ATOMIC_STAGE_DIR_SYNC };
bool atomic_writer_commit_stage(AtomicFileWriter* w, AtomicCommitStage* failed_stage);
// Abandons an uncommitted file (its temporary name is removed).
void atomic_writer_destroy(AtomicFileWriter* w);

bool atomic_file_write_mode(const char* path, const void* data, uint64_t length, uint32_t mode);
bool atomic_file_write(const char* path, const void* data, uint64_t length);
bool atomic_file_create(const char* path, const void* data, uint64_t length);
bool atomic_file_create_direct(const char* path, const void* data, uint64_t length);

// Removes the temporary files that writers of path left when their process
// died ("<name>.tmp-<pid>-..." whose process no longer exists). Returns how
// many were removed.
int atomic_writer_sweep_stale(const char* path);
