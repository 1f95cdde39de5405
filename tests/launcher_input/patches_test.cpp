// IPS, IPS32 and BPS application: the format's edge cases, patches written by the
// Python reference encoders (against the machine core's applier too), cut and
// damaged patches, and the output limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "kestrel-ui/input/digests.h"
#include "kestrel-ui/input/rom_patches.h"
#include "launcher_input_util.h"
#include "lumenforge/machine/rom_patch.h"

using namespace launcher_input;

namespace {
using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

Bytes bps_number(uint64_t n) {
  Bytes out;
  for (;;) {
    uint8_t x = n & 0x7F;
    n >>= 7;
    if (n == 0) {
      out.push_back(0x80 | x);
      return out;
    }
    out.push_back(x);
    n--;
  }
}
void put_le(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
// "BPS1", the sizes, no metadata, the actions, and the three checksums.
Bytes bps(const Bytes& source, uint64_t target_size, const Bytes& actions, const Bytes& target) {
  Bytes b = bytes("BPS1");
  append(b, bps_number(source.size()));
  append(b, bps_number(target_size));
  append(b, bps_number(0));
  append(b, actions);
  put_le(b, kui_crc32(source.data(), source.size()));
  put_le(b, kui_crc32(target.data(), target.size()));
  put_le(b, kui_crc32(b.data(), b.size()));
  return b;
}
Bytes action(int kind, uint64_t length) { return bps_number(((length - 1) << 2) | uint64_t(kind)); }

struct Result {
  bool ok;
  Bytes out;
};
Result apply_patch(const Bytes& source, const Bytes& patch) {
  uint8_t* out = nullptr;
  uint64_t n = 12345;
  bool ok = kui_patch_apply(source.empty() ? nullptr : source.data(), source.size(), patch.data(), patch.size(),
                            &out, &n);
  Result r{ok, {}};
  if (ok) {
    r.out.assign(out, out + n);
  } else {
    EXPECT_EQ(n, 12345u) << "out_length written on failure";
  }
  free(out);
  return r;
}
}  // namespace

TEST(Patches, Detection) {
  struct Case {
    std::string patch;
    int kind;
  } cases[] = {{"PATCH", 1}, {"IPS32", 2}, {"BPS1", 3}, {"BPS1xyz", 3}, {"PATC", 0},
               {"BPS", 0},   {"", 0},      {"IPS3", 0}, {"XPATCH", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(kui_patch_detect((const uint8_t*)c.patch.data(), c.patch.size()), c.kind) << c.patch;
  EXPECT_EQ(kui_patch_detect(nullptr, 10), 0);
}

TEST(Patches, IpsEdgeCases) {
  const Bytes src = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* what;
    Bytes source;
    Bytes patch;
    bool ok;
    Bytes out;
  } cases[] = {
      {"terminator only: a copy", src, bytes("PATCHEOF"), true, src},
      {"record then terminator", src, {'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 2, 9, 9, 'E', 'O', 'F'}, true,
       {1, 9, 9, 4, 5, 6, 7, 8}},
      {"record without terminator", src, {'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 2, 9, 9}, true,
       {1, 9, 9, 4, 5, 6, 7, 8}},
      {"ends inside the data", src, {'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 3, 9, 9}, false, {}},
      {"ends inside the size", src, {'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0}, false, {}},
      {"ends inside a run", src, {'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 0, 0, 2}, false, {}},
      {"record past the end grows with zeros", src, {'P', 'A', 'T', 'C', 'H', 0, 0, 10, 0, 1, 7, 'E', 'O', 'F'}, true,
       {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 7}},
      {"empty run past the end only grows", src, {'P', 'A', 'T', 'C', 'H', 0, 0, 12, 0, 0, 0, 0, 0xAA}, true,
       {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}},
      {"run record", src, {'P', 'A', 'T', 'C', 'H', 0, 0, 2, 0, 0, 0, 3, 0xEE, 'E', 'O', 'F'}, true,
       {1, 2, 0xEE, 0xEE, 0xEE, 6, 7, 8}},
      {"empty source builds the image", {}, {'P', 'A', 'T', 'C', 'H', 0, 0, 2, 0, 2, 5, 6, 'E', 'O', 'F'}, true,
       {0, 0, 5, 6}},
      {"cannot shorten", src, {'P', 'A', 'T', 'C', 'H', 0, 0, 0, 0, 1, 9}, true, {9, 2, 3, 4, 5, 6, 7, 8}},
      {"IPS32 terminator", src, bytes("IPS32EEOF"), true, src},
      {"IPS32 record", src, {'I', 'P', 'S', '3', '2', 0, 0, 0, 7, 0, 2, 1, 2, 'E', 'E', 'O', 'F'}, true,
       {1, 2, 3, 4, 5, 6, 7, 1, 2}},
      {"IPS32 too short", src, bytes("IPS32EEO"), false, {}},
      {"IPS too short", src, bytes("PATCHEO"), false, {}},
      {"not a patch", src, bytes("PATCXEOF"), false, {}},
  };
  for (const Case& c : cases) {
    Result r = apply_patch(c.source, c.patch);
    EXPECT_EQ(r.ok, c.ok) << c.what;
    if (c.ok) {
      EXPECT_TRUE(r.out == c.out) << c.what;
    }
  }
  // A source length without a source, and missing outputs, are refused.
  uint8_t* out = nullptr;
  uint64_t n = 0;
  const Bytes p = bytes("PATCHEOF");
  EXPECT_FALSE(kui_patch_apply_ips(nullptr, 4, p.data(), p.size(), &out, &n));
  EXPECT_FALSE(kui_patch_apply_ips(src.data(), src.size(), p.data(), p.size(), nullptr, &n));
  EXPECT_FALSE(kui_patch_apply_ips(src.data(), src.size(), p.data(), p.size(), &out, nullptr));
  // The BPS magic never reaches the IPS applier as a valid patch.
  const Bytes b = bytes("BPS1xxxxxxxxxxxxxxxxxxxx");
  EXPECT_FALSE(kui_patch_apply_ips(src.data(), src.size(), b.data(), b.size(), &out, &n));
}

TEST(Patches, BpsEdgeCases) {
  const Bytes src = {10, 20, 30, 40, 50, 60};
  // Source read of 3, target read of "xy", source copy of 2 from offset 4, target
  // copy of 4 from one back (repeats the last byte).
  Bytes acts;
  append(acts, action(0, 3));
  append(acts, action(1, 2));
  acts.push_back('x');
  acts.push_back('y');
  append(acts, action(2, 2));
  append(acts, bps_number(4 << 1));
  append(acts, action(3, 4));
  append(acts, bps_number((6 << 1)));  // target offset 0 -> 6 (the last byte written)
  const Bytes target = {10, 20, 30, 'x', 'y', 50, 60, 60, 60, 60, 60};
  const Bytes good = bps(src, target.size(), acts, target);
  Result r = apply_patch(src, good);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.out == target);

  Bytes damaged = good;
  damaged[8] ^= 1;  // one byte of the body: the patch checksum fails first
  EXPECT_FALSE(apply_patch(src, damaged).ok);
  Bytes wrong_source = src;
  wrong_source[0] = 11;
  EXPECT_FALSE(apply_patch(wrong_source, good).ok);

  // The actions fill the target but a byte of the body is left before the trailer.
  Bytes extra = acts;
  extra.push_back(0x80);
  EXPECT_FALSE(apply_patch(src, bps(src, target.size(), extra, target)).ok);
  // A wrong target checksum.
  Bytes other = target;
  other[3] = 'z';
  EXPECT_FALSE(apply_patch(src, bps(src, target.size(), acts, other)).ok);
  // A target of 0 bytes with its checksum: an empty image.
  Result empty = apply_patch(src, bps(src, 0, {}, {}));
  EXPECT_TRUE(empty.ok);
  EXPECT_TRUE(empty.out.empty());
  // A source copy before the start, a target copy of bytes not yet written.
  Bytes before = action(2, 1);
  append(before, bps_number((1 << 1) | 1));
  EXPECT_FALSE(apply_patch(src, bps(src, 1, before, {10})).ok);
  Bytes ahead = action(3, 1);
  append(ahead, bps_number(0));
  EXPECT_FALSE(apply_patch(src, bps(src, 1, ahead, {10})).ok);
  // A source read past the source, an action longer than the room left.
  EXPECT_FALSE(apply_patch(src, bps(src, 7, action(0, 7), {10, 20, 30, 40, 50, 60, 0})).ok);
  EXPECT_FALSE(apply_patch(src, bps(src, 2, action(0, 3), {10, 20})).ok);
  // An empty source with a target read.
  Bytes lit = action(1, 2);
  lit.push_back(1);
  lit.push_back(2);
  Result from_nothing = apply_patch({}, bps({}, 2, lit, {1, 2}));
  EXPECT_TRUE(from_nothing.ok);
  EXPECT_TRUE(from_nothing.out == Bytes({1, 2}));
  // Too short to hold a trailer.
  EXPECT_FALSE(apply_patch(src, bytes("BPS1\x80\x80\x80" "abcdefghijk")).ok);
}

TEST(Patches, HugeOutputsAreRefusedBeforeAllocating) {
  const Bytes src = {1, 2, 3};
  // 2^40 bytes of target asked for.
  Result big = apply_patch(src, bps(src, 1ull << 40, action(1, 1), {}));
  EXPECT_FALSE(big.ok);
  // IPS32 records far out, and a 256 MiB + 1 end.
  Bytes far = {'I', 'P', 'S', '3', '2', 0xFF, 0xFF, 0xFF, 0x00, 0, 1, 7, 'E', 'E', 'O', 'F'};
  EXPECT_FALSE(apply_patch(src, far).ok);
  uint32_t at = uint32_t(KUI_PATCH_MAX_OUTPUT);
  Bytes over = {'I', 'P', 'S', '3', '2', uint8_t(at >> 24), uint8_t(at >> 16), uint8_t(at >> 8), uint8_t(at), 0, 1, 7};
  EXPECT_FALSE(apply_patch(src, over).ok);
  Bytes run_over = {'I', 'P', 'S', '3', '2', uint8_t(at >> 24), uint8_t(at >> 16), uint8_t(at >> 8), uint8_t(at - 1),
                    0, 0, 0, 2, 7};
  EXPECT_FALSE(apply_patch(src, run_over).ok);
}

TEST(Patches, ReferenceEncodersGiveTheTargetThroughBothAppliers) {
  TempDir dir;
  Bytes source = noise(1 << 20, 11);
  Bytes target = source;
  // Changed bytes, a moved block, a long run of one byte, new bytes at the end.
  for (size_t i = 1000; i < 1100; i += 3) target[i] ^= 0x5A;
  memcpy(target.data() + 300000, source.data() + 700000, 5000);
  memset(target.data() + 500000, 0xC3, 4000);
  Bytes tail = noise(3000, 12);
  append(target, tail);
  write_bytes(dir.file("src.bin"), source);
  write_bytes(dir.file("tgt.bin"), target);
  for (const char* kind : {"ips", "ips32", "bps"}) {
    std::string used = reference(std::string(kind) + " " + dir.file("src.bin") + " " + dir.file("tgt.bin") + " " +
                                 dir.file(std::string("p.") + kind));
    if (std::string(kind) == "bps") {
      EXPECT_EQ(used, "source-copy source-read target-copy target-read\n");
    }
    std::string p = read_bytes(dir.file(std::string("p.") + kind));
    Bytes patch(p.begin(), p.end());
    Result r = apply_patch(source, patch);
    ASSERT_TRUE(r.ok) << kind;
    EXPECT_TRUE(r.out == target) << kind;
    if (std::string(kind) == "ips32") continue;  // the core has no IPS32
    uint8_t* core = nullptr;
    size_t n = 0;
    ASSERT_EQ(rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), 64u << 20, &core, &n),
              ROM_PATCH_OK)
        << kind;
    EXPECT_TRUE(n == target.size() && memcmp(core, target.data(), n) == 0) << kind;
    free(core);
  }
}

TEST(Patches, CutAndDamagedPatchesFailWithoutHarm) {
  TempDir dir;
  Bytes source = noise(4096, 21);
  Bytes target = source;
  for (size_t i = 100; i < 400; i += 7) target[i] ^= 0xFF;
  memset(target.data() + 2000, 0x11, 300);
  append(target, noise(200, 22));
  write_bytes(dir.file("src.bin"), source);
  write_bytes(dir.file("tgt.bin"), target);
  for (const char* kind : {"ips", "ips32", "bps"}) {
    reference(std::string(kind) + " " + dir.file("src.bin") + " " + dir.file("tgt.bin") + " " + dir.file("p"));
    std::string p = read_bytes(dir.file("p"));
    const Bytes patch(p.begin(), p.end());
    bool bps_kind = std::string(kind) == "bps";
    for (size_t cut = 0; cut < patch.size(); cut++) {
      Bytes part(patch.begin(), patch.begin() + long(cut));
      Result r = apply_patch(source, part);
      if (bps_kind) {
        EXPECT_FALSE(r.ok) << kind << " cut at " << cut;
      } else if (r.ok) {
        EXPECT_GE(r.out.size(), source.size());  // an IPS cut after a record is a shorter patch
      }
    }
    for (size_t i = 0; i < patch.size(); i++) {
      Bytes flipped = patch;
      flipped[i] ^= uint8_t(1u << (i % 8));
      Result r = apply_patch(source, flipped);
      if (bps_kind) {
        EXPECT_FALSE(r.ok) << "flipped byte " << i;
      }
    }
  }
}
