/*
 * Draws the accessory side of the controller page: the combo that picks a port's pak, the block of
 * a pak that has a body, the page that arranges those blocks in columns, and the panel of a fixed
 * controller. A small table links each pak kind to its label and body function, and the other
 * functions look it up through kui_pak_kind_info. The chosen kind lives in the launcher model,
 * while a fixed controller's settings are written through the pointers it carries.
 */
#include "kestrel-ui/screens/controller_paks.h"

#include "kestrel-ui/model/cards_and_paks.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/draw_kit.h"
#include "kestrel-ui/screens/transfer_pak.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {
// Each row must stand at the index equal to its kind, since kui_pak_kind_info uses the kind as the
// index. A new kind also needs the array size and the upper bound there raised.
ControllerPakKind controller_pak_kinds[3] = {
    {0, "None", nullptr}, {1, "Transfer Pak", pak_body_transfer}, {2, "Rumble Pak", nullptr}};
}

// Never returns null: a kind outside 0 to 2 gets the "None" row, so callers can use the label
// directly.
const ControllerPakKind* kui_pak_kind_info(int kind) {
  return kind >= 0 && kind <= 2 ? &controller_pak_kinds[kind] : &controller_pak_kinds[0];
}

void draw_pak_kind_combo(LauncherModel* m, int port, float width) {
  int k = kui_pak_kind(m, port);
  ImGui::PushID("pak");
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##pakkind", kui_pak_kind_info(k)->label)) {
    int allowed = kui_netplay_pak_lock();
    for (const ControllerPakKind& row : controller_pak_kinds) {
      // Bit kind - 1 of the mask permits a pak, and "None" is offered regardless. A mask of 2
      // hides the Transfer Pak (2 >> 0 is even) and shows the Rumble Pak (2 >> 1 is 1).
      if (row.kind != 0 && !((allowed >> (row.kind - 1)) & 1)) continue;
      if (ImGui::Selectable(row.label, row.kind == k)) kui_set_pak_kind(m, port, row.kind);
    }
    ImGui::EndCombo();
  }
  ImGui::PopID();
}

void draw_tpak_player(LauncherModel* m, const LauncherTheme& t, int port, float width) {
  char child[16], section[16];
  // The port number goes into both ids so that several blocks on one page stay separate children.
  snprintf(child, sizeof child, "pk%d", port);
  snprintf(section, sizeof section, "pak%d", port);
  kui_begin_child_bg(child, ImVec2(width, 0), ImGuiChildFlags_AutoResizeY, 0);
  if (kui_begin_section(section, false, false, width)) {
    ImGui::PushID(port);
    const ControllerPakKind* info = kui_pak_kind_info(kui_pak_kind(m, port));
    char heading[64];
    snprintf(heading, sizeof heading, "%s %d - %s", "PLAYER", port + 1, info->label);
    // Only the letters a to z are changed, so the bytes of other UTF-8 characters stay intact.
    // Port 0 with a Transfer Pak reads "PLAYER 1 - TRANSFER PAK".
    for (char* c = heading; *c; ++c)
      if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    kui_section_heading(heading);
    if (info->body) info->body(m, t, port);
    ImGui::PopID();
  }
  ImGui::EndChild();
  ImGui::EndChild();
}

// Fits as many columns of at least 300 pixels as the width allows, but no more than there are
// blocks. For 924 pixels and a gap of 12, 936 / 312 gives 3 columns of 300; with two blocks it is
// 2 columns of 456. A width of 200 still gets one column.
void kui_tpak_layout(float available, float gap, int blocks, int* columns, float* width) {
  int k = static_cast<int>((gap + available) / (gap + 300));
  // The inner max keeps the upper bound at 1 or more; std::clamp is undefined when it lies below
  // the lower one.
  k = std::clamp(k, 1, std::max(blocks, 1));
  float w = (available - (k - 1) * gap) / k;
  *columns = k;
  *width = w < 1 ? available : w;
}

void draw_tpak_page(LauncherModel* m, const LauncherTheme& t) {
  int n = kui_pak_count(m);
  if (n <= 0) return;
  int ports[4], c = 0;
  for (int i = 0; i < n && c < 4; ++i)
    if (kui_pak_kind_info(kui_pak_kind(m, i))->body) ports[c++] = i;
  if (c == 0) return;
  int columns;
  float w;
  kui_tpak_layout(ImGui::GetContentRegionAvail().x, t.spacing_x, c, &columns, &w);
  for (int j = 0; j < c; ++j) {
    // A block whose number is a multiple of the column count starts a new row: with 3 blocks in 2
    // columns, block 1 joins block 0 and block 2 goes below.
    if (j % columns)
      ImGui::SameLine(0, t.spacing_x);
    else if (j > 0)
      ImGui::Dummy(ImVec2(0, t.spacing_x));
    draw_tpak_player(m, t, ports[j], w);
  }
}

std::function<void(const char*)> kui_pak_cartridge_completion(LauncherModel* m, int port) {
  // Holds the bare model pointer, so the model must outlive the returned function. A null path
  // leaves the current cartridge as it is.
  return [m, port](const char* path) {
    if (path) kui_set_pak_cartridge(m, port, path);
  };
}

std::function<void(const char*)> kui_pak_save_completion(LauncherModel* m, int port) {
  return [m, port](const char* path) {
    if (path) kui_set_pak_save(m, port, path);
  };
}

LauncherTexture kui_fixed_controller_texture;

void draw_fixed_controller(const KuiFixedController& f, const LauncherTheme& t, float width) {
  if (!kui_begin_section("fixed_controller", false, false, width)) {
    ImGui::EndChild();
    return;
  }
  ImVec4 muted = kui_vec4(t.text_muted);
  kui_section_title(f.title);
  if (kui_texture_present(kui_fixed_controller_texture)) {
    kui_texture_draw_centered(kui_fixed_controller_texture, 120, 78, ImGui::GetContentRegionAvail().x);
    ImGui::Dummy(ImVec2(0, 6));
  }
  int device = f.device_index ? *f.device_index : 0;
  // The index is clamped before the preview uses it to read a name, and the caller's own value is
  // corrected with it.
  if (f.device_names && f.device_count > 0 && f.device_index) {
    if (f.device_label && *f.device_label) ImGui::TextColored(muted, "%s", f.device_label);
    *f.device_index = std::clamp(*f.device_index, 0, f.device_count - 1);
    device = *f.device_index;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (ImGui::BeginCombo("##fixed_device_choice", f.device_names[device])) {
      for (int i = 0; i < f.device_count; ++i) {
        // The row number serves as id, so two devices with the same name remain separate entries.
        ImGui::PushID(i);
        if (ImGui::Selectable(f.device_names[i], i == device)) *f.device_index = i;
        if (i == device) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    // Read again so that the microphone test below already uses a device picked this frame.
    device = *f.device_index;
  }
  if (f.note && *f.note) ImGui::TextColored(muted, "%s", f.note);
  if (f.detail && *f.detail) ImGui::TextWrapped("%s", f.detail);
  if (f.mic_gain_db) {
    ImGui::Spacing();
    ImGui::TextColored(muted, "Microphone boost");
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    // ImGui lets a slider value be typed in, which can pass its limits, hence the clamp that
    // follows.
    ImGui::SliderInt("##fixed_input_gain", f.mic_gain_db, 0, 30, "+%d dB");
    *f.mic_gain_db = std::clamp(*f.mic_gain_db, 0, 30);
  }
  if (f.mic_test) {
    KuiMicTestStatus st{};
    // Command 0 asks for the status every frame, 1 starts the test and 2 stops it. The status
    // begins zeroed, so a callback that fills in nothing reads as inactive with no text.
    f.mic_test(f.mic_user_data, 0, device, &st);
    ImGui::Spacing();
    if (ImGui::Button(st.active ? "Stop microphone test" : "Test microphone"))
      f.mic_test(f.mic_user_data, st.active ? 2 : 1, device, &st);
    if (st.active) ImGui::ProgressBar(std::clamp(st.level, 0.0f, 1.0f), ImVec2(-1, 10), "");
    if (st.status[0]) ImGui::TextColored(muted, "%s", st.status);
    if (st.message[0]) ImGui::TextWrapped("%s", st.message);
  }
  ImGui::EndChild();
}
