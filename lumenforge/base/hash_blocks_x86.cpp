// SHA-1 and SHA-256 block compression with the x86 SHA extensions, chosen at
// run time by the processor's feature bits.
#include "lumenforge/base/hash_blocks.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>

namespace {

// SSSE3 and SSE4.1 are tested besides SHA because the functions below also shuffle bytes, blend
// and extract. Both bits are kept before the second query overwrites the registers.
bool cpu_has_sha() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & (1u << 29));
}


__attribute__((target("sha,sse4.1,ssse3"))) void sha256_blocks_sha(uint32_t state[8], const uint8_t* p, size_t n) {
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The instructions keep the state as ABEF and CDGH.
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  // Names list lanes from the top down. Swapping pairs in dcba gives cdab and reversing hgfe gives
  // efgh; the halves are then joined into the two orders the round instruction takes.
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; n; --n, p += 64) {
    const __m128i abef_in = abef, cdgh_in = cdgh;
    __m128i w[4];
    for (int i = 0; i < 4; ++i)
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), swap);
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) {
      // w is a ring of four groups: w[j & 3] still holds the words from 16 back until it is
      // replaced here.
      if (j >= 4) {
        // Words 4j..4j+3 from the four groups before them.
        __m128i t = _mm_sha256msg1_epu32(w[j & 3], w[(j + 1) & 3]);
        // The shift by one word picks the words seven back, 4j-7 to 4j-4, which straddle two
        // groups.
        t = _mm_add_epi32(t, _mm_alignr_epi8(w[(j + 3) & 3], w[(j + 2) & 3], 4));
        w[j & 3] = _mm_sha256msg2_epu32(t, w[(j + 3) & 3]);
      }
      __m128i k = _mm_add_epi32(w[j & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(sha256_round_constants + 4 * j)));
      // One instruction does two rounds with the low two words of k. Its result is the new ABEF,
      // while the old abef serves as the new CDGH, so the second call swaps the roles back; 0x0E
      // brings down the upper two words.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(k, 0x0E));
    }
    abef = _mm_add_epi32(abef, abef_in);
    cdgh = _mm_add_epi32(cdgh, cdgh_in);
  }
  // The opening shuffles undone, back to a..d and e..h in memory order.
  __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

__attribute__((target("sha,sse4.1,ssse3"))) void sha1_blocks_sha(uint32_t h[5], const uint8_t* p, size_t n) {
  // Words are held with the first in the top lane.
  const __m128i swap = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  // E travels in the top lane, where the SHA-1 instructions expect it.
  __m128i e0 = _mm_set_epi32(int(h[4]), 0, 0, 0);
  for (; n; --n, p += 64) {
    const __m128i abcd_in = abcd, e_in = e0;
    __m128i w[4];
    for (int i = 0; i < 4; ++i)
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), swap);
    __m128i e = _mm_add_epi32(e0, w[0]);
    __m128i before = abcd;
#pragma GCC unroll 20
    // Twenty groups of four rounds. The E a group needs is the A from four rounds earlier rotated
    // by 30, so before keeps the state ahead of the last group; the first group has none and adds
    // E directly.
    for (int j = 0; j < 20; ++j) {
      if (j >= 4) {
        __m128i t = _mm_xor_si128(_mm_sha1msg1_epu32(w[j & 3], w[(j + 1) & 3]), w[(j + 2) & 3]);
        w[j & 3] = _mm_sha1msg2_epu32(t, w[(j + 3) & 3]);
      }
      if (j > 0) e = _mm_sha1nexte_epu32(before, w[j & 3]);
      before = abcd;
      // The round function changes every 20 rounds, so every five groups: j = 7 covers rounds 28
      // to 31 and takes function 1. The selector must be a compile-time constant, hence the
      // switch.
      switch (j / 5) {
        case 0: abcd = _mm_sha1rnds4_epu32(abcd, e, 0); break;
        case 1: abcd = _mm_sha1rnds4_epu32(abcd, e, 1); break;
        case 2: abcd = _mm_sha1rnds4_epu32(abcd, e, 2); break;
        default: abcd = _mm_sha1rnds4_epu32(abcd, e, 3); break;
      }
    }
    // The last E is derived from before in the same way and added to the block's starting E in one
    // step.
    e0 = _mm_sha1nexte_epu32(before, e_in);
    abcd = _mm_add_epi32(abcd, abcd_in);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

}  // namespace

bool hash_blocks_accelerated() {
  static const bool has = cpu_has_sha();
  return has;
}

void sha256_blocks(uint32_t state[8], const uint8_t* blocks, size_t n) {
  // With no blocks the state stays as it is and the pointer may be null, as it is when
  // sha1_compute hashes empty data.
  if (n == 0) return;
  if (hash_blocks_accelerated())
    sha256_blocks_sha(state, blocks, n);
  else
    sha256_blocks_portable(state, blocks, n);
}

void sha1_blocks(uint32_t h[5], const uint8_t* blocks, size_t n) {
  if (n == 0) return;
  if (hash_blocks_accelerated())
    sha1_blocks_sha(h, blocks, n);
  else
    sha1_blocks_portable(h, blocks, n);
}

#else

bool hash_blocks_accelerated() { return false; }
void sha256_blocks(uint32_t state[8], const uint8_t* blocks, size_t n) { sha256_blocks_portable(state, blocks, n); }
void sha1_blocks(uint32_t h[5], const uint8_t* blocks, size_t n) { sha1_blocks_portable(h, blocks, n); }

#endif
