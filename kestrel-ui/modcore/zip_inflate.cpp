// The decoder's reference is the bit-serial canonical walk (huffman_walk): a code is
// read one bit at a time against the counts of each length. The lookup table only
// answers for codes it holds completely and only when that many bits are already
// held, so every output byte and every verdict is the walk's.
#include "kestrel-ui/modcore/zip_inflate.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Indexed by symbol minus 257; the extra bits are added to the base. Symbol 269 has index 12, base
// 19 and two extra bits, so it covers lengths 19 to 22.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by the distance symbol itself: symbol 10 has base 33 and four extra bits, so it covers
// distances 33 to 48.
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Tops the held bits up with whole bytes while at least eight input bytes remain.
inline void refill(InflateBitReader* r) {
  if (r->end - r->pos >= 8 && r->count <= 56) {
    uint64_t v;
    std::memcpy(&v, r->pos, 8);  // little-endian host
    // Whole bytes that fit while keeping the count at 63 or less: with 10 bits held, 53 >> 3 takes
    // 6 bytes and leaves 58. At most 7 are taken, so the mask shift stays below 64. A top-up
    // leaves at least 56 bits, enough for a length code, a distance code and their extra bits (15
    // + 5 + 15 + 13 = 48).
    unsigned take = (63 - r->count) >> 3;
    // Bits above count must stay zero, because later bytes are merged with OR; the mask drops the
    // part of v that is not taken.
    r->bits |= (v & ((uint64_t(1) << (take * 8)) - 1)) << r->count;
    r->pos += take;
    r->count += take * 8;
  }
}

// Makes sure n bits (n <= 32) are held, taking bytes one at a time.
inline bool need(InflateBitReader* r, unsigned n) {
  while (r->count < n) {
    if (r->pos == r->end) return false;
    r->bits |= uint64_t(*r->pos++) << r->count;
    r->count += 8;
  }
  return true;
}

// Removes the lowest n bits, which are the earliest in the stream. The caller must already hold
// them, or count would wrap.
inline unsigned take_bits(InflateBitReader* r, unsigned n) {
  unsigned v = unsigned(r->bits & ((uint64_t(1) << n) - 1));
  r->bits >>= n;
  r->count -= n;
  return v;
}

inline bool read_bits(InflateBitReader* r, unsigned n, unsigned* v) {
  if (!need(r, n)) return false;
  *v = take_bits(r, n);
  return true;
}

// At each length, first is the lowest code of that length and index the place of its symbol. With
// symbols 0, 1, 2 of lengths 1, 2, 2 the codes are 0, 10, 11: the bits 1, 1 reach length 2 with
// code 3, first 2 and index 1, so the answer is symbol[2]. Bits read before a failure are not put
// back.
bool huffman_walk(InflateBitReader* r, const HuffmanTable& t, unsigned* symbol) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= 15; len++) {
    if (!need(r, 1)) return false;
    code |= int(take_bits(r, 1));
    int count = t.count[len];
    if (code - first < count) {
      int at = index + code - first;
      if (at < 0 || at >= t.symbols) return false;
      *symbol = t.symbol[at];
      return true;
    }
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  return false;
}

inline bool decode(InflateBitReader* r, const HuffmanTable& t, unsigned* symbol) {
  if (r->count >= HuffmanTable::kFastBits) {
    // Zero marks a slot without a short code; a filled slot is never zero, because its low four
    // bits hold a length of at least 1.
    uint16_t e = t.fast[r->bits & ((1u << HuffmanTable::kFastBits) - 1)];
    if (e) {
      take_bits(r, e & 15u);
      *symbol = e >> 4;
      return true;
    }
  }
  return huffman_walk(r, t, symbol);
}

// The output: capacity reserved at the announced size once, so `data` never moves;
// the vector's length follows the bytes produced in steps, so pages of a large
// announced size are touched only as output reaches them.
struct Output {
  std::vector<uint8_t>* v;
  uint8_t* data;
  size_t size;   // bytes produced
  size_t limit;  // the announced size
  size_t room;   // the vector's current length

  // Makes room for n more bytes; false when they would pass the announced size.
  bool ensure(size_t n) {
    // size never exceeds limit, so this subtraction cannot wrap, whereas size + n might.
    if (n > limit - size) return false;
    if (size + n > room) {
      // Doubles from 64 KiB up to the announced size: for 200000 bytes written one at a time the
      // lengths are 65536, 131072 and 200000. It never passes limit, so the resize stays within
      // the reserved capacity.
      size_t want = std::max(size + n, std::min(limit, std::max<size_t>(room * 2, 65536)));
      v->resize(want);
      room = want;
    }
    return true;
  }
};

bool inflate_codes(InflateBitReader* r, Output* out, const HuffmanTable& lit, const HuffmanTable& dist) {
  uint8_t* const data = out->data;
  // A local copy for speed of access; it must be written back before ensure, which reads
  // out->size, and when the block ends.
  size_t size = out->size;
  for (;;) {
    refill(r);
    unsigned sym;
    if (!decode(r, lit, &sym)) return false;
    if (sym < 256) {
      if (size >= out->room) {
        out->size = size;
        if (!out->ensure(1)) return false;
      }
      data[size++] = uint8_t(sym);
      continue;
    }
    if (sym == 256) break;
    sym -= 257;
    // Symbols 286 and 287 have codes in the fixed table but no length, so they are refused before
    // the tables are indexed.
    if (sym >= 29) return false;
    unsigned extra;
    if (!read_bits(r, kLengthExtra[sym], &extra)) return false;
    size_t len = kLengthBase[sym] + extra;
    if (!decode(r, dist, &sym)) return false;
    if (sym >= 30) return false;
    if (!read_bits(r, kDistExtra[sym], &extra)) return false;
    size_t d = kDistBase[sym] + extra;
    // A distance may reach back into earlier blocks, but not before the first output byte.
    if (d > size) return false;
    if (len > out->room - size) {
      out->size = size;
      if (!out->ensure(len)) return false;
    }
    uint8_t* dst = data + size;
    const uint8_t* src = dst - d;
    if (d >= len) {
      std::memcpy(dst, src, len);
    } else if (d == 1) {
      std::memset(dst, *src, len);
    } else {
      // The ranges overlap, and bytes just written become the source: distance 3 and length 8
      // after "abc" give "abcabcab". This needs a forward copy byte by byte, which memcpy does not
      // promise.
      for (size_t i = 0; i < len; i++) dst[i] = src[i];
    }
    size += len;
  }
  out->size = size;
  return true;
}

bool inflate_stored(InflateBitReader* r, Output* out) {
  // Input is taken in whole bytes, so count modulo 8 is what remains of the current byte: 13 held
  // bits drop 5 and keep one full byte.
  take_bits(r, r->count & 7u);
  unsigned len, nlen;
  if (!read_bits(r, 16, &len) || !read_bits(r, 16, &nlen)) return false;
  if (len != (~nlen & 0xFFFFu)) return false;
  if (!out->ensure(len)) return false;
  // refill may have read ahead into the stored data. Those bytes come out of the bit buffer first
  // and the rest straight from the input: with 3 held and a length of 10, 7 are copied.
  size_t held = r->count / 8;
  if (held + size_t(r->end - r->pos) < len) return false;
  uint8_t* dst = out->data + out->size;
  size_t n = 0;
  while (n < len && r->count) dst[n++] = uint8_t(take_bits(r, 8));
  if (len > n) std::memcpy(dst + n, r->pos, len - n);
  r->pos += len - n;
  out->size += len;
  return true;
}

bool inflate_dynamic_tables(InflateBitReader* r, HuffmanTable* lit, HuffmanTable* dist) {
  unsigned hlit, hdist, hclen;
  if (!read_bits(r, 5, &hlit) || !read_bits(r, 5, &hdist) || !read_bits(r, 4, &hclen)) return false;
  // The ranges become 257 to 288, 1 to 32 and 4 to 19, so the arrays below hold the largest
  // values.
  hlit += 257;
  hdist += 1;
  hclen += 4;
  uint8_t cl_lengths[19] = {};
  for (unsigned i = 0; i < hclen; i++) {
    unsigned v;
    if (!read_bits(r, 3, &v)) return false;
    cl_lengths[kCodeLengthOrder[i]] = uint8_t(v);
  }
  HuffmanTable cl;
  if (!huffman_table_build(cl_lengths, 19, &cl)) return false;
  uint8_t lengths[288 + 32] = {};
  unsigned total = hlit + hdist, n = 0;
  // Literal and distance lengths form one sequence, so a repeat may run from the first set into
  // the second; they are split after the loop.
  while (n < total) {
    unsigned sym;
    refill(r);
    if (!decode(r, cl, &sym)) return false;
    if (sym < 16) {
      lengths[n++] = uint8_t(sym);
      continue;
    }
    unsigned repeat, value = 0;
    if (sym == 16) {
      // Symbol 16 repeats the previous length, and at the start there is none.
      if (n == 0) return false;
      value = lengths[n - 1];
      if (!read_bits(r, 2, &repeat)) return false;
      repeat += 3;
    } else if (sym == 17) {
      if (!read_bits(r, 3, &repeat)) return false;
      repeat += 3;
    } else if (sym == 18) {
      if (!read_bits(r, 7, &repeat)) return false;
      repeat += 11;
    } else {
      return false;
    }
    if (repeat > total - n) return false;
    while (repeat--) lengths[n++] = uint8_t(value);
  }
  return huffman_table_build(lengths, hlit, lit) && huffman_table_build(lengths + hlit, hdist, dist);
}

// Both sets use up their code space exactly, so the builds cannot refuse them. Distance symbols 30
// and 31 get codes too, and inflate_codes refuses them when they occur.
void fixed_tables(HuffmanTable* lit, HuffmanTable* dist) {
  uint8_t lengths[288];
  for (int i = 0; i < 144; i++) lengths[i] = 8;
  for (int i = 144; i < 256; i++) lengths[i] = 9;
  for (int i = 256; i < 280; i++) lengths[i] = 7;
  for (int i = 280; i < 288; i++) lengths[i] = 8;
  huffman_table_build(lengths, 288, lit);
  uint8_t dlengths[32];
  std::memset(dlengths, 5, sizeof dlengths);
  huffman_table_build(dlengths, 32, dist);
}

}  // namespace

bool huffman_table_build(const uint8_t* lengths, size_t n, HuffmanTable* t) {
  *t = HuffmanTable{};
  if (n > 288) return false;
  for (size_t s = 0; s < n; s++) {
    if (lengths[s] > 15) return false;
    t->count[lengths[s]]++;
  }
  if (t->count[0] == n) return false;
  int left = 1;
  for (int len = 1; len <= 15; len++) {
    // left counts the codes still free at this length. Three codes of length 1 give 2 - 3 = -1,
    // more than can exist, and are refused. Codes left over are accepted here; meeting one in the
    // stream makes huffman_walk fail.
    left <<= 1;
    left -= t->count[len];
    if (left < 0) return false;
  }
  uint16_t offs[16];
  offs[1] = 0;
  // Start of each length's group in symbol, which ends up ordered by length and then by value:
  // lengths 2, 1, 2 give the symbols 1, 0, 2.
  for (int len = 1; len < 15; len++) offs[len + 1] = uint16_t(offs[len] + t->count[len]);
  for (size_t s = 0; s < n; s++)
    if (lengths[s]) t->symbol[offs[lengths[s]]++] = uint16_t(s);
  t->symbols = uint16_t(n - t->count[0]);
  // Lookup entries for the codes of at most kFastBits bits, indexed by the code's
  // bits in stream order (the code read most significant bit first).
  unsigned code = 0, index = 0;
  for (unsigned len = 1; len <= HuffmanTable::kFastBits; len++) {
    for (unsigned k = 0; k < t->count[len]; k++, code++, index++) {
      unsigned rev = 0;
      // Code 110 of length 3 arrives with its first bit lowest, so it is reversed to index 3. The
      // bits above it belong to whatever follows, so slots 3, 11, 19 and so on get the same entry.
      for (unsigned b = 0; b < len; b++) rev |= ((code >> b) & 1u) << (len - 1 - b);
      uint16_t e = uint16_t(t->symbol[index] << 4 | len);
      for (unsigned i = rev; i < (1u << HuffmanTable::kFastBits); i += 1u << len) t->fast[i] = e;
    }
    code <<= 1;
  }
  return true;
}

bool huffman_decode_symbol(InflateBitReader* reader, const HuffmanTable& table, unsigned* symbol) {
  return huffman_walk(reader, table, symbol);
}

// Decodes blocks until the one marked final. A false return may leave partial output in *out.
bool zip_inflate(const uint8_t* begin, const uint8_t* end, size_t announced, std::vector<uint8_t>* out) {
  if (!out || end < begin || (!begin && end)) return false;
  try {
    // Frees the old buffer before reserving the new one. The reserve must come before out->data()
    // is taken below, as that pointer is kept for the whole run.
    std::vector<uint8_t>().swap(*out);
    out->reserve(announced);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  InflateBitReader r;
  r.pos = begin;
  r.end = end;
  Output o{out, out->data(), 0, announced, 0};
  HuffmanTable lit, dist;
  for (;;) {
    unsigned final_block, type;
    if (!read_bits(&r, 1, &final_block) || !read_bits(&r, 2, &type)) return false;
    bool ok;
    if (type == 0) {
      ok = inflate_stored(&r, &o);
    } else if (type == 1) {
      fixed_tables(&lit, &dist);
      ok = inflate_codes(&r, &o, lit, dist);
    } else if (type == 2) {
      ok = inflate_dynamic_tables(&r, &lit, &dist) && inflate_codes(&r, &o, lit, dist);
    } else {
      ok = false;
    }
    if (!ok) return false;
    if (final_block) {
      // ensure stops output above the announced size; this catches a stream that ends short of it.
      if (o.size != announced) return false;
      out->resize(announced);
      return true;
    }
  }
}
