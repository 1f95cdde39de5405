/*
 * Turns compressed bytes into bit-plane data one bit at a time. For each bit, a plane is chosen,
 * that plane's earlier bits form a context, and the context's state names a code order whose
 * pending run supplies the bit. The record must have its source, position and output length set
 * and pass through sdd1_decoder_init before any decoding. Block decodes pick a template instance
 * by plane type and context mode: the traced form works on the record itself, the untraced one on
 * a local copy that is written back at the end. Both share the evolution and run count tables, so
 * a change to the bit logic has to be made in both.
 */
#include "lumenforge/coproc/sdd1_decoder.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "lumenforge/coproc/coproc_debug.h"
#include "lumenforge/coproc/sdd1_debug.h"

// A context starts in state 0, and no entry leads back there. States 25 to 32 are a quick climb:
// each finished MPS run raises the order by one, and an LPS drops the context into states 1 to 24,
// where the order moves more slowly.
constexpr Sdd1Evolution SDD1_EVOLUTION[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

namespace {

// Entry i (with n the place of its highest set bit): the n-bit reversal of the
// n bits below that highest bit, inverted.
constexpr std::array<uint8_t, 256> make_run_counts() {
  std::array<uint8_t, 256> t{};
  // Entry 0 stays 0 and is not looked up: a code word's leading 1 makes the index at least 1 << k.
  for (int i = 1; i < 256; i++) {
    int n = 0;
    while ((i >> (n + 1)) != 0) n++;
    // For i = 11 (binary 1011), n is 3 and the low bits 011 invert to 100; reversed below, that
    // gives 001, a run of 1.
    int v = ~i & ((1 << n) - 1);
    int r = 0;
    for (int b = 0; b < n; b++)
      if (v >> b & 1) r |= 1 << (n - 1 - b);
    t[size_t(i)] = uint8_t(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kRunCounts = make_run_counts();

inline uint8_t input(const Sdd1Decoder* d, uint32_t at) { return d->source(d->source_context, at); }

// Reads one Golomb code word of order k into the run count and LPS flag of k.
inline void read_code(Sdd1Decoder* d, int k, bool trace) {
  uint8_t b0 = input(d, d->position);
  // Shifts out the bits already consumed, so the next unread bit sits in bit 7.
  uint32_t w = (uint32_t(b0) << d->bit_count) & 0xFF;
  d->bit_count++;
  if (trace)
    fprintf(stderr, "[SDD1_GCR_DEBUG] byte_ptr=%u byte0=%02X bit_count=%u code_len=%u codeword_partial=%02X\n",
            d->position, b0, d->bit_count, unsigned(k), w);
  // A leading 0 is the whole code word: 2^k more probable symbols with no LPS after them. At most
  // 128, so the count fits its byte.
  if (!(w & 0x80)) {
    if (d->bit_count == 8) {
      d->position++;
      d->bit_count &= 7;
    }
    d->lps[k] = 0;
    d->run_count[k] = uint8_t(1u << k);
    if (trace) {
      fprintf(stderr, "[SDD1_GCR] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", b0, d->bit_count,
              unsigned(k), w);
      fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=0 MPScount=%u\n", unsigned(k), w,
              d->run_count[k]);
    }
    return;
  }
  // This byte is fetched even when the code word ends inside the first one, so a source must be
  // able to answer for position + 1.
  uint8_t b1 = input(d, d->position + 1);
  // bit_count already includes the leading bit, so 9 - bit_count is 8 minus the old count. With 3
  // bits used before, b0 fills bits 7 to 3 and b1 >> 5 supplies bits 2 to 0.
  w = (w | (uint32_t(b1) >> (9 - d->bit_count))) & 0xFF;
  d->bit_count = uint8_t(d->bit_count + k);
  // The count is at most 8 + 7 = 15 here, so a code word crosses no more than one byte boundary
  // and testing bit 3 is enough.
  if (d->bit_count & 8) {
    d->position++;
    d->bit_count &= 7;
  }
  d->lps[k] = 1;
  // Keeps the leading 1 and the k bits after it. With k = 3 and w = 1011xxxx the index is 11,
  // which means one MPS and then the LPS.
  uint32_t index = w >> (7 - k);
  d->run_count[k] = kRunCounts[index];
  if (trace) {
    fprintf(stderr, "[SDD1_GCR] byte0=%02X byte1=%02X bit_count=%u code_len=%u codeword=%02X ESCAPE\n", b0, b1,
            d->bit_count, unsigned(k), w);
    fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=1 MPScount=%u (table_idx=%u)\n", unsigned(k), w,
            d->run_count[k], index);
  }
}

struct BufferSource {
  const uint8_t* data;
  size_t length;
};
// fast_block_as recognises this function by its address and reads the memory itself through
// fast_input, so the bounds rule must stay the same in both places.
uint8_t buffer_byte(void* context, uint32_t at) {
  const BufferSource* s = static_cast<const BufferSource*>(context);
  return at < s->length ? s->data[at] : 0;
}

// One debug log per process: how many more self-test lines it may print.
CoprocLineBudget g_test_lines(10);

}  // namespace

// The exported copy of kRunCounts, expanded from it entry by entry so that the two cannot differ.
const uint8_t SDD1_RUN_COUNT[256] = {
#define R(i) kRunCounts[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};

void sdd1_decoder_init(Sdd1Decoder* d) {
  if (!d) return;
  // The header's upper four bits hold the plane type and context mode; its lower four are already
  // the first code bits. Position therefore stays on the header byte.
  d->bit_count = 4;
  memset(d->run_count, 0, sizeof d->run_count);
  memset(d->lps, 0, sizeof d->lps);
  memset(d->context_state, 0, sizeof d->context_state);
  memset(d->context_mps, 0, sizeof d->context_mps);
  uint8_t header = input(d, d->position);
  d->plane_type = header & 0xC0;
  d->context_mode = header & 0x30;
  d->bit_counter = 0;
  memset(d->previous, 0, sizeof d->previous);
  // The plane is advanced before it is used, so these values make the first bit land on plane 0: 1
  // ^ 1 = 0; 7 ^ 1 = 6, then (6 + 2) & 7 = 0; 3 ^ 1 = 2, then 2 ^ 2 = 0. The last type takes its
  // plane from the bit counter.
  switch (d->plane_type) {
    case 0x00: d->plane = 1; break;
    case 0x40: d->plane = 7; break;
    case 0x80: d->plane = 3; break;
    default: d->plane = 0; break;
  }
}

namespace {

// Type and mode are the block's plane type and context mode, or -1 to read
// them from the decoder.
template <bool trace, int Type = -1, int Mode = -1>
inline int decode_bit(Sdd1Decoder* d) {
  const uint16_t c = d->bit_counter;
  switch (Type < 0 ? d->plane_type : Type) {
    case 0x00: d->plane ^= 1; break;
    case 0x40:
      d->plane ^= 1;
      // Every 128 bits, or 16 output bytes, the next pair of planes takes over: at c = 128 plane 1
      // becomes 0 and then 2. The 16-bit counter wraps at a multiple of 128, so the rhythm
      // survives the wrap.
      if ((c & 0x7F) == 0) d->plane = (d->plane + 2) & 7;
      break;
    case 0x80:
      d->plane ^= 1;
      if ((c & 0x7F) == 0) d->plane ^= 2;
      break;
    default: d->plane = c & 7; break;
  }
  const uint16_t p = d->previous[d->plane];
  unsigned context = (d->plane & 1u) << 4;
  // The modes differ in which earlier bits of the plane they look at: bits 6 to 8, 7 and 8, or 6
  // and 7, plus the latest one, or the latest two in the last mode. With p = 0x181, mode 0x00
  // gives 0x0C | 1 = 0x0D and mode 0x20 gives 0x04 | 1 = 0x05.
  switch (Mode < 0 ? d->context_mode : Mode) {
    case 0x00: context |= ((p >> 5) & 0x0E) | (p & 1); break;
    case 0x10: context |= ((p >> 5) & 0x0C) | (p & 1); break;
    case 0x20: context |= ((p >> 5) & 0x06) | (p & 1); break;
    default: context |= ((p >> 5) & 0x0C) | (p & 3); break;
  }
  const uint8_t s = d->context_state[context];
  const int k = SDD1_EVOLUTION[s].order;
  const uint8_t m = d->context_mps[context];
  // Runs belong to the order, not the context: contexts whose states share an order draw from the
  // same run, and a new code word is read once that run and its LPS are used up.
  const bool read = d->run_count[k] == 0 && d->lps[k] == 0;
  if (trace)
    fprintf(stderr, "[SDD1_BG_PRE] code_num=%u MPScount(BEFORE)=%u LPSind(BEFORE)=%u will_call_getRunCount=%u\n",
            unsigned(k), d->run_count[k], d->lps[k], unsigned(read));
  if (read) read_code(d, k, trace);
  if (trace)
    fprintf(stderr, "[SDD1_BG_MID] code_num=%u MPScount(AFTER)=%u LPSind(AFTER)=%u\n", unsigned(k), d->run_count[k],
            d->lps[k]);
  int bit;
  if (d->run_count[k]) {
    d->run_count[k]--;
    bit = 0;
  } else {
    d->lps[k] = 0;
    bit = 1;
  }
  // When the count reaches 0 with the LPS flag still set, the run is not over; the next bit of
  // this order delivers the LPS.
  const bool end_of_run = d->run_count[k] == 0 && d->lps[k] == 0;
  if (trace) {
    fprintf(stderr, "[SDD1_BG_POST] code_num=%u MPScount=%u LPSind=%u -> bit=%u\n", unsigned(k), d->run_count[k],
            d->lps[k], unsigned(bit));
    fprintf(stderr, "[SDD1_BG] code_num=%u MPScount=%u LPSind=%u -> bit=%u endOfRun=%u\n", unsigned(k),
            d->run_count[k], d->lps[k], unsigned(bit), unsigned(end_of_run));
  }
  // Just the context that takes the run's last bit changes state, even if other contexts used up
  // the rest of it.
  if (end_of_run) {
    if (bit) {
      // In the two lowest states an LPS also swaps which symbol counts as the more probable one.
      if (s < 2) d->context_mps[context] ^= 1;
      d->context_state[context] = SDD1_EVOLUTION[s].next_lps;
    } else {
      d->context_state[context] = SDD1_EVOLUTION[s].next_mps;
    }
  }
  // m was read before a possible swap above, so the swap takes effect from this context's next
  // bit.
  const int out = bit ^ m;
  if (trace) {
    fprintf(stderr, "[SDD1_PEM] context=%u currStatus=%u code_num=%u currentMPS=%u bit=%u endOfRun=%u\n", context,
            unsigned(s), unsigned(k), unsigned(m), unsigned(out), unsigned(end_of_run));
    fprintf(stderr, "[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u currContext=%u -> bit=%u\n",
            d->plane_type, d->context_mode, unsigned(c), unsigned(d->plane), context, unsigned(out));
  }
  d->previous[d->plane] = uint16_t((p << 1) | out);
  d->bit_counter++;
  return out;
}

template <bool trace, int Type, int Mode>
void decode_block_as(Sdd1Decoder* d, uint8_t* out) {
  const uint32_t length = d->output_length ? d->output_length : 65536u;
  if (Type == 0xC0) {
    for (uint32_t i = 0; i < length; i++) {
      unsigned byte = 0;
      // This type fills a byte from bit 0 up, one bit from each plane; the other types shift in
      // from bit 7 down and alternate between two bytes.
      for (int b = 0; b < 8; b++) byte |= unsigned(decode_bit<trace, Type, Mode>(d)) << b;
      out[i] = uint8_t(byte);
    }
    return;
  }
  for (uint32_t i = 0; i < length; i += 2) {
    unsigned first = 0, second = 0;
    for (int b = 0; b < 8; b++) {
      first = first << 1 | unsigned(decode_bit<trace, Type, Mode>(d));
      second = second << 1 | unsigned(decode_bit<trace, Type, Mode>(d));
    }
    out[i] = uint8_t(first);
    // With an odd length the last second byte is decoded and dropped, so the decoder state still
    // advances by a full pair.
    if (i + 1 < length) out[i + 1] = uint8_t(second);
  }
}

// The block decode without traces, bit for bit the decode above, on local
// state the compiler can keep in registers (through the record every byte
// store might alias every field): each order's run count and LPS flag in one
// word (run count low, flag high), the planes' previous bits in locals where
// the plane of each bit is known ahead.
constexpr std::array<uint8_t, 33> make_orders() {
  std::array<uint8_t, 33> t{};
  for (size_t s = 0; s < 33; s++) t[s] = SDD1_EVOLUTION[s].order;
  return t;
}

struct FastBlock {
  Sdd1ByteSource source;
  void* source_context;
  const uint8_t* data;  // a memory block read directly, or null
  size_t data_length;
  uint32_t position;
  unsigned bit_count;
  // Zero means that a code word is due, so one comparison replaces the two that decode_bit makes.
  uint16_t runs[8];
  uint8_t state[32];
  uint8_t mps[32];
};

template <bool Direct>
inline uint8_t fast_input(const FastBlock& f, uint32_t at) {
  if (Direct) return at < f.data_length ? f.data[at] : 0;
  return f.source(f.source_context, at);
}

// read_code on the local state: the order's new run word.
template <bool Direct>
inline uint16_t fast_code(FastBlock& f, unsigned k) {
  const uint8_t b0 = fast_input<Direct>(f, f.position);
  uint32_t w = (uint32_t(b0) << f.bit_count) & 0xFF;
  f.bit_count++;
  if (!(w & 0x80)) {
    if (f.bit_count == 8) {
      f.position++;
      f.bit_count &= 7;
    }
    return uint16_t(1u << k);
  }
  const uint8_t b1 = fast_input<Direct>(f, f.position + 1);
  w = (w | (uint32_t(b1) >> (9 - f.bit_count))) & 0xFF;
  f.bit_count += k;
  if (f.bit_count & 8) {
    f.position++;
    f.bit_count &= 7;
  }
  return uint16_t(0x100 | kRunCounts[w >> (7 - k)]);
}

template <int Mode, bool Direct>
inline __attribute__((always_inline)) unsigned fast_bit(FastBlock& f, unsigned plane, uint16_t& previous) {
  static constexpr std::array<uint8_t, 33> kOrder = make_orders();
  const unsigned p = previous;
  unsigned context = (plane & 1u) << 4;
  switch (Mode) {
    case 0x00: context |= ((p >> 5) & 0x0E) | (p & 1); break;
    case 0x10: context |= ((p >> 5) & 0x0C) | (p & 1); break;
    case 0x20: context |= ((p >> 5) & 0x06) | (p & 1); break;
    default: context |= ((p >> 5) & 0x0C) | (p & 3); break;
  }
  const uint8_t s = f.state[context];
  const unsigned k = kOrder[s];
  const unsigned m = f.mps[context];
  uint16_t w = f.runs[k];
  if (!w) w = fast_code<Direct>(f, k);
  unsigned bit;
  if (w & 0xFF) {
    // The low byte is not 0 here, so the decrement cannot borrow from the flag: 0x101 becomes
    // 0x100, which still owes its LPS.
    w--;
    bit = 0;
  } else {
    w = 0;
    bit = 1;
  }
  f.runs[k] = w;
  if (!w) {
    if (bit) {
      if (s < 2) f.mps[context] ^= 1;
      f.state[context] = SDD1_EVOLUTION[s].next_lps;
    } else {
      f.state[context] = SDD1_EVOLUTION[s].next_mps;
    }
  }
  const unsigned v = bit ^ m;
  previous = uint16_t(p << 1 | v);
  return v;
}

template <int Type, int Mode, bool Direct>
void fast_block(Sdd1Decoder* d, FastBlock& f, uint8_t* out) {
  const uint32_t length = d->output_length ? d->output_length : 65536u;
  uint16_t previous[8];
  memcpy(previous, d->previous, sizeof previous);
  unsigned plane = d->plane;
  uint16_t counter = d->bit_counter;
  if (Type == 0x00) {
    // Two planes taking turns: the first bit of a pair is plane ^ 1's.
    const unsigned pa = plane ^ 1, pb = plane;
    // pa and pb always differ, so the two locals cannot stand for the same plane; they go back
    // into the array after the loop.
    uint16_t prev_a = previous[pa], prev_b = previous[pb];
    for (uint32_t i = 0; i < length; i += 2) {
      unsigned first = 0, second = 0;
#pragma GCC unroll 8
      for (int b = 0; b < 8; b++) {
        first = first << 1 | fast_bit<Mode, Direct>(f, pa, prev_a);
        second = second << 1 | fast_bit<Mode, Direct>(f, pb, prev_b);
      }
      out[i] = uint8_t(first);
      if (i + 1 < length) out[i + 1] = uint8_t(second);
    }
    previous[pa] = prev_a;
    previous[pb] = prev_b;
    // Each pair costs 16 bits, a half-used one included: length 3 gives 2 pairs and 32 bits. The
    // plane needs no update, since an even number of flips restores it.
    counter = uint16_t(counter + ((length + 1) / 2) * 16);
  } else if (Type == 0xC0 && (counter & 7) == 0) {
    // Plane c & 7: bit b of every byte is plane b's.
    for (uint32_t i = 0; i < length; i++) {
      unsigned byte = 0;
#pragma GCC unroll 8
      // Requires the counter to be a multiple of 8, as it is after init; a decoder that stopped
      // within a byte goes through next() below.
      for (unsigned b = 0; b < 8; b++) byte |= fast_bit<Mode, Direct>(f, b, previous[b]) << b;
      out[i] = uint8_t(byte);
    }
    plane = 7;
    counter = uint16_t(counter + length * 8);
  } else {
    // The general path, which works out the plane for every bit as decode_bit does.
    auto next = [&]() {
      const uint16_t c = counter++;
      switch (Type) {
        case 0x40:
          plane ^= 1;
          if ((c & 0x7F) == 0) plane = (plane + 2) & 7;
          break;
        case 0x80:
          plane ^= 1;
          if ((c & 0x7F) == 0) plane ^= 2;
          break;
        default: plane = c & 7; break;
      }
      return fast_bit<Mode, Direct>(f, plane, previous[plane]);
    };
    if (Type == 0xC0) {
      for (uint32_t i = 0; i < length; i++) {
        unsigned byte = 0;
        for (int b = 0; b < 8; b++) byte |= next() << b;
        out[i] = uint8_t(byte);
      }
    } else {
      for (uint32_t i = 0; i < length; i += 2) {
        unsigned first = 0, second = 0;
        for (int b = 0; b < 8; b++) {
          first = first << 1 | next();
          second = second << 1 | next();
        }
        out[i] = uint8_t(first);
        if (i + 1 < length) out[i + 1] = uint8_t(second);
      }
    }
  }
  // Stored back so that a later block or single-bit decode goes on where this one stopped.
  memcpy(d->previous, previous, sizeof previous);
  d->plane = uint8_t(plane);
  d->bit_counter = counter;
}

template <int Type, int Mode>
void fast_block_as(Sdd1Decoder* d, uint8_t* out) {
  FastBlock f;
  f.source = d->source;
  f.source_context = d->source_context;
  f.data = nullptr;
  f.data_length = 0;
  // A plain memory block is read without a call per byte; any other source keeps going through its
  // function pointer.
  if (d->source == buffer_byte) {
    const BufferSource* b = static_cast<const BufferSource*>(d->source_context);
    f.data = b->data;
    f.data_length = b->length;
  }
  f.position = d->position;
  f.bit_count = d->bit_count;
  // Packs both fields into one word; the loop after the decode splits them again into low and high
  // byte.
  for (int k = 0; k < 8; k++) f.runs[k] = uint16_t(d->run_count[k] | (d->lps[k] ? 0x100 : 0));
  memcpy(f.state, d->context_state, sizeof f.state);
  memcpy(f.mps, d->context_mps, sizeof f.mps);
  if (f.data) fast_block<Type, Mode, true>(d, f, out);
  else fast_block<Type, Mode, false>(d, f, out);
  d->position = f.position;
  d->bit_count = uint8_t(f.bit_count);
  for (int k = 0; k < 8; k++) {
    d->run_count[k] = uint8_t(f.runs[k]);
    d->lps[k] = uint8_t(f.runs[k] >> 8);
  }
  memcpy(d->context_state, f.state, sizeof f.state);
  memcpy(d->context_mps, f.mps, sizeof f.mps);
}

template <bool trace, int Type>
void decode_block_type(Sdd1Decoder* d, uint8_t* out) {
  switch (d->context_mode) {
    case 0x00: decode_block_as<trace, Type, 0x00>(d, out); break;
    case 0x10: decode_block_as<trace, Type, 0x10>(d, out); break;
    case 0x20: decode_block_as<trace, Type, 0x20>(d, out); break;
    default: decode_block_as<trace, Type, 0x30>(d, out); break;
  }
}

template <int Type>
void fast_block_type(Sdd1Decoder* d, uint8_t* out) {
  switch (d->context_mode) {
    case 0x00: fast_block_as<Type, 0x00>(d, out); break;
    case 0x10: fast_block_as<Type, 0x10>(d, out); break;
    case 0x20: fast_block_as<Type, 0x20>(d, out); break;
    default: fast_block_as<Type, 0x30>(d, out); break;
  }
}

void fast_decode_block(Sdd1Decoder* d, uint8_t* out) {
  switch (d->plane_type) {
    case 0x00: fast_block_type<0x00>(d, out); break;
    case 0x40: fast_block_type<0x40>(d, out); break;
    case 0x80: fast_block_type<0x80>(d, out); break;
    default: fast_block_type<0xC0>(d, out); break;
  }
}

template <bool trace>
void decode_block(Sdd1Decoder* d, uint8_t* out) {
  switch (d->plane_type) {
    case 0x00: decode_block_type<trace, 0x00>(d, out); break;
    case 0x40: decode_block_type<trace, 0x40>(d, out); break;
    case 0x80: decode_block_type<trace, 0x80>(d, out); break;
    default: decode_block_type<trace, 0xC0>(d, out); break;
  }
}

}  // namespace

int sdd1_decode_core(Sdd1Decoder* d) {
  if (!d) return 0;
  return sdd1_debug_on() ? decode_bit<true>(d) : decode_bit<false>(d);
}

void sdd1_decode_block(Sdd1Decoder* d, uint8_t* out) {
  if (!d || !out) return;
  // Traces are printed by the bit-by-bit form alone, so switching debugging on also changes which
  // decoder runs.
  if (sdd1_debug_on()) decode_block<true>(d, out);
  else fast_decode_block(d, out);
}

void sdd1_decompress_buffer(uint8_t* out, const uint8_t* source, size_t source_length, uint32_t length) {
  if (!out || !source) return;
  BufferSource src{source, source_length};
  Sdd1Decoder d{};
  d.source = buffer_byte;
  d.source_context = &src;
  d.position = 0;
  // 65,536 becomes 0 in 16 bits, which the block decode reads as 65,536 again.
  d.output_length = uint16_t(length);
  // Has to follow the assignments above, because it reads the header byte through the source.
  sdd1_decoder_init(&d);
  sdd1_decode_block(&d, out);
  if (sdd1_debug_on() && g_test_lines.take()) {
    const uint32_t n = length ? length : 65536u;
    fprintf(stderr, "[SDD1_DECOMP_TEST] len=%d first16: ", int(length));
    for (uint32_t i = 0; i < n && i < 16; i++) fprintf(stderr, "%02X ", out[i]);
    fprintf(stderr, "\n");
  }
}
