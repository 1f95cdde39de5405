// Headless Dear ImGui for the screen tests: a context with CPU-side textures,
// the launcher theme, one harness window per frame, the texts the widgets wrote
// (ImGui's log) and helpers that read the draw lists.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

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
  }
  void TearDown() override {
    kui_active_theme = nullptr;
    kui_compact_rows = false;
    ImGui::DestroyContext(ctx_);
  }
  // One frame with the body inside a window that fills the display; the texts
  // the widgets logged are kept in log_.
  void frame(const std::function<void()>& body, ImVec2 size = ImVec2(0, 0)) {
    ImGuiIO& io = ImGui::GetIO();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size.x > 0 ? size : io.DisplaySize);
    ImGui::Begin("harness", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::LogToBuffer();
    body();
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
};

}  // namespace screens_test
