// The ROM loader and its header scoring on images built from the input, at every
// header place (LoROM and HiROM, each with and without a 512-byte copier header)
// and many image lengths. Every candidate parses into a printable name; an image
// the loader refuses leaves the cartridge exactly as it was (digest compared); an
// accepted image is in the ROM buffer whole and mirrored up to a power of two, the
// battery RAM is within what any board addresses, and the machine resets and reads
// the whole bus.
//
// Input: byte 0 bits 0-1 the header place, bits 2-4 the length class; byte 1 taken
// off the length; 80 bytes laid over the header place from 16 bytes before it; the
// rest repeated over the image.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_fault.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/snes.h"

namespace {

[[noreturn]] void fault(const std::string& what) { fuzz_fault("fuzz_rom", what); }

uint32_t cart_digest(const Cart* c) {
  uint32_t parts[8] = {c->type, c->rom_size, c->rom_length, c->sram_size,
                       c->rom ? crc32_buffer(c->rom, c->rom_size) : 0, c->sram ? crc32_buffer(c->sram, c->sram_size) : 0,
                       uint32_t(uintptr_t(c->rom)), uint32_t(uintptr_t(c->sram))};
  return crc32_buffer(parts, sizeof parts) ^ uint32_t((c->gsu ? 1 : 0) | (c->cx4 ? 2 : 0) | (c->dsp1 ? 4 : 0) | (c->sa1 ? 8 : 0) | (c->sdd1 ? 16 : 0));
}

// Where byte i of the power-of-two buffer comes from, for an image of length n:
// the largest power of two p in n stays, and the rest, of length n - p, fills
// the next p bytes the same way, its own block repeated.
size_t mirror_of(size_t i, size_t n) {
  size_t base = 0;
  for (;;) {
    if (i < n) return base + i;
    size_t p = 1;
    while (p * 2 <= n) p *= 2;
    if (p == n) return base + i % n;
    i %= 2 * p;
    if (i < n) return base + i;
    i -= p;
    n -= p;
    base += p;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Snes* snes = [] {
    Snes* s = SnesInit(nullptr, 0);
    if (!s) fault("no machine");
    return s;
  }();
  if (size < 2) return 0;
  static const size_t kLengths[8] = {32768, 40960, 65536, 98304, 131072, 163840, 262144, 1572864};
  const int place = data[0] & 3;
  size_t length = kLengths[(data[0] >> 2) & 7] + ((place & 1) ? 512 : 0);
  length -= std::min<size_t>(length, data[1]);
  std::vector<uint8_t> image(length, 0);
  const uint8_t* header = data + 2;
  const size_t header_len = std::min<size_t>(size - 2, 80);
  const uint8_t* fill = header + header_len;
  const size_t fill_len = size - 2 - header_len;
  if (fill_len)
    for (size_t i = 0; i < length; i++) image[i] = fill[i % fill_len];
  const size_t at = CART_HEADER_PLACES[place] - 16;
  for (size_t i = 0; i < header_len && at + i < length; i++) image[at + i] = header[i];

  static const size_t kNeed[4] = {0x8000, 0x8200, 0x10000, 0x10200};
  for (int p = 0; p < 4; p++) {
    CartHeader h;
    const bool parsed = cart_parse_header(image.data(), image.size(), p, &h);
    if (parsed != (image.size() >= kNeed[p])) fault("header place " + std::to_string(p) + " parsed wrongly");
    if (!parsed && h.score != -50) fault("an absent header scored");
    if (h.name[21] != 0 || strlen(h.name) != (parsed ? 21u : 0u)) fault("header name not 21 characters");
    for (int k = 0; parsed && k < 21; k++)
      if (h.name[k] < 0x20 || h.name[k] > 0x7E) fault("unprintable header name");
  }

  Cart* c = snes->cart;
  const uint32_t before = cart_digest(c);
  if (!snes_load(snes, image.data(), image.size())) {
    if (cart_digest(c) != before) fault("a refused image changed the cartridge");
    return 0;
  }
  const uint32_t n = c->rom_length;
  const size_t body_at = image.size() - n;
  if (n != image.size() && !(body_at == 512)) fault("loaded length is neither the image nor the image less 512");
  if (c->rom_size < 32768 || (c->rom_size & (c->rom_size - 1)) || c->rom_size < n) fault("ROM buffer size");
  if (memcmp(c->rom, image.data() + body_at, n) != 0) fault("ROM buffer differs from the image");
  for (size_t i = n; i < c->rom_size; i += 509)
    if (c->rom[i] != c->rom[mirror_of(i, n)]) fault("mirroring at " + std::to_string(i));
  if (c->sram_size > (1u << 20) || (c->sram_size && !c->sram)) fault("battery RAM size");
  snes_reset(snes, true);
  for (unsigned bank = 0; bank < 256; bank += 3)
    for (unsigned offset = 0; offset < 0x10000; offset += 0x1FFF) cart_read(c, uint8_t(bank), uint16_t(offset));
  return 0;
}
