// PNG (stored deflate blocks), WAV header and PPM writers, byte exact.
#include "lumenforge/desktop/capture/file_encoders.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "lumenforge/base/hashes.h"
#include "lumenforge/desktop/config/file_util.h"
#include "lumenforge/desktop/diag/host_log.h"

namespace {
void put_be32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24), p[1] = (uint8_t)(v >> 16), p[2] = (uint8_t)(v >> 8), p[3] = (uint8_t)v;
}
void put_le32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16), p[3] = (uint8_t)(v >> 24);
}
void put_le16(uint8_t* p, uint16_t v) { p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8); }
}  // namespace

namespace {
// Adler-32 carried on over `n` more bytes (adler: the value so far, 1 to start).
uint32_t adler32_more(uint32_t adler, const uint8_t* data, size_t n) {
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (n) {
    size_t chunk = n < 5552 ? n : 5552;
    n -= chunk;
    while (chunk--) {
      a += *data++;
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return b << 16 | a;
}
}  // namespace

uint32_t png_adler32(const uint8_t* data, size_t n) { return adler32_more(1, data, n); }

static void png_chunk(std::vector<uint8_t>* out, const char* type, const uint8_t* data, size_t n) {
  size_t at = out->size();
  out->resize(at + 12 + n);
  uint8_t* p = out->data() + at;
  put_be32(p, (uint32_t)n);
  memcpy(p + 4, type, 4);
  if (n) memcpy(p + 8, data, n);
  put_be32(p + 8 + n, crc32_buffer(p + 4, n + 4));
}

bool png_encode_rgb(const uint8_t* rgb, int width, int height, std::vector<uint8_t>* out) {
  if (!rgb || width <= 0 || height <= 0 || !out) return false;
  size_t row = (size_t)width * 3;
  size_t raw = (row + 1) * (size_t)height;
  size_t blocks = (raw + 65534) / 65535;
  std::vector<uint8_t> z;
  z.reserve(raw + 5 * blocks + 6);
  z.push_back(0x78);
  z.push_back(0x01);
  // Raw stream: filter byte 0 then the row, blocks cut purely by count.
  size_t pos = 0;
  size_t y = 0, x = 0;  // position inside the raw stream (row y, byte x; x == 0 is the filter byte)
  while (pos < raw) {
    size_t len = raw - pos < 65535 ? raw - pos : 65535;
    bool last = pos + len == raw;
    z.push_back(last ? 1 : 0);
    uint8_t h[4];
    put_le16(h, (uint16_t)len);
    put_le16(h + 2, (uint16_t)~len);
    for (uint8_t c : h) z.push_back(c);
    size_t left = len;
    while (left) {
      if (x == 0) {
        z.push_back(0);
        x = 1;
        left--;
        continue;
      }
      size_t take = row - (x - 1);
      if (take > left) take = left;
      const uint8_t* src = rgb + y * row + (x - 1);
      z.insert(z.end(), src, src + take);
      x += take;
      left -= take;
      if (x - 1 == row) {
        x = 0;
        y++;
      }
    }
    pos += len;
  }
  // Adler-32 of the raw stream, row by row: its filter byte, then its bytes.
  uint32_t adler = 1;
  static const uint8_t kFilter = 0;
  for (int yy = 0; yy < height; yy++) {
    adler = adler32_more(adler, &kFilter, 1);
    adler = adler32_more(adler, rgb + (size_t)yy * row, row);
  }
  uint8_t ad[4];
  put_be32(ad, adler);
  for (uint8_t c : ad) z.push_back(c);

  out->clear();
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (uint8_t c : kSig) out->push_back(c);
  uint8_t ihdr[13];
  put_be32(ihdr, (uint32_t)width);
  put_be32(ihdr + 4, (uint32_t)height);
  ihdr[8] = 8, ihdr[9] = 2, ihdr[10] = 0, ihdr[11] = 0, ihdr[12] = 0;
  png_chunk(out, "IHDR", ihdr, 13);
  png_chunk(out, "IDAT", z.data(), z.size());
  png_chunk(out, "IEND", nullptr, 0);
  return true;
}

bool png_write_rgb(const char* path, const uint8_t* rgb, int width, int height) {
  std::vector<uint8_t> png;
  if (!png_encode_rgb(rgb, width, height, &png)) return false;
  return file_write_all(path, png.data(), png.size());
}

void wav_header(uint8_t h[44], uint32_t data_bytes) {
  memcpy(h, "RIFF", 4);
  put_le32(h + 4, data_bytes + 36);
  memcpy(h + 8, "WAVE", 4);
  memcpy(h + 12, "fmt ", 4);
  put_le32(h + 16, 16);
  put_le16(h + 20, 1);
  put_le16(h + 22, 2);
  put_le32(h + 24, 48000);
  put_le32(h + 28, 192000);
  put_le16(h + 32, 4);
  put_le16(h + 34, 16);
  memcpy(h + 36, "data", 4);
  put_le32(h + 40, data_bytes);
}

bool ppm_write(const char* path, const uint32_t* pixels, int pitch_bytes, int width, int height,
               unsigned frame, bool report) {
  if (!path || !pixels || width <= 0 || height <= 0) return false;
  char head[64];
  int head_len = snprintf(head, sizeof head, "P6\n%d %d\n255\n", width, height);
  std::vector<uint8_t> file((size_t)head_len + (size_t)width * 3 * (size_t)height);
  memcpy(file.data(), head, (size_t)head_len);
  uint8_t* out = file.data() + head_len;
  for (int y = 0; y < height; y++) {
    const uint32_t* src = (const uint32_t*)((const uint8_t*)pixels + (size_t)y * (size_t)pitch_bytes);
    for (int x = 0; x < width; x++, out += 3) {
      out[0] = (uint8_t)(src[x] >> 16);
      out[1] = (uint8_t)(src[x] >> 8);
      out[2] = (uint8_t)src[x];
    }
  }
  // Like every diagnostic's file: written where the name leads, a FIFO
  // nobody reads refused rather than waited on (it cannot be opened).
  FILE* f = output_file_open(path);
  if (!f) {
    host_log("screenshot: cannot open %s", path);
    return false;
  }
  const bool wrote = fwrite(file.data(), 1, file.size(), f) == file.size();
  // A picture that did not land whole is never logged as written.
  const bool ok = output_file_close(f) && wrote;
  if (ok && report) host_log("screenshot: wrote %s (%dx%d) at frame %u", path, width, height, frame);
  return ok;
}
