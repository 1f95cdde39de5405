// zip_inflate on arbitrary streams, judged twice: by a listing decoder written here
// (every code looked up in a map of (length, code) pairs, the same rules as the
// decoder's) whose verdict and bytes must be the decoder's exactly, and by zlib,
// whose verdict may differ only where the decoder deliberately differs: a dynamic block
// whose distance lengths are all zero is refused (zlib takes it), and HLIT above 286,
// HDIST above 30 and incomplete codes are accepted (zlib refuses them) while unused
// symbols stay unused.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "kestrel-ui/modcore/zip_inflate.h"
#include "modcore/zlib_reference.h"

namespace {

// Both the listing decoder and the zlib run stop at 4 MiB, and an input that reaches it in either
// is dropped before the decoder under test is called.
constexpr size_t kOutputCap = 4u << 20;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "fuzz_inflate: %s\n", what);
  std::abort();
}

// The length has to be part of the key: while 001 is being read, its first bit alone has the value
// 0 and would otherwise match the three-bit code 000.
struct Listing {
  std::map<std::pair<unsigned, unsigned>, unsigned> symbol;  // (length, code) -> symbol
  bool incomplete = false;
  unsigned max_length = 0;
};

// Canonical codes of the lengths; false for an empty or over-subscribed set.
bool list_codes(const std::vector<unsigned>& lengths, Listing* out) {
  unsigned count[16] = {};
  for (unsigned l : lengths) {
    if (l > 15) return false;
    count[l]++;
  }
  if (count[0] == lengths.size()) return false;
  // Counts the codes still free at each length. Lengths {1, 2, 2} go 1, then 2 - 1 = 1, then 2 - 2
  // = 0, a complete set; {1, 1, 1} gives 2 - 3 = -1 and is refused; a lone {1} leaves codes free
  // and is marked incomplete.
  long left = 1;
  for (int l = 1; l <= 15; l++) {
    left = left * 2 - count[l];
    if (left < 0) return false;
    if (count[l]) out->max_length = unsigned(l);
  }
  out->incomplete = left > 0;
  unsigned next[16] = {}, code = 0;
  // Unused symbols take no code, so their count must be gone before the first codes are summed.
  // Lengths {2, 1, 3, 3} then start at 0, 2 and 6 for one, two and three bits, which gives the
  // symbols 10, 0, 110 and 111.
  count[0] = 0;
  for (int l = 1; l <= 15; l++) next[l] = code = (code + count[l - 1]) << 1;
  for (unsigned s = 0; s < lengths.size(); s++)
    if (lengths[s]) out->symbol[{lengths[s], next[lengths[s]]++}] = s;
  return true;
}

// One decoding run. The bit cursor is shared by all the readers and never moves back, and out is
// both the result and the history that matches copy from.
struct Oracle {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t bit = 0;
  std::vector<uint8_t> out;
  bool zero_distance_table = false;  // refused here, taken by zlib
  bool beyond_zlib = false;          // HLIT > 286, HDIST > 30, or an incomplete code zlib refuses
  // Set when the run stopped for size, so that its false result is not taken for a verdict on the
  // stream.
  bool capped = false;

  // Takes the lowest bit of each byte first, and the first bit read becomes the lowest of the
  // value: the byte 0x06 read with n = 3 gives 6. Asking for zero bits succeeds with 0, which
  // symbols without extra bits rely on.
  bool bits(unsigned n, unsigned* v) {
    *v = 0;
    for (unsigned i = 0; i < n; i++) {
      if (bit >= size * 8) return false;
      *v |= unsigned((data[bit >> 3] >> (bit & 7)) & 1) << i;
      bit++;
    }
    return true;
  }
  // Huffman codes arrive with their highest bit first, so each new bit is shifted in from below,
  // unlike in bits(). A pattern that an incomplete code leaves unused fails after 15 bits, or
  // earlier if the data end.
  bool decode(const Listing& l, unsigned* sym) {
    unsigned code = 0;
    for (unsigned len = 1; len <= 15; len++) {
      unsigned b;
      if (!bits(1, &b)) return false;
      code = code << 1 | b;
      auto it = l.symbol.find({len, code});
      if (it != l.symbol.end()) {
        *sym = it->second;
        return true;
      }
    }
    return false;
  }
  bool codes(const Listing& lit, const Listing& dist) {
    static const unsigned lbase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned lextra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const unsigned dbase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const unsigned dextra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    for (;;) {
      unsigned sym, extra;
      if (!decode(lit, &sym)) return false;
      if (sym < 256) {
        out.push_back(uint8_t(sym));
      } else if (sym == 256) {
        return true;
      } else {
        // The fixed table gives codes to 286 and 287 too, so the range is tested before the tables
        // are indexed. Symbol 266 has base 13 and one extra bit, hence length 13 or 14.
        if (sym > 285 || !bits(lextra[sym - 257], &extra)) return false;
        unsigned len = lbase[sym - 257] + extra;
        if (!decode(dist, &sym) || sym > 29 || !bits(dextra[sym], &extra)) return false;
        size_t d = dbase[sym] + extra;
        if (d > out.size()) return false;
        // Must go byte by byte, because a match may overlap what it writes: with "ab" in out,
        // distance 2 and length 5 append "ababa".
        for (unsigned i = 0; i < len; i++) out.push_back(out[out.size() - d]);
      }
      if (out.size() > kOutputCap) {
        capped = true;
        return false;
      }
    }
  }
  // True only once a block carrying the last flag has ended properly; whatever follows that block
  // is not looked at.
  bool run() {
    for (;;) {
      unsigned last, type;
      if (!bits(1, &last) || !bits(2, &type)) return false;
      if (type == 0) {
        // Stored data begin at the next byte boundary: bit 11 moves to 16, while bit 16 stays.
        bit = (bit + 7) & ~size_t(7);
        unsigned len, nlen;
        if (!bits(16, &len) || !bits(16, &nlen) || len != (~nlen & 0xFFFF)) return false;
        for (unsigned i = 0; i < len; i++) {
          unsigned b;
          if (!bits(8, &b)) return false;
          out.push_back(uint8_t(b));
        }
      } else if (type == 1) {
        std::vector<unsigned> l(288), d(32, 5);
        // All 288 lengths are needed to make the code complete, although the last two symbols are
        // refused when they occur.
        for (unsigned s = 0; s < 288; s++) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        Listing lit, dist;
        list_codes(l, &lit);
        list_codes(d, &dist);
        if (!codes(lit, dist)) return false;
      } else if (type == 2) {
        unsigned hlit, hdist, hclen;
        if (!bits(5, &hlit) || !bits(5, &hdist) || !bits(4, &hclen)) return false;
        hlit += 257;
        hdist += 1;
        hclen += 4;
        if (hlit > 286 || hdist > 30) beyond_zlib = true;
        static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        std::vector<unsigned> cl(19, 0);
        for (unsigned i = 0; i < hclen; i++)
          if (!bits(3, &cl[order[i]])) return false;
        Listing clc;
        if (!list_codes(cl, &clc)) return false;
        if (clc.incomplete) beyond_zlib = true;
        std::vector<unsigned> lengths;
        // Literal and distance lengths form one sequence, so a repeat may run across the border
        // between the two tables.
        while (lengths.size() < hlit + hdist) {
          unsigned sym, rep, value = 0;
          if (!decode(clc, &sym)) return false;
          if (sym < 16) {
            lengths.push_back(sym);
            continue;
          }
          if (sym == 16) {
            if (lengths.empty() || !bits(2, &rep)) return false;
            value = lengths.back();
            rep += 3;
          } else if (sym == 17) {
            if (!bits(3, &rep)) return false;
            rep += 3;
          } else {
            if (!bits(7, &rep)) return false;
            rep += 11;
          }
          // A repeat may not overshoot: with 258 lengths expected and 250 present, a run of 11 is
          // refused rather than cut.
          if (lengths.size() + rep > hlit + hdist) return false;
          lengths.insert(lengths.end(), rep, value);
        }
        std::vector<unsigned> ll(lengths.begin(), lengths.begin() + hlit), dl(lengths.begin() + hlit, lengths.end());
        Listing lit, dist;
        if (!list_codes(ll, &lit)) return false;
        // zlib takes an incomplete literal or distance code if it is a single one-bit code, so
        // that case is not excused as a difference. For the code length code above it makes no
        // such exception.
        if (lit.incomplete && lit.max_length != 1) beyond_zlib = true;
        bool all_zero = true;
        for (unsigned v : dl) all_zero = all_zero && v == 0;
        // Tested before list_codes(), which would refuse the same table but leave no mark to
        // explain why zlib disagrees.
        if (all_zero) {
          zero_distance_table = true;
          return false;
        }
        if (!list_codes(dl, &dist)) return false;
        if (dist.incomplete && dist.max_length != 1) beyond_zlib = true;
        if (!codes(lit, dist)) return false;
      } else {
        return false;
      }
      // Stored blocks have no check of their own and can add up to 65,535 bytes, so the cap is
      // tested again here.
      if (out.size() > kOutputCap) {
        capped = true;
        return false;
      }
      if (last) return true;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Oracle o;
  o.data = data;
  o.size = size;
  bool oracle_ok = o.run();
  bool z_capped = false;
  std::optional<std::vector<uint8_t>> zr = zlibref::raw_inflate(data, size, kOutputCap, &z_capped);
  const bool zlib_ok = zr.has_value();
  const std::vector<uint8_t> z = zlib_ok ? *zr : std::vector<uint8_t>();
  if (o.capped || z_capped) return 0;
  std::vector<uint8_t> ours;
  // The decoder must be told the output size. When only zlib accepts the stream, zlib's size is
  // announced, so that a refusal cannot be put down to a wrong size.
  const size_t announced = oracle_ok ? o.out.size() : zlib_ok ? z.size() : o.out.size();
  bool ours_ok = zip_inflate(data, data + size, announced, &ours);
  if (ours_ok != oracle_ok) fault("verdict differs from the listing decoder");
  if (ours_ok && ours != o.out) fault("bytes differ from the listing decoder");
  if (ours_ok && ours.size() != announced) fault("output is not the announced size");
  if (ours_ok) {
    // One byte less or more announced fails.
    if (zip_inflate(data, data + size, announced + 1, &ours)) fault("took a stream one byte short");
    // The test for zero keeps announced - 1 from wrapping round to a huge size.
    if (announced && zip_inflate(data, data + size, announced - 1, &ours)) fault("took a stream one byte long");
  }
  if (zlib_ok && oracle_ok && z != o.out) fault("bytes differ from zlib");
  if (zlib_ok && !oracle_ok && !o.zero_distance_table) fault("refused a stream zlib decodes, outside the known differences");
  // The flag only permits a disagreement: a stream that sets it may still be accepted by both.
  if (!zlib_ok && oracle_ok && !o.beyond_zlib) fault("decoded a stream zlib refuses, outside the known differences");
  return 0;
}
