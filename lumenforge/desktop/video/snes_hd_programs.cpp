// GLSL of the SNES HD GPU renderer. The main program decides which mode 7
// texel every raster sample fetches in exact integer arithmetic (register
// lines, coordinate-plane interpolation) or in snapped doubles, then composes
// objects, EXTBG, colour math, the colour window, brightness and the overlay
// per pixel as the console does.
#include "lumenforge/desktop/video/snes_hd_programs.h"

namespace {

// The index into this table is the program variant, so the order must stay. Entry 0 leaves out the
// HD_AFFINE block of kMain, and the main program then takes its texels from coord() alone. Entry 1
// adds the affine block with floats. Entry 2 defines both names, because the HD_FP64 code in
// main() sits inside the HD_AFFINE block. It also raises the version to 400, which packDouble2x32
// and precise need. A preamble has to come before its source, since #version must precede all
// other GLSL.
const char* const kPreambles[3] = {
    "#version 330 core\n",
    "#version 330 core\n#define HD_AFFINE 1\n",
    "#version 400 core\n#define HD_AFFINE 1\n#define HD_FP64 1\n",
};

// Vertex numbers 0, 1 and 2 give x 0, 2, 0 and y 0, 0, 2, which become the corners (-1,-1), (3,-1)
// and (-1,3). The part inside the viewport is the full square, so one triangle covers it without a
// diagonal seam. No attributes are read, so a draw of three vertices needs no vertex buffer. The
// text starts right after the opening bracket because it is used without a preamble.
const char* const kVertex = R"(#version 330 core
void main() {
  int v = gl_VertexID;
  float x = float((v << 1) & 2);
  float y = float(v & 2);
  gl_Position = vec4(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0);
}
)";

// coord() works in 1/256 texel: o 0, step 128, x 3, scale 2 and sx 1 give q 384, b 1 and remainder
// 128 * 2 + 128 = 384; fd(384, 512) adds 0, so the texel is 1. fd() rounds down below zero too,
// where plain division rounds towards zero. Pixel codes hold priority in the top bits and the
// layer in bits 8 to 11, so a plain comparison picks the winner: for index 0x85 the EXTBG code
// 0x9105 beats 0x5085, but for index 0x05 the code 0x1105 loses to 0x5005.
const char* const kMain = R"(
uniform usampler2D native_plane;
uniform usampler2D object_plane;
uniform usampler2D palette_plane;
uniform isampler2D metadata;
uniform usampler2DArray picture;
uniform usampler2DArray tilemaps;
uniform usampler2D affine_plane;
uniform usampler2D overlay_plane;
uniform isampler2D coordinate_plane;
uniform ivec2 requested;
uniform ivec2 output_size;
uniform int scale;
uniform int sampling;
out vec4 result;

int fd(int n, int d) {
  if (n >= 0) return int(uint(n) / uint(d));
  return -1 - int(uint(-(n + 1)) / uint(d));
}

int coord(int o, int step, int row, int x, int sx, int sy) {
  int q = o + x * step;
  int b = fd(q, 256);
  return b + fd((q - 256 * b) * scale + sx * step + sy * row, 256 * scale);
}

bool cond(int m, bool inside) { return m == 3 || (m == 1 && !inside) || (m == 2 && inside); }

uint word(int a, int layer) { return texelFetch(picture, ivec3(a & 255, (a >> 8) & 127, layer), 0).r; }

int raster(int pos, int r, int o) {
  uint S = uint(sampling);
  uint q = uint(pos) / S;
  return int(S * (((2u * q + 1u) * (uint(r) / S)) / (2u * (uint(o) / S))) + uint(pos) % S);
}

#ifdef HD_FP64
double canonical(double v) {
  precise double n = floor(v + 0.5LF);
  precise double lim = max(1048576.0LF, abs(v)) * 1.7763568394002505e-15LF;
  return abs(v - n) <= lim ? n : v;
}
#endif

// One axis of the coordinate-plane interpolation; returns the texel and sets
// `uncertain` when the sample lies within 2/65536 texel of a texel edge.
int interpolate(int lo_whole, int lo_frac, int hi_whole, int hi_frac, int sx, out bool uncertain) {
  if ((lo_frac & 65536) != 0) {
    uncertain = false;
    return lo_whole;
  }
  int frac = lo_frac & 65535;
  int delta = (hi_whole - lo_whole) * 65536 + (hi_frac & 65535) - frac;
  int num = frac * scale + sx * delta;
  int den = scale * 65536;
  int q = fd(num, den);
  int rem = num - q * den;
  uncertain = rem <= 2 * scale || rem >= den - 2 * scale;
  return lo_whole + q;
}

uint colour(int code, int line_flags, uint obj_colour, int line) {
  int layer = (code >> 8) & 15;
  if (layer == 0 && (line_flags & 1) != 0) {
    int i = code & 255;
    return uint(((i & 7) << 2) | ((i & 56) << 4) | ((i & 192) << 7));
  }
  if (layer == 4 || layer == 6) return obj_colour;
  return texelFetch(palette_plane, ivec2(code & 255, line), 0).r;
}

void main() {
  ivec2 pos = ivec2(gl_FragCoord.xy);
  ivec2 p = ivec2(raster(pos.x, requested.x, output_size.x), raster(pos.y, requested.y, output_size.y));
  ivec2 n = p / scale;
  int sx = p.x - n.x * scale, sy = p.y - n.y * scale;
  uvec4 obj = texelFetch(object_plane, n, 0);
  ivec4 m0 = texelFetch(metadata, ivec2(0, n.y), 0);
  int kind = m0.x;
  if (scale == 1 || kind == 1 || obj.a != 0u) {
    uint c = texelFetch(native_plane, n, 0).r;
    result = vec4(float((c >> 16) & 255u), float((c >> 8) & 255u), float(c & 255u), 255.0) / 255.0;
    return;
  }
  ivec4 m1 = texelFetch(metadata, ivec2(1, n.y), 0);
  ivec4 m2 = texelFetch(metadata, ivec2(2, n.y), 0);
  ivec4 m3 = texelFetch(metadata, ivec2(3, n.y), 0);
  int screen = m2.z + n.x;
  if (screen < m2.w || screen >= m3.x) {
    result = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  ivec4 m4 = texelFetch(metadata, ivec2(4, n.y), 0);
  ivec4 m5 = texelFetch(metadata, ivec2(5, n.y), 0);
  int mask = int(obj.b);
  int index = 0;
  if ((mask & 0x63) != 0) {
    ivec2 t = ivec2(coord(m1.x, m1.z, m2.x, screen, sx, sy), coord(m1.y, m1.w, m2.y, screen, sx, sy));
#ifdef HD_AFFINE
    if (kind == 3 || kind == 4) {
      bool ux = true, uy = true;
      if ((m4.w & 1) != 0) {
        ivec4 lo = texelFetch(coordinate_plane, ivec2(n.x, pos.y), 0);
        ivec4 hi = texelFetch(coordinate_plane, ivec2(n.x + 1, pos.y), 0);
        t.x = interpolate(lo.x, lo.z, hi.x, hi.z, sx, ux);
        t.y = interpolate(lo.y, lo.w, hi.y, hi.w, sx, uy);
        if ((m4.w & 2) != 0) {
          ux = false;
          uy = false;
        }
      }
#ifdef HD_FP64
      if (ux || uy) {
        uvec4 a0 = texelFetch(affine_plane, ivec2(0, pos.y), 0);
        uvec4 a1 = texelFetch(affine_plane, ivec2(1, pos.y), 0);
        double ox = packDouble2x32(a0.xy), oy = packDouble2x32(a0.zw);
        double dx = packDouble2x32(a1.xy), dy = packDouble2x32(a1.zw);
        precise double px = double(screen) + double(sx) / double(scale);
        precise double tx = (ox + px * dx) / 256.0LF;
        precise double ty = (oy + px * dy) / 256.0LF;
        if (ux) t.x = int(floor(canonical(tx)));
        if (uy) t.y = int(floor(canonical(ty)));
      }
#else
      if ((m4.w & 1) == 0) {
        uvec4 a0 = texelFetch(affine_plane, ivec2(0, pos.y), 0);
        float px = float(screen) + float(sx) / float(scale);
        t.x = int(floor((uintBitsToFloat(a0.x) + px * uintBitsToFloat(a0.z)) / 256.0));
        t.y = int(floor((uintBitsToFloat(a0.y) + px * uintBitsToFloat(a0.w)) / 256.0));
      }
#endif
    }
#endif
    int ctrl = m0.z, layer = m0.y;
    bool outside = t.x < 0 || t.x > 1023 || t.y < 0 || t.y > 1023;
    bool edge = outside && (ctrl & 128) != 0;
    if (!(edge && (ctrl & 64) == 0)) {
      ivec2 w = t & 1023;
      int tile = edge ? 0 : int(word((w.y >> 3) * 128 + (w.x >> 3), layer) & 255u);
      if (m4.x != 0 && !edge) {
        ivec2 cell = ((t + m5.xy) >> 3) & (m4.yz - 1);
        tile = int(texelFetch(tilemaps, ivec3(cell, m4.x - 1), 0).r);
      }
      index = int(word(tile * 64 + (w.y & 7) * 8 + (w.x & 7), layer) >> 8);
    }
  }
  int bg = index != 0 ? 0x5000 + index : 0x500;
  int main_code = (mask & 1) != 0 ? bg : 0x500;
  int sub_code = (mask & 2) != 0 ? bg : 0x500;
  if ((m5.z & 2) != 0 && (index & 127) != 0) {
    int ext = ((index & 128) != 0 ? 0x9100 : 0x1100) + (index & 127);
    if ((mask & 32) != 0 && ext > main_code) main_code = ext;
    if ((mask & 64) != 0 && ext > sub_code) sub_code = ext;
  }
  int oc = int(obj.r);
  if ((mask & 4) != 0 && oc > main_code) main_code = oc;
  if ((mask & 8) != 0 && oc > sub_code) sub_code = oc;
  bool inside = (mask & 16) != 0;
  int cgwsel = m3.z, cgadsub = m3.w;
  bool clip = cond((cgwsel >> 6) & 3, inside);
  int mlayer = (main_code >> 8) & 15;
  bool math = mlayer < 6 && !cond((cgwsel >> 4) & 3, inside) && ((cgadsub >> mlayer) & 1) != 0;
  uint v = colour(main_code, m5.z, obj.g, n.y);
  uint other = uint(m3.y);
  bool halve = math && (cgadsub & 64) != 0 && !clip;
  if (math && (cgwsel & 2) != 0) {
    if ((sub_code & 255) != 0)
      other = colour(sub_code, m5.z, obj.g, n.y);
    else
      halve = false;
  }
  int b = m0.w;
  uint ov = texelFetch(overlay_plane, n, 0).r;
  int alpha = int(ov >> 24);
  vec3 rgb;
  for (int c = 0; c < 3; c++) {
    int q = clip ? 0 : int((v >> uint(5 * c)) & 31u);
    if (math) {
      int s = int((other >> uint(5 * c)) & 31u);
      q = (cgadsub & 128) != 0 ? max(0, q - s) : q + s;
      if (halve) q = q / 2;
      q = min(q, 31);
    }
    int lv = (2 * q * b + 15) / 30;
    int ch = (lv << 3) | (lv >> 2);
    int fg = int((ov >> uint(16 - 8 * c)) & 255u);
    ch = min(255, (ch * (255 - alpha) + fg * 255 + 127) / 255);
    rgb[c] = float(ch);
  }
  result = vec4(rgb / 255.0, 1.0);
}
)";

// Each output row stores the texel at the left edge of native pixel c as a whole part and a 16-bit
// fraction; interpolate() in kMain reads columns n.x and n.x + 1. The row formula must stay equal
// to raster(), since both programs index by output row. With requested_height 448, output_height
// 224 and sampling 1, row 0 maps to raster row 448 / 448 = 1. canonical() pulls values within
// about 1.9e-9 of an integer onto it, so 4.9999999999 becomes 5 with fraction 0. Bit 65536 marks a
// zero step, for which interpolate() returns the whole part directly.
const char* const kCoordinates = R"(
uniform usampler2D affine_plane;
uniform isampler2D metadata;
uniform int requested_height;
uniform int output_height;
uniform int scale;
uniform int sampling;
out ivec4 coordinates;

double canonical(double v) {
  precise double n = floor(v + 0.5LF);
  precise double lim = max(1048576.0LF, abs(v)) * 1.7763568394002505e-15LF;
  return abs(v - n) <= lim ? n : v;
}

void main() {
  int c = int(gl_FragCoord.x), j = int(gl_FragCoord.y);
  uint S = uint(sampling);
  uint q = uint(j) / S;
  int r = int(S * (((2u * q + 1u) * (uint(requested_height) / S)) / (2u * (uint(output_height) / S))) + uint(j) % S);
  int y = r / scale;
  double x = double(texelFetch(metadata, ivec2(2, y), 0).z + c);
  uvec4 a0 = texelFetch(affine_plane, ivec2(0, j), 0);
  uvec4 a1 = texelFetch(affine_plane, ivec2(1, j), 0);
  double ox = packDouble2x32(a0.xy), oy = packDouble2x32(a0.zw);
  double dx = packDouble2x32(a1.xy), dy = packDouble2x32(a1.zw);
  precise double tx = canonical((ox + x * dx) / 256.0LF);
  precise double ty = canonical((oy + x * dy) / 256.0LF);
  precise double wx = floor(tx), wy = floor(ty);
  int fx = int(floor((tx - wx) * 65536.0LF)), fy = int(floor((ty - wy) * 65536.0LF));
  if (dx == 0.0LF) fx |= 65536;
  if (dy == 0.0LF) fy |= 65536;
  coordinates = ivec4(int(wx), int(wy), fx, fy);
}
)";

// Averages a square of samples by samples texels into one pixel, so the plane must be samples
// times the target's size on both axes. Multiplying by 255 and rounding recovers the stored bytes,
// and the sum is then exact integer arithmetic. Adding count / 2 rounds to nearest: with samples
// 2, the bytes 10, 10, 11 and 11 sum to 42, and (42 + 2) / 4 gives 11, where a bare division would
// give 10. Alpha is written as 1 whatever the plane holds.
const char* const kResolve = R"(
uniform sampler2D plane;
uniform int samples;
out vec4 result;
void main() {
  ivec2 o = ivec2(gl_FragCoord.xy) * samples;
  uvec3 sum = uvec3(0u);
  for (int j = 0; j < samples; j++)
    for (int i = 0; i < samples; i++) sum += uvec3(round(texelFetch(plane, o + ivec2(i, j), 0).rgb * 255.0));
  uint count = uint(samples * samples);
  result = vec4(vec3((sum + count / 2u) / count) / 255.0, 1.0);
}
)";

}  // namespace

// An index outside 0 to 2 falls back to the first preamble, so the caller gets a usable string and
// never null. The returned text is static and must not be freed.
const char* snes_hd_preamble(int index) { return index >= 0 && index < 3 ? kPreambles[index] : kPreambles[0]; }
const char* snes_hd_vertex_source(void) { return kVertex; }
const char* snes_hd_main_source(void) { return kMain; }
const char* snes_hd_coordinate_source(void) { return kCoordinates; }
const char* snes_hd_resolve_source(void) { return kResolve; }
