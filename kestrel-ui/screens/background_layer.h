// The animated emblem background of themes whose background style is 2: a
// dark four-corner gradient, a soft glow and a slowly floating, slightly
// turned octagonal emblem in five shaded layers with outlines and highlights.
#pragma once
#include <imgui.h>

void kui_draw_background_layer(ImDrawList* list, ImVec2 pos, ImVec2 size, double time);

// Where the emblem sits and how large it is drawn at a time.
struct KuiEmblemPlace {
  ImVec2 centre;
  float radius;
};
KuiEmblemPlace kui_background_emblem_place(ImVec2 pos, ImVec2 size, double time);
// Installs the layer as the background art's style-2 drawing.
void kui_install_background_layer();
