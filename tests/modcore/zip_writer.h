// Hand-made ZIP archives for the reader's edge cases: each member's central and
// local records can be bent field by field.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "modcore/zlib_reference.h"

namespace zipwriter {

struct Member {
  std::string name;
  std::string data;
  uint16_t method = 0;             // 0 stored, 8 deflated (by zlib); any other value is written as is
  uint16_t flags = 0;
  uint32_t attributes = 0;         // external attributes
  int64_t crc = -1;                // -1: the real CRC-32
  int64_t compressed_size = -1;    // -1: the real payload size
  int64_t uncompressed_size = -1;  // -1: the data's size
  std::vector<uint8_t> payload;    // when not empty: written instead of the data's encoding
};

struct Options {
  std::string comment;
  int64_t entry_count = -1;  // -1: the number of members
  int64_t dir_offset = -1;
  int64_t dir_size = -1;
};

inline void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
inline void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

inline uint32_t crc_of(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

inline std::vector<uint8_t> build(const std::vector<Member>& members, const Options& o = {}) {
  std::vector<uint8_t> out, dir;
  for (const Member& m : members) {
    std::vector<uint8_t> payload = m.payload;
    if (payload.empty()) {
      std::vector<uint8_t> bytes(m.data.begin(), m.data.end());
      payload = m.method == 8 ? zlibref::raw_deflate(bytes, {}) : bytes;
    }
    uint32_t crc = m.crc >= 0 ? uint32_t(m.crc) : crc_of(m.data);
    uint32_t csize = m.compressed_size >= 0 ? uint32_t(m.compressed_size) : uint32_t(payload.size());
    uint32_t usize = m.uncompressed_size >= 0 ? uint32_t(m.uncompressed_size) : uint32_t(m.data.size());
    uint32_t offset = uint32_t(out.size());
    // The fields the local header and the central record share, from "version needed" on.
    auto shared = [&](std::vector<uint8_t>& v) {
      put16(v, 20);
      put16(v, m.flags);
      put16(v, m.method);
      put32(v, 0);
      put32(v, crc);
      put32(v, csize);
      put32(v, usize);
      put16(v, uint32_t(m.name.size()));
      put16(v, 0);
    };
    put32(out, 0x04034b50);
    shared(out);
    out.insert(out.end(), m.name.begin(), m.name.end());
    out.insert(out.end(), payload.begin(), payload.end());
    put32(dir, 0x02014b50);
    put16(dir, 0x031E);
    shared(dir);
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, 0);
    put32(dir, m.attributes);
    put32(dir, offset);
    dir.insert(dir.end(), m.name.begin(), m.name.end());
  }
  uint32_t dir_offset = uint32_t(out.size());
  out.insert(out.end(), dir.begin(), dir.end());
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  uint32_t count = o.entry_count >= 0 ? uint32_t(o.entry_count) : uint32_t(members.size());
  put16(out, count);
  put16(out, count);
  put32(out, o.dir_size >= 0 ? uint32_t(o.dir_size) : uint32_t(dir.size()));
  put32(out, o.dir_offset >= 0 ? uint32_t(o.dir_offset) : dir_offset);
  put16(out, uint32_t(o.comment.size()));
  out.insert(out.end(), o.comment.begin(), o.comment.end());
  return out;
}

}  // namespace zipwriter
