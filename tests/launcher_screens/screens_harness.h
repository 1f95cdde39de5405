// Headless Dear ImGui for the screen tests: a context with CPU-side textures,
// the launcher theme, one harness window per frame, the texts the widgets wrote
// (ImGui's log), the boxes of the labelled items (ImGui's item hooks) and
// helpers that read the draw lists.
#pragma once
#include "kestrel-ui/item_hooks/item_hooks.h"
#include "kestrel-ui/model/launcher_theme.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace screens_test {

class Harness : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1100, 880);
    io.DeltaTime = 1.0f / 60;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;  // no GPU: textures stay on the CPU side
    io.Fonts->AddFontDefault();
    kui_theme_defaults(&theme_);
    kui_active_theme = &theme_;
    KuiItemRecorder rec{this, item_added, item_labelled};
    kui_set_item_recorder(&rec);
  }
  void TearDown() override {
    kui_set_item_recorder(nullptr);
    kui_active_theme = nullptr;
    kui_compact_rows = false;
    ImGui::DestroyContext(ctx_);
  }
  // One frame with the body inside a window that fills the display; the texts
  // the widgets logged are kept in log_.
  void frame(const std::function<void()>& body, ImVec2 size = ImVec2(0, 0)) {
    ImGuiIO& io = ImGui::GetIO();
    ImGui::NewFrame();
    GImGui->TestEngineHookItems = true;
    item_boxes_.clear();
    items_.clear();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size.x > 0 ? size : io.DisplaySize);
    ImGui::Begin("harness", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::LogToBuffer();
    body();
    font_ = ImGui::GetFont();
    font_size_ = ImGui::GetFontSize();
    log_ = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
  }
  // Finds where the mouse hovers an enabled item of a window, by sweeping the
  // window with the mouse one frame at a time (a disabled item is never hovered).
  // The id of an item drawn under PushID(index) in a window.
  static ImGuiID item_id(const char* window, const char* label, int index = -1) {
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (!w) return 0;
    if (index < 0) return w->GetID(label);
    ImGuiID scope = ImHashData(&index, sizeof index, w->ID);
    return ImHashStr(label, 0, scope);
  }
  bool find_item(const char* window, const char* label, const std::function<void()>& draw, ImVec2* at,
                 bool* seen_disabled = nullptr, int index = -1) {
    draw();
    draw();  // an auto-sized window takes its size on its second frame
    return find_item_id(window, item_id(window, label, index), draw, at, seen_disabled);
  }
  bool find_item_id(const char* window, ImGuiID id, const std::function<void()>& draw, ImVec2* at,
                    bool* seen_disabled = nullptr) {
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (!w) return false;
    ImVec2 p0 = w->Pos, p1(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
    for (float y = p0.y + 2; y < p1.y; y += 6)
      for (float x = p0.x + 2; x < p1.x; x += 12) {
        mouse(x, y);
        draw();
        if (GImGui->HoveredId == id && GImGui->HoveredIdIsDisabled && seen_disabled) *seen_disabled = true;
        if (GImGui->HoveredId == id && !GImGui->HoveredIdIsDisabled) {
          *at = ImVec2(x, y);
          return true;
        }
      }
    return false;
  }
  // 0: the item is not drawn, 1: drawn disabled, 2: drawn and enabled.
  int item_state(const char* window, const char* label, const std::function<void()>& draw, int index = -1) {
    ImVec2 at;
    bool disabled = false;
    if (find_item(window, label, draw, &at, &disabled, index)) return 2;
    return disabled ? 1 : 0;
  }
  // Clicks an enabled item; false when it is not there or disabled.
  bool click_item(const char* window, const char* label, const std::function<void()>& draw, int index = -1) {
    ImVec2 at;
    if (!find_item(window, label, draw, &at, nullptr, index)) return false;
    click_at(at, draw);
    return true;
  }
  // A left click at a point, one frame per step, then the mouse moves away.
  void click_at(ImVec2 at, const std::function<void()>& draw) {
    mouse(at.x, at.y);
    draw();
    press(true);
    draw();
    press(false);
    draw();
    mouse(-100, -100);
    draw();
  }
  bool logged(const std::string& text) const { return log_.find(text) != std::string::npos; }
  // The box of the first item of the last frame drawn with that label (the
  // whole label, or the part before "##"); null when none was.
  const ImRect* item_box(const std::string& label) const {
    auto it = items_.find(label);
    return it == items_.end() ? nullptr : &it->second;
  }
  // The box of an item of the last frame by its id (for labels drawn twice
  // under different id scopes); null when none was.
  const ImRect* item_box(ImGuiID id) const {
    auto it = item_boxes_.find(id);
    return it == item_boxes_.end() ? nullptr : &it->second;
  }
  // The box of the glyphs of the first drawing of a text in the last frame
  // (blanks draw nothing), found in the draw lists by the glyphs' atlas
  // corners; false when it was not drawn.
  bool text_box(const std::string& text, ImRect* out, ImU32* colour = nullptr) const {
    ImFontBaked* baked = font_ ? font_->GetFontBaked(font_size_) : nullptr;
    if (!baked) return false;
    std::vector<const ImFontGlyph*> glyphs;
    for (unsigned char c : text)
      if (c != ' ') glyphs.push_back(baked->FindGlyph(c));
    if (glyphs.empty()) return false;
    ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l) {
      const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
      auto corner = [](const ImDrawVert& x, const ImFontGlyph* g) { return x.uv.x == g->U0 && x.uv.y == g->V0; };
      for (int i = 0; i + 4 * (int)glyphs.size() <= v.Size; ++i) {
        bool all = true;
        for (size_t k = 0; k < glyphs.size() && all; ++k) all = corner(v[i + 4 * (int)k], glyphs[k]);
        if (!all) continue;
        ImRect box(v[i].pos, v[i].pos);
        for (int k = 0; k < 4 * (int)glyphs.size(); ++k) box.Add(v[i + k].pos);
        *out = box;
        if (colour) *colour = v[i].col;
        return true;
      }
    }
    return false;
  }
  // The box of the shapes (lines and fills, not glyphs) drawn in a colour
  // inside an area in the last frame; false when there are none.
  bool shape_box(ImU32 colour, const ImRect& area, ImRect* out) const {
    ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    bool found = false;
    ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l)
      for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
        if (v.col != colour || v.uv.x != white.x || v.uv.y != white.y || !area.Contains(v.pos)) continue;
        if (!found) *out = ImRect(v.pos, v.pos);
        out->Add(v.pos);
        found = true;
      }
    return found;
  }
  // How long the mouse rests on an item (by label, as item_box finds it) before
  // its tooltip text is drawn, in steps of 50 ms; -1 when it never shows within a second.
  float tooltip_delay(const std::string& label, const std::string& text, const std::function<void()>& draw) {
    return tooltip_wait(&label, ImVec2(), text, draw);
  }
  // The same for the mouse resting at a point.
  float tooltip_delay_at(ImVec2 at, const std::string& text, const std::function<void()>& draw) {
    return tooltip_wait(nullptr, at, text, draw);
  }
  float tooltip_wait(const std::string* label, ImVec2 at, const std::string& text, const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 0.05f;
    mouse(-100, -100);
    for (int i = 0; i < 8; ++i) draw();  // a hover timer shared with an earlier item runs out
    const ImRect* box = label ? item_box(*label) : nullptr;
    float waited = -1;
    if (box || !label) {
      if (box) at = box->GetCenter();
      mouse(at.x, at.y);
      for (int step = 0; step <= 20 && waited < 0; ++step) {
        draw();
        if (logged(text)) waited = step * 0.05f;
      }
    }
    io.DeltaTime = 1.0f / 60;
    mouse(-100, -100);
    draw();
    return waited;
  }
  void mouse(float x, float y) { ImGui::GetIO().AddMousePosEvent(x, y); }
  void press(bool down) { ImGui::GetIO().AddMouseButtonEvent(0, down); }
  // Plain triangles: no anti-aliased fringes, so a filled quad is 4 vertices.
  static void plain_geometry() {
    ImGui::GetStyle().AntiAliasedLines = false;
    ImGui::GetStyle().AntiAliasedFill = false;
    ImGui::GetStyle().AntiAliasedLinesUseTex = false;
  }

  ImGuiContext* ctx_ = nullptr;
  LauncherTheme theme_{};
  std::string log_;
  ImFont* font_ = nullptr;
  float font_size_ = 0;

 private:
  static void item_added(void* u, ImGuiContext*, uint32_t id, const float b[4], int) {
    static_cast<Harness*>(u)->item_boxes_[id] = ImRect(b[0], b[1], b[2], b[3]);
  }
  static void item_labelled(void* u, ImGuiContext*, uint32_t id, const char* label, int) {
    auto* h = static_cast<Harness*>(u);
    auto it = h->item_boxes_.find(id);
    if (!label || it == h->item_boxes_.end()) return;
    std::string whole = label;
    h->items_.emplace(whole, it->second);
    size_t cut = whole.find("##");
    if (cut != std::string::npos) h->items_.emplace(whole.substr(0, cut), it->second);
  }
  std::map<uint32_t, ImRect> item_boxes_;
  std::map<std::string, ImRect> items_;
};

}  // namespace screens_test
