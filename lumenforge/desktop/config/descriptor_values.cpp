// What the host reads from the title's descriptor: the ROM digests and the
// player count.
#include "lumenforge/desktop/config/descriptor_values.h"

#include <cstring>

#include "lumenforge/desktop/config/text_util.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"

// Turns the descriptor's texts and numbers into values the host can use directly, refusing
// malformed digests and clamping the player count. parse_hex demands the exact digit count and may
// leave out partly written on failure, so descriptor_rom_digests decodes into locals first.
static bool parse_hex(const char* text, size_t digits, uint8_t* out) {
  if (!text || strlen(text) != digits) return false;
  for (size_t i = 0; i < digits; i += 2) {
    int hi = hex_digit_value((unsigned char)text[i]);
    int lo = hex_digit_value((unsigned char)text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i / 2] = (uint8_t)(hi << 4 | lo);
  }
  return true;
}

bool descriptor_rom_digests(uint8_t sha256[32], uint32_t* crc32) {
  const DesktopDescriptor* d = desktop_descriptor();
  if (!d) return false;
  uint8_t s[32], c[4];
  // Both digests must decode before either output is touched; each output pointer may be null.
  if (!parse_hex(d->rom_sha256, 64, s) || !parse_hex(d->rom_crc32, 8, c)) return false;
  if (sha256) memcpy(sha256, s, 32);
  // First pair is the top byte: "12345678" gives 0x12345678.
  if (crc32) *crc32 = (uint32_t)c[0] << 24 | (uint32_t)c[1] << 16 | (uint32_t)c[2] << 8 | c[3];
  return true;
}

int descriptor_player_count(void) {
  const DesktopDescriptor* d = desktop_descriptor();
  if (!d) return 2;
  int n = d->player_count;
  return n < 2 ? 2 : (n > 8 ? 8 : n);
}
