// IPS and BPS patches against a small ROM. Every result is one of the patcher's
// codes with the output null on a refusal; an applied IPS patch gives what a
// straightforward second reading of the records gives; an applied BPS patch gives
// the stated target size and target CRC-32 and never exceeds the size limit.
//
// Input: one mode byte, then the patch.
//   bits 0-5  source length in units of 1,021 bytes (0 .. 64,323)
//   bit 6     BPS: take the source length the patch states (at most 64 KiB) and
//             mend the source and patch CRC-32s, so damage reaches the body
//   bit 7     a size limit of 48 KiB instead of 16 MiB
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_fault.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/machine/rom_patch.h"

namespace {

[[noreturn]] void fault(const std::string& what) { fuzz_fault("fuzz_patch", what); }

std::vector<uint8_t> source_rom(size_t n) {
  std::vector<uint8_t> rom(n);
  uint32_t x = 0x1234567u;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    rom[i] = uint8_t(x >> 16);
  }
  return rom;
}

// IPS read a second way: nullopt where the file is not a complete record list.
std::optional<std::vector<uint8_t>> ips_reference(const std::vector<uint8_t>& src, const std::vector<uint8_t>& p,
                                                  size_t limit, bool* too_large) {
  *too_large = src.size() > limit;
  if (*too_large) return std::nullopt;
  std::vector<uint8_t> out = src;
  size_t at = 5;
  auto u = [&](size_t k, int n) {
    size_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | p[k + i];
    return v;
  };
  while (at + 3 <= p.size()) {
    if (p[at] == 'E' && p[at + 1] == 'O' && p[at + 2] == 'F') {
      if (at + 3 == p.size()) return out;
      if (at + 6 == p.size()) {
        size_t cut = u(at + 3, 3);
        if (cut < out.size()) out.resize(cut);
        return out;
      }
      return std::nullopt;
    }
    if (at + 5 > p.size()) return std::nullopt;
    size_t offset = u(at, 3), n = u(at + 3, 2);
    at += 5;
    if (n) {
      if (at + n > p.size()) return std::nullopt;
      if (offset + n > limit) return *too_large = true, std::nullopt;
      if (out.size() < offset + n) out.resize(offset + n, 0);
      memcpy(out.data() + offset, p.data() + at, n);
      at += n;
    } else {
      if (at + 3 > p.size()) return std::nullopt;
      size_t run = u(at, 2);
      if (run == 0) return std::nullopt;
      if (offset + run > limit) return *too_large = true, std::nullopt;
      if (out.size() < offset + run) out.resize(offset + run, 0);
      memset(out.data() + offset, p[at + 2], run);
      at += 3;
    }
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> patch(data + 1, data + size);
  const size_t limit = (mode & 0x80) ? 48u << 10 : 16u << 20;
  size_t src_len = size_t(mode & 0x3F) * 1021;
  const bool bps = patch.size() > 15 && memcmp(patch.data(), "BPS1", 4) == 0;
  const bool ips = patch.size() > 7 && memcmp(patch.data(), "PATCH", 5) == 0;
  if (bps && (mode & 0x40)) {
    size_t pos = 4;
    uint64_t stated = 0;
    if (bps_read_number(patch.data(), patch.data() + patch.size() - 12, &pos, &stated) && stated <= 65536)
      src_len = size_t(stated);
  }
  const std::vector<uint8_t> src = source_rom(src_len);
  if (bps && (mode & 0x40)) {
    put_u32_le(&patch[patch.size() - 12], crc32_buffer(src.data(), src.size()));
    put_u32_le(&patch[patch.size() - 4], crc32_buffer(patch.data(), patch.size() - 4));
  }
  uint8_t* out = reinterpret_cast<uint8_t*>(1);
  size_t out_len = 12345;
  static const uint8_t kNoBytes = 0;
  const int r = rom_patch_apply(src.empty() ? &kNoBytes : src.data(), src.size(), patch.data(), patch.size(), limit, &out, &out_len);
  if (r < ROM_PATCH_OK || r > ROM_PATCH_NO_MEMORY) fault("unknown result " + std::to_string(r));
  if (r != ROM_PATCH_OK) {
    if (out || out_len) fault("a refusal handed back output");
    if (!ips && !bps && r != ROM_PATCH_INVALID) fault("neither IPS nor BPS, yet not refused as invalid");
  } else {
    if (!out || out_len > limit) fault("an applied patch without output or beyond the limit");
    if (!ips && !bps) fault("applied something that is neither IPS nor BPS");
  }
  if (ips) {
    bool too_large = false;
    std::optional<std::vector<uint8_t>> want = ips_reference(src, patch, limit, &too_large);
    if (r == ROM_PATCH_OK && (!want || *want != std::vector<uint8_t>(out, out + out_len)))
      fault("IPS result differs from the second reading");
    if (r != ROM_PATCH_OK && want) fault("IPS patch refused that the second reading applies");
    if (r == ROM_PATCH_TOO_LARGE && !too_large) fault("IPS refused as too large, yet it fits");
  }
  if (bps && r == ROM_PATCH_OK) {
    size_t pos = 4;
    uint64_t source_size = 0, target_size = 0;
    const uint8_t* end = patch.data() + patch.size() - 12;
    if (!bps_read_number(patch.data(), end, &pos, &source_size) ||
        !bps_read_number(patch.data(), end, &pos, &target_size) || target_size != out_len ||
        source_size != src.size())
      fault("BPS result of another size than stated");
    if (crc32_buffer(out, out_len) != get_u32_le(&patch[patch.size() - 8])) fault("BPS result fails its CRC-32");
  }
  if (r == ROM_PATCH_OK) free(out);
  return 0;
}
