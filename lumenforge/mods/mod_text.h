// The value syntax that manifest.toml and state.toml share, the text rules of the
// runtime (identifiers, digests) and the bounded copies into C callers' buffers.
// Every reader returns false on a text it refuses; its output is then unusable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lumenforge/mods/mod_records.h"

std::string manifest_strip_comment(const std::string& line);
std::string mod_text_trim(const std::string& text);
bool manifest_read_string(const std::string& value, std::string* out);
bool manifest_assign_string(const std::string& value, std::string* field);
bool manifest_read_boolean(const std::string& value, bool* out);
bool manifest_read_integer(const std::string& value, int64_t* out);
bool manifest_read_u32(const std::string& value, uint32_t* out);
bool manifest_read_wram_selector(const std::string& text, uint32_t* address, uint8_t* value);
bool manifest_read_boot_pokes(const std::string& text, std::vector<ModBootPoke>* out);
bool manifest_read_requires(const std::string& text, std::vector<std::string>* out);
bool manifest_read_distinct_options(const std::string& text, std::vector<std::string>* out);
// The state writer's quoting: the five escapes that manifest_read_string reads back.
std::string mod_quote_text(const std::string& text);

bool mod_is_identifier(const std::string& text);
bool mod_is_sha256_text(const std::string& text);
bool mod_hex_decode(const std::string& text, uint8_t* out, size_t n);
std::string mod_sha256_to_text(const uint8_t digest[32]);
// A version text names one folder below its package: it is not empty, not
// "." or "..", and holds no "/" and no zero byte.
bool mod_is_version_folder(const std::string& text);

void mod_set_error(std::string* destination, const std::string& text);
// Truncating copy into a fixed field (size - 1 bytes at most, always terminated).
void mod_copy_text(char* field, size_t field_size, const std::string& text);
// The same for a caller's (buffer, size) pair; nothing for a null buffer or size 0.
void mod_copy_text_out(char* buffer, size_t size, const std::string& text);
// Copies the text with its terminator only when it fits whole.
bool mod_copy_text_whole(char* buffer, size_t size, const std::string& text);
