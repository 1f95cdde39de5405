/*
 * Forwards Dear ImGui's item callbacks to one shared recorder, which kui_set_item_recorder copies
 * in or, given null, clears. Each forwarding hook tests its own function pointer, so a recorder
 * may fill in just one.
 */
#include "item_hooks.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace {
KuiItemRecorder g_recorder;
}

void kui_set_item_recorder(const KuiItemRecorder* recorder) { g_recorder = recorder ? *recorder : KuiItemRecorder{}; }

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, ImGuiID id, const ImRect& bb, const ImGuiLastItemData* item) {
  if (!g_recorder.item_add) return;
  const float box[4] = {bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y};
  g_recorder.item_add(g_recorder.user, ctx, id, box, item ? item->ItemFlags : 0);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
  if (g_recorder.item_info) g_recorder.item_info(g_recorder.user, ctx, id, label, flags);
}

// Nothing is recorded here; ImGui's test-engine build needs the symbol to link.
void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }
