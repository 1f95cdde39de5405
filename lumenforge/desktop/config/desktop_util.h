// Small text, file and buffer helpers shared by the desktop host's readers and
// writers, plus a few self-contained decoders (packed blobs, range maps, BPS).
#pragma once
#include <cstddef>
#include <cstdint>

// Text (all operate in place on caller-owned NUL-terminated texts).
char* next_token(char** cursor, int separator);
char* next_config_line(char** cursor);
char* next_field(char** cursor);
char* split_key_value(char* line);
bool text_equal_ascii_nocase(const char* a, const char* b);
const char* text_after_prefix_nocase(const char* text, const char* prefix);
const char* text_after_prefix(const char* text, const char* prefix);
bool parse_bool(const char* text, bool* out);
void string_replace_owned(char** slot, const char* text);
char* path_sibling(const char* path, const char* name);

// Files. read_whole_file returns null when the file cannot be opened or read
// completely; the buffer holds one extra NUL byte after the content.
uint8_t* read_whole_file(const char* path, size_t* length);
bool files_equal(const char* a, const char* b);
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

// Checksums and decoders.
uint32_t crc32_bitwise(const uint8_t* data, size_t n);
uint64_t bps_number(const uint8_t** cursor);
// Bounded variant used by bps_apply: false when the number runs past end.
bool bps_number_bounded(const uint8_t** cursor, const uint8_t* end, uint64_t* out);
uint8_t* bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch,
                   size_t patch_size, size_t* out_size);
bool blob_element(const uint8_t* blob, size_t size, unsigned index, const uint8_t** out,
                  size_t* out_size);
const uint8_t* range_map_lookup(const uint8_t* map, size_t size, uint32_t key);
