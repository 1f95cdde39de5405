// The DEFLATE decoder against Debian's zlib, and hand-made streams for its edge cases.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "kestrel-ui/modcore/zip_inflate.h"
#include "modcore/deflate_writer.h"
#include "modcore/zlib_reference.h"

using deflatewriter::BitWriter;
using deflatewriter::Code;
using zlibref::Content;
using zlibref::DeflateParams;
using zlibref::Flush;

namespace {

const Content kContents[] = {Content::text, Content::binary, Content::random, Content::runs, Content::picture,
                             Content::empty};
const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
const char* strategy_name(int s) {
  switch (s) {
    case Z_FILTERED: return "filtered";
    case Z_HUFFMAN_ONLY: return "huffman-only";
    case Z_RLE: return "rle";
    case Z_FIXED: return "fixed";
  }
  return "default";
}

bool has_empty_stored_block(const std::vector<uint8_t>& s) {
  for (size_t i = 0; i + 4 <= s.size(); i++)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0xFF && s[i + 3] == 0xFF) return true;
  return false;
}

// Decodes with both and expects zlib's bytes (and the original) from zip_inflate.
void expect_same_as_zlib(const std::vector<uint8_t>& data, const DeflateParams& p, const std::string& what) {
  std::vector<uint8_t> stream = zlibref::raw_deflate(data, p);
  if (p.flush != Flush::none && !data.empty()) {
    ASSERT_TRUE(has_empty_stored_block(stream)) << what << ": the flush left no empty stored block";
  }
  auto z = zlibref::raw_inflate(stream.data(), stream.size());
  ASSERT_TRUE(z.has_value()) << what;
  ASSERT_EQ(*z, data) << what;
  std::vector<uint8_t> out;
  ASSERT_TRUE(zip_inflate(stream.data(), stream.data() + stream.size(), z->size(), &out)) << what;
  ASSERT_EQ(out, *z) << what;
}

}  // namespace

TEST(Inflate, MatchesZlibOverLevelsStrategiesFlushesAndContents) {
  const Flush flushes[] = {Flush::none, Flush::sync, Flush::full};
  unsigned n = 0;
  for (Content c : kContents) {
    std::vector<uint8_t> data = zlibref::make_content(c, 40000, unsigned(c) + 1);
    for (int level = 0; level <= 9; level++)
      for (int strategy : kStrategies)
        for (Flush f : flushes) {
          // Window bits and memory level cycle through 9-15 and 1-9 across the table.
          DeflateParams p{level, strategy, 9 + int(n % 7), 1 + int(n % 9), f};
          n++;
          expect_same_as_zlib(data, p,
                              std::string(zlibref::content_name(c)) + " level " + std::to_string(level) + " " +
                                  strategy_name(strategy) + " wbits " + std::to_string(p.window_bits) + " mem " +
                                  std::to_string(p.mem_level) + " flush " + std::to_string(int(f)));
        }
  }
}

TEST(Inflate, MatchesZlibOverEveryWindowAndMemoryLevel) {
  std::vector<uint8_t> data = zlibref::make_content(Content::text, 60000, 7);
  std::vector<uint8_t> bin = zlibref::make_content(Content::picture, 60000, 8);
  for (int wbits = 9; wbits <= 15; wbits++)
    for (int mem = 1; mem <= 9; mem++)
      for (int level : {1, 9}) {
        std::string what = "wbits " + std::to_string(wbits) + " mem " + std::to_string(mem) + " level " +
                           std::to_string(level);
        expect_same_as_zlib(data, DeflateParams{level, Z_DEFAULT_STRATEGY, wbits, mem, Flush::none}, "text " + what);
        expect_same_as_zlib(bin, DeflateParams{level, Z_DEFAULT_STRATEGY, wbits, mem, Flush::sync}, "picture " + what);
      }
}

TEST(Inflate, LongStoredAndMultiBlockStreams) {
  // Level 0 over 200 KB makes several stored blocks of 64 KiB; level 9 over 1 MB of
  // varied content makes many dynamic blocks.
  std::vector<uint8_t> big = zlibref::make_content(Content::random, 200000, 3);
  expect_same_as_zlib(big, DeflateParams{0, Z_DEFAULT_STRATEGY, 15, 8, Flush::none}, "stored 200000");
  std::vector<uint8_t> mixed;
  for (Content c : {Content::text, Content::binary, Content::runs, Content::picture, Content::random}) {
    auto part = zlibref::make_content(c, 200000, 11);
    mixed.insert(mixed.end(), part.begin(), part.end());
  }
  expect_same_as_zlib(mixed, DeflateParams{9, Z_DEFAULT_STRATEGY, 15, 9, Flush::full}, "mixed 1000000");
}

TEST(Inflate, AnnouncedSizeIsExact) {
  std::vector<uint8_t> data = zlibref::make_content(Content::text, 5000, 1);
  std::vector<uint8_t> stream = zlibref::raw_deflate(data, DeflateParams{});
  std::vector<uint8_t> out;
  EXPECT_TRUE(zip_inflate(stream.data(), stream.data() + stream.size(), data.size(), &out));
  EXPECT_EQ(out, data);
  EXPECT_FALSE(zip_inflate(stream.data(), stream.data() + stream.size(), data.size() - 1, &out)) << "one byte short";
  EXPECT_FALSE(zip_inflate(stream.data(), stream.data() + stream.size(), data.size() + 1, &out)) << "one byte long";
  EXPECT_FALSE(zip_inflate(stream.data(), stream.data() + stream.size(), 0, &out));
  // Every cut of the stream fails (a stream must end with its final block).
  for (size_t cut = 0; cut < stream.size(); cut++)
    EXPECT_FALSE(zip_inflate(stream.data(), stream.data() + cut, data.size(), &out)) << "cut at " << cut;
}

// ---------------------------------------------------------------- hand-made streams

namespace {

struct HandCase {
  const char* what;
  std::vector<uint8_t> stream;
  size_t announced;
  bool ok;
  std::string output;  // when ok
  bool zlib_agrees;    // false only where the decoder deliberately differs from zlib
};

std::vector<uint8_t> stored_block(bool final_block, const std::string& text, bool good_nlen = true) {
  BitWriter w;
  w.bits(final_block, 1);
  w.bits(0, 2);
  uint16_t len = uint16_t(text.size());
  uint16_t nlen = uint16_t(good_nlen ? ~len : ~len ^ 1);
  w.raw({uint8_t(len), uint8_t(len >> 8), uint8_t(nlen), uint8_t(nlen >> 8)});
  w.bytes.insert(w.bytes.end(), text.begin(), text.end());
  return w.bytes;
}

// A final fixed block: literals, then (length, distance) pairs given as symbols with
// extra bits, then the end-of-block code.
struct Sym {
  unsigned lit;          // literal/length symbol
  unsigned extra = 0;    // its extra bits
  unsigned nextra = 0;
  unsigned dist = 0;     // distance symbol when lit > 256
  unsigned dextra = 0;
  unsigned ndextra = 0;
};
std::vector<uint8_t> fixed_block(const std::vector<Sym>& syms, bool end_code = true) {
  Code lit = deflatewriter::fixed_literal_code(), dist = deflatewriter::fixed_distance_code();
  BitWriter w;
  w.bits(1, 1);
  w.bits(1, 2);
  for (const Sym& s : syms) {
    lit.put(w, s.lit);
    w.bits(s.extra, s.nextra);
    if (s.lit > 256) {
      dist.put(w, s.dist);
      w.bits(s.dextra, s.ndextra);
    }
  }
  if (end_code) lit.put(w, 256);
  return w.bytes;
}

std::vector<Sym> literals(const std::string& text) {
  std::vector<Sym> out;
  for (unsigned char c : text) out.push_back(Sym{c});
  return out;
}

// A final dynamic block with literal/length lengths `lit` and distance lengths
// `dist`, coding the literals of `text` and the end-of-block symbol.
std::vector<uint8_t> dynamic_literals(const std::vector<uint8_t>& lit, const std::vector<uint8_t>& dist,
                                      const std::string& text) {
  BitWriter w;
  deflatewriter::dynamic_header(w, true, lit, dist);
  Code c(lit);
  for (unsigned char ch : text) c.put(w, ch);
  c.put(w, 256);
  return w.bytes;
}

// Literal lengths giving 'a', 'b' and end-of-block codes of lengths 1, 2, 2 (complete).
std::vector<uint8_t> abc_lengths(size_t n = 257) {
  std::vector<uint8_t> l(n, 0);
  l['a'] = 1;
  l['b'] = 2;
  l[256] = 2;
  return l;
}

std::vector<HandCase> hand_cases() {
  std::vector<HandCase> cases;
  auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  cases.push_back({"final stored block of length 0", stored_block(true, ""), 0, true, "", true});
  cases.push_back({"fixed block with only the end code", fixed_block({}), 0, true, "", true});
  cases.push_back({"stored block with a bad NLEN", stored_block(true, "abc", false), 3, false, "", true});
  cases.push_back({"stored block longer than announced", stored_block(true, "abcd"), 3, false, "", false});
  cases.push_back({"stream ends after a non-final block", stored_block(false, "abc"), 3, false, "", true});
  cases.push_back({"final block one byte short", stored_block(true, "abc"), 4, false, "", false});
  cases.push_back({"bytes after the final block are ignored", cat(stored_block(true, "abc"), {1, 2, 3, 4}), 3, true,
                   "abc", true});
  cases.push_back({"two blocks", cat(stored_block(false, "ab"), stored_block(true, "cd")), 4, true, "abcd", true});
  cases.push_back({"first match has nothing to copy", fixed_block({Sym{257, 0, 0, 0}}), 3, false, "", true});
  {
    auto s = literals("ab");
    s.push_back(Sym{257, 0, 0, 1});  // length 3, distance 2 = everything produced so far
    cases.push_back({"distance equal to the bytes produced", fixed_block(s), 5, true, "ababa", true});
    auto far = literals("ab");
    far.push_back(Sym{257, 0, 0, 2});  // distance 3
    cases.push_back({"distance one past the bytes produced", fixed_block(far), 5, false, "", true});
  }
  {
    auto s = literals("x");
    s.push_back(Sym{285, 0, 0, 0});  // length 258, distance 1
    cases.push_back({"length 258 at distance 1", fixed_block(s), 259, true, std::string(259, 'x'), true});
    cases.push_back({"match past the announced size", fixed_block(s), 258, false, "", false});
  }
  {
    auto s = literals("abcdefgh");
    s.push_back(Sym{265, 1, 1, 4, 1, 1});  // length 12, distance 6
    cases.push_back({"overlapping match with extra bits", fixed_block(s), 20, true, "abcdefghcdefghcdefgh", true});
  }
  cases.push_back({"literal past the announced size", fixed_block(literals("abc")), 2, false, "", false});
  cases.push_back({"fixed block without its end code", fixed_block(literals("abc"), false), 3, false, "", true});
  cases.push_back({"literal/length symbol 286", fixed_block({Sym{'a'}, Sym{286, 0, 0, 0}}), 4, false, "", true});
  cases.push_back({"literal/length symbol 287", fixed_block({Sym{'a'}, Sym{287, 0, 0, 0}}), 4, false, "", true});
  cases.push_back({"distance symbol 30", fixed_block({Sym{'a'}, Sym{257, 0, 0, 30}}), 4, false, "", true});
  cases.push_back({"distance symbol 31", fixed_block({Sym{'a'}, Sym{257, 0, 0, 31}}), 4, false, "", true});
  {
    BitWriter w;
    w.bits(1, 1);
    w.bits(3, 2);
    w.bits(0, 16);
    cases.push_back({"block type 3", w.bytes, 0, false, "", true});
  }
  cases.push_back({"empty input", {}, 0, false, "", true});
  cases.push_back({"dynamic block with literals", dynamic_literals(abc_lengths(), {1, 1}, "abba"), 4, true, "abba", true});
  // zlib takes a distance code with no codes at all when the block has no match; the
  // decoder refuses every table whose lengths are all zero.
  cases.push_back({"dynamic block with all-zero distance lengths", dynamic_literals(abc_lengths(), {0}, "ab"), 2, false,
                   "", false});
  {
    // The first code-length symbol is 16 (repeat the previous length).
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);
    w.bits(0, 5);
    w.bits(15, 4);
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<uint8_t> cl(19, 0);
    for (int s = 0; s < 15; s++) cl[s] = 4;
    cl[16] = 4;
    for (uint8_t s : order) w.bits(cl[s], 3);
    Code c(cl);
    c.put(w, 16);
    w.bits(0, 2);
    w.bits(0, 16);
    cases.push_back({"dynamic block starting with repeat code 16", w.bytes, 0, false, "", true});
  }
  {
    // Incomplete literal/length code: 'a' (1 bit) and end (2 bits) leave one 2-bit code
    // unassigned. zlib refuses incomplete literal/length codes.
    std::vector<uint8_t> l(257, 0);
    l['a'] = 1;
    l[256] = 2;
    cases.push_back({"incomplete literal/length code, assigned codes only", dynamic_literals(l, {1}, "aaa"), 3, true,
                     "aaa", false});
    BitWriter w;
    deflatewriter::dynamic_header(w, true, l, {1});
    w.code(3, 2);  // the unassigned code 11
    cases.push_back({"incomplete literal/length code, unassigned code used", w.bytes, 1, false, "", true});
  }
  {
    // HLIT 287 and 288 (symbols 286 and 287 given lengths but not used), HDIST 32.
    std::vector<uint8_t> l = abc_lengths(288);
    l['b'] = 3;
    l[286] = 3;  // 'a' 1, end 2, 'b' 3, 286 3: complete
    std::vector<uint8_t> d(32, 5);
    cases.push_back({"HLIT 288 and HDIST 32 with unused high symbols", dynamic_literals(l, d, "ab"), 2, true, "ab", false});
    BitWriter w;
    deflatewriter::dynamic_header(w, true, l, d);
    Code c(l);
    c.put(w, 'a');
    c.put(w, 286);
    cases.push_back({"HLIT 288 with symbol 286 used", w.bytes, 4, false, "", true});
  }
  {
    // Over-subscribed literal/length lengths: three codes of one bit.
    std::vector<uint8_t> l(257, 0);
    l['a'] = 1;
    l['b'] = 1;
    l[256] = 1;
    cases.push_back({"over-subscribed literal/length code", dynamic_literals(l, {1}, "a"), 1, false, "", true});
  }
  return cases;
}

}  // namespace

TEST(Inflate, HandMadeStreams) {
  for (const HandCase& c : hand_cases()) {
    std::vector<uint8_t> out;
    bool ok = zip_inflate(c.stream.data(), c.stream.data() + c.stream.size(), c.announced, &out);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (ok && c.ok) {
      EXPECT_EQ(std::string(out.begin(), out.end()), c.output) << c.what;
    }
    // zlib (which knows no announced size) agrees on every case but the listed ones.
    auto z = zlibref::raw_inflate(c.stream.data(), c.stream.size());
    bool zlib_same = z.has_value() == c.ok && (!c.ok || std::string(z->begin(), z->end()) == c.output);
    EXPECT_EQ(zlib_same, c.zlib_agrees) << c.what << " (zlib " << (z ? "decodes" : "refuses") << ")";
  }
}

TEST(Inflate, HuffmanTableBuildRules) {
  HuffmanTable t;
  struct Case {
    const char* what;
    std::vector<uint8_t> lengths;
    bool ok;
  };
  std::vector<Case> cases = {
      {"complete code", {1, 2, 3, 3}, true},
      {"incomplete code", {1, 2, 0, 0}, true},
      {"one code of length 1", {0, 1}, true},
      {"every length zero", {0, 0, 0}, false},
      {"over-subscribed", {1, 1, 1}, false},
      {"length above 15", {1, 16}, false},
      {"fifteen-bit codes", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(huffman_table_build(c.lengths.data(), c.lengths.size(), &t), c.ok) << c.what;
  }
  // The bit-serial walk decodes each code of the fifteen-bit set, the longest included.
  std::vector<uint8_t> l = cases.back().lengths;
  ASSERT_TRUE(huffman_table_build(l.data(), l.size(), &t));
  std::vector<uint32_t> codes = deflatewriter::canonical_codes(l);
  for (unsigned s = 0; s < l.size(); s++) {
    BitWriter w;
    w.code(codes[s], l[s]);
    InflateBitReader r;
    r.pos = w.bytes.data();
    r.end = w.bytes.data() + w.bytes.size();
    unsigned got = 999;
    ASSERT_TRUE(huffman_decode_symbol(&r, t, &got)) << s;
    EXPECT_EQ(got, s);
  }
  // An unassigned code of an incomplete set fails after 15 bits; so does running out.
  uint8_t inc[2] = {1, 0};
  ASSERT_TRUE(huffman_table_build(inc, 2, &t));
  uint8_t ones[2] = {0xFF, 0xFF};
  InflateBitReader r;
  r.pos = ones;
  r.end = ones + 2;
  unsigned got;
  EXPECT_FALSE(huffman_decode_symbol(&r, t, &got));
  r.pos = ones;
  r.end = ones;
  r.bits = 0;
  r.count = 0;
  EXPECT_FALSE(huffman_decode_symbol(&r, t, &got));
}
