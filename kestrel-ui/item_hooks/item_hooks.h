// Dear ImGui's item hooks (built with IMGUI_ENABLE_TEST_ENGINE): every item
// ImGui adds, with its box and flags, and the label of the widgets that name
// one, handed to a recorder a test installs. Without a recorder, or while the
// context's TestEngineHookItems is false (the default), nothing is called.
#pragma once
#include <cstdint>

struct ImGuiContext;

struct KuiItemRecorder {
  void* user;
  // id, box (x0, y0, x1, y1), ImGuiItemFlags of the item
  void (*item_add)(void* user, ImGuiContext* ctx, uint32_t id, const float box[4], int item_flags);
  // id, label, ImGuiItemStatusFlags
  void (*item_info)(void* user, ImGuiContext* ctx, uint32_t id, const char* label, int status_flags);
};
void kui_set_item_recorder(const KuiItemRecorder* recorder);
