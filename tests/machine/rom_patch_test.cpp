// IPS and BPS patches built by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lumenforge/base/hashes.h"
#include "lumenforge/machine/rom_patch.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Outcome of one patch run: the return code and a copy of the output, which stays empty when the
// code is not 0.
struct Applied {
  int code;
  Bytes out;
};

// The out pointer and length start as junk (1 and 99), so the checks in the failure branch prove
// that a failed call resets both. The default limit is 1 MiB.
Applied apply_patch(const Bytes& src, const Bytes& patch, size_t limit = 1 << 20) {
  uint8_t* out = reinterpret_cast<uint8_t*>(1);
  size_t len = 99;
  int code = rom_patch_apply(src.data(), src.size(), patch.data(), patch.size(), limit, &out, &len);
  Applied a{code, {}};
  if (code == 0) {
    // The output buffer belongs to the caller and is released with free, so its bytes are copied
    // into the vector first.
    a.out.assign(out, out + len);
    free(out);
  } else {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, 0u);
  }
  return a;
}

// Builds an IPS file: the magic, the records, then the tail. A longer tail puts bytes after the
// terminator, and an empty one leaves the terminator out.
Bytes ips(const std::vector<Bytes>& records, const Bytes& tail = {'E', 'O', 'F'}) {
  Bytes p = {'P', 'A', 'T', 'C', 'H'};
  for (const Bytes& r : records) p.insert(p.end(), r.begin(), r.end());
  p.insert(p.end(), tail.begin(), tail.end());
  return p;
}

const std::vector<Bytes> kNone;

// The offset takes three bytes and the size two, high byte first: record(2, {'x', 'y'}) gives 00
// 00 02 00 02 78 79. Data must not be empty, since a size of 0 marks a run, and must stay below
// 65536 bytes to fit the size field.
Bytes record(uint32_t offset, const Bytes& data) {
  Bytes r = {uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset), uint8_t(data.size() >> 8), uint8_t(data.size())};
  for (uint8_t b : data) r.push_back(b);
  return r;
}

// A run has 0 in the size field, followed by a two-byte count and the fill value: run(10, 3, 'z')
// gives 00 00 0A 00 00 00 03 7A.
Bytes run(uint32_t offset, uint16_t count, uint8_t value) {
  return {uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset), 0, 0, uint8_t(count >> 8), uint8_t(count), value};
}

// A small BPS writer: numbers, actions and the three checksums.
struct Bps {
  Bytes body = {'B', 'P', 'S', '1'};
  // Writes seven bits per byte, low bits first; the high bit marks the last byte. The decrement
  // after each continued byte gives every value a single encoding: 128 leaves 0 with 1 remaining,
  // which drops to 0, so the bytes are 00 80.
  void number(uint64_t v) {
    for (;;) {
      uint8_t x = v & 0x7F;
      v >>= 7;
      if (v == 0) {
        body.push_back(0x80 | x);
        return;
      }
      body.push_back(x);
      v--;
    }
  }
  void header(size_t src, size_t dst) {
    number(src);
    number(dst);
    // The third number is the metadata length; with 0 the actions follow directly.
    number(0);
  }
  // The low two bits hold the kind and the rest the length minus 1, so a length of 0 cannot be
  // written. Kind 3 with length 3 gives (2 << 2) | 3 = 11.
  void action(int kind, size_t length) { number(((length - 1) << 2) | kind); }
  // The sign sits in the lowest bit and the magnitude above it: 4 becomes 8, and -1 becomes 3.
  void delta(int64_t d) { number((uint64_t(d < 0 ? -d : d) << 1) | (d < 0 ? 1 : 0)); }
  Bytes finish(const Bytes& src, const Bytes& dst, bool break_target_crc = false) {
    Bytes p = body;
    uint8_t w[4];
    put_u32_le(w, crc32_buffer(src.data(), src.size()));
    p.insert(p.end(), w, w + 4);
    // Flipping a bit here, before the patch checksum is computed, leaves that last checksum valid,
    // so only the comparison with the built target can fail.
    put_u32_le(w, crc32_buffer(dst.data(), dst.size()) ^ (break_target_crc ? 1u : 0u));
    p.insert(p.end(), w, w + 4);
    // Computed last because it covers the body and both checksums before it.
    put_u32_le(w, crc32_buffer(p.data(), p.size()));
    p.insert(p.end(), w, w + 4);
    return p;
  }
};

const Bytes kSource = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};

// Target "ABCDxyxyxGH" built from every action kind.
Bytes bps_patch(const Bytes& src, bool break_target_crc = false) {
  Bytes target = {'A', 'B', 'C', 'D', 'x', 'y', 'x', 'y', 'x', 'G', 'H'};
  Bps b;
  b.header(src.size(), target.size());
  b.action(0, 4);  // source read "ABCD"
  b.action(1, 2);  // target read "xy"
  b.body.push_back('x');
  b.body.push_back('y');
  // Six bytes are written at this point, so the copy reads offsets 4, 5 and 6, and offset 6 is the
  // byte this same copy has just produced.
  b.action(3, 3);  // target copy from offset 4: "xyx" (overlapping)
  b.delta(4);
  b.action(2, 2);  // source copy "GH" from offset 6
  b.delta(6);
  return b.finish(src, target, break_target_crc);
}

}  // namespace

TEST(RomPatch, IpsRecordsRunsAndGrowth) {
  struct Case {
    const char* what;
    Bytes patch;
    Bytes want;
  };
  // The run at 10 starts two bytes past the 8-byte source, so offsets 8 and 9 become zeros and the
  // result has 13 bytes. Three bytes after the terminator are a final size, which can shorten the
  // result but not extend it.
  const Case cases[] = {
      {"EOF only: exact copy", ips(kNone), kSource},
      {"record inside", ips({record(2, {'x', 'y'})}), {'A', 'B', 'x', 'y', 'E', 'F', 'G', 'H'}},
      {"run grows with zero gap", ips({run(10, 3, 'z')}), {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0, 0, 'z', 'z', 'z'}},
      {"truncation", ips({record(0, {'q'})}, Bytes{'E', 'O', 'F', 0, 0, 3}), {'q', 'B', 'C'}},
      {"truncation longer than result is ignored", ips(kNone, Bytes{'E', 'O', 'F', 0, 0, 20}), kSource},
  };
  for (const Case& c : cases) {
    Applied a = apply_patch(kSource, c.patch);
    EXPECT_EQ(a.code, 0) << c.what;
    EXPECT_EQ(a.out, c.want) << c.what;
  }
}

TEST(RomPatch, IpsTruncatesToThirtyTwoKiB) {
  Bytes src(40000, 0x11);
  Applied a = apply_patch(src, ips(kNone, Bytes{'E', 'O', 'F', 0x00, 0x80, 0x00}));
  ASSERT_EQ(a.code, 0);
  EXPECT_EQ(a.out.size(), 32768u);
}

TEST(RomPatch, IpsRejectsMalformedPatches) {
  struct Case {
    const char* what;
    Bytes patch;
    size_t limit;
    int code;
  };
  // The cut record promises five data bytes while four remain, terminator included. The record at
  // 100 would end at 102, over the limit of 64.
  const Case cases[] = {
      {"run length 0", ips({run(0, 0, 1)}), 1 << 20, ROM_PATCH_INVALID},
      {"no EOF", Bytes{'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 1, 'x'}, 1 << 20, ROM_PATCH_INVALID},
      {"record data cut short", Bytes{'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 5, 'x', 'E', 'O', 'F'}, 1 << 20,
       ROM_PATCH_INVALID},
      {"junk after EOF", ips(kNone, Bytes{'E', 'O', 'F', 1, 2}), 1 << 20, ROM_PATCH_INVALID},
      {"record beyond limit", ips({record(100, {1, 2})}), 64, ROM_PATCH_TOO_LARGE},
      {"source beyond limit", ips(kNone), 4, ROM_PATCH_TOO_LARGE},
      {"not a patch", Bytes{'H', 'E', 'L', 'L', 'O', '!', '!', '!', '!'}, 1 << 20, ROM_PATCH_INVALID},
  };
  for (const Case& c : cases) EXPECT_EQ(apply_patch(kSource, c.patch, c.limit).code, c.code) << c.what;
}

TEST(RomPatch, BpsAppliesEveryActionKind) {
  Applied a = apply_patch(kSource, bps_patch(kSource));
  ASSERT_EQ(a.code, 0);
  EXPECT_EQ(std::string(a.out.begin(), a.out.end()), "ABCDxyxyxGH");
}

TEST(RomPatch, BpsChecksumsAndSource) {
  Bytes other = kSource;
  other[0] = 'Z';
  EXPECT_EQ(apply_patch(other, bps_patch(kSource)).code, ROM_PATCH_WRONG_SOURCE);
  Bytes shorter(kSource.begin(), kSource.end() - 1);
  EXPECT_EQ(apply_patch(shorter, bps_patch(kSource)).code, ROM_PATCH_WRONG_SOURCE);

  Bytes flipped = bps_patch(kSource);
  // Index 8 holds the target read action, after the magic, three one-byte header numbers and the
  // first action.
  flipped[8] ^= 0x40;  // a body byte: the patch's own checksum no longer matches
  EXPECT_EQ(apply_patch(kSource, flipped).code, ROM_PATCH_INVALID);

  EXPECT_EQ(apply_patch(kSource, bps_patch(kSource, true)).code, ROM_PATCH_BAD_RESULT);
  // The source's 8 bytes fit the limit of 10; the 11-byte target does not.
  EXPECT_EQ(apply_patch(kSource, bps_patch(kSource), 10).code, ROM_PATCH_TOO_LARGE);
}

TEST(RomPatch, BpsRejectsCopiesOutsideTheirBuffers) {
  Bytes target = {'A', 'B'};
  struct Case {
    const char* what;
    void (*build)(Bps&);
  };
  // Source offset 7 is the last valid one, so a two-byte copy from there runs one byte over. The
  // target copy from 0 comes first, when no output exists yet.
  const Case cases[] = {
      {"source copy before the start", [](Bps& b) { b.action(2, 2); b.delta(-1); }},
      {"source copy past the end", [](Bps& b) { b.action(2, 2); b.delta(7); }},
      {"target copy from the unwritten output", [](Bps& b) { b.action(3, 2); b.delta(0); }},
      {"action longer than the target", [](Bps& b) { b.action(0, 3); }},
  };
  for (const Case& c : cases) {
    Bps b;
    b.header(kSource.size(), target.size());
    c.build(b);
    // The checksums are genuine, so the rejection has to come from the action itself.
    EXPECT_EQ(apply_patch(kSource, b.finish(kSource, target)).code, ROM_PATCH_INVALID) << c.what;
  }
}

TEST(RomPatch, ArgumentErrorsAndMessages) {
  uint8_t* out = nullptr;
  size_t len = 0;
  Bytes p = ips(kNone);
  EXPECT_EQ(rom_patch_apply(kSource.data(), kSource.size(), p.data(), p.size(), 100, &out, nullptr), 1);
  // A null source is an argument error here, although ips_patch_apply accepts one with size 0.
  EXPECT_EQ(rom_patch_apply(nullptr, 0, p.data(), p.size(), 100, &out, &len), 1);
  EXPECT_EQ(rom_patch_apply(kSource.data(), kSource.size(), p.data(), p.size(), 0, &out, &len), 1);
  EXPECT_STREQ(patch_error_name(0), "ok");
  EXPECT_STREQ(patch_error_name(2), "patch was made for a different source ROM");
  EXPECT_STREQ(patch_error_name(5), "out of memory");
  EXPECT_STREQ(patch_error_name(42), "unknown patch error");
}

TEST(RomPatch, BpsNumbersStopAtTheEndAndOnOverflow) {
  const uint8_t two_bytes[] = {0x00, 0x80};  // 0 + (0 + 1) * 128 = 128
  size_t pos = 0;
  uint64_t v = 0;
  ASSERT_TRUE(bps_read_number(two_bytes, two_bytes + 2, &pos, &v));
  EXPECT_EQ(v, 128u);
  EXPECT_EQ(pos, 2u);
  pos = 0;
  // Only the first byte is in range and it asks for another, so the read fails instead of
  // returning a partial value.
  EXPECT_FALSE(bps_read_number(two_bytes, two_bytes + 1, &pos, &v));
  uint8_t huge[12];
  for (auto& b : huge) b = 0x7F;
  // The last byte ends the number, so the failure comes from overflow: eleven continued bytes
  // already carry 77 bits, more than 64 can hold.
  huge[11] = 0xFF;
  pos = 0;
  EXPECT_FALSE(bps_read_number(huge, huge + 12, &pos, &v));
}

TEST(RomPatch, OneIpsReaderUnderBothRuleSets) {
  // The same patches through the one IPS reader, with the machine's strict rules
  // and the launcher's lenient ones.
  struct Expect {
    int code;
    Bytes out;
  };
  struct Case {
    const char* what;
    Bytes patch;
    Expect strict, lenient;
  };
  const Bytes copy = kSource;
  // An empty run at offset 12 writes nothing, yet under the lenient rules it still extends the 8
  // source bytes with zeros up to 12.
  const Bytes grown = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0, 0, 0, 0};
  // IPS32 uses four-byte offsets and the terminator EEOF; this record puts 'q' at offset 1.
  Bytes ips32 = {'I', 'P', 'S', '3', '2', 0, 0, 0, 1, 0, 1, 'q', 'E', 'E', 'O', 'F'};
  Bytes cut = {'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 5, 'x'};
  // Strict rules read three bytes after EOF as a final size, while lenient rules ignore whatever
  // follows. The record at 60 ends at 65, one past the limit of 64, and fails under both.
  const Case cases[] = {
      {"terminator only", ips(kNone), {0, copy}, {0, copy}},
      {"no terminator after a whole record", ips({record(0, {'q'})}, {}), {1, {}}, {0, {'q', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}}},
      {"empty run past the end", ips({run(12, 0, 7)}), {1, {}}, {0, grown}},
      {"three bytes after EOF", ips(kNone, Bytes{'E', 'O', 'F', 0, 0, 2}), {0, {'A', 'B'}}, {0, copy}},
      {"other bytes after EOF", ips(kNone, Bytes{'E', 'O', 'F', 1, 2}), {1, {}}, {0, copy}},
      {"IPS32", ips32, {1, {}}, {0, {'A', 'q', 'C', 'D', 'E', 'F', 'G', 'H'}}},
      {"record cut short", cut, {1, {}}, {1, {}}},
      {"record beyond the limit", ips({record(60, {1, 2, 3, 4, 5})}), {4, {}}, {4, {}}},
  };
  for (const Case& c : cases) {
    for (bool strict : {true, false}) {
      const Expect& e = strict ? c.strict : c.lenient;
      uint8_t* out = reinterpret_cast<uint8_t*>(1);
      size_t len = 99;
      int code = ips_patch_apply(kSource.data(), kSource.size(), c.patch.data(), c.patch.size(), 64,
                                 strict ? IPS_RULES_STRICT : IPS_RULES_LENIENT, &out, &len);
      SCOPED_TRACE(std::string(c.what) + (strict ? " (strict)" : " (lenient)"));
      EXPECT_EQ(code, e.code);
      if (code == 0) {
        EXPECT_EQ(Bytes(out, out + len), e.out);
        free(out);
      } else {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(len, 0u);
      }
    }
  }
  // An empty source (no buffer) builds the image from nothing.
  uint8_t* out = nullptr;
  size_t len = 0;
  Bytes p = ips({record(2, {'z'})});
  ASSERT_EQ(ips_patch_apply(nullptr, 0, p.data(), p.size(), 64, IPS_RULES_STRICT, &out, &len), 0);
  EXPECT_EQ(Bytes(out, out + len), (Bytes{0, 0, 'z'}));
  free(out);
}
