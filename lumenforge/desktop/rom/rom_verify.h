// ROM verification against the dumps the build knows, with the explanation of a
// file that does not match, and the ROM image read with or without its copier
// header.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/machine/cart.h"

struct KnownRomRow {
  const char* label;
  const char* sha256;
  const char* sha1;
  const char* crc32;
  const char* note;
};

struct RomVerdict {
  int32_t verdict;  // 0 verified, 1 other known dump, 2 unknown, 3 archive, 4 unreadable
  const char* archive_kind;
  int32_t row_index;
  char sha256_hex[65];
  char sha1_hex[41];
  char crc32_hex[9];
};

struct RomImage {
  uint8_t* buffer;
  const uint8_t* data;
  size_t size;
};

// The largest ROM file read: the largest image the cartridge loader takes and a
// 512-byte copier header.
inline constexpr uint64_t ROM_FILE_LIMIT = CART_ROM_IMAGE_MAX + 512;
// A ROM file's bytes (a regular file of at most ROM_FILE_LIMIT bytes, never a
// FIFO waited on); null with the reason in check, also for a read error or no
// memory, which each reader words as its own failure.
uint8_t* rom_file_read(const char* path, size_t* length, FileReadCheck* check);

// A ROM file read whole, whatever its size, its copier header skipped.
bool rom_image_read(const char* path, RomImage* out);
void rom_image_free(RomImage* image);
bool file_readable(const char* path);

int rom_verify_file(const char* path, const KnownRomRow* rows, int count,
                    const char* expected_sha256, const char* game_name, const char* help,
                    RomVerdict* out, char* message, size_t message_size);
int rom_verify_image(const uint8_t* bytes, size_t size, const KnownRomRow* rows, int count,
                     const char* expected_sha256, const char* game_name, const char* help,
                     RomVerdict* out, char* message, size_t message_size);
bool rom_header_describe(const uint8_t* image, size_t size, bool short_form, char* out,
                         size_t out_size);
bool rom_header_describe_long(const uint8_t* image, size_t size, char* out, size_t out_size);
bool known_row_matches(const KnownRomRow* row, const char* sha256_hex, const char* sha1_hex,
                       const char* crc32_hex);
int known_row_by_sha256(const KnownRomRow* rows, int count, const char* sha256_hex);
bool text_equal_icase(const char* a, const char* b);
void text_append_format(char* buf, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void sha256_hex(const uint8_t digest[32], char out[65]);
