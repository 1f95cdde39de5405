// The launcher's digests over the machine core's implementations.
#include "kestrel-ui/input/digests.h"

#include <cstring>

#include "lumenforge/base/hashes.h"

uint32_t kui_crc32(const void* data, uint64_t length) {
  if (!data || length == 0) return 0;
  return crc32_buffer(data, size_t(length));
}

// Null data is hashed as an empty message whatever the length, so out receives the digest of no
// bytes rather than zeros.
void kui_sha256(const void* data, uint64_t length, uint8_t out[32]) {
  if (!out) return;
  sha256_compute(static_cast<const uint8_t*>(data), data ? size_t(length) : 0, out);
}

void kui_sha1(const void* data, uint64_t length, uint8_t out[20]) {
  if (!out) return;
  sha1_compute(data, data ? size_t(length) : 0, out);
}

// A null digest fills out with zeros, which reads as an empty string.
void kui_sha1_hex(const uint8_t digest[20], char out[41]) {
  if (!out) return;
  if (!digest) {
    memset(out, 0, 41);
    return;
  }
  hex_lower(digest, 20, out);
}

// Borrows a context just to carry the state through the core's transform and back. No padding or
// length is added; the caller must supply those blocks.
void kui_sha256_block(uint32_t state[8], const uint8_t block[64]) {
  Sha256Context ctx;
  memcpy(ctx.state, state, sizeof ctx.state);
  ctx.total = ctx.buffered = 0;
  sha256_transform(&ctx, block);
  memcpy(state, ctx.state, sizeof ctx.state);
}

void kui_sha1_block(uint32_t state[5], const uint8_t block[64]) { sha1_transform(state, block); }
