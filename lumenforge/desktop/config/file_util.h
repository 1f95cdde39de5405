// File and buffer helpers of the desktop host.
#pragma once
#include <cstddef>
#include <cstdint>

// A new text: the directory part of path (up to its last "/" or "\\") and name.
char* path_sibling(const char* path, const char* name);

// read_whole_file returns null when the file cannot be opened or read
// completely; the buffer holds one extra NUL byte after the content.
uint8_t* read_whole_file(const char* path, size_t* length);
bool files_equal(const char* a, const char* b);
// Writes the bytes as the whole file; false when any step fails.
bool file_write_all(const char* path, const void* data, size_t n);
void host_mkdir(const char* path);

// Growable byte buffer.
struct ByteBuffer {
  uint8_t* data;
  size_t length;
  size_t capacity;
};
void byte_buffer_resize(ByteBuffer* b, size_t length);
void byte_buffer_append(ByteBuffer* b, const void* data, size_t n);
void byte_buffer_free(ByteBuffer* b);
