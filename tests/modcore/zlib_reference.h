// Debian's zlib as the judge of the DEFLATE decoder: raw streams made with chosen
// parameters, and zlib's own raw inflate of a stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zlibref {

enum class Flush { none, sync, full };

struct DeflateParams {
  int level = 6;
  int strategy = 0;  // Z_DEFAULT_STRATEGY
  int window_bits = 15;
  int mem_level = 8;
  Flush flush = Flush::none;  // a flush of this kind after the first third of the input
};

std::vector<uint8_t> raw_deflate(const std::vector<uint8_t>& data, const DeflateParams& p);
// zlib's raw inflate (32 KiB window) of the stream; nothing when zlib refuses it or
// the stream does not end with a final block, or (with *capped set) when the output
// passes `cap` bytes.
std::optional<std::vector<uint8_t>> raw_inflate(const uint8_t* data, size_t size, size_t cap = SIZE_MAX,
                                                bool* capped = nullptr);
// Bytes made to look like a kind of content (the same for the same kind and seed).
enum class Content { text, binary, random, runs, picture, empty };
std::vector<uint8_t> make_content(Content kind, size_t size, uint32_t seed);
const char* content_name(Content kind);

}  // namespace zlibref
