/*
 * Computes DSP-1 commands directly in 16-bit fixed point, without running chip instructions. A
 * call checks its word counts against the command's shape, then the matching formula fills the
 * results. Command 0x02 stores a projection in the caller's state, and 0x06 and 0x0A read it back,
 * so they fail until 0x02 has succeeded. Large ranges are carried as a normalised word plus an
 * exponent, and dsp1_truncate turns the pair back into one word at the end.
 */
#include "lumenforge/coproc/dsp1_hle.h"

#include <cmath>
#include <cstring>

namespace {

// Keeps the low 16 bits, so results wrap instead of saturating: mul15(-32768, -32768) is 32768 and
// becomes -32768.
inline int16_t w(int64_t v) { return int16_t(uint16_t(uint64_t(v))); }
// Full product of two signed words, shifted right by 15 (arithmetic).
inline int32_t mul15(int16_t a, int16_t b) { return (int32_t(a) * int32_t(b)) >> 15; }

// Length of a vector: the sum of squares is normalised, its root is interpolated between two of
// the steps pp = 16 to 63, and the exponent is halved. For (128, 0, 0), r = 16384, n = 15, c =
// 8192, pp = 16 and u = 16383; shifting right by 7 gives 127.
bool distance(const int16_t* p, int16_t* out) {
  const uint32_t r = uint32_t(int32_t(p[0]) * p[0]) + uint32_t(int32_t(p[1]) * p[1]) + uint32_t(int32_t(p[2]) * p[2]);
  if (r == 0) {
    out[0] = 0;
    return true;
  }
  int16_t c = 0;
  const int n = dsp1_normalize_double(int32_t(r), &c);
  // The exponent must be even to be halved, so an odd one moves a bit into c.
  if (n & 1) c = int16_t(c >> 1);
  const int32_t pp = c >> 9;
  if (pp < 16 || pp > 63) return false;
  const int16_t u = w(int64_t(dsp1_isqrt((uint64_t(pp) * 0x3FFF0005ull) >> 6)));
  const int16_t v = w(int64_t(dsp1_isqrt((uint64_t(pp + 1) * 0x3FFF0005ull) >> 6)));
  const int16_t k = w(v - u);
  const int32_t sum = (((c & 0x1FF) * int32_t(k)) >> 9) + u - ((pp & 1) ? k : 0);
  out[0] = w(sum >> (n >> 1));
  return true;
}

bool projection_parameters(Dsp1ProjectionState* s, const int16_t* p, int16_t* out) {
  if (!s) return false;
  // Cleared first and set again at the end, so a rejected angle leaves no old projection for 0x06
  // and 0x0A to use.
  s->valid = 0;
  const int16_t fx = p[0], fy = p[1], fz = p[2], lfe = p[3], les = p[4], aas = p[5], azs = p[6];
  if (azs < -0x3800 || azs > 0x3800) return false;
  s->sin_aas = dsp1_sin(aas);
  s->cos_aas = dsp1_cos(aas);
  s->sin_azs = dsp1_sin(azs);
  s->cos_azs = dsp1_cos(azs);
  s->nx = w(mul15(w(-s->sin_aas), s->sin_azs));
  s->ny = w(mul15(s->sin_azs, s->cos_aas));
  s->nz = w(mul15(s->cos_azs, 32767));
  const int16_t cx0 = w(fx + mul15(lfe, s->nx));
  const int16_t cy0 = w(fy + mul15(lfe, s->ny));
  const int16_t cz0 = w(fz + mul15(lfe, s->nz));
  s->gx = w(cx0 - mul15(les, s->nx));
  s->gy = w(cy0 - mul15(les, s->ny));
  s->gz = w(cz0 - mul15(les, s->nz));
  s->g_les = les;
  // dsp1_normalize subtracts from the exponent it is given, so a fresh one must start at zero.
  s->e_les = 0;
  dsp1_normalize(les, &s->c_les, &s->e_les);
  int16_t c = 0, e = 0;
  dsp1_normalize(cz0, &c, &e);
  // Saved here because c and e are reused below for the quotient by cos_azs.
  s->vplane_c = c;
  s->vplane_e = e;
  int16_t c1 = 0, e1 = 0;
  dsp1_inverse(s->cos_azs, 0, &c1, &e1);
  dsp1_normalize(w(mul15(c1, c)), &c, &e);
  const int16_t t = dsp1_truncate(c, e1 + e);
  const int16_t k = w(mul15(t, s->sin_azs));
  s->voffset = w(mul15(les, s->cos_azs));
  int16_t c3 = 0, e3 = 0, c4 = 0, c5 = 0;
  dsp1_inverse(s->sin_azs, 0, &c3, &e3);
  // e3 gathers the exponents of the inverse and of both normalisations. With azs = 0 the inverse
  // gives exponent 47, so a positive voffset makes out[1] saturate at -32767.
  dsp1_normalize(s->voffset, &c4, &e3);
  dsp1_normalize(w(mul15(c4, c3)), &c5, &e3);
  out[0] = 0;
  out[1] = dsp1_truncate(w(-c5), e3);
  out[2] = w(cx0 + mul15(s->sin_aas, k));
  out[3] = w(cy0 - mul15(s->cos_aas, k));
  dsp1_inverse(s->cos_azs, 0, &s->sec_azs_c, &s->sec_azs_e);
  s->valid = 1;
  return true;
}

bool project_point(const Dsp1ProjectionState* s, const int16_t* p, int16_t* out) {
  if (!s || !s->valid) return false;
  int16_t px = 0, py = 0, pz = 0;
  int sx = dsp1_normalize_double(int32_t(p[0]) - s->gx, &px);
  int sy = dsp1_normalize_double(int32_t(p[1]) - s->gy, &py);
  int sz = dsp1_normalize_double(int32_t(p[2]) - s->gz, &pz);
  // Halving leaves headroom for the three-term sums below; the exponents drop by one to match.
  px = int16_t(px >> 1);
  py = int16_t(py >> 1);
  pz = int16_t(pz >> 1);
  sx--;
  sy--;
  sz--;
  // The smallest exponent belongs to the largest difference. The other two are shifted right to
  // that scale so that the products can be added.
  int m = sx;
  if (sy < m) m = sy;
  if (sz < m) m = sz;
  auto align = [m](int16_t v, int shift) -> int16_t {
    const int d = shift - m;
    if (d <= 0) return w(mul15(v, 32767));
    if (d >= 16) return 0;
    return int16_t(v >> d);
  };
  px = align(px, sx);
  py = align(py, sy);
  pz = align(pz, sz);
  const int16_t q = w(-(mul15(s->nx, px) + mul15(s->ny, py) + mul15(s->nz, pz)));
  const int re = 16 - m;
  int64_t a = re >= 0 ? int64_t(q) * (int64_t(1) << (re < 63 ? re : 62)) : (int64_t(q) >> (-re < 63 ? -re : 63));
  // An arithmetic right shift of a small negative value sticks at -1, which is treated as zero
  // here.
  if (a == -1) a = 0;
  a >>= 1;
  int16_t c10 = 0;
  const int s10 = dsp1_normalize_double(int32_t(uint32_t(uint16_t(s->g_les)) + uint32_t(uint64_t(a))), &c10);
  int16_t c4 = 0, e4 = 0;
  dsp1_inverse(c10, 0, &c4, &e4);
  const int16_t c2 = w(mul15(c4, s->c_les));
  const int base = s10 - 15 + s->e_les + re;

  const int16_t h = w(mul15(w(mul15(s->cos_aas, 32767)), px) + mul15(w(mul15(s->sin_aas, 32767)), py));
  int16_t c = 0, e = 0;
  dsp1_normalize(w(mul15(h, c2)), &c, &e);
  out[0] = dsp1_truncate(c, base + e);

  const int16_t v = w(mul15(w(mul15(w(-s->sin_aas), s->cos_azs)), px) + mul15(w(mul15(s->cos_aas, s->cos_azs)), py) +
                      mul15(w(mul15(w(-s->sin_azs), 32767)), pz));
  // Reset because dsp1_normalize accumulates; otherwise the exponent of out[0] would leak into
  // out[1].
  e = 0;
  dsp1_normalize(w(mul15(v, c2)), &c, &e);
  out[1] = dsp1_truncate(c, base + e);

  int16_t c6 = 0;
  dsp1_normalize(c2, &c6, &e4);
  out[2] = dsp1_truncate(c6, s10 - 15 + e4 - 7 + s->e_les);
  return true;
}

bool raster_line(const Dsp1ProjectionState* s, const int16_t* p, int16_t* out) {
  if (!s || !s->valid) return false;
  int16_t c = 0, e = 0;
  dsp1_inverse(w(mul15(p[0], s->sin_azs) + s->voffset), 7, &c, &e);
  e = w(e + s->vplane_e);
  const int16_t c1 = w(mul15(c, s->vplane_c));
  // Taken before the next call changes e, since the two result pairs scale c1 separately: t for
  // out[0] and out[2], t2 with sec_azs for out[1] and out[3].
  int16_t e1 = w(e + s->sec_azs_e);
  dsp1_normalize(c1, &c, &e);
  const int16_t t = dsp1_truncate(c, e);
  out[0] = w(mul15(s->cos_aas, t));
  out[2] = w(mul15(s->sin_aas, t));
  dsp1_normalize(w(mul15(s->sec_azs_c, c1)), &c, &e1);
  const int16_t t2 = dsp1_truncate(c, e1);
  out[1] = w(mul15(w(-s->sin_aas), t2));
  out[3] = w(mul15(s->cos_aas, t2));
  return true;
}

bool compute(Dsp1ProjectionState* state, bool has_state, uint8_t command, const int16_t* p, int16_t* out) {
  switch (command) {
    case 0x00: out[0] = w(mul15(p[0], p[1])); return true;
    case 0x20: out[0] = w(mul15(p[0], p[1]) | 1); return true;
    case 0x10: dsp1_inverse(p[0], p[1], &out[0], &out[1]); return true;
    case 0x04:
      out[0] = w(mul15(dsp1_sin(p[0]), p[1]));
      out[1] = w(mul15(dsp1_cos(p[0]), p[1]));
      return true;
    case 0x08: {
      // The doubled sum is kept modulo 2^32 and returned low word first.
      const uint32_t q = 2u * (uint32_t(int32_t(p[0]) * p[0]) + uint32_t(int32_t(p[1]) * p[1]) +
                               uint32_t(int32_t(p[2]) * p[2]));
      out[0] = w(q & 0xFFFF);
      out[1] = w(q >> 16);
      return true;
    }
    case 0x18: {
      const int64_t r = int64_t(p[0]) * p[0] + int64_t(p[1]) * p[1] + int64_t(p[2]) * p[2] - int64_t(p[3]) * p[3];
      out[0] = w(r >> 15);
      return true;
    }
    case 0x28: return distance(p, out);
    case 0x0C: {
      const int16_t s = dsp1_sin(p[0]), c = dsp1_cos(p[0]);
      out[0] = w(mul15(p[2], s) + mul15(p[1], c));
      out[1] = w(mul15(p[2], c) - mul15(p[1], s));
      return true;
    }
    case 0x02: return has_state && projection_parameters(state, p, out);
    case 0x06: return has_state && project_point(state, p, out);
    case 0x0A: return has_state && raster_line(state, p, out);
    case 0x80: return true;
    default: return false;
  }
}

// The parameter count must match exactly, while the result room may be larger. On failure the
// reported count is 0 and the results are left untouched.
bool run(Dsp1ProjectionState* state, bool has_state, uint8_t command, const int16_t* params, int param_count,
         int16_t* results, int result_room, int* out_result_count) {
  if (out_result_count) *out_result_count = 0;
  int np = 0, nr = 0;
  if (!dsp1_command_shape(command, &np, &nr)) return false;
  if (param_count != np || result_room < nr || (np && !params) || (nr && !results)) return false;
  int16_t scratch[4] = {};
  if (!compute(state, has_state, command, params, nr ? results : scratch)) return false;
  if (out_result_count) *out_result_count = nr;
  return true;
}

}  // namespace

// Word counts for each command. A new command needs an entry both here and in compute, or run
// rejects it.
bool dsp1_command_shape(uint8_t command, int* out_params, int* out_results) {
  int p, r;
  switch (command) {
    case 0x00:
    case 0x20:
    case 0x10:
    case 0x04: p = 2, r = command == 0x00 || command == 0x20 ? 1 : 2; break;
    case 0x08: p = 3, r = 2; break;
    case 0x18: p = 4, r = 1; break;
    case 0x28: p = 3, r = 1; break;
    case 0x0C: p = 3, r = 2; break;
    case 0x02: p = 7, r = 4; break;
    case 0x06: p = 3, r = 3; break;
    case 0x0A: p = 1, r = 4; break;
    case 0x80: p = 0, r = 0; break;
    default: return false;
  }
  if (out_params) *out_params = p;
  if (out_results) *out_results = r;
  return true;
}

bool dsp1_hle_command(Dsp1ProjectionState* state, uint8_t command, const int16_t* params, int param_count,
                      int16_t* results, int result_room, int* out_result_count) {
  return run(state, state != nullptr, command, params, param_count, results, result_room, out_result_count);
}

// Without state, commands 0x02, 0x06 and 0x0A fail.
bool dsp1_hle_command_stateless(uint8_t command, const int16_t* params, int param_count, int16_t* results,
                                int result_room, int* out_result_count) {
  return run(nullptr, false, command, params, param_count, results, result_room, out_result_count);
}

void dsp1_projection_clear(Dsp1ProjectionState* state) {
  if (state) std::memset(state, 0, sizeof *state);
}

// Shifts v left until bit 14 differs from the sign and takes the shift off *e. The XOR lets
// negative values use the same search. 256 becomes 16384 and *e drops by 6; 0 and -1 use a shift
// of 15.
void dsp1_normalize(int16_t v, int16_t* c, int16_t* e) {
  const int16_t s = int16_t(v ^ (v >> 15));
  int n = 15;
  for (int i = 0; i <= 14; i++)
    if (s >> (14 - i) & 1) {
      n = i;
      break;
    }
  *c = w(int32_t(v) * (1 << n));
  *e = w(*e - n);
}

// Same idea for a value from -2^30 to 2^30 - 1, but the shift is returned: 10000 gives 20000 and
// 16.
int dsp1_normalize_double(int32_t v, int16_t* c) {
  const int32_t s = v ^ (v >> 31);
  int n = 30;
  for (int i = 0; i <= 29; i++)
    if (s >> (29 - i) & 1) {
      n = i;
      break;
    }
  int32_t r = w((uint32_t(v) << n) >> 15);
  // Here the word is v >> 11, and this clears its low four bits: 0x03FFFFFF gives 0x7FF0.
  if (n == 4) r -= (v >> 11) & 0xF;
  *c = w(r);
  return n;
}

// A positive exponent saturates by sign however small c is; a negative one shifts right, and 16 or
// more gives 0.
int16_t dsp1_truncate(int16_t c, int e) {
  if (e > 0) return c > 0 ? 32767 : c < 0 ? -32767 : 0;
  if (e < 0) return -e < 16 ? int16_t(c >> -e) : 0;
  return c;
}

// Reciprocal as word and exponent: 0x6000 (0.75) with e = 0 gives 21846 and 1, which is 0.6667 *
// 2. Zero gives the largest word with exponent 47, so a later dsp1_truncate normally saturates.
void dsp1_inverse(int16_t c, int16_t e, int16_t* ic, int16_t* ie) {
  if (c == 0) {
    *ic = 0x7FFF;
    *ie = 0x002F;
    return;
  }
  int sign = 1;
  int32_t d = c;
  int32_t ex = e;
  if (c < 0) {
    sign = -1;
    d = c == -32768 ? 32767 : -c;
  }
  while (d < 0x4000) {
    d *= 2;
    ex--;
  }
  // The reciprocal of one half would need the word 1.0. The positive case takes 0x7FFF, and the
  // negative one uses -0.5 with one more exponent.
  if (d == 0x4000) {
    if (sign > 0) {
      *ic = 0x7FFF;
    } else {
      *ic = -0x4000;
      ex--;
    }
  } else {
    const uint32_t dd = uint32_t(d) & ~0x7Fu;
    // First guess at half the reciprocal from the top bits of d, capped to fit a signed word. The
    // two steps below refine it by Newton's method.
    uint32_t g = ((1u << 29) + dd / 2) / dd;
    if (g > 0x7FFF) g = 0x7FFF;
    const int16_t gg = int16_t(g);
    const int16_t h = w((mul15(w(mul15(int16_t(d), gg)), w(-gg)) + gg) * 2);
    *ic = w((mul15(w(mul15(int16_t(d), h)), w(-h)) + h) * sign * 2);
  }
  *ie = w(1 - ex);
}

int16_t dsp1_sin_coarse(int16_t a) {
  const int16_t hi = int16_t(uint16_t(a) & 0xFF00);
  // The factor is pi / 32768, so 65536 units make a full turn; the low byte of the angle is
  // ignored.
  const double x = 32768.0 * std::sin(double(hi) * 9.587379924285257e-05);
  if (x >= 32767.0) return 32767;
  if (x <= -32768.0) return -32768;
  return int16_t(x);
}

int16_t dsp1_sin(int16_t a) {
  if (a < 0) {
    // Negating -32768 does not fit in 16 bits, so the half turn is answered here.
    if (a == -32768) return 0;
    return w(-dsp1_sin(int16_t(-a)));
  }
  // f is the low byte in radians, scaled by 32768; the sum is sin(hi) + f * cos(hi). For 0x2040, f
  // = 201 and 23170 + 142 = 23312.
  const int32_t f = ((a & 0xFF) * 102944) >> 15;
  const int32_t r = ((f * dsp1_sin_coarse(w(a + 0x4000))) >> 15) + dsp1_sin_coarse(a);
  return int16_t(r > 32767 ? 32767 : r);
}

int16_t dsp1_cos(int16_t a) {
  if (a < 0) {
    if (a == -32768) return -32768;
    a = int16_t(-a);
  }
  const int32_t f = ((a & 0xFF) * 102944) >> 15;
  int32_t r = dsp1_sin_coarse(w(a + 0x4000)) - ((f * dsp1_sin_coarse(a)) >> 15);
  if (r < -32768) r = -32767;
  return w(r);
}

// Rounds down exactly: the double root can be slightly off for large x, so the loops correct it.
// The cap at 0xFFFFFFFF keeps the squares within 64 bits.
uint64_t dsp1_isqrt(uint64_t x) {
  uint64_t r = uint64_t(std::sqrt(double(x)));
  if (r > 0xFFFFFFFFull) r = 0xFFFFFFFFull;
  while (r * r > x) r--;
  while (r < 0xFFFFFFFFull && (r + 1) * (r + 1) <= x) r++;
  return r;
}
