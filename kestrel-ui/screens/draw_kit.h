// Drawing straight onto the window's draw list: fitted pictures with a drawn
// placeholder, the verdict icon, a soft shadow, the large primary button and
// the short-lived toast.
#pragma once
#include "kestrel-ui/model/launcher_textures.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <imgui.h>

extern char kui_toast_text[200];
extern double kui_toast_until;

bool kui_texture_present(const LauncherTexture& texture);
// The size a present texture is drawn at in a max_w x max_h box (s may exceed 1).
ImVec2 kui_texture_fit_size(const LauncherTexture& texture, float max_w, float max_h);
void kui_texture_draw_fit(const LauncherTexture& texture, float max_w, float max_h);
void kui_texture_draw_centered(const LauncherTexture& texture, float max_w, float max_h, float avail_w);
void kui_texture_draw_framed(const LauncherTexture& texture, float box_h, float box_w);
void kui_draw_verdict_icon(bool ok, const LauncherTheme& theme, const float* colour);
// Puts the next text of the current line halfway down a row of that height
// that began at the line's top (ImGui would put it on the previous item's text
// baseline, the frame padding below the top).
void kui_text_centred_on_row(float row_height);
void kui_draw_soft_shadow(ImDrawList* list, const float rgba[4], int layers, ImVec2 p_min, ImVec2 p_max,
                          float rounding, float strength);
bool kui_primary_button(const char* id, const char* label, bool enabled, bool play_icon, ImVec2 size);
void kui_toast_show(const char* text);
void kui_draw_toast(const LauncherTheme& theme, ImVec2 item_min, ImVec2 item_max, float left, float right);
