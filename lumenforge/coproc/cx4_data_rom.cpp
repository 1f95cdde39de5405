// CX4 data ROM: computed from closed forms, optionally checked against (and
// replaced by) a 3,072-byte file; and the RDROM read with its coverage.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumenforge/coproc/cx4.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Drops the fraction toward zero and keeps the low 24 bits, so 16777216.0 itself would come out as
// 0.
uint32_t truncated(double x) { return uint32_t(int64_t(x)) & 0xFFFFFF; }

uint64_t isqrt64(uint64_t x) {
  // The root of a double may land just off the integer root, so the two loops correct it; k = 4,
  // shifted left by 40, gives exactly 0x200000.
  uint64_t r = uint64_t(std::sqrt(double(x)));
  while (r * r > x) r--;
  while ((r + 1) * (r + 1) <= x) r++;
  return r;
}

}  // namespace

void cx4_synthesize_data_rom(Cx4* c) {
  if (!c) return;
  uint32_t* t = c->data_rom;
  // 1/0 has no value, so entry 0 holds the largest 24-bit number; entry 3 is 0x800000 / 3 =
  // 0x2AAAAA.
  t[0] = 0xFFFFFF;
  for (uint32_t k = 1; k < 256; k++) t[k] = 0x800000u / k;
  for (uint32_t k = 0; k < 256; k++) t[256 + k] = uint32_t(isqrt64(uint64_t(k) << 40)) & 0xFFFFFF;
  // The angle runs from 0 to just short of a quarter turn. Two entries are set by hand: tan at k =
  // 64 must be exactly 1.0, where rounding could truncate to 0x00FFFF, and cos at k = 0 would mask
  // 0x1000000 to 0.
  for (int k = 0; k < 128; k++) {
    const double angle = (double(k) * kPi) * 0.00390625;
    t[512 + k] = truncated(16777216.0 * std::sin(angle));
    t[640 + k] = truncated(std::asin(double(k) / 128.0) * 5340353.715440872);
    t[768 + k] = k == 64 ? 0x010000 : truncated(65536.0 * std::tan(angle));
    t[896 + k] = k == 0 ? 0xFFFFFF : truncated(16777216.0 * std::cos(angle));
  }
  c->data_rom_ready = 1;
}

// Needs the synthesized table in place to compare with. Returns 1 for any file of at least 3,072
// bytes, matching or not, and 0 when it cannot be opened or is short. Entries are three bytes, low
// byte first.
int cx4_verify_data_rom(Cx4* c, const char* path) {
  if (!c || !path) return 0;
  FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  uint8_t bytes[3072];
  const size_t got = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  if (got < sizeof bytes) {
    fprintf(stderr, "[cx4] %s is %u bytes, expected 3072 \u2014 ignoring\n", path, unsigned(got));
    return 0;
  }
  uint32_t file[1024];
  unsigned differ = 0, first = 0;
  for (int i = 0; i < 1024; i++) {
    file[i] = uint32_t(bytes[3 * i] | bytes[3 * i + 1] << 8 | bytes[3 * i + 2] << 16);
    if (file[i] != (c->data_rom[i] & 0xFFFFFF) && differ++ == 0) first = unsigned(i);
  }
  if (!differ) {
    fprintf(stderr, "[cx4] data ROM synthesis VERIFIED bit-exact against %s (1024/1024)\n", path);
  } else {
    fprintf(stderr,
            "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n[cx4] %u of 1024 synthesized entries differ from %s (first at %u:\n"
            "[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n[cx4] This means the closed-form model "
            "is wrong on this platform's\n[cx4] libm \u2014 please report it; see tests/test_cx4_datarom.py.\n\n",
            differ, path, first, c->data_rom[first] & 0xFFFFFF, file[first]);
    std::memcpy(c->data_rom, file, sizeof file);
  }
  return 1;
}

// Tries the environment variable, three names relative to the working directory, then the ROM's
// own directory, and stops at the first full-size file; games/a.sfc leads to games/cx4.rom. The
// synthesized table stands if none is found.
int cx4_load_firmware(Cx4* c, const char* rom_path) {
  if (!c) return 0;
  cx4_synthesize_data_rom(c);
  bool accepted = false;
  const char* env = std::getenv("LUMENFORGE_CX4_ROM");
  if (env && *env) accepted = cx4_verify_data_rom(c, env);
  for (const char* name : {"cx4.rom", "cx4.data.rom", "firmware/cx4.rom"})
    if (!accepted) accepted = cx4_verify_data_rom(c, name);
  if (!accepted && rom_path && *rom_path && std::strlen(rom_path) < 1008) {
    std::string dir(rom_path);
    const size_t cut = dir.find_last_of("/\\");
    const std::string candidate = cut == std::string::npos ? "cx4.rom" : dir.substr(0, cut + 1) + "cx4.rom";
    accepted = cx4_verify_data_rom(c, candidate.c_str());
  }
  if (!accepted)
    fprintf(stderr,
            "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
            "required)\n");
  return 1;
}

// Reads one entry into rom_data and records coverage. Index 0x155 sets bit 21 of map word 5 and
// counts in quarter 1; bits above the low ten are dropped.
void cx4_rdrom(Cx4* c, uint32_t index) {
  if (!c) return;
  const uint32_t b = index & 0x3FF;
  c->rdrom_count++;
  c->rdrom_map[b >> 6] |= 1ull << (b & 63);
  c->rdrom_quarter[b >> 8]++;
  if (!c->rdrom_range_valid) {
    c->rdrom_low = c->rdrom_high = uint16_t(b);
    c->rdrom_range_valid = 1;
  } else {
    if (b < c->rdrom_low) c->rdrom_low = uint16_t(b);
    if (b > c->rdrom_high) c->rdrom_high = uint16_t(b);
  }
  if (!c->data_rom_ready && !c->rdrom_warned) {
    c->rdrom_warned = 1;
    fprintf(stderr,
            "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \u2014\n[cx4] every result derived "
            "from it will be wrong (reading zeros).\n[cx4] Call cx4_load_firmware() during cartridge "
            "initialization.\n");
  }
  c->rom_data = c->data_rom[b] & 0xFFFFFF;
}

bool cx4_data_rom_ready(Cx4* c) { return c && c->data_rom_ready; }
