// ROM selection: the command line's ROM, rom.cfg and the native picker, each
// candidate checked (against the known dumps, a CRC-32 or SHA-256 values).
#pragma once
#include <cstddef>
#include <cstdint>

struct KnownRomRow;

struct RomVerifyRequest {
  const char* expected_sha256;
  const KnownRomRow* rows;
  int count;
  const char* game_name;
  const char* help;
};

typedef bool (*RomChecker)(const char* path, bool from_arguments, void* context);

// The accepted path is remembered in rom.cfg.
bool rom_select(int argc, char** argv, char* rom, size_t size, RomChecker checker, void* context);
bool rom_select_verified(int argc, char** argv, char* rom, size_t size,
                         const RomVerifyRequest* request);
bool rom_select_by_crc(int argc, char** argv, char* rom, size_t size, uint32_t crc);
// Full verification against the one digest (no known dumps, no game name).
bool rom_select_by_sha256(int argc, char** argv, char* rom, size_t size, const uint8_t sha256[32]);
bool rom_select_by_sha256_list(int argc, char** argv, char* rom, size_t size,
                               const uint8_t (*list)[32], size_t count);

// A checker for rom_select that takes only the image whose SHA-256 is context
// (32 bytes), from the arguments too; a mismatch is explained on standard error.
bool rom_check_sha256_exact(const char* path, bool from_arguments, void* context);

void rom_cfg_path(char* buf, size_t size);
// The first line of rom.cfg without its trailing CR and LF, cut to size - 1
// bytes and ending at a NUL byte (a FIFO, device or folder named rom.cfg is
// not read); false when the file is missing or the line is empty.
bool rom_cfg_read(char* buf, size_t size);
bool rom_cfg_write(const char* path);
// The same into the rom.cfg at cfg_path (another program's, beside it).
bool rom_cfg_write_at(const char* cfg_path, const char* rom);
bool native_file_pick(char* out, size_t size);
// Replaces the picker (tests); null restores the real one.
void rom_set_file_picker(bool (*pick)(char* out, size_t size));

#define ROM_DEFAULT_HELP_TEXT                                                              \
  "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a " \
  "file does not change which dump it is."
