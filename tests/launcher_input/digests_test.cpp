// The launcher's digests against the published vectors, Python's hashlib and
// zlib, and the machine core's hashes.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "kestrel-ui/input/digests.h"
#include "launcher_input_util.h"
#include "lumenforge/base/hashes.h"

using namespace launcher_input;

namespace {
// Runs SHA-1, SHA-256 and CRC-32 over fixed messages and over prefixes of one generated buffer,
// and compares the results with known text, with rows from the reference helper and with a second
// set of hash functions. Two small helpers turn a message into hex for the table test, while the
// later tests call the digest functions directly. The tests share no state, so their order does
// not matter.
std::string sha1_of(const std::string& m) {
  uint8_t d[20];
  kui_sha1(m.data(), m.size(), d);
  return hex(d, 20);
}
std::string sha256_of(const std::string& m) {
  uint8_t d[32];
  kui_sha256(m.data(), m.size(), d);
  return hex(d, 32);
}
}  // namespace

TEST(Digests, PublishedVectors) {
  // 56 bytes leave no room in the 64-byte block for the 0x80 byte and the 8-byte length (56 + 1 +
  // 8 = 65), so the padding spills into a second block.
  const std::string m448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::string m896 =
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
  // 1000000 is 15625 * 64, so the message ends on a block boundary and the padding takes a block
  // of its own.
  const std::string million(1000000, 'a');
  struct Case {
    const std::string* message;
    const char* literal;
    const char* sha1;
    const char* sha256;
  } cases[] = {
      {nullptr, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {nullptr, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {&m448, nullptr, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {&m896, nullptr, "a49b2446a02c645bf419f995b67091253a04a259",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {&million, nullptr, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    std::string m = c.message ? *c.message : std::string(c.literal);
    EXPECT_EQ(sha1_of(m), c.sha1) << m.size();
    EXPECT_EQ(sha256_of(m), c.sha256) << m.size();
  }
  EXPECT_EQ(kui_crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(kui_crc32("", 0), 0u);
  EXPECT_EQ(kui_crc32(nullptr, 0), 0u);
}

TEST(Digests, EveryShortLengthAndLargeBuffersMatchPythonAndTheCore) {
  TempDir dir;
  // 200 bytes of noise followed by a large tail: prefixes cover every padding case
  // (tails of 55 and 56..63 bytes included), the whole file the block loop.
  std::vector<uint8_t> data = noise((3u << 20) + 77, 5);
  write_bytes(dir.file("data.bin"), data);
  std::istringstream lines(reference("digests " + dir.file("data.bin") + " 200"));
  std::string line;
  int seen = 0;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    size_t n;
    std::string s1, s256, crc;
    f >> n >> s1 >> s256 >> crc;
    uint8_t d1[20], d256[32], c1[20], c256[32];
    kui_sha1(data.data(), n, d1);
    kui_sha256(data.data(), n, d256);
    char crc_text[9];
    // Eight digits and the terminator fill the 9 bytes; the leading zeros matter because the
    // checksum is compared as text.
    snprintf(crc_text, sizeof crc_text, "%08x", kui_crc32(data.data(), n));
    EXPECT_EQ(hex(d1, 20), s1) << n;
    EXPECT_EQ(hex(d256, 32), s256) << n;
    EXPECT_EQ(crc_text, crc) << n;
    sha1_compute(data.data(), n, c1);
    sha256_compute(data.data(), n, c256);
    EXPECT_EQ(memcmp(c1, d1, 20), 0) << n;
    EXPECT_EQ(memcmp(c256, d256, 32), 0) << n;
    EXPECT_EQ(crc32_buffer(data.data(), n), kui_crc32(data.data(), n)) << n;
    seen++;
  }
  // Prefixes of 0 to 200 bytes give 201 rows and the whole file one more. Without this count an
  // empty reference output would skip the loop and pass.
  EXPECT_EQ(seen, 202);
}

TEST(Digests, HexTextAndCountedBytes) {
  uint8_t d[20];
  kui_sha1("abc", 3, d);
  char text[42];
  memset(text, 'X', sizeof text);
  kui_sha1_hex(d, text);
  EXPECT_STREQ(text, "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(text[40], 0);
  EXPECT_EQ(text[41], 'X');  // 41 bytes, no more
  // A zero byte in the middle is hashed like any other.
  const char with_zero[] = {'a', 0, 'b'};
  uint8_t a[32], b[32];
  kui_sha256(with_zero, 3, a);
  // A hash that stopped at the zero byte would see just "a" and give this same digest.
  kui_sha256("a", 1, b);
  EXPECT_NE(memcmp(a, b, 32), 0);
}

TEST(Digests, BlockFunctionsAreTheCompression) {
  // "abc" padded into one block: one compression from the initial state gives the digest.
  uint8_t block[64] = {'a', 'b', 'c', 0x80};
  // Three bytes are 24 bits. The length is a 64-bit big-endian number at the end of the block, so
  // a small one needs only its last byte.
  block[63] = 24;
  uint32_t s256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  kui_sha256_block(s256, block);
  EXPECT_EQ(s256[0], 0xba7816bfu);
  EXPECT_EQ(s256[7], 0xf20015adu);
  uint32_t s1[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  kui_sha1_block(s1, block);
  EXPECT_EQ(s1[0], 0xa9993e36u);
  EXPECT_EQ(s1[4], 0x9cd0d89du);
}
