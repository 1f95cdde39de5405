// Path, text and PATH helpers of the rebuild job and its toolchain pack.
#pragma once
#include <cstddef>
#include <string>

const char* text_or_default(const char* text, const char* fallback);
// base, "/" unless base is empty or ends in a separator, name; true when it fits.
bool path_join(char* out, size_t capacity, const char* base, const char* name);
// The path without its last component ("." when nothing remains).
bool path_parent(char* out, size_t capacity, const char* path);
bool is_regular_file(const char* path);
bool is_directory(const char* path);
// Every directory along the path (mode 0755); at most 1,399 characters.
void make_dirs(const char* path);

// The string value of "key" in a JSON text: a quotation mark, the key, a
// quotation mark, a colon and the value's quotation mark, nothing between
// them. True when at least one character was copied.
bool json_string_field(const char* text, const char* key, char* out, size_t capacity);

// Puts the directory in front of the program's PATH ("directory:old"), kept
// to 8,191 characters, unless PATH holds its text already.
void path_env_prepend(const char* directory);

// A directory the program may take tools, projects or packs from: it exists,
// belongs to this user or to root, and nobody else can write to it.
bool directory_is_trusted(const char* path, std::string* why);
