// File and buffer helpers of the desktop host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "lumenforge/base/checked_file_read.h"

// A new text: the directory part of path (up to its last "/" or "\\") and name.
char* path_sibling(const char* path, const char* name);

// True when the refusal was of a folder: it opens, and reading it fails.
bool refused_folder(const FileReadCheck* check);
// read_whole_file returns null when the file cannot be opened: it is missing
// or may not be opened, it is no regular file (a FIFO or a device, which would
// wait or never end), or it is larger than limit (the reason in check when
// given); the buffer holds one extra NUL byte after the content. A folder, a
// read error or a read shorter than the file was when it opened ends the
// program with "fread failed", running out of memory with "malloc failed".
// Readers whose files may fail to read and go on read with file_read_checked.
uint8_t* read_whole_file(const char* path, uint64_t limit, size_t* length, FileReadCheck* check = nullptr);
// True when either path is empty or the two texts are equal; otherwise true
// only when both files can be read and hold the same bytes (a copy elsewhere
// or a link to the file is equal). The in-game launcher asks it whether the
// ROM it was given is another one than the running game's.
bool files_equal(const char* a, const char* b);
// Writes the bytes as the whole file, published as the program's own
// (file_publish); false when any step fails, with the reason in reason when
// it is given.
bool file_write_all(const char* path, const void* data, size_t n, char* reason = nullptr, size_t reason_size = 0);
void host_mkdir(const char* path);

// A diagnostic's or a capture's output file: output_file_open and
// output_file_close (checked_file_read.h).

// Growable byte buffer.
struct ByteBuffer {
  uint8_t* data;
  size_t length;
  size_t capacity;
};
void byte_buffer_resize(ByteBuffer* b, size_t length);
void byte_buffer_append(ByteBuffer* b, const void* data, size_t n);
void byte_buffer_free(ByteBuffer* b);
