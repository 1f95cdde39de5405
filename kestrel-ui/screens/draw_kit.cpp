/*
 * Draws pictures, icons, the primary button and the toast as shapes on the current window's draw
 * list. Such shapes take no room in ImGui's layout, so the picture and icon functions follow them
 * with a Dummy of the same size, while the button draws over an invisible ImGui button that
 * handles the input. The toast is shared state: showing it stores a text and an end time, and
 * drawing it in later frames paints it until that time has passed.
 */
#include "kestrel-ui/screens/draw_kit.h"

#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

char kui_toast_text[200];
double kui_toast_until;

namespace {
ImTextureRef tex_ref(const LauncherTexture& t) { return ImTextureRef(static_cast<ImTextureID>(t.name)); }
}  // namespace

// The size tests also protect the fitting code, which divides by width and height.
bool kui_texture_present(const LauncherTexture& t) { return t.name != 0 && t.width > 0 && t.height > 0; }

// Takes the smaller of the two ratios so that both sides fit: a 200 x 100 picture in a 100 x 100
// box gets s = 0.5 and becomes 100 x 50. Check kui_texture_present first.
ImVec2 kui_texture_fit_size(const LauncherTexture& t, float max_w, float max_h) {
  float s = std::min(max_w / t.width, max_h / t.height);
  return ImVec2(t.width * s, t.height * s);
}

void kui_texture_draw_fit(const LauncherTexture& t, float max_w, float max_h) {
  if (!kui_texture_present(t)) {
    // An absent picture still takes the whole box, so the items after it keep their place.
    ImGui::Dummy(ImVec2(max_w, max_h));
    return;
  }
  ImGui::Image(tex_ref(t), kui_texture_fit_size(t, max_w, max_h), ImVec2(0, 0), ImVec2(1, 1));
}

void kui_texture_draw_centered(const LauncherTexture& t, float max_w, float max_h, float avail_w) {
  float w = kui_texture_present(t) ? kui_texture_fit_size(t, max_w, max_h).x : max_w;
  // With 300 available and a picture 100 wide, the cursor moves 100 to the right. A picture wider
  // than the space gives a negative offset and stays at the cursor.
  float off = (avail_w - w) / 2;
  if (off > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + off);
  kui_texture_draw_fit(t, max_w, max_h);
}

void kui_texture_draw_framed(const LauncherTexture& t, float box_h, float box_w) {
  const LauncherTheme& th = *kui_active_theme;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (kui_texture_present(t)) {
    // Tries the full height first and falls back to the full width. A 200 x 100 picture in a box
    // 100 high and 80 wide would be 200 wide, so it becomes 80 x 40. It stays at the top, and only
    // its own height is reserved.
    float h = box_h;
    float d = box_h / t.height * t.width;
    if (d > box_w) {
      h = box_w / t.width * t.height;
      d = box_w;
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (box_w - d) / 2);
    ImVec2 p0 = ImGui::GetCursorScreenPos(), p1(p0.x + d, p0.y + h);
    dl->AddImageRounded(tex_ref(t), p0, p1, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4);
    dl->AddRect(p0, p1, kui_color_u32(th.border), 4, 0, 1);
    ImGui::Dummy(ImVec2(d, h));
    return;
  }
  // The placeholder is an upright card: a box 200 high and 300 wide gives a card 144 wide,
  // centred.
  float c = std::min(box_w, 0.72f * box_h);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (box_w - c) / 2);
  ImVec2 p0 = ImGui::GetCursorScreenPos(), p1(p0.x + c, p0.y + box_h);
  dl->AddRectFilled(p0, p1, kui_color_u32(th.panel_hovered), 6);
  dl->AddRect(p0, p1, kui_color_u32(th.border), 6, 0, 1);
  float s = 0.52f * c, tt = 1.04f * s;
  ImVec2 l0(p0.x + (c - s) / 2, p0.y + (box_h - tt) / 2), l1(l0.x + s, l0.y + tt);
  dl->AddRectFilled(l0, l1, kui_color_u32(th.accent_dim), 0.1f * s);
  // Three small tabs straddle the top edge of the inner shape. They start at 0.2, 0.44 and 0.68 of
  // its width and are 0.12 wide, which leaves 0.2 free on both sides.
  for (int i = 0; i < 3; ++i) {
    float x = l0.x + (0.2f + 0.24f * i) * s;
    dl->AddRectFilled(ImVec2(x, l0.y - 0.05f * tt), ImVec2(x + 0.12f * s, l0.y + 0.1f * tt), kui_color_u32(th.accent),
                      0.03f * s);
  }
  dl->AddRectFilled(ImVec2(l0.x + 0.16f * s, l0.y + 0.3f * tt), ImVec2(l1.x - 0.16f * s, l1.y - 0.16f * tt),
                    kui_color_u32(th.panel), 0.04f * s);
  ImGui::Dummy(ImVec2(c, box_h));
}

// The colour replaces the theme's warning colour for the cross only; null keeps the theme's, and
// the tick ignores it.
void kui_draw_verdict_icon(bool ok, const LauncherTheme& t, const float* colour) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float f = ImGui::GetFontSize();
  ImVec2 p = ImGui::GetCursorScreenPos();
  float yc = p.y + 0.5f * f;
  if (ok) {
    uint32_t c = kui_color_u32(t.good);
    dl->AddLine(ImVec2(p.x + 0.16f * f, yc), ImVec2(p.x + 0.4f * f, yc + 0.26f * f), c, 2);
    dl->AddLine(ImVec2(p.x + 0.4f * f, yc + 0.26f * f), ImVec2(p.x + 0.84f * f, yc - 0.26f * f), c, 2);
  } else {
    uint32_t c = colour ? kui_color_u32(colour, 1) : kui_color_u32(t.warn);
    dl->AddLine(ImVec2(p.x + 0.22f * f, yc - 0.24f * f), ImVec2(p.x + 0.78f * f, yc + 0.24f * f), c, 2);
    dl->AddLine(ImVec2(p.x + 0.78f * f, yc - 0.24f * f), ImVec2(p.x + 0.22f * f, yc + 0.24f * f), c, 2);
  }
  ImGui::Dummy(ImVec2(f, f));
}

// Writes ImGui's internal line state, so call it after SameLine, which sets the same field. A row
// of 34 with text 14 high gives an offset of 10; text taller than the row gets 0.
void kui_text_centred_on_row(float row_height) {
  ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset =
      std::max(0.0f, (row_height - ImGui::GetTextLineHeight()) / 2);
}

void kui_draw_soft_shadow(ImDrawList* dl, const float rgba[4], int layers, ImVec2 p_min, ImVec2 p_max, float rounding,
                          float strength) {
  if (layers < 1) return;
  // Goes from the largest and faintest layer to the smallest and strongest. With 6 layers and
  // strength 1, the outermost reaches 12 pixels out at about 0.017 opacity, the innermost 2 pixels
  // at 0.1; where they overlap, they add up towards the rectangle.
  for (int k = layers; k >= 1; --k) {
    float g = 2.0f * k;
    float a = (layers - k + 1) * 0.1f * strength / layers;
    dl->AddRectFilled(ImVec2(p_min.x - g, p_min.y - g), ImVec2(p_max.x + g, p_max.y + g), kui_color_u32(rgba, a),
                      rounding + g);
  }
}

bool kui_primary_button(const char* id, const char* label, bool enabled, bool play_icon, ImVec2 size) {
  const LauncherTheme& t = *kui_active_theme;
  label = kui_nonnull_str(label);
  if (!enabled) ImGui::BeginDisabled();
  // ImGui asserts that neither side of an invisible button's size is zero.
  bool clicked = ImGui::InvisibleButton(id, size, ImGuiButtonFlags_EnableNav);
  bool hovered = enabled && ImGui::IsItemHovered();
  bool focused = ImGui::IsItemFocused();  // also right after a mouse click, which gives it the focus
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float r = t.rounding;
  if (enabled) {
    // The address of r is read as four floats, so the accent's channels must lie next to each
    // other in memory. The shadow goes first so that the body covers its middle.
    kui_draw_soft_shadow(dl, &t.accent.r, 6, a, b, r, hovered ? 1.6f : 1.0f);
    dl->AddRectFilled(a, b, kui_color_u32(t.accent_dim), r);
    dl->PushClipRect(a, b, true);
    dl->AddRectFilledMultiColor(a, b, kui_color_u32(t.accent), kui_color_u32(t.accent), kui_color_u32(t.accent_dim),
                                kui_color_u32(t.accent_dim));
    dl->PopClipRect();
    dl->AddRect(a, b, kui_color_u32(t.accent, hovered ? 0.9f : 0.5f), r, 0, 1);
  } else {
    dl->AddRectFilled(a, b, kui_color_u32(t.panel), r);
    dl->PushClipRect(a, b, true);
    dl->AddRectFilledMultiColor(a, b, kui_color_u32(t.panel_hovered), kui_color_u32(t.panel_hovered),
                                kui_color_u32(t.panel), kui_color_u32(t.panel));
    dl->PopClipRect();
    dl->AddRect(a, b, kui_color_u32(t.border), r, 0, 1);
  }
  if (focused)
    dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), kui_color_u32(t.focus_ring), r + 2, 0,
                t.focus_width);
  float icon = play_icon ? 11.0f : 0.0f, gap = play_icon ? 10.0f : 0.0f;
  float lw = ImGui::CalcTextSize(label).x;
  // Centres icon, gap and label as one group: in a button 200 wide, a label of 79 with the icon
  // makes 100, so drawing starts 50 from the left.
  float x = a.x + ((b.x - a.x) - (icon + gap + lw)) / 2;
  float yc = a.y + (b.y - a.y) / 2;
  uint32_t col = kui_color_u32(enabled ? t.accent_text : t.text_muted);
  if (play_icon) dl->AddTriangleFilled(ImVec2(x, yc - 6.05f), ImVec2(x, yc + 6.05f), ImVec2(x + 11, yc), col);
  dl->AddText(ImVec2(x + icon + gap, yc - ImGui::GetFontSize() / 2), col, label);
  if (!enabled) ImGui::EndDisabled();
  return clicked && enabled;
}

// Replaces a toast still on screen and starts its eight seconds afresh.
void kui_toast_show(const char* text) {
  kui_copy_str(kui_toast_text, sizeof kui_toast_text, kui_nonnull_str(text));
  kui_toast_until = ImGui::GetTime() + 8.0;
}

void kui_draw_toast(const LauncherTheme& t, ImVec2 /*item_min*/, ImVec2 item_max, float left, float right) {
  if (!kui_toast_text[0] || ImGui::GetTime() > kui_toast_until) return;
  // Leaves 6 pixels on each side. Measuring and drawing must use the same wrap width, or the text
  // would not match its box, which grows upwards from the item's bottom edge.
  float wrap = (right - left) - 12;
  ImVec2 ts = ImGui::CalcTextSize(kui_toast_text, nullptr, false, wrap);
  float bottom = item_max.y;
  ImVec2 a(left, bottom - ts.y - 10), b(right, bottom);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, kui_color_u32(t.panel, 0.92f), 4);
  dl->AddRect(a, b, kui_color_u32(t.border), 4, 0, 1);
  dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(left + 6, a.y + 5), kui_color_u32(t.text),
              kui_toast_text, nullptr, wrap);
}
