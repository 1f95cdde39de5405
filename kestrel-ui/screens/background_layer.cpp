/*
 * Paints the emblem background back to front into one draw list: gradient, glow, then five skewed
 * octagons with edge lines on top. Everything is recomputed from position, size and time, so no
 * state carries over between frames. The background art reaches the drawing through a callback
 * record that has to be installed first.
 */
#include "kestrel-ui/screens/background_layer.h"

#include "kestrel-ui/screens/background_art.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr ImU32 rgb(unsigned v, unsigned a = 255) {
  return IM_COL32((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, a);
}

// Clockwise on screen from the top left. The order matters: shading runs from point 0 to the
// opposite point 4, and the highlights pick edges by index.
const ImVec2 kOctagon[8] = {{-0.89f, -1}, {0.89f, -1}, {1, -0.89f}, {1, 0.89f},
                            {0.89f, 1},   {-0.89f, 1}, {-1, 0.89f}, {-1, -0.89f}};

void outline_points(ImVec2 c, float s, ImVec2* out) {
  for (int i = 0; i < 8; ++i) {
    float u = kOctagon[i].x, v = kOctagon[i].y;
    out[i] = ImVec2(c.x + (0.93f * u - 0.1f * v) * s, c.y + (0.085f * u + v) * s);
  }
}

// The vertex count taken before the fill limits the recolouring to this polygon. Keeping alpha
// preserves the transparent rim that anti-aliasing adds.
void shaded_layer(ImDrawList* dl, const ImVec2* pts, unsigned from, unsigned to, unsigned alpha) {
  int start = dl->VtxBuffer.Size;
  dl->AddConvexPolyFilled(pts, 8, rgb(from, alpha));
  ImGui::ShadeVertsLinearColorGradientKeepAlpha(dl, start, dl->VtxBuffer.Size, pts[0], pts[4], rgb(from, alpha),
                                                rgb(to, alpha));
}

}  // namespace

KuiEmblemPlace kui_background_emblem_place(ImVec2 pos, ImVec2 size, double time) {
  float w = size.x, h = size.y;
  // At 1280 x 720 the first term gives 512 * 0.7 = 358.4, so the height cap of 302.4 wins and
  // leaves room for the 12-pixel float.
  float r = std::min(std::max(h * 0.46f, w * 0.4f) * 0.7f, h * 0.42f);
  ImVec2 c(pos.x + w * 0.5f, pos.y + h * 0.5f + h * 0.017f * static_cast<float>(std::sin(0.9 * time)));
  return {c, r};
}

void kui_draw_background_layer(ImDrawList* dl, ImVec2 pos, ImVec2 size, double time) {
  if (!dl) return;
  ImVec2 end(pos.x + size.x, pos.y + size.y);
  dl->AddRectFilledMultiColor(pos, end, rgb(0x0D0A1D), rgb(0x1C1238), rgb(0x110C25), rgb(0x090714));
  KuiEmblemPlace place = kui_background_emblem_place(pos, size, time);
  const float R = place.radius;
  ImVec2 mid(pos.x + size.x * 0.5f, pos.y + size.y * 0.5f);
  // The discs overlap, so the glow is strongest inside 0.364 R, where all 16 add up, and fades out
  // at 1.324 R.
  for (int i = 1; i <= 16; ++i) dl->AddCircleFilled(mid, (i * 0.064f + 0.3f) * R, rgb(0x5440A6, 4), 64);
  ImVec2 c = place.centre;
  ImVec2 back[8], body[8], face[8], inner[8], core[8];
  outline_points(ImVec2(c.x + 0.053f * R, c.y - 0.069f * R), R, back);
  outline_points(c, R, body);
  outline_points(c, 0.975f * R, face);
  outline_points(c, 0.936f * R, inner);
  outline_points(c, 0.905f * R, core);
  shaded_layer(dl, back, 0x385E70, 0x211C51, 122);
  dl->AddPolyline(back, 8, rgb(0x728DB0, 154), ImDrawFlags_Closed, 1.0f);
  shaded_layer(dl, body, 0x597E7E, 0x241B64, 190);
  shaded_layer(dl, face, 0x8BA7AC, 0x423893, 149);
  shaded_layer(dl, inner, 0x22354C, 0x17113D, 220);
  shaded_layer(dl, core, 0x4D716E, 0x211752, 185);
  dl->AddPolyline(body, 8, rgb(0xB5B5E4, 145), ImDrawFlags_Closed, 1.0f);
  dl->AddPolyline(core, 8, rgb(0x95A1C9, 92), ImDrawFlags_Closed, 1.0f);
  dl->AddLine(face[0], face[1], rgb(0xD2ECE2, 162), 2.0f);
  dl->AddLine(face[7], face[0], rgb(0xC2DDDB, 140), 1.7f);
  dl->AddLine(face[4], face[5], rgb(0x8572E0, 147), 2.0f);
}

void kui_install_background_layer() {
  static const KuiBackgroundLayer kLayer = {
      nullptr, [](void*, ImDrawList* dl, ImVec2 p, ImVec2 s, double t) { kui_draw_background_layer(dl, p, s, t); }};
  kui_set_background_layer(&kLayer);
}
