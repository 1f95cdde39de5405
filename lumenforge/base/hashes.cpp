// CRC-32 (slicing by eight, and folding by carry-less multiplication where the
// processor has it), SHA-1, SHA-256 and FNV-1a.
#include "lumenforge/base/hashes.h"

#include "lumenforge/base/hash_blocks.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// ---------------------------------------------------------------- CRC-32

namespace {

// t[0][i] is the remainder of the single byte i, and t[s][i] that of the same byte followed by s
// zero bytes. That lets eight bytes be looked up independently and combined with XOR.
struct Crc32Tables {
  uint32_t t[8][256];
  Crc32Tables() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      // The reflected polynomial, lowest bit first. For i = 128 seven plain shifts bring the bit
      // down to 1 and the eighth step gives t[0][128] = 0xEDB88320.
      for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; i++)
      for (int s = 1; s < 8; s++) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
};

// Built on first use, so a CRC asked for by another file's static initializer finds the tables
// ready.
const Crc32Tables& crc_tables() {
  static const Crc32Tables tables;
  return tables;
}

}  // namespace

// Works on the raw remainder, without the inversions at start and end, so calls can be chained
// over consecutive pieces and the folded path can finish here. Null data leaves crc unchanged.
uint32_t crc32_update_tables(uint32_t crc, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (!p) return crc;
  const auto& T = crc_tables().t;
  while (length >= 8) {
    // The old remainder overlaps just the first four bytes. Assembling the words byte by byte
    // keeps the result the same for any alignment and byte order.
    uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    uint32_t hi = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    // The first byte has seven more after it in this step and so uses T[7]; the last has none and
    // uses T[0].
    crc = T[7][lo & 0xFF] ^ T[6][(lo >> 8) & 0xFF] ^ T[5][(lo >> 16) & 0xFF] ^ T[4][lo >> 24] ^
          T[3][hi & 0xFF] ^ T[2][(hi >> 8) & 0xFF] ^ T[1][(hi >> 16) & 0xFF] ^ T[0][hi >> 24];
    p += 8;
    length -= 8;
  }
  while (length--) crc = (crc >> 8) ^ T[0][(crc ^ *p++) & 0xFF];
  return crc;
}

#if defined(__x86_64__)
namespace {

// Folding with carry-less multiplication. Sixteen message bytes loaded little-
// endian form a 128-bit value whose bit n is the coefficient of x^(127 - n)
// (the CRC is reflected: bit 0 of the first byte comes first), so the low
// quadword holds the upper half H and the high quadword the lower half L. A
// chunk X = H x^64 + L moved D bits further is H x^(64+D) + L x^D, and modulo
// the polynomial each factor becomes a constant of degree 31 or less. The
// product of two such reflected quadwords comes out one place short, so the
// constants are x^(63+D) and x^(D-1) modulo the polynomial, bit-reversed into
// 64 bits.
uint64_t x_power_mod(unsigned n) {
  // Here bit b of r is the coefficient of x^b. Multiplying by x is a shift, and a term reaching
  // x^32 is reduced at once, so r stays below 2^32 between steps.
  uint64_t r = 1;
  for (unsigned i = 0; i < n; i++) {
    r <<= 1;
    if (r & 0x100000000ull) r ^= 0x104C11DB7ull;
  }
  // Bit reversal into the upper half: x^b lands on bit 63 - b. For n = 32, r is 0x04C11DB7 and the
  // result 0xEDB8832000000000.
  uint64_t v = 0;
  for (int b = 0; b < 32; b++)
    if (r >> b & 1) v |= 1ull << (63 - b);
  return v;
}

// The exponents are 63 + D and D - 1 with D the distance in bits: 64 bytes are 512 bits, giving
// 575 and 511; 16 bytes are 128 bits, giving 191 and 127.
struct FoldConstants {
  uint64_t far_hi, far_lo;    // 64 bytes on: x^575, x^511
  uint64_t near_hi, near_lo;  // 16 bytes on: x^191, x^127
  bool usable;
  FoldConstants()
      : far_hi(x_power_mod(575)),
        far_lo(x_power_mod(511)),
        near_hi(x_power_mod(191)),
        near_lo(x_power_mod(127)),
        usable(cpu_has_folding()) {}
  static bool cpu_has_folding() {
    __builtin_cpu_init();  // also when the first CRC comes from a static initializer
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  }
};

const FoldConstants& fold_constants() {
  static const FoldConstants k;
  return k;
}

// Moves x forward by the distance k stands for and adds the chunk found there. Selector 0x00
// multiplies the two low quadwords (H) and 0x11 the two high ones (L), so k must hold its hi
// constant in the low half.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// At least 64 bytes: four chunks in flight, 64 bytes a round, then 16 at a
// time; the chunk left over and the tail go through the tables.
__attribute__((target("pclmul,sse4.1"))) uint32_t crc32_update_folded(uint32_t crc, const uint8_t* p, size_t length,
                                                                       const FoldConstants& c) {
  // _mm_set_epi64x takes the high half first, so the hi constants end up low, opposite H.
  const __m128i far = _mm_set_epi64x(int64_t(c.far_lo), int64_t(c.far_hi));
  const __m128i near = _mm_set_epi64x(int64_t(c.near_lo), int64_t(c.near_hi));
  auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  // The running remainder goes into the first four bytes.
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  length -= 64;
  // Four independent chains, each jumping 64 bytes a round, so that no multiplication has to wait
  // for the one beside it.
  while (length >= 64) {
    x0 = fold(x0, far, load(p));
    x1 = fold(x1, far, load(p + 16));
    x2 = fold(x2, far, load(p + 32));
    x3 = fold(x3, far, load(p + 48));
    p += 64;
    length -= 64;
  }
  // Merges the four chains in message order: x0 lies 16 bytes before x1, and so on, so x3 ends up
  // standing for everything read so far.
  x1 = fold(x0, near, x1);
  x2 = fold(x1, near, x2);
  x3 = fold(x2, near, x3);
  while (length >= 16) {
    x3 = fold(x3, near, load(p));
    p += 16;
    length -= 16;
  }
  // These 16 bytes leave the same remainder as the whole message up to p. The table pass over them
  // starts from 0 because the incoming crc was already mixed into the first chunk; the 0 to 15
  // bytes left follow.
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x3);
  return crc32_update_tables(crc32_update_tables(0, rest, 16), p, length);
}

}  // namespace
#endif

uint32_t crc32_update(uint32_t crc, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (!p) return crc;
#if defined(__x86_64__)
  // The folded path loads 64 bytes before it looks at the length again, so shorter input must not
  // reach it. Both paths give the same remainder.
  if (length >= 64) {
    const FoldConstants& c = fold_constants();
    if (c.usable) return crc32_update_folded(crc, p, length, c);
  }
#endif
  return crc32_update_tables(crc, p, length);
}

// The standard CRC-32 with its inversions: "123456789" gives 0xCBF43926, and empty or null data
// gives 0. To get the same value in pieces, start crc32_update from ~0u and invert after the last
// piece.
uint32_t crc32_buffer(const void* data, size_t length) { return ~crc32_update(~0u, data, length); }

// ---------------------------------------------------------------- SHA-1

namespace {

// n must be 1 to 31 in both rotations: 0 would shift a 32-bit value by 32, which is undefined.
inline uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
inline uint32_t ror(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }
inline uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void put_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}

}  // namespace

void sha1_transform(uint32_t h[5], const uint8_t block[64]) { sha1_blocks(h, block, 1); }

namespace {
// One block by the standard's plain steps. It has to agree with the instruction-based version bit
// for bit, as either may be chosen at run time.
void sha1_block_portable(uint32_t h[5], const uint8_t block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; i++) w[i] = be32(block + 4 * i);
  for (int i = 16; i < 80; i++) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; i++) {
    uint32_t f, k;
    // Choice, parity, majority and parity again, 20 rounds each with its own constant.
    if (i < 20) { f = (b & c) | (~b & d); k = 0x5A827999u; }
    else if (i < 40) { f = b ^ c ^ d; k = 0x6ED9EBA1u; }
    else if (i < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDCu; }
    else { f = b ^ c ^ d; k = 0xCA62C1D6u; }
    uint32_t t = rol(a, 5) + f + e + k + w[i];
    // Assigned from e back to a, so that each variable takes its neighbour's old value; t was
    // computed before any of them changed.
    e = d; d = c; c = rol(b, 30); b = a; a = t;
  }
  h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e;
}
}  // namespace

void sha1_blocks_portable(uint32_t h[5], const uint8_t* blocks, size_t n) {
  for (; n; --n, blocks += 64) sha1_block_portable(h, blocks);
}

// Whole blocks are compressed straight from the input; what remains is padded in a local tail of
// one or two blocks. A null out does nothing, and null data counts as empty.
void sha1_compute(const void* data, size_t length, uint8_t out[20]) {
  if (!out) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (!p) length = 0;
  uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  uint64_t bits = uint64_t(length) * 8;
  size_t full = length / 64;
  sha1_blocks(h, p, full);
  uint8_t tail[128] = {0};
  size_t rest = length - full * 64;
  if (rest) memcpy(tail, p + full * 64, rest);
  tail[rest] = 0x80;
  // The 0x80 byte and the 8 length bytes must fit behind the rest: 55 bytes fill one block exactly
  // (55 + 1 + 8 = 64), while 56 need a second one.
  size_t tail_len = rest < 56 ? 64 : 128;
  // The message length in bits, big-endian in the last eight bytes: for "abc" it is 24, so
  // tail[63] is 0x18.
  for (int i = 0; i < 8; i++) tail[tail_len - 1 - i] = uint8_t(bits >> (8 * i));
  sha1_transform(h, tail);
  if (tail_len == 128) sha1_transform(h, tail + 64);
  for (int i = 0; i < 5; i++) put_be32(out + 4 * i, h[i]);
}

// ---------------------------------------------------------------- SHA-256

const uint32_t sha256_round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Must run before the first update: it sets the standard starting state and empties the buffer.
void sha256_init(Sha256Context* ctx) {
  static const uint32_t H0[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  memcpy(ctx->state, H0, sizeof H0);
  ctx->total = 0;
  ctx->buffered = 0;
  memset(ctx->block, 0, sizeof ctx->block);
}

void sha256_transform(Sha256Context* ctx, const uint8_t block[64]) { sha256_blocks(ctx->state, block, 1); }

namespace {
void sha256_block_portable(uint32_t state[8], const uint8_t block[64]) {
  uint32_t w[64];
  for (int i = 0; i < 16; i++) w[i] = be32(block + 4 * i);
  // The schedule extends the block's 16 words to 64, each from the words 16, 15, 7 and 2 back.
  for (int i = 16; i < 64; i++) {
    uint32_t s0 = ror(w[i - 15], 7) ^ ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = ror(w[i - 2], 17) ^ ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; i++) {
    uint32_t S1 = ror(e, 6) ^ ror(e, 11) ^ ror(e, 25);
    uint32_t ch = (e & f) ^ (~e & g);
    uint32_t t1 = h + S1 + ch + sha256_round_constants[i] + w[i];
    uint32_t S0 = ror(a, 2) ^ ror(a, 13) ^ ror(a, 22);
    uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    uint32_t t2 = S0 + maj;
    // As in SHA-1 the order of the moves matters: e must read d before d is replaced by c.
    h = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
  }
  state[0] += a; state[1] += b; state[2] += c; state[3] += d;
  state[4] += e; state[5] += f; state[6] += g; state[7] += h;
}
}  // namespace

void sha256_blocks_portable(uint32_t state[8], const uint8_t* blocks, size_t n) {
  for (; n; --n, blocks += 64) sha256_block_portable(state, blocks);
}

// Between calls block holds the first buffered bytes of an unfinished block, always fewer than 64,
// so splitting the input differently gives the same digest. With 40 bytes buffered, 100 more first
// supply 24 to finish that block, then one full block is taken from data and 12 bytes stay
// buffered.
void sha256_update(Sha256Context* ctx, const uint8_t* data, size_t length) {
  if (!length || !data) return;
  ctx->total += length;
  if (ctx->buffered) {
    size_t take = 64 - size_t(ctx->buffered);
    if (take > length) take = length;
    memcpy(ctx->block + ctx->buffered, data, take);
    ctx->buffered += take;
    data += take;
    length -= take;
    // Still short of a block: going on would reset buffered to the remaining length, 0, and lose
    // what was gathered.
    if (ctx->buffered < 64) return;
    sha256_transform(ctx, ctx->block);
    ctx->buffered = 0;
  }
  size_t full = length / 64;
  sha256_blocks(ctx->state, data, full);
  data += 64 * full;
  length -= 64 * full;
  // The buffer is empty at this point, so the remainder goes to its start.
  if (length) memcpy(ctx->block, data, length);
  ctx->buffered = length;
}

// Pads as sha1_compute does, from the buffered bytes and the running total. As the context is not
// changed, a digest can be taken midway and updates can continue afterwards.
void sha256_final(Sha256Context* ctx, uint8_t out[32]) {
  uint8_t tail[128] = {0};
  size_t n = size_t(ctx->buffered);
  memcpy(tail, ctx->block, n);
  tail[n] = 0x80;
  size_t len = n < 56 ? 64 : 128;
  uint64_t bits = ctx->total * 8;
  for (int i = 0; i < 8; i++) tail[len - 1 - i] = uint8_t(bits >> (8 * i));
  // Compress on a copy of the state so the context itself is left as it was.
  Sha256Context tmp = *ctx;
  sha256_transform(&tmp, tail);
  if (len == 128) sha256_transform(&tmp, tail + 64);
  for (int i = 0; i < 8; i++) put_be32(out + 4 * i, tmp.state[i]);
}

void sha256_compute(const uint8_t* data, size_t length, uint8_t out[32]) {
  Sha256Context ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, data, length);
  sha256_final(&ctx, out);
}

// Gives 1 when out was written. Null data is accepted with length 0 and yields the digest of the
// empty message; on a refusal (0) out is left untouched.
int sha256_checked(const void* data, size_t length, uint8_t out[32]) {
  if (!out) return 0;
  if (!data && length) return 0;
  sha256_compute(static_cast<const uint8_t*>(data), length, out);
  return 1;
}

int sha256_buffer(const void* data, size_t length, uint8_t out[32]) { return sha256_checked(data, length, out); }

// ---------------------------------------------------------------- FNV-1a

uint32_t fnv1a32_update(uint32_t h, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (!p) return h;
  // XOR first, then multiply, which is the 1a order; the product wraps at 32 bits by design of the
  // hash.
  for (size_t i = 0; i < length; i++) h = (h ^ p[i]) * 16777619u;
  return h;
}

namespace {
// N independent FNV-1a chains over the next `bytes` bytes of each buffer.
template <int N>
void fnv1a32_side_by_side(const uint8_t* const* p, uint32_t* h, uint64_t bytes) {
  // The chains run in local copies and are stored back once: byte pointers may alias h as far as
  // the compiler knows, which could otherwise force a load and store of it for every byte.
  uint32_t x[N];
  const uint8_t* q[N];
  for (int k = 0; k < N; k++) x[k] = h[k], q[k] = p[k];
  for (uint64_t j = 0; j < bytes; j++) {
#pragma GCC unroll 4
    for (int k = 0; k < N; k++) x[k] = (x[k] ^ q[k][j]) * 16777619u;
  }
  for (int k = 0; k < N; k++) h[k] = x[k];
}
}  // namespace

// Hashes up to four buffers in step, dropping each one as it ends; out gets what separate
// fnv1a32_update calls from the basis would give. Entries past the fourth are neither read nor
// written. Lengths 10, 4, 0, 7 give the third the bare basis, then passes of 4 bytes over three
// chains, 3 over two and 3 over one.
void fnv1a32_each(int count, const void* const* data, const uint64_t* length, uint32_t* out) {
  const uint8_t* p[4];
  uint64_t left[4];
  uint32_t h[4];
  int n = 0;
  int slot[4];
  for (int i = 0; i < count && i < 4; i++) {
    out[i] = FNV1A32_BASIS;
    if (!data[i] || length[i] == 0) continue;
    p[n] = static_cast<const uint8_t*>(data[i]);
    left[n] = length[i];
    h[n] = FNV1A32_BASIS;
    // Chains are packed without gaps, so slot remembers which caller's entry each belongs to.
    slot[n++] = i;
  }
  while (n > 0) {
    // Never 0, as empty buffers were skipped and finished chains are dropped. Each pass therefore
    // ends at least one chain, the shortest, and the loop terminates.
    uint64_t common = left[0];
    for (int k = 1; k < n; k++) common = left[k] < common ? left[k] : common;
    // The chains that are left step together over the shortest one's bytes.
    switch (n) {
      case 4: fnv1a32_side_by_side<4>(p, h, common); break;
      case 3: fnv1a32_side_by_side<3>(p, h, common); break;
      case 2: fnv1a32_side_by_side<2>(p, h, common); break;
      default: h[0] = fnv1a32_update(h[0], p[0], size_t(common)); break;
    }
    int kept = 0;
    for (int k = 0; k < n; k++) {
      p[k] += common;
      left[k] -= common;
      if (left[k] == 0) {
        out[slot[k]] = h[k];
        continue;
      }
      // Closes the gap left by finished chains. kept never exceeds k, so no entry still to be
      // visited is overwritten.
      p[kept] = p[k], left[kept] = left[k], h[kept] = h[k], slot[kept] = slot[k];
      kept++;
    }
    n = kept;
  }
}

// The 64-bit variant, with the starting value supplied by the caller; passing the previous result
// continues the hash over the next piece.
uint64_t fnv1a64_update(uint64_t h, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (!p) return h;
  for (size_t i = 0; i < length; i++) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

// out needs room for 2 * n + 1 characters, the last being the terminating NUL. The high half of a
// byte comes first: 0xAF becomes "af".
void hex_lower(const uint8_t* digest, size_t n, char* out) {
  static const char hex[] = "0123456789abcdef";
  for (size_t i = 0; i < n; i++) {
    out[2 * i] = hex[digest[i] >> 4];
    out[2 * i + 1] = hex[digest[i] & 15];
  }
  out[2 * n] = 0;
}
