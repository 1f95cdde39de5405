/*
 * Decides when the optional pages are visible, publishes those rules and several draw functions in
 * the hook table, and lays out the game view. draw_game_view_pages looks up five pages by name in
 * the row's list and arranges the ones it finds in one column or two, depending on width, on
 * whether there is a save page, on the platform and on the player count. Three globals carry
 * layout facts to the pages, so they have to be set before the draw calls that depend on them.
 */
#include "kestrel-ui/screens/pages.h"

#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/cards_and_paks.h"
#include "kestrel-ui/model/players.h"
#include "kestrel-ui/model/game_sources.h"
#include "kestrel-ui/screens/controller_paks.h"
#include "kestrel-ui/screens/host_system.h"
#include "kestrel-ui/screens/hotkeys_page.h"
#include "kestrel-ui/screens/optional_pages.h"
#include "kestrel-ui/screens/system_page.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>

float kui_game_view_height = 0;
bool kui_game_panel_fill = false;
bool kui_save_page_compact = false;

namespace {
template <bool (*Rule)(LauncherModel*)>
bool rule(void*, LauncherModel* m) {
  return Rule(m);
}
template <void (*Draw)(LauncherModel*, const LauncherTheme&)>
void page(void*, LauncherModel* m, const LauncherTheme& t) {
  Draw(m, t);
}
void hotkeys(LauncherModel* m, const LauncherTheme& t) { draw_hotkeys_page(m, t); }

// An entry is null when the lookup found no such page, and an entry may lack a draw function; both
// draw nothing.
void draw(const LauncherPageEntry* e, LauncherModel* m, const LauncherTheme& t) {
  if (e && e->draw) e->draw(m, t);
}

void gap(float g) { ImGui::Dummy(ImVec2(0, g)); }

}  // namespace

bool solar_page_visible(LauncherModel* m) { return m && m->host.host_feature_flag; }
bool identity_page_visible(LauncherModel* m) { return m && m->ui.identity_offered; }
bool system_page_visible(LauncherModel* m) {
  if (!m) return false;
  if (m->host.system_file_provider || m->ui.system_files_flag) return true;
  if (kui_host_system_entry_count() > 0) return true;
  return kui_bios_not_retail(m);
}
bool input_page_visible(LauncherModel* m) {
  return kui_multitap_available(m) || kui_multitap_analog_available(m) || kui_stylus_offered(m);
}
bool save_page_visible(LauncherModel* m) {
  if (!m || !m->row) return false;
  // Kind 1 needs the host's save flag and kind 3 at least one memory card slot, so a count of 0
  // hides the page. A kind not listed here hides it too.
  switch (m->row->card_kind) {
    case 1: return m->ui.host_save != 0;
    case 2: return true;
    case 3: return kui_memcard_slot_count(m) > 0;
    default: return false;
  }
}
// One pak whose kind has a body is enough: with three paks of which only the last has one, the
// loop returns true at i = 2. No paks means no page.
bool tpak_page_visible(LauncherModel* m) {
  if (!m || !m->ui.controller_paks) return false;
  for (int i = 0; i < kui_pak_count(m); ++i)
    if (kui_pak_kind_info(kui_pak_kind(m, i))->body) return true;
  return false;
}

// The save page gets only its rule here; its draw function comes from kui_page_draw_hooks. The two
// functions write different fields, so their order does not matter.
void kui_screens_page_hooks(KuiLauncherPageHooks* h) {
  h->identity.visible = rule<identity_page_visible>;
  h->save.visible = rule<save_page_visible>;
  h->tpak.visible = rule<tpak_page_visible>;
  h->input.visible = rule<input_page_visible>;
  h->system.visible = rule<system_page_visible>;
  h->solar.visible = rule<solar_page_visible>;
  h->hotkeys.draw = page<hotkeys>;
  h->identity.draw = page<draw_identity_page>;
  h->input.draw = page<draw_input_page>;
  h->solar.draw = page<draw_solar_page>;
  h->tpak.draw = page<draw_tpak_page>;
  h->system.draw = page<draw_system_page>;
}

void draw_game_view_pages(LauncherModel* m, const LauncherTheme& t, int width) {
  // Taken before a child window opens, since GetWindowHeight answers for the current window.
  kui_game_view_height = ImGui::GetWindowHeight();
  const char* const* list = m && m->row ? m->row->game_pages : nullptr;
  const LauncherPageEntry* game = kui_launcher_page_find(list, "game", m);
  const LauncherPageEntry* controller = kui_launcher_page_find(list, "controller", m);
  const LauncherPageEntry* save = kui_launcher_page_find(list, "save", m);
  const LauncherPageEntry* tpak = kui_launcher_page_find(list, "tpak", m);
  const LauncherPageEntry* identity = kui_launcher_page_find(list, "identity", m);
  const float G = t.spacing_x;
  // Up to a width of 819 the pages stack in one column with the save page last; 820 is the first
  // width with two columns.
  if (width <= 819) {
    kui_game_panel_fill = false;
    bool first = true;
    for (const LauncherPageEntry* e : {game, controller, tpak, identity, save}) {
      if (!e) continue;
      if (!first) ImGui::Spacing();
      draw(e, m, t);
      first = false;
    }
    return;
  }
  // With fill the child takes the remaining height, otherwise it shrinks to its content. The flag
  // is set before draw because game_page reads it during that call.
  auto left = [&](bool fill) {
    kui_game_panel_fill = fill;
    kui_begin_child_bg("dash_l", ImVec2(400, 0), fill ? 0 : ImGuiChildFlags_AutoResizeY, 0);
    draw(game, m, t);
    ImGui::EndChild();
  };
  if (!save) {
    if (game) {
      left(true);
      if (controller) ImGui::SameLine(0, G);
    }
    // The small pages share the controller's child in this layout, so this return ends the whole
    // right column.
    if (!controller) return;
    kui_begin_child_bg("dash_r", ImVec2(0, 0), 0, 0);
    draw(controller, m, t);
    for (const LauncherPageEntry* e : {tpak, identity})
      if (e) {
        gap(G);
        draw(e, m, t);
      }
    ImGui::EndChild();
    return;
  }
  if (kui_platform_has_cards(m)) {
    if (game) {
      left(false);
      ImGui::SameLine(0, G);
    }
    // The column takes the free width up to 608: 1000 available gives 608, and 500 gives 500.
    kui_begin_child_bg("dash_r", ImVec2(std::min(ImGui::GetContentRegionAvail().x, 608.0f), 0),
                       ImGuiChildFlags_AutoResizeY, 0);
    bool first = true;
    // The controller page is left out when the host offers controller paks. Null entries are
    // skipped without a gap.
    for (const LauncherPageEntry* e : {m->ui.controller_paks ? nullptr : controller, tpak, identity, save}) {
      if (!e) continue;
      if (!first) gap(G);
      draw(e, m, t);
      first = false;
    }
    ImGui::EndChild();
    return;
  }
  float H = ImGui::GetContentRegionAvail().y;
  if (game) {
    left(false);
    ImGui::SameLine(0, G);
  }
  if (!controller) return;
  int players = kui_player_count(m);
  if (players <= 2) {
    kui_begin_child_bg("dash_r", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY, 0);
    draw(controller, m, t);
    for (const LauncherPageEntry* e : {tpak, identity})
      if (e) {
        gap(G);
        draw(e, m, t);
      }
    gap(G);
    draw(save, m, t);
    ImGui::EndChild();
    return;
  }
  kui_begin_child_bg("dash_r", ImVec2(0, std::max(H, 80.0f)), 0, ImGuiWindowFlags_NoScrollbar);
  // Keeps 300 plus one gap free below the controller, which scrolls in its own child as the player
  // list grows. With 700 available and a gap of 10 it gets 390; with 350 the result would be 40,
  // so the floor of 100 applies.
  kui_begin_child_bg("dash_ctrl", ImVec2(0, std::max(ImGui::GetContentRegionAvail().y - 300 - G, 100.0f)), 0, 0);
  draw(controller, m, t);
  ImGui::EndChild();
  for (const LauncherPageEntry* e : {tpak, identity})
    if (e) {
      gap(G);
      draw(e, m, t);
    }
  gap(G);
  // Raised for this one draw and lowered right after, so the other layouts get the full save page.
  kui_save_page_compact = true;
  draw(save, m, t);
  kui_save_page_compact = false;
  ImGui::EndChild();
}
