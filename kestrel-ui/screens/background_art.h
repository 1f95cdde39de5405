// The launcher's decorative, slowly animated background: a gradient (with an
// optional spiral) or the city figure, chosen by the active theme's
// style_variant, and the scanline overlay on top.
#pragma once
#include <imgui.h>

#include <cstdint>

// The background layer that style 2 hands the whole rectangle to (drawn by the
// launcher frame); null slot: nothing is drawn.
struct KuiBackgroundLayer {
  void* user;
  void (*draw)(void* user, ImDrawList* list, ImVec2 pos, ImVec2 size, double time);
};
void kui_set_background_layer(const KuiBackgroundLayer* layer);

void kui_draw_background_art(ImVec2 pos, ImVec2 size);
void kui_draw_background_figure(ImDrawList* list, ImVec2 pos, ImVec2 size, float t);

// The figure's pieces, for the tests and the benchmark.
struct KuiTower {
  float x, z, width, depth, height;
  int32_t seed;
};
enum { KUI_FIGURE_TOWERS = 90, KUI_FIGURE_MAX_QUADS = 320 };
const KuiTower* kui_figure_towers();  // 90 records, built on first use
float kui_figure_hash_unit(uint32_t n);  // r(n): lowbias32's low 16 bits / 65535

struct KuiFigureQuad {
  float corner[4][3];
  uint32_t colour;
  float depth;
  int32_t tower;  // -1 for anything but a roof
  int32_t wall;
};
struct KuiFigureCamera {
  float a, d, l, k, f, focal;
  ImVec2 centre;
};
KuiFigureCamera kui_figure_camera(ImVec2 pos, ImVec2 size, float t);
// Screen point and depth of a world point; clamp: the lower bound of 2 on the depth.
ImVec2 kui_figure_project(const KuiFigureCamera& cam, const float p[3], bool clamp, float* depth);
// The quads of one frame, farthest first; returns their number (at most 320).
int kui_figure_quads(const KuiFigureCamera& cam, float t, KuiFigureQuad* out);
