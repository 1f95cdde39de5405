/*
 * Loads the game folder's cover picture into a shared texture and draws the button that downloads
 * one when none is there. The button polls the fetch state each frame; when a finished download is
 * reported, it loads the new file through kui_cover_load and shows a toast. The path, the texture
 * and the result of the curl check are globals that persist between frames.
 */
#include "kestrel-ui/screens/cover.h"

#include "kestrel-ui/model/disc_slots.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/network.h"
#include "kestrel-ui/model/remembered_paths.h"
#include "kestrel-ui/screens/cover_gallery.h"
#include "kestrel-ui/screens/draw_kit.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <cstring>

std::string kui_cover_path;
LauncherTexture kui_cover_texture;
int kui_curl_state = -1;

// Adds no separator: the name follows directly after whatever the base directory ends with. A null
// name gives the base directory alone.
std::string kui_base_dir_join(const LauncherModel* m, const char* name) {
  return std::string(kui_base_dir(m)) + (name ? name : "");
}

// The old texture is freed only after the new one has loaded, so a missing or unreadable file
// leaves the present cover on screen.
void kui_cover_load(LauncherModel* m) {
  kui_cover_path = kui_base_dir(m)[0] ? kui_base_dir_join(m, "launcher-cover.jpg") : "";
  if (kui_cover_path.empty() || !kui_picture_size(kui_cover_path.c_str(), nullptr, nullptr)) return;
  LauncherTexture t = kui_texture_load(kui_cover_path.c_str());
  if (!t.name) return;
  kui_texture_free(&kui_cover_texture);
  kui_cover_texture = t;
}

void draw_cover_fetch_button(LauncherModel* m, const LauncherTheme& t, ImVec2 row_pos, float row_width) {
  if (!m) return;
  ImVec2 saved = ImGui::GetCursorPos();
  // Asked once and then remembered, so the check for curl does not run every frame.
  if (kui_curl_state < 0) kui_curl_state = kui_curl_available() ? 1 : 0;
  int state = kui_cover_fetch_state(nullptr);
  // Handled before the test for an existing cover, so a cover loaded here hides the button in the
  // same frame.
  if (kui_cover_fetch_take_changed()) {
    if (state == 2) kui_cover_load(m);
    kui_toast_show(kui_cover_status_text(state));
  }
  const char* base = kui_base_dir(m);
  if (base[0] && kui_cover_path.empty()) kui_cover_path = kui_base_dir_join(m, "launcher-cover.jpg");
  // Any cover on screen (the box art loaded at start-up, or the folder's own
  // picture) or a gallery of the folder's pictures leaves nothing to fetch.
  bool forbidden = kui_texture_present(kui_cover_texture) || kui_cover_gallery_count() > 0;
  if (!kui_cover_source_usable(m->host.cover_url_template, forbidden)) {
    ImGui::SetCursorPos(saved);
    return;
  }
  // The button sits in the last 30 pixels of the given row. Both ways out put the saved cursor
  // back, so it does not shift the layout that follows.
  ImGui::SetCursorPos(ImVec2(row_pos.x + row_width - 30, row_pos.y));
  // State 1 blocks a second click while a fetch runs; the same number picks the text shown when
  // one starts.
  bool enabled = kui_curl_state == 1 && base[0] && state != 1;
  if (!enabled) ImGui::BeginDisabled();
  bool clicked = ImGui::InvisibleButton("##cover_fetch", ImVec2(30, 30), ImGuiButtonFlags_EnableNav);
  bool hovered = ImGui::IsItemHovered();
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, kui_color_u32(enabled && hovered ? t.control_hovered : t.control), t.rounding);
  dl->AddRect(a, b, kui_color_u32(t.border), t.rounding, 0, 1);
  uint32_t ic = enabled ? kui_color_u32(hovered ? t.accent : t.text) : kui_color_u32(t.text_muted, 0.45f);
  float cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
  // A download arrow drawn around the centre: the shaft, its two barbs, then a tray 16 pixels
  // wide.
  dl->AddLine(ImVec2(cx, cy - 8), ImVec2(cx, cy + 3), ic, 2);
  dl->AddLine(ImVec2(cx - 5, cy - 2), ImVec2(cx, cy + 3.5f), ic, 2);
  dl->AddLine(ImVec2(cx + 5, cy - 2), ImVec2(cx, cy + 3.5f), ic, 2);
  dl->AddLine(ImVec2(cx - 8, cy + 4), ImVec2(cx - 8, cy + 8), ic, 2);
  dl->AddLine(ImVec2(cx - 8, cy + 8), ImVec2(cx + 8, cy + 8), ic, 2);
  dl->AddLine(ImVec2(cx + 8, cy + 8), ImVec2(cx + 8, cy + 4), ic, 2);
  if (!enabled) ImGui::EndDisabled();
  if (clicked && enabled) {
    const char* serials[2];
    int n = 0;
    if (m->serial[0]) serials[n++] = m->serial;
    // Static so that the pointer placed in serials still points to valid memory after this
    // function returns.
    static char first_serial[16];
    int discs = kui_disc_count(m);
    // When a later disc of a set is current, the first disc's serial is added as a second
    // candidate after the model's own. With disc index 1 of 3 and both serials known, n is 2.
    if (discs > 1 && kui_current_disc(m) > 0 && m->host.disc_identify_fn) {
      const char* p = kui_disc_path(m, 0);
      KuiDiscIdentity id{};
      if (p && *p && m->host.disc_identify_fn(p, &id) && id.serial[0]) {
        memcpy(first_serial, id.serial, sizeof first_serial);
        first_serial[15] = 0;
        serials[n++] = first_serial;
      }
    }
    if (n == 0) {
      kui_toast_show(kui_cover_status_text(6));
    } else if (kui_start_cover_fetch(m->host.cover_url_template, serials, n, kui_cover_path.c_str(), nullptr,
                                     nullptr)) {
      kui_toast_show(kui_cover_status_text(1));
    }
  }
  // ImGui does not report a disabled item as hovered by default; the flag lets the tooltip explain
  // why the button is off.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled | ImGuiHoveredFlags_DelayShort)) {
    if (!base[0])
      ImGui::SetTooltip("The game folder is not known, so a cover cannot be saved.");
    else if (kui_curl_state == 1)
      ImGui::SetTooltip("Downloads this game's cover and saves it in the\ngame folder (launcher-cover.jpg).");
    else
      ImGui::SetTooltip("%s", kui_cover_status_text(7));
  }
  ImGui::SetCursorPos(saved);
}
