// The 32-bit BMP files that the presenter's screenshots write, read back for
// comparisons.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace hostav {

struct Bmp {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // bottom row first, BGRA
  uint32_t at(int x, int y_from_bottom) const {
    const uint8_t* p = &px[((size_t)y_from_bottom * w + x) * 4];
    return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
  }
};

bool read_bmp(const std::string& path, Bmp* out, std::string* why);

}  // namespace hostav
