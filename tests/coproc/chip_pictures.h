// The synthetic chip cartridges that draw through the PPU, each with the
// picture worked out here from plain arithmetic and tile decoding. Used by the
// machine-level test and by the run through the real command line.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "coproc/sdd1_encoder.h"
#include "support/reference_screen.h"
#include "support/testdata.h"

namespace chippictures {

struct ChipPicture {
  std::string name;
  std::vector<uint8_t> image;  // the cartridge as loaded (the S-DD1's blocks put in)
  testsupport::Picture want;
};

inline uint32_t rgb(uint16_t bgr555) {
  const uint32_t r = bgr555 & 31, g = (bgr555 >> 5) & 31, b = (bgr555 >> 10) & 31;
  return (r << 3) << 16 | (g << 3) << 8 | (b << 3);
}

constexpr uint16_t kPalette[4] = {0x0000, 0x001F, 0x03E0, 0x7C00};

inline testsupport::Picture blank() {
  testsupport::Picture p;
  p.w = 256;
  p.h = 224;
  p.px.assign(size_t(p.w) * p.h, rgb(kPalette[0]));
  return p;
}

inline std::vector<uint8_t> read_image(const char* name) {
  std::string bytes;
  testsupport::read_file(testsupport::test_rom_path(name), &bytes);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Pixel (x, y) of 2-bpp tiles shown row by row, `per_row` tiles a row.
inline int tile_pixel(const std::vector<uint8_t>& tiles, int x, int y, int per_row) {
  const size_t t = size_t(y / 8) * size_t(per_row) + size_t(x / 8);
  const int bit = 7 - x % 8;
  return (tiles[t * 16 + size_t(y % 8) * 2] >> bit & 1) | (tiles[t * 16 + size_t(y % 8) * 2 + 1] >> bit & 1) << 1;
}

// 256 tile numbers (0-3, solid colours) in a 16 x 16 block.
inline testsupport::Picture tile_values(const uint8_t (&values)[256]) {
  testsupport::Picture want = blank();
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) want.px[size_t(y) * 256 + x] = rgb(kPalette[values[(y / 8) * 16 + x / 8] & 3]);
  return want;
}

// The SuperFX picture in one colour depth (SCMR code 0, 1 or 3) and screen
// height code (0-2, 3 the OBJ layout): colour x XOR 2y, kept to the depth's bits,
// from the ROM's 256-colour spread.
inline uint16_t gsu_mode_colour(int i) {
  if (i == 0) return 0;
  return uint16_t(((i * 7 + 3) & 31) | ((i * 11 + 5) & 31) << 5 | ((i * 5 + 9) & 31) << 10);
}

inline ChipPicture superfx_mode(int depth, int height) {
  const std::string name = "coproc_gsu_mode_" + std::to_string(depth) + "_" + std::to_string(height);
  ChipPicture c{name, read_image(name.c_str()), blank()};
  const int mask = depth == 0 ? 3 : depth == 1 ? 15 : 255;
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) c.want.px[size_t(y) * 256 + x] = rgb(gsu_mode_colour((x ^ (2 * y)) & mask));
  return c;
}

inline ChipPicture sdd1() {
  // 256 tiles of stripes and checks, compressed in two blocks.
  std::vector<uint8_t> tiles(4096);
  for (size_t t = 0; t < 256; t++)
    for (size_t r = 0; r < 8; r++) {
      tiles[t * 16 + r * 2] = uint8_t(t & 1 ? 0xF0 >> (r & 3) : 0xAA);
      tiles[t * 16 + r * 2 + 1] = uint8_t(t & 2 ? 0x0F : (r & 1 ? 0xFF : 0x00));
    }
  ChipPicture c{"coproc_sdd1_picture", read_image("coproc_sdd1_picture"), blank()};
  const std::vector<uint8_t> a(tiles.begin(), tiles.begin() + 2048), b(tiles.begin() + 2048, tiles.end());
  const auto pa = sdd1test::sdd1_encode(a, 0x00, 0x10), pb = sdd1test::sdd1_encode(b, 0x00, 0x20);
  if (c.image.size() >= 0xC000 && pa.size() <= 0x2000 && pb.size() <= 0x2000) {
    std::copy(pa.begin(), pa.end(), c.image.begin() + 0x8000);
    std::copy(pb.begin(), pb.end(), c.image.begin() + 0xA000);
  }
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) c.want.px[size_t(y) * 256 + x] = rgb(kPalette[tile_pixel(tiles, x, y, 16)]);
  return c;
}

inline ChipPicture cx4() {
  uint8_t values[256];
  for (int i = 0; i < 256; i++) values[i] = uint8_t((i * 7 + (i >> 3)) & 3);
  return {"coproc_cx4_picture", read_image("coproc_cx4_picture"), tile_values(values)};
}

inline ChipPicture dsp1() {
  uint8_t values[256];
  for (int i = 0; i < 256; i++) values[i] = uint8_t(((int64_t(i * 128) * (i * 128)) >> 15 >> 3) & 3);
  return {"coproc_dsp1_picture", read_image("coproc_dsp1_picture"), tile_values(values)};
}

inline ChipPicture sa1() {
  // Eight 2-bpp tiles, as the SNES expects them in VRAM.
  std::vector<uint8_t> tiles(128, 0);
  for (int i = 0; i < 64; i++) tiles[size_t(i)] = uint8_t((i * 37 + 11) & 0xFF);  // by DMA, as they are
  for (int row = 0; row < 16; row++)                                            // conversion 2: pixel rows
    for (int x = 0; x < 8; x++) {
      const int i = row * 8 + x, pixel = (i * 5 + (i >> 3)) & 3;
      const size_t at = 64 + size_t(row / 8) * 16 + size_t(row % 8) * 2;
      for (int p = 0; p < 2; p++)
        if (pixel >> p & 1) tiles[at + size_t(p)] |= uint8_t(0x80 >> x);
    }
  for (int c = 0; c < 2; c++)  // conversion 1: 2-bit pixels packed lowest first, two bytes a row
    for (int row = 0; row < 8; row++) {
      const int lo = (c * 16 + row * 2) * 73 + 5, hi = (c * 16 + row * 2 + 1) * 73 + 5;
      const unsigned packed = unsigned(lo & 0xFF) | unsigned(hi & 0xFF) << 8;
      for (int x = 0; x < 8; x++) {
        const unsigned pixel = packed >> (2 * x) & 3;
        for (int p = 0; p < 2; p++)
          if (pixel >> p & 1) tiles[96 + size_t(c) * 16 + size_t(row) * 2 + size_t(p)] |= uint8_t(0x80 >> x);
      }
    }
  ChipPicture c{"coproc_sa1_picture", read_image("coproc_sa1_picture"), blank()};
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 64; x++) c.want.px[size_t(y) * 256 + size_t(x)] = rgb(kPalette[tile_pixel(tiles, x, y, 8)]);
  return c;
}

// The SuperFX's entry is its 4-colour, 128-line picture.
inline std::vector<ChipPicture> all() { return {superfx_mode(0, 0), sdd1(), cx4(), dsp1(), sa1()}; }

}  // namespace chippictures
