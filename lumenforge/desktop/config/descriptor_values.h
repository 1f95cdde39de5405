// What the host reads from the title's descriptor: the ROM digests (the
// descriptor's rom_sha256 and rom_crc32 texts) and the player count (2..8).
#pragma once
#include <cstdint>

bool descriptor_rom_digests(uint8_t sha256[32], uint32_t* crc32);
int descriptor_player_count(void);
