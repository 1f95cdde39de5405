#include "lumenforge/desktop/video/gpu_layer_programs.h"

namespace {
// Vertex n: x from bit 0, y from bit 1; positions in target pixels.
const char* kVertex = R"(#version 330 core
uniform vec4 rect;
uniform vec2 target;
void main() {
  int n = gl_VertexID;
  float x = (n & 1) != 0 ? rect.z : rect.x;
  float y = (n & 2) != 0 ? rect.w : rect.y;
  gl_Position = vec4(vec2(x, y) / target * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Colour words: bit 15 opaque, bits 0-14 the 15-bit colour in the palette
// (column k & 255, row k >> 8). Depth words order the layers: larger wins.
const char* kColourIndex = R"(#version 330 core
uniform usampler2D tex;
uniform sampler2D lut;
uniform ivec2 origin;
uniform ivec2 size;
uniform int scale;
uniform int composite;
out vec4 result;
void main() {
  ivec2 t = (ivec2(gl_FragCoord.xy) - origin) / scale;
  if (any(lessThan(t, ivec2(0))) || any(greaterThanEqual(t, size))) discard;
  uvec2 v = texelFetch(tex, t, 0).rg;
  if ((v.x & 0x8000u) == 0u) discard;
  uint z = v.y;
  if (composite != 0) z = (z & 0xF000u) | 0x0FFEu;
  uint k = v.x & 0x7FFFu;
  result = vec4(texelFetch(lut, ivec2(int(k & 255u), int(k >> 8)), 0).rgb, 1.0);
  gl_FragDepth = (float(z) + 1.0) / 65537.0;
}
)";

// Index layers keep their words for the composite pass; the low 12 bits of the
// depth word are the order key (smaller wins).
const char* kIndex = R"(#version 330 core
uniform usampler2D tex;
uniform ivec2 origin;
uniform ivec2 size;
uniform int scale;
uniform float zoom;
out uvec2 result;
void main() {
  ivec2 t;
  if (zoom > 0.0)
    t = ivec2(floor((gl_FragCoord.xy - vec2(origin)) / (float(scale) * zoom)));
  else
    t = (ivec2(gl_FragCoord.xy) - origin) / scale;
  if (any(lessThan(t, ivec2(0))) || any(greaterThanEqual(t, size))) discard;
  uvec2 v = texelFetch(tex, t, 0).rg;
  if ((v.x & 0x8000u) == 0u) discard;
  result = v;
  gl_FragDepth = (float(v.y & 0xFFFu) + 0.5) / 4096.0;
}
)";

const char* kRgba = R"(#version 330 core
uniform sampler2D tex;
uniform ivec2 origin;
uniform ivec2 size;
uniform int scale;
out vec4 result;
void main() {
  ivec2 t = (ivec2(gl_FragCoord.xy) - origin) / scale;
  if (any(lessThan(t, ivec2(0))) || any(greaterThanEqual(t, size))) discard;
  vec4 c = texelFetch(tex, t, 0);
  if (c.a < 0.5) discard;
  result = vec4(c.rgb, 1.0);
  gl_FragDepth = 1.0;
}
)";

// The mode 7 plane: the word table holds the tile map and tiles (words
// 0-0x3FFF), the colours of the 256 indices (0x8000) and each line's zoom in the
// current (0x8100) and previous (0x8200) picture. Each output pixel averages the
// map area it covers (up to 3 x 3 map pixels) weighted by overlap.
const char* kMode7 = R"(#version 330 core
uniform usampler2D tex;
uniform sampler2D lut;
uniform int scale;
uniform int lines;
uniform ivec2 center;
uniform vec2 org;
uniform float t;
uniform float depth;
out vec4 result;
uint word(int i) {
  uvec2 v = texelFetch(tex, ivec2((i >> 1) & 127, i >> 8), 0).rg;
  return (i & 1) != 0 ? v.y : v.x;
}
float zoom_at(int y) {
  uint cur = word(0x8100 + y);
  if (cur == 0u) return 0.0;
  uint prev = word(0x8200 + y);
  float z = prev != 0u ? float(prev) + (float(cur) - float(prev)) * t : float(cur);
  return z / 4096.0;
}
void main() {
  vec2 c = gl_FragCoord.xy / float(scale);
  vec2 p = c - 0.5;
  int cy = int(floor(c.y));
  if (cy >= lines || zoom_at(cy) == 0.0) discard;
  int y0 = clamp(int(floor(p.y)), 0, lines - 2);
  float f = p.y - float(y0);
  float a0 = zoom_at(y0), a1 = zoom_at(y0 + 1);
  if (a0 == 0.0) a0 = a1;
  if (a1 == 0.0) a1 = a0;
  float m0 = a0 * (float(y0) + 1.0 + float(center.y));
  float m1 = a1 * (float(y0) + 2.0 + float(center.y));
  float a = a0 + (a1 - a0) * f;
  vec2 m = vec2(a * (p.x + float(center.x)), m0 + (m1 - m0) * f) + 0.5 + org;
  vec2 w = clamp(vec2(a, abs(m1 - m0)) / float(scale), vec2(0.001), vec2(2.0));
  vec2 lo = m - w * 0.5;
  vec2 hi = lo + w;
  ivec2 i0 = ivec2(floor(lo));
  vec3 sum = vec3(0.0);
  bool drawn = false;
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 3; i++) {
      float wx = min(hi.x, float(i0.x + i + 1)) - max(lo.x, float(i0.x + i));
      float wy = min(hi.y, float(i0.y + j + 1)) - max(lo.y, float(i0.y + j));
      if (wx <= 0.0 || wy <= 0.0) continue;
      ivec2 q = (i0 + ivec2(i, j)) & 1023;
      int tile = int(word((q.y >> 3) * 128 + (q.x >> 3)) & 255u);
      int index = int(word(tile * 64 + (q.y & 7) * 8 + (q.x & 7)) >> 8);
      if (index != 0) drawn = true;
      uint k = word(0x8000 + index) & 0x7FFFu;
      sum += wx * wy * texelFetch(lut, ivec2(int(k & 255u), int(k >> 8)), 0).rgb;
    }
  }
  if (!drawn) discard;
  result = vec4(sum / (w.x * w.y), 1.0);
  gl_FragDepth = (depth + 1.0) / 65537.0;
}
)";

// A 1 2 1 / 2 4 2 / 1 2 1 blur with the taps `radius` pixels apart, mixed into
// the picture by `amount`.
const char* kSoften = R"(#version 330 core
uniform sampler2D tex;
uniform float amount;
uniform int radius;
uniform ivec2 tsize;
out vec4 result;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec3 c = texelFetch(tex, p, 0).rgb;
  vec3 s = vec3(0.0);
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) {
      float w = float((2 - abs(dx)) * (2 - abs(dy)));
      ivec2 q = clamp(p + ivec2(dx, dy) * radius, ivec2(0), tsize - ivec2(1));
      s += w * texelFetch(tex, q, 0).rgb;
    }
  result = vec4(c + (s / 16.0 - c) * amount, 1.0);
}
)";
}  // namespace

const char* gpu_layer_vertex_source(void) { return kVertex; }
const char* gpu_layer_colour_index_source(void) { return kColourIndex; }
const char* gpu_layer_index_source(void) { return kIndex; }
const char* gpu_layer_rgba_source(void) { return kRgba; }
const char* gpu_layer_mode7_source(void) { return kMode7; }
const char* gpu_layer_soften_source(void) { return kSoften; }
