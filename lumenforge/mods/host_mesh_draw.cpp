// The software renderer of host meshes: limbs placed, triangles clipped at the near
// plane, projected by the caller, and rasterised with perspective-correct texture
// coordinates and colours over a depth buffer of w.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "lumenforge/mods/host_mesh_internal.h"

namespace {
// Draws a mesh in software into the caller's pixel buffer. host_mesh_draw places the limbs, then
// moves each triangle of a shown limb into view space, lights or colours its vertices, cuts it at
// the near plane and hands the projected pieces to Raster. Raster.triangle culls, bounds and walks
// the pixels, and Raster.pixel runs the depth test, colour combining, alpha test and blending for
// each covered one. Depth and drawn flags live in the view's buffers and are not cleared here, so
// triangle order and what earlier calls left there both affect the result.
struct ClipVertex {
  float p[3];   // view space
  float st[2];  // texels
  float c[4];   // colour 0..1
};
// Texels and colours are stored already multiplied by inv_w, because those products vary linearly
// across the screen while the plain values do not.
struct ScreenVertex {
  float x, y, inv_w;
  float st_w[2];
  float c_w[4];
};

// Runs in view space before the perspective divide, where position, texels and colour all vary
// linearly along an edge, so one t serves them all.
ClipVertex lerp(const ClipVertex& a, const ClipVertex& b, float t) {
  ClipVertex r;
  for (int i = 0; i < 3; i++) r.p[i] = a.p[i] + (b.p[i] - a.p[i]) * t;
  for (int i = 0; i < 2; i++) r.st[i] = a.st[i] + (b.st[i] - a.st[i]) * t;
  for (int i = 0; i < 4; i++) r.c[i] = a.c[i] + (b.c[i] - a.c[i]) * t;
  return r;
}

// Keeps the part of the triangle with z >= near: 0, 3 or 4 vertices.
int clip_near(const ClipVertex in[3], float near_z, ClipVertex out[4]) {
  // Walks the edges in order, emitting each inside corner and each crossing. One corner inside
  // gives 3 vertices, two give 4, and the order keeps the winding that culling relies on.
  int n = 0;
  for (int i = 0; i < 3; i++) {
    const ClipVertex& a = in[i];
    const ClipVertex& b = in[(i + 1) % 3];
    bool ain = a.p[2] >= near_z, bin = b.p[2] >= near_z;
    if (ain) out[n++] = a;
    // The divisor cannot be zero, since the two ends lie on different sides of the plane. With
    // near 1, a at z 0.5 and b at z 2.5, t is 0.5 / 2.0 = 0.25.
    if (ain != bin) out[n++] = lerp(a, b, (near_z - a.p[2]) / (b.p[2] - a.p[2]));
  }
  return n;
}

// Texels and picture pixels share the layout alpha, red, green, blue from the top byte down, so
// this also unpacks what pack wrote.
void texel_rgba(uint32_t texel, float out[4]) {
  out[0] = float((texel >> 16) & 255) / 255.0f;
  out[1] = float((texel >> 8) & 255) / 255.0f;
  out[2] = float(texel & 255) / 255.0f;
  out[3] = float(texel >> 24) / 255.0f;
}

void sample(const HostMesh& mesh, const HostMeshTexture& t, float s, float tt, bool bilinear, float out[4]) {
  auto at = [&](int x, int y, float c[4]) {
    // Both axes are wrapped here for each texel fetched, so a bilinear neighbour past an edge
    // follows the repeat, mirror or clamp mode too.
    int xs = host_mesh_texel_index(x, t.width, t.mode_s, t.mask_s),
        ys = host_mesh_texel_index(y, t.height, t.mode_t, t.mask_t);
    texel_rgba(mesh.texels[t.first_texel + size_t(ys) * t.width + size_t(xs)], c);
  };
  if (!bilinear) {
    at(int(std::floor(s)), int(std::floor(tt)), out);
    return;
  }
  // Texel centres lie at half coordinates, hence the shift. For s = 2.75, fs is 2.25, so texel 2
  // weighs 0.75 and texel 3 weighs 0.25.
  float fs = s - 0.5f, ft = tt - 0.5f;
  int x0 = int(std::floor(fs)), y0 = int(std::floor(ft));
  float ax = fs - float(x0), ay = ft - float(y0);
  float c00[4], c10[4], c01[4], c11[4];
  at(x0, y0, c00);
  at(x0 + 1, y0, c10);
  at(x0, y0 + 1, c01);
  at(x0 + 1, y0 + 1, c11);
  for (int i = 0; i < 4; i++)
    out[i] = (c00[i] * (1 - ax) + c10[i] * ax) * (1 - ay) + (c01[i] * (1 - ax) + c11[i] * ax) * ay;
}

uint32_t pack(const float c[3], float alpha) {
  auto ch = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return ch(alpha) << 24 | ch(c[0]) << 16 | ch(c[1]) << 8 | ch(c[2]);
}

struct Raster {
  const HostMeshView& view;
  const HostMesh& mesh;
  int x0, y0, x1, y1;  // clip rectangle, exclusive end

  void pixel(const HostMeshMaterial& mat, int x, int y, float depth, const float st[2], const float shade[4]) {
    // Two strides are in use: the picture's rows are pitch pixels apart, while the depth and drawn
    // buffers are packed at width entries a row.
    size_t index = size_t(y) * size_t(view.pitch) + size_t(x);
    size_t flat = size_t(y) * size_t(view.width) + size_t(x);
    // A smaller w is nearer, and an equal one passes, so a later triangle at the same depth draws
    // over an earlier one. The caller must fill the buffer with large values first; zeros would
    // reject every tested pixel.
    if (view.depth && !(mat.flags & HOST_MESH_NO_DEPTH_TEST) && depth > view.depth[flat]) return;
    float c[4] = {1, 1, 1, 1};
    if (mat.flags & HOST_MESH_TEXTURED)
      sample(mesh, mesh.textures[size_t(mat.texture)], st[0], st[1], mat.flags & HOST_MESH_BILINEAR, c);
    if (mat.flags & HOST_MESH_VERTEX_COLOR)
      for (int i = 0; i < 4; i++) c[i] *= shade[i];
    float a[4], b[4];
    for (int i = 0; i < 4; i++) {
      a[i] = mat.color_a[i] / 255.0f;
      b[i] = mat.color_b[i] / 255.0f;
    }
    if (mat.flags & HOST_MESH_LERP_AB) {
      // The combined texture and shade colour acts as a weight per channel: 1 gives colour A, 0
      // gives colour B. The MUL_A and MUL_B colour flags are ignored in this mode, but the alpha
      // flags below still apply.
      for (int i = 0; i < 3; i++) c[i] = b[i] + (a[i] - b[i]) * c[i];
    } else {
      if (mat.flags & HOST_MESH_MUL_A)
        for (int i = 0; i < 3; i++) c[i] *= a[i];
      if (mat.flags & HOST_MESH_MUL_B)
        for (int i = 0; i < 3; i++) c[i] *= b[i];
    }
    if (mat.flags & HOST_MESH_MUL_A_ALPHA) c[3] *= a[3];
    if (mat.flags & HOST_MESH_MUL_B_ALPHA) c[3] *= b[3];
    for (int i = 0; i < 4; i++) c[i] = std::clamp(c[i] * view.color_factor[i], 0.0f, 1.0f);
    bool blend = mat.flags & HOST_MESH_BLEND, additive = mat.flags & HOST_MESH_ADDITIVE;
    bool opaque = !blend && !additive;
    // Rejection must come before any buffer is written, so a cut-out texel leaves no depth behind
    // to hide what lies beyond it.
    if (mat.flags & HOST_MESH_ALPHA_TEST) {
      if (c[3] < 0.5f) return;
    } else if (opaque && c[3] <= 0) {
      return;
    }
    bool drawn = view.drawn && view.drawn[flat];
    uint32_t& dst = view.pixels[index];
    // Mixing needs a pixel already marked as drawn. Otherwise, or with no drawn buffer, the colour
    // replaces the pixel and keeps its own alpha. Over 0.2, a colour of 0.8 at alpha 0.25 blends
    // to 0.35 but adds to 1.0.
    if (!opaque && drawn) {
      float d[4];
      texel_rgba(dst, d);
      float out[3];
      // Additive adds the colour itself; only blend weighs it by its alpha.
      for (int i = 0; i < 3; i++) out[i] = additive ? d[i] + c[i] : d[i] * (1 - c[3]) + c[i] * c[3];
      dst = pack(out, 1.0f);
    } else {
      dst = pack(c, opaque ? 1.0f : c[3]);
    }
    if (view.drawn) view.drawn[flat] = 1;
    if (view.depth && !(mat.flags & HOST_MESH_NO_DEPTH_WRITE)) view.depth[flat] = depth;
  }

  void triangle(const HostMeshMaterial& mat, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
    // Twice the signed area; its sign is the winding. A mirrored view reverses every winding, so
    // the sign is flipped before the cull flags are applied.
    float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (area == 0 || !std::isfinite(area)) return;
    bool positive = area > 0;
    if (view.mirror) positive = !positive;
    if ((mat.flags & HOST_MESH_CULL_A) && positive) return;
    if ((mat.flags & HOST_MESH_CULL_B) && !positive) return;
    // Screen positions come from the caller's projection: a triangle with a point
    // that is not a finite number (one it could not place) is dropped, and the box is clamped to the clip
    // rectangle before it becomes whole pixels.
    for (const ScreenVertex* v : {&a, &b, &c})
      if (!std::isfinite(v->x) || !std::isfinite(v->y)) return;
    auto clamp_to = [](float v, int lo, int hi) { return int(std::clamp(v, float(lo), float(hi))); };
    int minx = clamp_to(std::floor(std::min({a.x, b.x, c.x})), x0, x1 - 1);
    // The lower limit is one less than for minx, so a triangle wholly left of the rectangle gives
    // maxx < minx and is skipped.
    int maxx = clamp_to(std::ceil(std::max({a.x, b.x, c.x})), x0 - 1, x1 - 1);
    int miny = clamp_to(std::floor(std::min({a.y, b.y, c.y})), y0, y1 - 1);
    int maxy = clamp_to(std::ceil(std::max({a.y, b.y, c.y})), y0 - 1, y1 - 1);
    if (minx > maxx || miny > maxy) return;
    // The rectangle of the pixels the triangle covers, for the statistics.
    int touched_x0 = x1, touched_x1 = x0 - 1, touched_y0 = y1, touched_y1 = y0 - 1;
    for (int y = miny; y <= maxy; y++) {
      int row_x0 = -1, row_x1 = -1;
      for (int x = minx; x <= maxx; x++) {
        float px = float(x) + 0.5f, py = float(y) + 0.5f;
        // Dividing by the signed area makes the weights positive inside for either winding. For a
        // (0,0), b (4,0), c (0,4) the area is 16, and the pixel centre (0.5,0.5) gets 0.75, 0.125
        // and 0.125.
        float w0 = ((b.x - px) * (c.y - py) - (c.x - px) * (b.y - py)) / area;
        float w1 = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) / area;
        float w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        // Dividing by the interpolated inv_w undoes the scaling. Halfway on screen between s 0 at
        // w 1 and s 8 at w 3, inv_w is 2/3 and st_w is 4/3, giving s = 2 rather than 4.
        float inv_w = w0 * a.inv_w + w1 * b.inv_w + w2 * c.inv_w;
        if (inv_w <= 0) continue;
        float depth = 1.0f / inv_w;
        float st[2], shade[4];
        for (int i = 0; i < 2; i++) st[i] = (w0 * a.st_w[i] + w1 * b.st_w[i] + w2 * c.st_w[i]) * depth;
        for (int i = 0; i < 4; i++) shade[i] = (w0 * a.c_w[i] + w1 * b.c_w[i] + w2 * c.c_w[i]) * depth;
        pixel(mat, x, y, depth, st, shade);
        if (row_x0 < 0) row_x0 = x;
        row_x1 = x;
      }
      if (row_x0 >= 0) {
        touched_x0 = std::min(touched_x0, row_x0);
        touched_x1 = std::max(touched_x1, row_x1);
        touched_y0 = std::min(touched_y0, y);
        touched_y1 = y;
      }
    }
    // Coverage is what counts here: pixels that the depth or alpha test rejected are still
    // included. The first counted triangle starts the box, and a clipped quad may count twice.
    if (touched_x0 <= touched_x1 && view.stats) {
      HostMeshStats& s = *view.stats;
      if (s.triangles_drawn == 0) {
        s.min_x = touched_x0;
        s.min_y = touched_y0;
        s.max_x = touched_x1;
        s.max_y = touched_y1;
      } else {
        s.min_x = std::min(s.min_x, touched_x0);
        s.min_y = std::min(s.min_y, touched_y0);
        s.max_x = std::max(s.max_x, touched_x1);
        s.max_y = std::max(s.max_y, touched_y1);
      }
      s.triangles_drawn++;
    }
  }
};
}  // namespace

int host_mesh_texel_index(int coord, int size, int mode, int mask) {
  if (mode == 2) return std::clamp(coord, 0, size - 1);
  // With mask 5 and size 20 the period is 32, so coordinate 25 stays 25 and ends on texel 19.
  int period = mask >= 1 && mask <= 10 ? 1 << mask : size;
  int c;
  if (mode == 1) {
    // The remainder is made positive first, since % keeps the sign of a negative coordinate. With
    // period 4, coordinate 5 mirrors to 8 - 1 - 5 = 2, and -1 becomes 7 and then 0.
    int m = ((coord % (2 * period)) + 2 * period) % (2 * period);
    c = m < period ? m : 2 * period - 1 - m;
  } else {
    c = ((coord % period) + period) % period;
  }
  return c < size ? c : size - 1;
}

// Returns 0 only when the view lacks something it needs; 1 does not mean that a pixel was drawn.
int host_mesh_draw(const HostMeshView* view) {
  if (!view || !view->mesh || !view->pixels || !view->project || view->width <= 0 || view->height <= 0) return 0;
  const HostMesh& mesh = *view->mesh;
  Raster r{*view, mesh, 0, 0, view->width, view->height};
  if (view->clip_w > 0 && view->clip_h > 0) {
    r.x0 = std::max(0, view->clip_x);
    r.y0 = std::max(0, view->clip_y);
    // The sum is taken in 64 bits so that a large clip_x plus clip_w cannot overflow.
    r.x1 = int(std::min<int64_t>(view->width, int64_t(view->clip_x) + view->clip_w));
    r.y1 = int(std::min<int64_t>(view->height, int64_t(view->clip_y) + view->clip_h));
    // A clipping rectangle that misses the picture leaves no pixel centre to draw.
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return 1;
  }
  float light[3] = {view->light[0], view->light[1], view->light[2]};
  float len = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
  // A zero light vector is left as it is, which leaves lit vertices with the ambient term alone.
  if (len > 0)
    for (float& l : light) l /= len;
  // The floor keeps z above zero after clipping, which the 1 / z below depends on.
  float near_z = std::max(view->near_distance, 0.001f);
  std::vector<HostMeshPlacedLimb> limbs = host_mesh_place_limbs(mesh, view);
  for (const HostMeshPlacedLimb& limb : limbs) {
    if (!limb.shown) continue;
    const HostMeshDisplayList& dl = mesh.display_lists[size_t(limb.display_list)];
    for (uint32_t t = dl.first_triangle; t < dl.first_triangle + dl.triangle_count; t++) {
      const HostMeshTriangle& tri = mesh.triangles[t];
      const HostMeshMaterial& mat = mesh.materials[tri.material];
      ClipVertex in[3];
      for (int v = 0; v < 3; v++) {
        const HostMeshVertex& src = tri.v[v];
        float p[3] = {src.x, src.y, src.z};
        host_mesh_transform(limb.matrix, p, in[v].p);
        in[v].st[0] = src.s;
        in[v].st[1] = src.t;
        if (mat.flags & HOST_MESH_LIT) {
          float n[3] = {src.normal[0] / 127.0f, src.normal[1] / 127.0f, src.normal[2] / 127.0f}, tn[3];
          // Only the 3x3 part applies, as a normal is a direction and must not pick up the limb's
          // translation.
          for (int i = 0; i < 3; i++)
            tn[i] = limb.matrix.m[i][0] * n[0] + limb.matrix.m[i][1] * n[1] + limb.matrix.m[i][2] * n[2];
          float dot = tn[0] * light[0] + tn[1] * light[1] + tn[2] * light[2];
          // Light points from the surface towards its source. With ambient 0.3, diffuse 0.7 and a
          // dot of 0.5, brightness is 0.65; surfaces facing away keep the ambient part.
          float bright = std::clamp(view->ambient + view->diffuse * std::max(0.0f, dot), 0.0f, 1.0f);
          in[v].c[0] = in[v].c[1] = in[v].c[2] = bright;
        } else {
          for (int i = 0; i < 3; i++) in[v].c[i] = src.rgba[i] / 255.0f;
        }
        in[v].c[3] = src.rgba[3] / 255.0f;
      }
      ClipVertex clipped[4];
      int n = clip_near(in, near_z, clipped);
      if (n < 3) continue;
      ScreenVertex sv[4];
      for (int i = 0; i < n; i++) {
        // A point the projection leaves unplaced stays NaN, which drops its triangle.
        sv[i].x = sv[i].y = NAN;
        view->project(view->project_user, clipped[i].p, &sv[i].x, &sv[i].y);
        sv[i].inv_w = 1.0f / clipped[i].p[2];
        for (int k = 0; k < 2; k++) sv[i].st_w[k] = clipped[i].st[k] * sv[i].inv_w;
        for (int k = 0; k < 4; k++) sv[i].c_w[k] = clipped[i].c[k] * sv[i].inv_w;
      }
      r.triangle(mat, sv[0], sv[1], sv[2]);
      if (n == 4) r.triangle(mat, sv[0], sv[2], sv[3]);
    }
  }
  return 1;
}
