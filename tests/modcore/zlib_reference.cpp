/*
 * Compresses and decompresses headerless DEFLATE streams with zlib, and generates repeatable test
 * bytes to feed them. The two directions mirror each other: each sets up its own z_stream, runs it
 * to the end of the stream and releases it, so calls share no state. Failure differs, though:
 * compression throws, while decompression gives back an empty optional, as a refused stream is an
 * ordinary answer there.
 */
#include "modcore/zlib_reference.h"

#include <zlib.h>

#include <random>
#include <stdexcept>
#include <string>

namespace zlibref {

std::vector<uint8_t> raw_deflate(const std::vector<uint8_t>& data, const DeflateParams& p) {
  z_stream z{};
  // Negative window bits select raw DEFLATE, with no zlib header or checksum around it.
  if (deflateInit2(&z, p.level, Z_DEFLATED, -p.window_bits, p.mem_level, p.strategy) != Z_OK)
    throw std::runtime_error("deflateInit2 refused the parameters");
  // deflateBound covers a single finishing call; the 64 bytes leave room for flush markers, and
  // the loop below grows the buffer if that is not enough.
  std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())) + 64);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  // With a flush, 90,000 bytes are split into 30,000 and 60,000.
  size_t split = p.flush == Flush::none ? data.size() : data.size() / 3;
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(split);
  if (p.flush != Flush::none) {
    if (deflate(&z, p.flush == Flush::sync ? Z_SYNC_FLUSH : Z_FULL_FLUSH) != Z_OK)
      throw std::runtime_error("deflate flush failed");
    // Only the count is renewed: next_in already stands at the split, where the flush left it.
    z.avail_in = uInt(data.size() - split);
  }
  int rc;
  // Z_OK here means the output ran out of room. The used length is taken before the resize, and
  // next_out is set again because the buffer may have moved.
  while ((rc = deflate(&z, Z_FINISH)) == Z_OK) {
    size_t used = out.size() - z.avail_out;
    out.resize(out.size() * 2);
    z.next_out = out.data() + used;
    z.avail_out = uInt(out.size() - used);
  }
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

std::optional<std::vector<uint8_t>> raw_inflate(const uint8_t* data, size_t size, size_t cap, bool* capped) {
  if (capped) *capped = false;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(size);
  std::vector<uint8_t> out;
  uint8_t chunk[65536];
  int rc;
  // Goes on while the chunk came back full, as more output may be waiting, or input remains. A
  // truncated stream leaves the loop without Z_STREAM_END and is refused below.
  do {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    if (out.size() > cap) {
      if (capped) *capped = true;
      break;
    }
  } while (rc == Z_OK && (z.avail_out == 0 || z.avail_in > 0));
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

// The standard fixes mt19937's sequence, and plain remainders are used instead of library
// distributions, so the bytes do not vary between platforms. Each kind but empty stops at exactly
// size bytes.
std::vector<uint8_t> make_content(Content kind, size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  struct {
    std::mt19937* g;
    uint32_t next() { return uint32_t((*g)()); }
  } r{&rng};
  std::vector<uint8_t> out;
  out.reserve(size);
  static const char* words[] = {"the ",   "ship ",  "drifts ", "past ",  "a ",      "quiet ", "star, ",
                                "while ", "crew ",  "sleep. ", "Beyond ", "rings ", "of ",    "ice\n",
                                "42 ",    "orbit ", "(log) ",  "signal ", "lost; ", "found "};
  switch (kind) {
    case Content::text:
      while (out.size() < size) {
        // 20 is the length of the word table and must change with it.
        const char* w = words[r.next() % 20];
        while (*w && out.size() < size) out.push_back(uint8_t(*w++));
      }
      break;
    case Content::binary:
      // Instruction-like records: small opcodes, little-endian words, repeated tails.
      while (out.size() < size) {
        uint32_t op = r.next();
        uint8_t rec[8] = {uint8_t(op & 0x3F), uint8_t(op >> 8 & 0x0F), uint8_t(op >> 16), 0,
                          uint8_t(0xE8), uint8_t(op >> 24 & 3), 0, 0};
        // The top two bits add 0 to 3, so a record has 4 to 7 bytes and its eighth is never
        // written.
        size_t n = 4 + (op >> 30) * 1;
        for (size_t i = 0; i < n && out.size() < size; i++) out.push_back(rec[i]);
      }
      break;
    case Content::random:
      while (out.size() < size) out.push_back(uint8_t(r.next()));
      break;
    case Content::runs:
      while (out.size() < size) {
        uint8_t b = uint8_t(r.next() % 4);
        // Runs of 1 to 600 bytes can exceed 258, DEFLATE's longest match.
        size_t n = 1 + r.next() % 600;
        for (size_t i = 0; i < n && out.size() < size; i++) out.push_back(b);
      }
      break;
    case Content::picture: {
      // An RGB picture 256 pixels wide: smooth gradients with noise and flat areas.
      size_t x = 0, y = 0;
      while (out.size() < size) {
        int noise = int(r.next() % 7) - 3;
        // Works in 32-pixel squares: x 40, y 70 gives 1 + 2 = 3, so that square is flat.
        bool flat = ((x / 32) + (y / 32)) % 3 == 0;
        // The casts keep the low byte, so x 0 with noise -1 wraps to 255.
        uint8_t px[3] = {uint8_t(flat ? 40 : x + noise), uint8_t(flat ? 90 : y * 2 + noise),
                         uint8_t(flat ? 200 : (x ^ y) + noise)};
        for (uint8_t c : px)
          if (out.size() < size) out.push_back(c);
        if (++x == 256) {
          x = 0;
          y++;
        }
      }
      break;
    }
    // Ignores size.
    case Content::empty:
      break;
  }
  return out;
}

const char* content_name(Content kind) {
  switch (kind) {
    case Content::text: return "text";
    case Content::binary: return "binary";
    case Content::random: return "random";
    case Content::runs: return "runs";
    case Content::picture: return "picture";
    case Content::empty: return "empty";
  }
  // Reached only by a value outside the enum.
  return "?";
}

}  // namespace zlibref
