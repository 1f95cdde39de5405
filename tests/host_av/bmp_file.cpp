/*
 * Reads a whole file into memory and takes its pixels only when the header and the file size
 * agree. Width and height are stored before the last check, so *out is usable only after a true
 * result.
 */
#include "bmp_file.h"

#include <cstdio>

namespace hostav {

bool read_bmp(const std::string& path, Bmp* out, std::string* why) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return *why = "cannot open " + path, false;
  std::vector<uint8_t> b;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
  fclose(f);
  auto u32 = [&](size_t o) { return (uint32_t)b[o] | b[o + 1] << 8 | b[o + 2] << 16 | (uint32_t)b[o + 3] << 24; };
  // The size test comes first, so a file shorter than the 54-byte header is never indexed.
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return *why = "not a BMP", false;
  out->w = (int)u32(18);
  out->h = (int)u32(22);
  uint32_t image = u32(34);
  // A 2 x 2 picture must have 16 pixel bytes and 70 in all.
  if (u32(2) != b.size() || u32(10) != 54 || u32(14) != 40 || (b[28] | b[29] << 8) != 32 ||
      image != (uint32_t)out->w * out->h * 4 || b.size() != image + 54)
    return *why = "header does not match the file", false;
  out->px.assign(b.begin() + 54, b.end());
  return true;
}

}  // namespace hostav
