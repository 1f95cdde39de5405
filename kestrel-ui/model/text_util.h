// Bounded text, path and file functions of the launcher: every fixed text
// buffer is filled through the bounded copy, which cuts to the buffer and
// always terminates.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

void kui_copy_str(char* out, size_t capacity, const char* text);
void kui_copy_trimmed(char* out, size_t capacity, const char* text);
void kui_append_format(char* out, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool kui_str_ieq_ascii(const char* a, const char* b);
bool kui_str_ieq(const char* a, const char* b);
bool kui_file_name_ieq(const char* a, const char* b);
bool kui_digest_text_eq(const char* a, const char* b);
size_t kui_path_stem(const char* path, char* out, size_t capacity);
size_t kui_file_base_lower(const char* path, char* out, size_t capacity);
char* kui_trim_in_place(char* text);
// A decimal number written as digits alone (no blank, no sign, nothing after
// it) that is the whole text and lies in lo..hi (lo >= 0); false otherwise.
bool kui_parse_digits(const char* text, int lo, int hi, int* out);

bool kui_copy_stream(FILE* source, FILE* destination);
bool kui_copy_file(const char* source, const char* destination);
// The largest file read whole by default: a cartridge image of 16 MiB with a
// 512-byte copier header (also the bound of what a patch may produce).
inline constexpr uint64_t KUI_WHOLE_FILE_LIMIT = (16ull << 20) + 512;
// The whole regular file (at most limit bytes; never a FIFO waited on) in a new
// malloc'd buffer.
bool kui_read_file_all(const char* path, uint8_t** data, size_t* size, uint64_t limit = KUI_WHOLE_FILE_LIMIT);
uint64_t kui_open_file_size(FILE* file);
bool kui_file_exists(const char* path);
// The size of the regular file at path, or -1 when it does not open.
long kui_file_size(const char* path);
// A regular file that opens for reading.
bool kui_path_readable(const char* path);
bool kui_is_directory(const char* path);
bool kui_is_sbi_path(const char* path);
bool kui_exe_dir(char* out, size_t capacity);
bool kui_join_path(const char* directory, const char* name, char* out, size_t capacity);
// The first line of a text file, as a C string (ending at a NUL byte, if any).
bool kui_read_first_line(const char* path, char* out, size_t capacity);
bool kui_import_file_with_backup(const char* source, const char* target);
