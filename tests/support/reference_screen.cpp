/*
 * Decodes reference PNG pictures, compares rendered screens with them, and finds the test ROMs
 * that have one. A ROM is paired with the PNG of the same stem in its own directory, ignoring
 * letter case. read_png produces 0xRRGGBB pixels, and compare_screen masks the rendered pixels to
 * that form before matching.
 */
#include "support/reference_screen.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/testdata.h"

namespace testsupport {

namespace fs = std::filesystem;

static uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Each failure sets *why through the comma operator and returns false. A late one, such as a bad
// filter, leaves *out partly filled.
bool read_png(const std::string& path, Picture* out, std::string* why) {
  std::string f;
  if (!read_file(path, &f)) return *why = "cannot read " + path, false;
  const uint8_t* d = (const uint8_t*)f.data();
  if (f.size() < 8 || memcmp(d, "\x89PNG\r\n\x1a\n", 8) != 0) return *why = "not a PNG", false;
  size_t at = 8;
  int w = 0, h = 0, depth = 0, type = 0, interlace = 0;
  std::vector<uint8_t> idat, plte;
  // A chunk is 12 bytes plus its data: length, type and checksum take four each. The checksum is
  // not examined.
  while (at + 12 <= f.size()) {
    uint32_t len = be32(d + at);
    if (at + 12 + len > f.size()) return *why = "truncated chunk", false;
    const char* t = (const char*)d + at + 4;
    const uint8_t* c = d + at + 8;
    if (!memcmp(t, "IHDR", 4) && len >= 13) {
      w = (int)be32(c), h = (int)be32(c + 4), depth = c[8], type = c[9], interlace = c[12];
    } else if (!memcmp(t, "PLTE", 4)) {
      plte.assign(c, c + len);
    } else if (!memcmp(t, "IDAT", 4)) {
      // The chunks together form one zlib stream, so they are joined before inflating.
      idat.insert(idat.end(), c, c + len);
    }
    at += 12 + len;
  }
  // A size of 2^31 or more turns negative and is refused too; the upper limit bounds the buffers
  // below.
  if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return *why = "bad size", false;
  if (depth != 8 || interlace != 0 || (type != 2 && type != 6 && type != 3)) return *why = "unsupported PNG form", false;
  int bpp = type == 2 ? 3 : type == 6 ? 4 : 1;
  size_t stride = (size_t)w * bpp;
  // Each row carries a filter byte in front: 256 RGB pixels take 769 bytes.
  std::vector<uint8_t> raw((stride + 1) * (size_t)h);
  uLongf n = (uLongf)raw.size();
  if (uncompress(raw.data(), &n, idat.data(), (uLong)idat.size()) != Z_OK || n != raw.size())
    return *why = "bad image data", false;
  // The row above the first counts as zeros.
  std::vector<uint8_t> prev(stride, 0), cur(stride);
  out->w = w, out->h = h;
  out->px.assign((size_t)w * h, 0);
  for (int y = 0; y < h; y++) {
    const uint8_t* row = &raw[(size_t)y * (stride + 1)];
    for (size_t i = 0; i < stride; i++) {
      // Left, above and upper left, taken from bytes already restored; left of the first pixel
      // they are 0.
      int a = i >= (size_t)bpp ? cur[i - bpp] : 0, b = prev[i], cc = i >= (size_t)bpp ? prev[i - bpp] : 0;
      int x = row[1 + i], v;
      switch (row[0]) {
        case 0: v = x; break;
        case 1: v = x + a; break;
        case 2: v = x + b; break;
        case 3: v = x + (a + b) / 2; break;
        case 4: {
          // Picks the neighbour nearest to a + b - cc, ties going to a, then b. With a = 10, b =
          // 20, cc = 15 the estimate is 15, so cc wins.
          int p = a + b - cc, pa = abs(p - a), pb = abs(p - b), pc = abs(p - cc);
          v = x + (pa <= pb && pa <= pc ? a : pb <= pc ? b : cc);
          break;
        }
        default: return *why = "bad filter", false;
      }
      // The sum wraps modulo 256: 200 + 100 gives 44.
      cur[i] = (uint8_t)v;
    }
    for (int x = 0; x < w; x++) {
      uint8_t r, g, b;
      if (type == 3) {
        size_t k = (size_t)cur[(size_t)x] * 3;
        // All three bytes of the entry must exist, so a missing palette fails here as well.
        if (k + 2 >= plte.size()) return *why = "bad palette index", false;
        r = plte[k], g = plte[k + 1], b = plte[k + 2];
      } else {
        r = cur[(size_t)x * bpp], g = cur[(size_t)x * bpp + 1], b = cur[(size_t)x * bpp + 2];
      }
      out->px[(size_t)y * w + x] = (uint32_t)r << 16 | g << 8 | b;
    }
    // The restored row becomes the row above for the next pass.
    prev.swap(cur);
  }
  return true;
}

ScreenDiff compare_screen(const uint32_t* ours, int width, int height, int pitch_px, const Picture& want) {
  ScreenDiff d;
  // A 225-row screen holds the blank line 0 above the 224-line picture.
  int skip = want.h == 225 && height < 225 ? 1 : 0;
  // Only the shared area is compared. With 225 wanted rows and 224 of ours, row y is matched
  // against y + 1.
  int rows = std::min(height, want.h - skip), cols = std::min(width, want.w);
  for (int y = 0; y < rows; y++)
    for (int x = 0; x < cols; x++) {
      uint32_t a = ours[(size_t)y * pitch_px + x] & 0xFFFFFF, b = want.px[(size_t)(y + skip) * want.w + x];
      // The count covers every mismatch, while position and colours are kept for the first alone.
      if (!screen_pixel_matches(a, b) && !d.count++) d.x = x, d.y = y, d.ours = a, d.want = b;
    }
  return d;
}

static std::string lower(std::string t) {
  // The cast matters because tolower is undefined for negative char values.
  for (char& c : t) c = (char)tolower((unsigned char)c);
  return t;
}

std::string reference_screen_png(const std::string& rom_path) {
  fs::path rom(rom_path);
  if (rom.is_relative()) rom = fs::path(reference_screen_root()) / rom;
  std::string want = lower(rom.stem().string()) + ".png";
  std::error_code ec;
  // With ec, a directory that cannot be opened gives an empty walk instead of an exception.
  for (auto& e : fs::directory_iterator(rom.parent_path(), ec))
    if (e.is_regular_file() && lower(e.path().filename().string()) == want) return e.path().string();
  return std::string();
}

std::string reference_screen_root() { return std::string(STARWARD_SHARED_DIR) + "/testdata/snes-test-roms"; }

std::vector<std::string> reference_screen_roms() {
  std::vector<std::string> roms;
  fs::path root = reference_screen_root();
  std::error_code ec;
  if (fs::is_directory(root, ec))
    for (auto& e : fs::recursive_directory_iterator(root, ec))
      if (e.is_regular_file() && e.path().extension() == ".sfc" && !reference_screen_png(e.path().string()).empty())
        roms.push_back(fs::relative(e.path(), root).string());
  // Directory order is unspecified; sorting makes the list repeatable.
  std::sort(roms.begin(), roms.end());
  return roms;
}

const char* reference_screen_known_difference(const std::string& rom) {
  // Matches anywhere in the path; null means no difference is known.
  if (rom.find("RotZoom") != std::string::npos)
    return "the expected screen shows a rotation and zoom chosen with the joypad; the input is not recorded";
  return nullptr;
}

}  // namespace testsupport
