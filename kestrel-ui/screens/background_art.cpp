/*
 * Paints the animated backdrop of the launcher, with the theme's variant choosing between a
 * host-supplied layer, a 3D scene of towers and cubes, and gradients with optional spirals. The
 * scene derives a camera from the time, builds world-space quads, sorts them far to near and fills
 * them in that order, since there is no depth buffer. Positions and colours come from the time and
 * from fixed hashes, so the lasting state is just the registered layer, the tower table and a
 * fallback theme.
 */
#include "kestrel-ui/screens/background_art.h"

#include "kestrel-ui/model/launcher_theme.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Held by value, but its user pointer is handed back at each draw, so what it points to must
// outlive the registration.
KuiBackgroundLayer g_layer;

uint32_t lowbias32(uint32_t n) {
  n ^= n >> 16;
  n *= 0x7FEB352Du;
  n ^= n >> 15;
  n *= 0x846CA68Bu;
  n ^= n >> 16;
  return n;
}

const LauncherTheme& theme() {
  static LauncherTheme fallback = [] {
    LauncherTheme t;
    kui_theme_defaults(&t);
    return t;
  }();
  return kui_active_theme ? *kui_active_theme : fallback;
}

constexpr uint32_t rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }

uint32_t clamp_channel(float v) { return static_cast<uint32_t>(std::clamp(static_cast<int>(v), 0, 255)); }

// Adds a filled quad with one turning sense on screen, whatever the order of
// the corners in the world.
void add_quad(ImDrawList* dl, const ImVec2 p[4], uint32_t col) {
  // The sign of the cross product tells the turning sense with y pointing down. ImGui's
  // antialiased fill expects clockwise corners for its edge fringe, so other quads are added in
  // reverse, still starting at corner 0.
  float cross = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
  if (cross >= 0)
    dl->AddQuadFilled(p[0], p[1], p[2], p[3], col);
  else
    dl->AddQuadFilled(p[0], p[3], p[2], p[1], col);
}

void project_quad(const KuiFigureCamera& cam, const float c[4][3], ImVec2 out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = kui_figure_project(cam, c[i], true, nullptr);
}

void flat_rect(float x0, float z0, float x1, float z1, float y, float out[4][3]) {
  const float c[4][3] = {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}};
  memcpy(out, c, sizeof c);
}

// The sort key is the mean unclamped distance of the corners. A tower index of 0 or more asks the
// drawing code for roof details, and wall asks for the fade towards the ground.
void set_quad(KuiFigureQuad* q, const float c[4][3], uint32_t col, int tower, int wall, const KuiFigureCamera& cam) {
  memcpy(q->corner, c, sizeof q->corner);
  q->colour = col;
  q->tower = tower;
  q->wall = wall;
  float sum = 0;
  for (int i = 0; i < 4; ++i) {
    float d = 0;
    kui_figure_project(cam, c[i], false, &d);
    sum += d;
  }
  q->depth = sum / 4;
}

// Rz(g) * Ry(b) * Rx(a) applied to v.
void rotate(float a, float b, float g, const float v[3], float out[3]) {
  float ca = cosf(a), sa = sinf(a), cb = cosf(b), sb = sinf(b), cg = cosf(g), sg = sinf(g);
  float x = v[0], y = ca * v[1] - sa * v[2], z = sa * v[1] + ca * v[2];  // Rx
  float x2 = cb * x + sb * z, z2 = -sb * x + cb * z;                     // Ry
  out[0] = cg * x2 - sg * y;                                             // Rz
  out[1] = sg * x2 + cg * y;
  out[2] = z2;
}
}  // namespace

void kui_set_background_layer(const KuiBackgroundLayer* layer) { g_layer = layer ? *layer : KuiBackgroundLayer{}; }

float kui_figure_hash_unit(uint32_t n) { return static_cast<float>(lowbias32(n) & 0xFFFFu) / 65535.0f; }

// Picks towers out of a 12 by 10 grid: the 120 cells are ordered by a hash and the first
// KUI_FIGURE_TOWERS become towers, so that count must not exceed 120. The static initialiser runs
// once; later calls return the same table.
const KuiTower* kui_figure_towers() {
  static KuiTower towers[KUI_FIGURE_TOWERS];
  static bool built = [] {
    struct Key {
      int j;
      float key;
    } keys[120];
    for (int j = 0; j < 120; ++j) {
      uint32_t s = 0x767F4D91u + static_cast<uint32_t>(j) * 0x7D7B7073u;
      uint32_t h = (s ^ (s >> 15)) * 0x846CA68Bu;
      keys[j] = {j, static_cast<float>((h ^ (h >> 16)) & 0xFFFFu) / 65535.0f};
    }
    std::sort(keys, keys + 120, [](const Key& a, const Key& b) { return a.key != b.key ? a.key < b.key : a.j < b.j; });
    for (int i = 0; i < KUI_FIGURE_TOWERS; ++i) {
      int j = keys[i].j;
      int32_t seed = 47 * j + 809;
      // Cell 37 is column 1, row 3: x = -4.5 * 2.25 = -10.125, z = -1.5 * 1.72 = -2.58. The
      // spacing exceeds width and depth, so towers never overlap; heights run from 3.3 to 11.9.
      towers[i] = {((j % 12) - 5.5f) * 2.25f, ((j / 12) - 4.5f) * 1.72f, 1.58f, 1.36f,
                   3.3f + 8.6f * kui_figure_hash_unit(static_cast<uint32_t>(seed)), seed};
    }
    return true;
  }();
  (void)built;
  return towers;
}

// Over the first six seconds the distance eases from 31 to 30 by smoothstep (30.5 at t = 3), while
// the angle sways without end. k and f are the sine and cosine of the view's tilt. The focal
// length follows the height alone, so a wider area shows more at the sides.
KuiFigureCamera kui_figure_camera(ImVec2 pos, ImVec2 size, float t) {
  if (!std::isfinite(t)) t = 0;
  float e0 = std::clamp(t / 6.0f, 0.0f, 1.0f);
  float e = e0 * e0 * (3 - 2 * e0);
  KuiFigureCamera c;
  c.d = 31 - e;
  c.a = 0.025f + 0.035f * sinf(0.045f * t);
  c.l = sqrtf(c.d * c.d + 1.65f * 1.65f);
  c.k = 1.65f / c.l;
  c.f = c.d / c.l;
  c.focal = 0.92f * size.y;
  c.centre = ImVec2(pos.x + size.x / 2, pos.y + size.y / 2);
  return c;
}

// Turns the point about the vertical axis by the camera angle, then measures along and across the
// view. The point (0, 2.6, 0) has distance cam.l and lands on the centre. With clamp the divisor
// is at least 2, which avoids division by zero and mirrored points; depth still gets the unclamped
// distance.
ImVec2 kui_figure_project(const KuiFigureCamera& cam, const float p[3], bool clamp, float* depth) {
  float sa = sinf(cam.a), ca = cosf(cam.a);
  float q = p[0] * sa + p[2] * ca;
  float d = cam.l - cam.k * q - cam.f * (p[1] - 2.6f);
  if (depth) *depth = d;
  float m = cam.focal / (clamp ? std::max(d, 2.0f) : d);
  return ImVec2(cam.centre.x + (p[0] * ca - p[2] * sa) * m, cam.centre.y - ((p[1] - 2.6f) * cam.k - q * cam.f) * m);
}

// Fills out, which must hold KUI_FIGURE_MAX_QUADS entries, and returns how many were used; quads
// past that bound are dropped.
int kui_figure_quads(const KuiFigureCamera& cam, float t, KuiFigureQuad* out) {
  if (!std::isfinite(t)) t = 0;
  int n = 0;
  auto push = [&](const float c[4][3], uint32_t col, int tower, int wall) {
    if (n < KUI_FIGURE_MAX_QUADS) set_quad(&out[n++], c, col, tower, wall, cam);
  };
  const KuiTower* towers = kui_figure_towers();
  // The camera's ground position. A wall is built only if the camera lies beyond its plane, so a
  // tower has at most two walls, and one whose x range spans cx gets none in x.
  float cx = 1.65f * sinf(cam.a), cz = 1.65f * cosf(cam.a);
  for (int i = 0; i < KUI_FIGURE_TOWERS; ++i) {
    const KuiTower& tw = towers[i];
    float x0 = tw.x - tw.width / 2, x1 = tw.x + tw.width / 2, z0 = tw.z - tw.depth / 2, z1 = tw.z + tw.depth / 2,
          h = tw.height;
    float dist = sqrtf(tw.x * tw.x + tw.z * tw.z);
    float b = (0.66f + 0.39f * kui_figure_hash_unit(static_cast<uint32_t>(tw.seed + 5))) *
              (1 - 0.38f * std::clamp((dist - 7) / 9, 0.0f, 1.0f));
    float nr = std::max(0.0f, 1 - dist / 14);
    uint32_t wall_a = rgba(static_cast<int>(48 * b), static_cast<int>(53 * b), static_cast<int>(65 * b + 14 * nr), 255);
    uint32_t wall_b = rgba(static_cast<int>(69 * b), static_cast<int>(74 * b), static_cast<int>(87 * b + 15 * nr), 255);
    if (cx > x1) {
      // Corners 0 and 1 are on the ground and 2 and 3 at the top in each wall; the drawing code
      // relies on this order for its fade.
      const float c[4][3] = {{x1, 0, z0}, {x1, 0, z1}, {x1, h, z1}, {x1, h, z0}};
      push(c, wall_a, -1, 1);
    } else if (x0 > cx) {
      const float c[4][3] = {{x0, 0, z1}, {x0, 0, z0}, {x0, h, z0}, {x0, h, z1}};
      push(c, wall_b, -1, 1);
    }
    if (cz > z1) {
      const float c[4][3] = {{x1, 0, z1}, {x0, 0, z1}, {x0, h, z1}, {x1, h, z1}};
      push(c, wall_b, -1, 1);
    } else if (z0 > cz) {
      const float c[4][3] = {{x0, 0, z0}, {x1, 0, z0}, {x1, h, z0}, {x0, h, z0}};
      push(c, wall_a, -1, 1);
    }
    float roof[4][3];
    flat_rect(x0, z0, x1, z1, h, roof);
    push(roof, rgba(static_cast<int>(174 * b), static_cast<int>(180 * b), static_cast<int>(195 * b), 255), i, 0);
  }
  static const float kCentres[4][3] = {{-8.5f, 11, -4.7f}, {7.6f, 11.3f, -4}, {-7.8f, 11.4f, 6.3f}, {-1, 12.1f, -0.3f}};
  // Corner numbers carry the x, y and z signs in bits 0, 1 and 2. Face 0 uses 0, 1, 3, 2, which
  // lack bit 2, so it is the -z side and matches normal 0; the two tables must stay in step.
  static const int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  static const float kNormals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  const float cam_pos[3] = {cx, cam.d + 2.6f, cz};
  for (int j = 0; j < 4; ++j) {
    float centre[3] = {kCentres[j][0], kCentres[j][1] + 0.25f * sinf(1.6f * j + 0.5f * t), kCentres[j][2]};
    float mm = 1.4f * j;
    for (int inner = 0; inner < 2; ++inner) {
      float s = inner ? 0.86f : 1.37f;
      float al = mm + t * (inner ? -0.17f : 0.2f), be = mm + t * (inner ? 0.21f : 0.29f), ga = 0.11f * t + 0.3f * mm;
      float corners[8][3];
      for (int l = 0; l < 8; ++l) {
        const float v[3] = {(l & 1) ? s : -s, (l & 2) ? s : -s, (l & 4) ? s : -s};
        float r[3];
        rotate(al, be, ga, v, r);
        for (int k = 0; k < 3; ++k) corners[l][k] = centre[k] + r[k];
      }
      for (int f = 0; f < 6; ++f) {
        float nrm[3];
        rotate(al, be, ga, kNormals[f], nrm);
        float li = std::max(0.0f, 0.93f * nrm[1] - 0.31f * nrm[0] + 0.17f * nrm[2]);
        float dot = 0;
        for (int k = 0; k < 3; ++k) dot += nrm[k] * (cam_pos[k] - centre[k]);
        // Faces turned away are drawn too, only with a lower alpha, so the cubes look translucent.
        bool front = dot > 0;
        int alpha = inner ? (front ? 104 : 56) : (front ? 63 : 31);
        uint32_t col = rgba(std::min(255, static_cast<int>(61 + 62 * li)), std::min(255, static_cast<int>(71 + 62 * li)),
                            std::min(255, static_cast<int>(97 + 71 * li)), alpha);
        float c[4][3];
        for (int k = 0; k < 4; ++k) memcpy(c[k], corners[kFaces[f][k]], sizeof c[k]);
        push(c, col, -1, 0);
      }
    }
  }
  // Far quads first, so near ones cover them. The stable sort keeps equal depths in build order
  // rather than an arbitrary one.
  std::stable_sort(out, out + n, [](const KuiFigureQuad& a, const KuiFigureQuad& b) { return a.depth > b.depth; });
  return n;
}

void kui_draw_background_figure(ImDrawList* dl, ImVec2 pos, ImVec2 size, float t) {
  if (!dl || size.x <= 0 || size.y <= 0) return;
  if (!std::isfinite(t)) t = 0;
  const float W = size.x, H = size.y;
  KuiFigureCamera cam = kui_figure_camera(pos, size, t);
  ImVec2 end(pos.x + W, pos.y + H);
  dl->PushClipRect(pos, end, true);
  dl->AddRectFilled(pos, end, rgba(22, 22, 24, 255));
  const float glow_at[3] = {0, 4, 0};
  ImVec2 glow = kui_figure_project(cam, glow_at, false, nullptr);
  for (int n = 8; n >= 1; --n) dl->AddCircleFilled(glow, (0.12f + 0.032f * n) * H, rgba(29, 45, 102, 5), 32);

  KuiFigureQuad quads[KUI_FIGURE_MAX_QUADS];
  int count = kui_figure_quads(cam, t, quads);
  const KuiTower* towers = kui_figure_towers();
  for (int qi = 0; qi < count; ++qi) {
    const KuiFigureQuad& q = quads[qi];
    ImVec2 p[4];
    project_quad(cam, q.corner, p);
    int first = dl->VtxBuffer.Size;
    add_quad(dl, p, q.colour);
    if (q.wall) {
      ImVec2 foot((p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2), top((p[2].x + p[3].x) / 2, (p[2].y + p[3].y) / 2);
      ImVec2 axis(top.x - foot.x, top.y - foot.y);
      float len2 = axis.x * axis.x + axis.y * axis.y;
      for (int v = first; v < dl->VtxBuffer.Size; ++v) {
        ImDrawVert& vx = dl->VtxBuffer[v];
        float u = 1;
        if (len2 > 0.001f)
          u = std::clamp(((vx.pos.x - foot.x) * axis.x + (vx.pos.y - foot.y) * axis.y) / len2, 0.0f, 1.0f);
        // Blends from the backdrop colour at the foot to the wall colour at the top: channel 69
        // halfway up gives 22 + 47 * 0.5, cut to 45. Alpha is kept, so the transparent vertices of
        // an antialiased edge remain transparent.
        float s = u * u * (3 - 2 * u);
        uint32_t c = vx.col;
        float r = (c >> IM_COL32_R_SHIFT) & 0xFF, g = (c >> IM_COL32_G_SHIFT) & 0xFF,
              b = (c >> IM_COL32_B_SHIFT) & 0xFF;
        uint32_t a = (c >> IM_COL32_A_SHIFT) & 0xFF;
        vx.col = IM_COL32(clamp_channel(22 + (r - 22) * s), clamp_channel(22 + (g - 22) * s),
                          clamp_channel(24 + (b - 24) * s), a);
      }
    }
    if (q.tower >= 0) {
      const KuiTower& tw = towers[q.tower];
      float x0 = tw.x - tw.width / 2, z0 = tw.z - tw.depth / 2, x1 = x0 + tw.width, z1 = z0 + tw.depth;
      // Specks begin at 4 to 92 percent of a side and are at most 5 percent long, so they stay on
      // the roof. The seed fixes them from frame to frame.
      for (int i = 0; i < 24; ++i) {
        uint32_t v = static_cast<uint32_t>(tw.seed + 173 * i);
        float rx = x0 + tw.width * (0.04f + 0.88f * kui_figure_hash_unit(v + 1));
        float rz = z0 + tw.depth * (0.04f + 0.88f * kui_figure_hash_unit(v + 2));
        float sw = tw.width * (0.018f + 0.032f * kui_figure_hash_unit(v + 3));
        float sd = tw.depth * (0.018f + 0.032f * kui_figure_hash_unit(v + 4));
        float c[4][3];
        flat_rect(rx, rz, rx + sw, rz + sd, tw.height, c);
        ImVec2 pp[4];
        project_quad(cam, c, pp);
        add_quad(dl, pp, (i & 1) ? rgba(235, 237, 244, 18) : rgba(9, 12, 20, 22));
      }
      int shadows = 0;
      for (int o = 0; o < KUI_FIGURE_TOWERS && shadows < 4; ++o) {
        const KuiTower& ot = towers[o];
        if (ot.seed == tw.seed || ot.height <= tw.height) continue;
        // Counted before the overlap test: at most four taller towers are considered, whether or
        // not their shadow reaches this roof.
        ++shadows;
        float dh = ot.height - tw.height;
        // The shadow is the taller tower's footprint shifted with the height difference, 1.24 in x
        // and -0.68 in z for 4 units, and cut to this roof.
        float sx0 = std::max(x0, ot.x - ot.width / 2 + 0.31f * dh), sx1 = std::min(x1, ot.x + ot.width / 2 + 0.31f * dh);
        float sz0 = std::max(z0, ot.z - ot.depth / 2 - 0.17f * dh), sz1 = std::min(z1, ot.z + ot.depth / 2 - 0.17f * dh);
        if (sx0 >= sx1 || sz0 >= sz1) continue;
        float c[4][3];
        flat_rect(sx0, sz0, sx1, sz1, tw.height, c);
        ImVec2 pp[4];
        project_quad(cam, c, pp);
        add_quad(dl, pp, rgba(8, 12, 25, 92));
      }
    }
  }
  // Seven lights circle the centre at radius 4 to 6.28. They are added after the quads and so are
  // not hidden by towers.
  for (int k = 0; k < 7; ++k) {
    float th = (0.4f + 0.033f * k) * t + 0.897f * k, rad = 4 + 0.38f * k;
    const float wp[3] = {rad * cosf(th), 10.3f + 1.5f * sinf(1.3f * th), rad * sinf(th)};
    ImVec2 p = kui_figure_project(cam, wp, false, nullptr);
    bool warm = k == 1 || k == 5;
    dl->AddCircleFilled(p, 7, warm ? rgba(188, 80, 66, 10) : rgba(123, 157, 230, 12), 12);
    dl->AddCircleFilled(p, 3.2f, warm ? rgba(220, 108, 87, 35) : rgba(161, 190, 244, 45), 10);
    dl->AddCircleFilled(p, 1.3f, rgba(225, 228, 242, 130), 8);
  }
  const uint32_t dark = rgba(0, 0, 0, 155), clear = rgba(0, 0, 0, 0);
  dl->AddRectFilledMultiColor(pos, ImVec2(pos.x + 0.18f * W, end.y), dark, clear, clear, dark);
  dl->AddRectFilledMultiColor(ImVec2(end.x - 0.18f * W, pos.y), end, clear, dark, dark, clear);
  dl->AddRectFilledMultiColor(pos, ImVec2(end.x, pos.y + 0.16f * H), dark, dark, clear, clear);
  dl->AddRectFilledMultiColor(ImVec2(pos.x, end.y - 0.16f * H), end, clear, clear, dark, dark);
  dl->PopClipRect();
}

void kui_draw_background_art(ImVec2 pos, ImVec2 size) {
  const LauncherTheme& th = theme();
  ImDrawList* bg = ImGui::GetBackgroundDrawList();
  double time = ImGui::GetTime();
  const float W = size.x, H = size.y;
  // The host's layer replaces the whole backdrop, scanlines included; without a registered one
  // nothing is drawn.
  if (th.style_variant == 2) {
    if (g_layer.draw) g_layer.draw(g_layer.user, bg, pos, size, time);
    return;
  }
  if (th.style_variant == 1) {
    kui_draw_background_figure(bg, pos, size, static_cast<float>(time));
  } else {
    uint32_t c0 = kui_color_u32(th.background), c1 = kui_color_u32(th.background2);
    float mid = pos.y + 0.42f * H;
    bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + W, mid), c0, c0, c1, c1);
    bg->AddRectFilledMultiColor(ImVec2(pos.x, mid), ImVec2(pos.x + W, pos.y + H), c1, c1, c0, c0);
    uint32_t band0 = kui_color_u32(th.accent, 0.1f), band1 = kui_color_u32(th.accent, 0.0f);
    bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + W, pos.y + 90), band0, band0, band1, band1);
    if (th.style_variant == 3) {
      float s = static_cast<float>(time * 0.035), r = std::min(W, H) * 0.43f;
      ImVec2 c(pos.x + 0.81f * W, pos.y + 0.47f * H);
      ImVec2 pts[161];
      // Each of the three spirals makes a little over two turns (13.4 rad), growing from 5 to 100
      // percent of r; later ones are thinner and fainter.
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j <= 160; ++j) {
          float u = j / 160.0f, ang = 13.4f * u + s + 0.12f * i, rad = (0.95f * u + 0.05f) * r;
          pts[j] = ImVec2(c.x + cosf(ang) * rad, c.y + sinf(ang) * rad);
        }
        bg->AddPolyline(pts, 161, kui_color_u32(th.accent, 0.045f - 0.011f * i), ImDrawFlags_None, 10.0f - 2 * i);
      }
    }
  }
  if (th.style_flag) {
    // The foreground list puts the lines over the widgets as well, one every 3 pixels.
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    uint32_t col = kui_color_u32(th.scanline);
    for (float y = pos.y; y < pos.y + H; y += 3) fg->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + W, y), col, 1);
  }
}
