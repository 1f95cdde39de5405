// Digests against published vectors, and streaming equal to one-shot.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "lumenforge/base/hash_blocks.h"
#include "lumenforge/base/hashes.h"

namespace {

// Checks SHA-256, SHA-1, CRC-32 and FNV-1a in three ways: against known digests, against
// independent implementations (zlib in process and through Python), and against the library's own
// slower or one-shot paths. Digests are turned into lowercase hex by the helpers here, so a
// mismatch prints readably. The generated inputs use fixed seeds or formulas, so a failing length,
// offset or split can be reproduced from its message. The streaming tests pass one context or
// running remainder from call to call, and the pieces must arrive in order.
std::string hex(const uint8_t* d, size_t n) {
  // Two digits per byte plus a terminator: a 32-byte digest takes 65 chars. The vector starts
  // zeroed, so the last element can end the string returned below.
  std::vector<char> out(2 * n + 1);
  hex_lower(d, n, out.data());
  return out.data();
}

std::string sha256_hex(const std::string& s) {
  uint8_t out[32];
  sha256_compute(reinterpret_cast<const uint8_t*>(s.data()), s.size(), out);
  return hex(out, 32);
}

}  // namespace

TEST(Hashes, Sha256PublishedVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256_hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Hashes, Sha256PaddingBoundariesAndPiecesMatchOneShot) {
  std::string data;
  // 7 is odd, so the byte values repeat only after 256 steps and neighbouring 64-byte blocks
  // differ; a block hashed twice or out of order would show.
  for (int i = 0; i < 300; i++) data.push_back(char(i * 7 + 3));
  // Padding adds at least 9 bytes, a marker and an 8-byte length. 55 + 9 = 64 still fits one block
  // while 56 spills into a second; 119 and 120 do the same at 128.
  for (size_t len : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 300u}) {
    uint8_t whole[32];
    sha256_compute(reinterpret_cast<const uint8_t*>(data.data()), len, whole);
    // Pieces of 1 fill a block byte by byte, 63 makes later pieces straddle block ends, and 65
    // gives a whole block with a byte left over.
    for (size_t piece : {1u, 63u, 65u}) {
      Sha256Context ctx;
      sha256_init(&ctx);
      // The last piece is cut to what remains: 300 bytes in pieces of 65 end with one of 40.
      for (size_t at = 0; at < len; at += piece)
        sha256_update(&ctx, reinterpret_cast<const uint8_t*>(data.data()) + at, std::min(piece, len - at));
      uint8_t parts[32];
      sha256_final(&ctx, parts);
      EXPECT_EQ(hex(parts, 32), hex(whole, 32)) << "length " << len << " piece " << piece;
    }
  }
}

TEST(Hashes, Sha256CheckedRefusesBadArguments) {
  uint8_t out[32];
  EXPECT_EQ(sha256_checked(nullptr, 4, out), 0);
  EXPECT_EQ(sha256_checked("abc", 3, nullptr), 0);
  // A null pointer with length 0 is accepted as the empty message, and its digest is written.
  EXPECT_EQ(sha256_buffer(nullptr, 0, out), 1);
  EXPECT_EQ(hex(out, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Hashes, Sha1PublishedVectors) {
  struct Case { std::string in; const char* want; };
  for (const Case& c : {Case{"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
                        Case{"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
                        Case{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                             "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
                        Case{std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"}}) {
    uint8_t out[20];
    sha1_compute(c.in.data(), c.in.size(), out);
    EXPECT_EQ(hex(out, 20), c.want) << c.in.size();
  }
}

TEST(Hashes, Crc32CheckValueAndIncrementalUpdate) {
  EXPECT_EQ(crc32_buffer("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_buffer("", 0), 0u);
  EXPECT_EQ(crc32_buffer("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
  // Eight-at-a-time and byte-wise paths agree across every split point.
  std::string s = "The quick brown fox jumps over the lazy dog";
  for (size_t cut = 0; cut <= s.size(); cut++) {
    // crc32_update works on the raw remainder: the caller starts it at all ones and inverts once
    // at the end, not between pieces. Cuts at 0 and 43 also show that an empty piece leaves the
    // remainder unchanged.
    uint32_t c = crc32_update(~0u, s.data(), cut);
    c = crc32_update(c, s.data() + cut, s.size() - cut);
    EXPECT_EQ(~c, 0x414FA339u) << cut;
  }
}

// The folded CRC-32 of long buffers against the tables alone and against
// Debian's zlib, over every length up to a few hundred bytes past the 64-byte
// rounds, every alignment of a 16-byte load, running remainders carried in
// from before, and whole save-state-sized buffers.
TEST(Hashes, Crc32FoldedEqualsTablesAndZlib) {
  std::mt19937 rng(18);
  // Room for the longest case below: 1299990 & 7 is 6, so it ends at 1299996.
  std::vector<uint8_t> b(1300000);
  for (auto& x : b) x = uint8_t(rng());
  for (size_t off = 0; off < 16; off++)
    for (size_t n = 0; n <= 700; n++) {
      const uint32_t carried = off & 1 ? uint32_t(rng()) : ~0u;
      // zlib inverts the remainder on entry and on return, so both are undone here to compare raw
      // values. A carried value of all ones becomes zlib's starting value 0.
      const uint32_t want = ~uint32_t(crc32(~carried & 0xFFFFFFFFu, b.data() + off, uInt(n)));
      ASSERT_EQ(crc32_update(carried, b.data() + off, n), want) << "offset " << off << " length " << n;
      ASSERT_EQ(crc32_update_tables(carried, b.data() + off, n), want) << "offset " << off << " length " << n;
    }
  for (size_t n : {4095u, 65536u, 1048577u, 1299990u}) {
    const size_t off = n & 7;
    EXPECT_EQ(crc32_buffer(b.data() + off, n), uint32_t(crc32(0, b.data() + off, uInt(n)))) << n;
    EXPECT_EQ(crc32_update(0x12345678u, b.data() + off, n), crc32_update_tables(0x12345678u, b.data() + off, n)) << n;
  }
  // A buffer of one repeated byte and one of zeros: no lane of the fold may
  // lean on the data being mixed.
  for (uint8_t fill : {0x00, 0xFF, 0x80}) {
    // 100003 is no multiple of 16 or 64, so a tail is left after the wide steps.
    std::vector<uint8_t> f(100003, fill);
    EXPECT_EQ(crc32_buffer(f.data(), f.size()), uint32_t(crc32(0, f.data(), uInt(f.size())))) << int(fill);
  }
}

// The same buffers judged by Python's zlib.
TEST(Hashes, Crc32MatchesPythonZlib) {
  std::mt19937 rng(44);
  std::vector<uint8_t> b(200000);
  for (auto& x : b) x = uint8_t(rng());
  char path[] = "/tmp/crc32_judge_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fwrite(b.data(), 1, b.size(), f), b.size());
  // Closing flushes the buffered bytes, which must happen before Python opens the file; it also
  // closes fd.
  fclose(f);
  const std::vector<std::pair<size_t, size_t>> slices = {{0, 0},    {3, 63},  {0, 64},   {5, 65},     {1, 127},
                                                         {0, 128},  {7, 200}, {9, 1000}, {0, 200000}, {13, 199987}};
  std::string script = "import zlib,sys\nb=open(sys.argv[1],'rb').read()\n";
  // Python slices take an end, not a length: {3, 63} becomes b[3:66].
  for (const auto& s : slices)
    script += "print('%08x' % zlib.crc32(b[" + std::to_string(s.first) + ":" + std::to_string(s.first + s.second) + "]))\n";
  // The script sits in double quotes for the shell, so its own strings use single quotes.
  const std::string cmd = "python3 -c \"" + script + "\" " + path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[64];
  for (const auto& s : slices) {
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    char mine[16];
    // fgets keeps the newline, so the expected text carries one too.
    snprintf(mine, sizeof mine, "%08x\n", crc32_buffer(b.data() + s.first, s.second));
    EXPECT_STREQ(line, mine) << "offset " << s.first << " length " << s.second;
  }
  EXPECT_EQ(pclose(p), 0);
  remove(path);
}

TEST(Hashes, Fnv1aPublishedVectors) {
  EXPECT_EQ(fnv1a32("", 0), 0x811C9DC5u);
  EXPECT_EQ(fnv1a32("a", 1), 0xE40C292Cu);
  EXPECT_EQ(fnv1a32("foobar", 6), 0xBF9CF968u);
  EXPECT_EQ(fnv1a64("", 0), 0xCBF29CE484222325ull);
  EXPECT_EQ(fnv1a64("a", 1), 0xAF63DC4C8601EC8Cull);
  EXPECT_EQ(fnv1a64("foobar", 6), 0x85944171F73967E8ull);
}

// Up to four buffers hashed side by side give each buffer's own hash, whatever
// their lengths and order; a null or empty buffer gives the basis.
TEST(Hashes, Fnv1aOfSeveralBuffersAtOnceMatchesEachAlone) {
  std::vector<uint8_t> bytes(70000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 + (i >> 9));
  const uint8_t* b = bytes.data();
  const struct {
    int count;
    const void* data[4];
    uint64_t length[4];
  } cases[] = {
      {1, {"foobar"}, {6}},
      {2, {b, b + 1}, {65536, 3}},
      {3, {b + 7, nullptr, b}, {1, 5, 70000}},
      {4, {b, b + 100, b + 200, b + 300}, {0, 65536, 4096, 69000}},
      {4, {b, b, b, b}, {131, 131, 9000, 1}},
  };
  for (const auto& c : cases) {
    // Nonzero starting values expose an entry that was never written.
    uint32_t out[4] = {1, 2, 3, 4};
    fnv1a32_each(c.count, c.data, c.length, out);
    for (int i = 0; i < c.count; ++i) {
      // The null buffer has length 5 in its case, so the pointer alone must decide that the result
      // is the basis.
      const uint32_t want = c.data[i] ? fnv1a32(c.data[i], size_t(c.length[i])) : FNV1A32_BASIS;
      EXPECT_EQ(out[i], want) << "case of " << c.count << ", buffer " << i;
    }
  }
}

// The processor's SHA instructions and the portable compression give the same
// states over random blocks, one at a time and many in a row.
TEST(Hashes, AcceleratedAndPortableBlocksAgree) {
  std::vector<uint8_t> data(64 * 37);
  uint32_t x = 12345;
  for (auto& b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
  for (size_t n : {1u, 2u, 37u}) {
    uint32_t fast1[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u}, slow1[5];
    // The block functions update the state in place, so each path needs its own copy of the same
    // start.
    std::copy(fast1, fast1 + 5, slow1);
    sha1_blocks(fast1, data.data(), n);
    sha1_blocks_portable(slow1, data.data(), n);
    EXPECT_TRUE(std::equal(fast1, fast1 + 5, slow1)) << n;
    uint32_t fast256[8] = {1, 2, 3, 4, 5, 6, 7, 0xFFFFFFFFu}, slow256[8];
    std::copy(fast256, fast256 + 8, slow256);
    sha256_blocks(fast256, data.data(), n);
    sha256_blocks_portable(slow256, data.data(), n);
    EXPECT_TRUE(std::equal(fast256, fast256 + 8, slow256)) << n;
  }
  // The skip comes after the comparisons, so they have run on every processor.
  if (!hash_blocks_accelerated()) GTEST_SKIP() << "no SHA instructions here: both paths are the portable one";
}
