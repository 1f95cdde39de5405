/*
 * Draws the launcher's game column in one of three layouts: importing system data, a tab for each
 * required game image, or a single image. draw_game_panel chooses from what the host declared, and
 * the last two share draw_common_tail for discs, add-on content, BIOS notes, errors and saves.
 * Everything is redrawn each frame from the model; a click calls a picker or a model function,
 * whose result shows through the model's fields. Two things are kept here between calls: the
 * picture of the selected source, and the answer about the desktop picker, which holds for one
 * panel draw. Picture sizes are worked out before the rest is drawn, from estimated heights of the
 * rows below.
 */
#include "kestrel-ui/screens/game_panel.h"

#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/cards_and_paks.h"
#include "kestrel-ui/model/content_import.h"
#include "kestrel-ui/model/disc_slots.h"
#include "kestrel-ui/model/game_options.h"
#include "kestrel-ui/model/game_sources.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/launcher_textures.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/asset_paths.h"
#include "kestrel-ui/screens/cover.h"
#include "kestrel-ui/screens/cover_gallery.h"
#include "kestrel-ui/screens/disc_checklist.h"
#include "kestrel-ui/screens/dlc_section.h"
#include "kestrel-ui/screens/draw_kit.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/fixed_text.h"
#include "kestrel-ui/screens/game_pickers.h"
#include "kestrel-ui/screens/mods_glue.h"
#include "kestrel-ui/screens/pages.h"
#include "kestrel-ui/screens/picture_presets.h"
#include "kestrel-ui/screens/save_page.h"
#include "kestrel-ui/screens/system_page.h"
#include "kestrel-ui/screens/tab_bar.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const float kNotSupported[4] = {0.95f, 0.28f, 0.30f, 1.0f};

LauncherTexture g_source_texture{};
std::string g_source_texture_path;

const char* text_or(const char* text, const char* fallback) { return text && *text ? text : fallback; }

const char* noun(const LauncherModel* m) { return m->media_noun[0] ? m->media_noun : "ROM"; }

bool disc_based(const LauncherModel* m) { return kui_platform_identifies_discs(m); }

// The note under the panel names the BIOS the host looks for, while it is not
// ready.
bool bios_note_shown(const LauncherModel* m) { return kui_bios_name(m) && kui_bios_not_ready(m); }

// The host declared a battery save (a fixed save path or a hook that names
// one per game image): the save row is drawn, even before a game image gives
// it a file.
bool battery_save(const LauncherModel* m) { return m->ui.host_save != 0; }

// The host gave either save-path hook (a fixed path, empty or not, or the
// function).
bool save_path_hook(const LauncherModel* m) { return m->host.native_save_path || m->host.native_save_path_fn; }

bool in_game(const LauncherModel* m) { return m->ui.opened_in_game != 0; }

void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

// Whether the desktop picker is missing: asked once per panel draw (it looks
// along PATH), else every time.
int g_fallback = -1;
bool fallback_active() { return g_fallback >= 0 ? g_fallback != 0 : kui_picker_fallback_active(); }

void muted(const LauncherTheme& t, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(t.text_muted));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void warn(const LauncherTheme& t, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(t.warn));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

// Measures text as TextWrapped would lay it out in this width, so that a picture can leave room
// for a message drawn after it.
float wrapped_height(const char* text, float width) {
  return ImGui::CalcTextSize(text, nullptr, false, width).y;
}

}  // namespace

// Clearing the path together with the texture matters: with the old path left in place,
// load_source_texture would take the freed picture for the current one and not load it again.
void kui_game_panel_picture_clear() {
  kui_texture_free(&g_source_texture);
  g_source_texture_path.clear();
}

namespace {

// Runs on every draw but loads only when the path changes. The path is stored before the load, so
// a picture that fails is not tried again each frame. An empty path only frees the old picture.
void load_source_texture(const std::string& path) {
  if (path == g_source_texture_path) return;
  kui_texture_free(&g_source_texture);
  g_source_texture_path = path;
  if (!path.empty()) g_source_texture = kui_texture_load(kui_asset_path(path.c_str()).c_str());
}

bool sbi_supported(const LauncherModel* m) { return m->host.sbi_fn != nullptr; }

// Gives 0 for a game with fewer than two discs, which callers read as "leave the number out of the
// label".
int disc_number(const LauncherModel* m) {
  if (kui_disc_count(m) < 2) return 0;
  return kui_disc_number(m, kui_current_disc(m));
}

void draw_verdict_line(LauncherModel* m, const LauncherTheme& t, float w) {
  bool ok = kui_rom_verified(m);
  char label[96];
  kui_rom_status_label(m, label, sizeof label);
  float f = ImGui::GetFontSize();
  float line_w = f + 6 + ImGui::CalcTextSize(label).x;
  // Centres the icon, the 6-pixel space and the label as one line. The lower limit of 0 stops a
  // label wider than the panel from starting left of its edge.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - line_w) / 2));
  kui_draw_verdict_icon(ok, t, nullptr);  // a square one line high
  ImGui::SameLine(0, 6);
  ImGui::TextColored(kui_vec4(ok ? t.good : t.warn), "%s", label);
  const std::string note = kui_fixed_text(m->image_note);
  if (!note.empty()) {
    gap(4);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::TextColored(kui_vec4(t.text_muted), "%s", note.c_str());
    ImGui::PopTextWrapPos();
    if (ImGui::SmallButton("Copy details")) {
      char details[2048];
      kui_rom_details_text(m, details, sizeof details);
      ImGui::SetClipboardText(details);
    }
    // IsItemHovered asks about the last item drawn, here the copy button, so nothing may be drawn
    // between the two.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Copy this file's checksums and the required ROM");
  }
  gap(10);
  if (ImGui::BeginTable("meta", 2)) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    const std::string region = kui_fixed_text(m->subtitle);
    if (!region.empty()) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextColored(kui_vec4(t.text_muted), "Region");
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(region.c_str());
    }
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextColored(kui_vec4(t.text_muted), "File");
    ImGui::TableNextColumn();
    const std::string file = m->image_selected ? kui_fixed_text(m->display_name) : std::string();
    ImGui::TextUnformatted(file.empty() ? "(none)" : file.c_str());
    ImGui::EndTable();
  }
}

// Draws the normal browse button and, while the desktop picker is missing or has failed, a second
// one that opens the built-in browser directly. A locked image gets a sentence in place of both.
void draw_browse_buttons(LauncherModel* m, const LauncherTheme& t, float w) {
  if (m->image_locked) {
    ImGui::TextDisabled("%s", "This disc was chosen before the game started. To change it, quit and start again.");
    return;
  }
  char label[48];
  kui_game_browse_label(m, true, label, sizeof label);
  GameFileFilters filters = kui_game_file_filters(m, m->row);
  if (ImGui::Button(label, ImVec2(w, 34))) {
    char title[64];
    int d = disc_number(m);
    // The title names the disc when there are several, such as "Select ROM 2"; otherwise it
    // mentions SBI files if the host takes them.
    if (d >= 1)
      snprintf(title, sizeof title, "Select %s %d", noun(m), d);
    else
      snprintf(title, sizeof title, "Select %s%s", noun(m), sbi_supported(m) ? " / SBI" : "");
    if (filters.count > 0)
      request_rom_picker(m, title, filters.patterns, filters.count, filters.description, false);
    else
      request_rom_picker(m, title, nullptr, 0, filters.description, false);
  }
  if (!fallback_active()) return;
  muted(t, kui_picker_native_failed ? "The desktop file picker could not run."
                                    : "No desktop file picker (zenity/kdialog) found.");
  char plain[48], builtin[64];
  kui_game_browse_label(m, false, plain, sizeof plain);
  snprintf(builtin, sizeof builtin, "%s (built-in)", plain);
  if (ImGui::Button(builtin, ImVec2(w, 28))) {
    char title[64];
    snprintf(title, sizeof title, "Select %s", noun(m));
    FilePickRequest r;
    kui_game_file_request(&r, m, title, filters.patterns, filters.count, filters.description, false);
    // The callback runs after this function has returned, once the player has chosen in the
    // browser. It therefore holds the model's pointer, and the model must outlive the open
    // browser.
    r.on_path = [m](const char* path) {
      if (path && *path) kui_select_rom(m, path);
    };
    kui_builtin_picker_open(m, &r);
  }
}

// The rows below the image choice, shared by the single-image layout and the primary source's tab.
// A row that draws something new here needs its height added to kui_game_picture_box, or the
// picture will push the last rows out of view.
void draw_common_tail(LauncherModel* m, const LauncherTheme& t, float w) {
  if (m->deferred_mode) {
    const std::string status = kui_fixed_text(m->status_text);
    if (!status.empty()) muted(t, status.c_str());
  }
  const char* extracted = m->system_data.extracted_file;
  // The name is joined to a folder the player picks, so it must be a bare file name. The same test
  // turns away a null or empty name, which is why the copy into a std::string below needs no check
  // of its own.
  if (kui_plain_file_name(extracted) && !in_game(m) && !m->image_locked) {
    if (ImGui::Button("Choose extracted folder...", ImVec2(w, 30))) {
      FilePickRequest r;
      r.mode = choose_folder;
      r.title = "Select extracted game folder";
      r.start_path = kui_fixed_text(m->image_path);
      // The callback gets its own copy of the name because it may run in a later frame, when the
      // built-in browser closes.
      std::string name = extracted;
      r.on_path = [m, name](const char* folder) {
        if (folder && *folder) kui_extracted_folder_pick(m, name.c_str(), folder);
      };
      kui_file_pick_start(m, &r);
    }
  }
  if (disc_based(m) && (m->host.rom_source_provider || kui_platform_has_cards(m)))
    draw_disc_selection(m, t, kui_platform_has_cards(m), w);
  draw_dlc_section(m, t, w);
  if (bios_note_shown(m)) {
    gap(10);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::TextColored(kui_vec4(t.warn), "%s %s", kui_bios_name(m), "required");
    const std::string msg = kui_fixed_text(m->bios_message);
    if (!msg.empty()) ImGui::TextColored(kui_vec4(t.text_muted), "%s", msg.c_str());
    ImGui::TextColored(kui_vec4(t.text_muted), "%s", "Select it in Settings > System.");
    ImGui::PopTextWrapPos();
  }
  const std::string error = kui_fixed_text(m->error_text);
  if (!error.empty()) warn(t, error.c_str());
  if (m->msu1_patch_offered) {
    gap(10);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, kui_vec4(t.panel_hovered));
    ImGui::PushStyleColor(ImGuiCol_Border, kui_vec4(t.warn));
    if (ImGui::BeginChild("msu1_patch_block", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY,
                          ImGuiWindowFlags_NoScrollbar)) {
      ImGui::TextColored(kui_vec4(t.warn), "MSU-1 patch available");
      muted(t, text_or(m->msu1.description, "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the "
                                            "original is never modified)?"));
      gap(8);
      if (ImGui::Button("Patch ROM", ImVec2(-1, 32))) kui_write_msu1_rom(m);
      gap(t.spacing_tight);
      if (ImGui::Button("Skip (Play Unpatched)", ImVec2(-1, 32))) kui_use_msu1_rom(m);
    }
    // ImGui wants EndChild after every BeginChild, even one that returned false, so this and the
    // colour pops stand outside the if.
    ImGui::EndChild();
    ImGui::PopStyleColor(2);
  }
  // With a save import provider the save is handled in the source's own tab, so this row is for
  // hosts without one.
  if (!m->host.save_import_provider && (battery_save(m) || save_path_hook(m))) {
    gap(8);
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + w, p.y), kui_color_u32(t.border));
    gap(6);
    draw_save_row(m, t);
  }
}

// A drawn disc for a game without a cover picture: diameter min(b, 0.8 w),
// centred, with an inner ring and a hub.
void draw_disc_emblem(const LauncherTheme& t, float b, float w) {
  float d = std::min(b, 0.8f * w);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - d) / 2);
  ImVec2 p = ImGui::GetCursorScreenPos(), c(p.x + d / 2, p.y + d / 2);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddCircleFilled(c, d / 2, kui_color_u32(t.panel_hovered), 64);
  dl->AddCircle(c, d / 2, kui_color_u32(t.border), 64, 1);
  dl->AddCircle(c, 0.4f * d / 2, kui_color_u32(t.accent_dim), 48, 2);
  dl->AddCircleFilled(c, 0.07f * d / 2, kui_color_u32(t.panel), 24);
  dl->AddCircle(c, 0.07f * d / 2, kui_color_u32(t.border), 24, 1);
  ImGui::Dummy(ImVec2(d, d));
}

// The disc's cover gallery; on "psx" the timed cover notice over its bottom
// and the cover download button at its top right.
void draw_disc_cover(LauncherModel* m, const LauncherTheme& t, float box, float w) {
  ImVec2 top = ImGui::GetCursorPos(), screen = ImGui::GetCursorScreenPos();
  draw_cover_gallery(m, box, w);
  if (!kui_platform_is_psx(m)) return;
  // The cursor already stands one item spacing below the gallery, so that spacing is taken off to
  // find the picture's real bottom edge for the notice.
  float bottom = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y;
  kui_draw_toast(t, screen, ImVec2(screen.x + w, bottom), screen.x, screen.x + w);
  draw_cover_fetch_button(m, t, top, w);
}

// Draws the picture first, in whatever height kui_game_picture_box leaves, and leaves it out below
// 96 pixels. The PS2 layout returns early with its own table, so it gets neither the browse
// buttons nor the common tail.
void draw_single_image(LauncherModel* m, const LauncherTheme& t, float w, float window_h) {
  float b = kui_game_picture_box(m, window_h, w);
  if (b >= 96) {
    if (kui_platform_is_ps2(m) && !kui_texture_present(kui_cover_texture)) {
      draw_disc_emblem(t, b, w);
    } else if (disc_based(m)) {
      draw_disc_cover(m, t, b, w);
    } else {
      // The cover texture is the run loop's and the cover screens' to load;
      // the panel only draws it (an empty frame while none is loaded).
      kui_texture_draw_framed(kui_cover_texture, b, w);
    }
    gap(10);
  }
  if (kui_platform_is_ps2(m)) {
    ImGui::TextWrapped("%s", kui_fixed_text(m->title).c_str());
    gap(12);
    if (ImGui::BeginTable("ps2_game_facts", 3)) {
      ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 84);
      ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn("status");
      const char* system = m->host.system_display_name && *m->host.system_display_name ? m->host.system_display_name
                                                                                       : "PLAYSTATION 2";
      draw_verdict_row("Platform", system, t, false, true, nullptr);
      const std::string region = kui_fixed_text(m->subtitle);
      if (!region.empty()) draw_verdict_row("Region", region.c_str(), t, false, true, nullptr);
      if (m->image_selected) draw_verdict_row("Game ID", kui_fixed_text(m->display_name).c_str(), t, false, true, nullptr);
      ImGui::EndTable();
    }
    // Only the host's own list of game-image types offers a change here, not
    // the platform row's: without a row the filters are the host's or none.
    GameFileFilters filters = kui_game_file_filters(m, nullptr);
    if (!in_game(m) && filters.patterns && filters.count > 0) {
      gap(12);
      if (ImGui::Button("Change Game..."))
        request_rom_picker(m, "Select game image", filters.patterns, filters.count, filters.description, false);
    }
    return;
  }
  if (disc_based(m)) {
    draw_disc_checklist(m, t, !kui_platform_has_cards(m), true, w);
    gap(10);
    if (ImGui::BeginTable("meta", 2)) {
      ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
      ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextColored(kui_vec4(t.text_muted), "File");
      ImGui::TableNextColumn();
      const std::string file = kui_fixed_text(m->display_name);
      ImGui::TextUnformatted(m->image_selected && !file.empty() ? file.c_str() : "(none)");
      ImGui::EndTable();
    }
  } else {
    draw_verdict_line(m, t, w);
  }
  gap(12);
  draw_browse_buttons(m, t, w);
  draw_common_tail(m, t, w);
}

// Gathers the state of each required image, draws a tab for each and then the details of the
// selected one. The count is cut to kKuiMostTabs because the arrays below have that fixed size.
void draw_game_sources(LauncherModel* m, const LauncherTheme& t, float w, float window_h) {
  int n = std::min(kui_rom_source_count(m), kKuiMostTabs);
  if (n <= 0) {
    ImGui::TextWrapped("The required game images could not be listed.");
    return;
  }
  KestrelLauncherCGameSource sources[kKuiMostTabs];
  std::string names[kKuiMostTabs];
  const char* labels[kKuiMostTabs];
  uint8_t marked[kKuiMostTabs];
  uint32_t colours[kKuiMostTabs];
  int kinds[kKuiMostTabs];
  for (int i = 0; i < n; ++i) {
    sources[i] = KestrelLauncherCGameSource{};
    if (!kui_rom_source_get(m, i, &sources[i])) {
      // The entry is wiped again because a failed query may have filled part of it. State 2 then
      // shows the tab as unsupported, under a name counted from 1.
      sources[i] = KestrelLauncherCGameSource{};
      snprintf(sources[i].name, sizeof sources[i].name, "Game %d", i + 1);
      sources[i].state = 2;
    }
    names[i] = kui_fixed_text(sources[i].name);
    if (names[i].empty()) names[i] = "Game image";
    // The labels point into the strings of names, so a name must have its final value before its
    // pointer is taken and must not change until the tab bar is drawn.
    labels[i] = names[i].c_str();
    uint32_t state = sources[i].state;
    marked[i] = state != 0;
    // State 1 is a verified image and 2 an unsupported one; other values are drawn muted as not
    // chosen yet. The verdict text and its colour below follow the same order.
    colours[i] = state == 1 ? kui_color_u32(t.good) : state == 2 ? kui_color_u32(kNotSupported, 1)
                                                                  : kui_color_u32(t.text_muted);
    kinds[i] = KUI_TAB_DOT;
  }
  // The stored tab may come from a longer list, so it is brought into range before it is used as
  // an index.
  int selected = std::clamp(m->selected_tab, 0, n - 1);
  KuiRowColors style;
  kui_row_colors_from_theme(style, t);
  selected = kui_tab_bar("game_sources", n, selected, labels, marked, style, w, 4, 0, kinds, colours);
  m->selected_tab = selected;
  gap(10);
  const KestrelLauncherCGameSource& src = sources[selected];
  SaveImportEntry save{};
  bool has_save = kui_save_import_get(m, selected, &save);
  const std::string image = kui_fixed_text(src.detail);
  load_source_texture(image);
  const std::string message = kui_fixed_text(src.message);
  // The height to keep free for the rows below the picture. In a view 480 high with an 18-high
  // message, a save block and the built-in browse button, r is 210 + 88 + 70 = 368 and the box is
  // 480 - 18 - 368 = 94. It is still drawn, since a save block lowers the least size from 96 to
  // 64.
  float r = 210 + (has_save ? 88 : (battery_save(m) && src.primary ? 90 : 0)) + (fallback_active() ? 70 : 0);
  float box = std::min(320.0f, window_h - wrapped_height(message.c_str(), w) - r);
  if (box >= (has_save ? 64 : 96)) {
    if (src.primary && disc_based(m))
      draw_disc_cover(m, t, box, w);
    else
      kui_texture_draw_framed(image.empty() ? kui_cover_texture : g_source_texture, box, w);
    gap(10);
  }
  const ImVec4 state_colour = src.state == 1 ? kui_vec4(t.good)
                              : src.state == 2 ? kui_vec4_from_rgba(kNotSupported)
                                               : kui_vec4(t.text_muted);
  const char* verdict = !message.empty()   ? message.c_str()
                        : src.state == 1 ? "Original game image verified"
                        : src.state == 2 ? "This game image is not supported"
                                         : "Choose this game image";
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
  ImGui::TextColored(state_colour, "%s", verdict);
  ImGui::PopTextWrapPos();
  const std::string path = kui_fixed_text(src.path);
  ImGui::TextColored(kui_vec4(t.text_muted), "%s", path.empty() ? "No file selected" : kui_path_file_name(path.c_str()));
  if (!path.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path.c_str());
  gap(10);
  const float browse_w = std::max(80.0f, w - 78);
  // The save block further down repeats the labels "Clear" and "Browse (built-in)". ImGui tells
  // widgets apart by label and ID scope, so without separate scopes the two sets would clash.
  ImGui::PushID("source");
  ImGui::BeginDisabled(in_game(m) || m->job_busy);
  char browse[48];
  snprintf(browse, sizeof browse, "%s %s", "Browse For", noun(m));
  if (ImGui::Button(browse, ImVec2(browse_w, 0))) request_rom_source_picker(m, selected, false);
  ImGui::SameLine(0, 8);
  // Nested inside the outer disabled block: ImGui adds the two up, so Clear also stays off while a
  // job is running.
  ImGui::BeginDisabled(path.empty());
  if (ImGui::Button("Clear", ImVec2(70, 0))) kui_set_rom_source(m, selected, "");
  ImGui::EndDisabled();
  if (fallback_active()) {
    ImGui::TextWrapped("Use the built-in file browser if the desktop picker is unavailable.");
    if (ImGui::Button("Browse (built-in)", ImVec2(w, 28))) request_rom_source_picker(m, selected, true);
  }
  ImGui::EndDisabled();
  ImGui::PopID();
  if (!kui_rom_sources_ready(m)) {
    gap(6);
    ImGui::TextWrapped("Select every required game image to enable Play.");
  }
  const std::string error = kui_fixed_text(m->error_text);
  if (!error.empty()) warn(t, error.c_str());
  if (has_save) {
    ImGui::PushID("native_save_import");
    ImGui::Separator();
    // Remembered before the block is drawn, so that a freshly picked save can be scrolled to its
    // top further down.
    float top = ImGui::GetCursorPosY();
    const std::string save_path = kui_fixed_text(save.name);
    const ImVec4 c = save.kind == 1 ? kui_vec4(t.warn) : save.kind == 3 ? kui_vec4(t.good) : kui_vec4(t.text_muted);
    ImGui::TextColored(c, "%s", save_path.empty() ? "No file selected" : kui_path_file_name(save_path.c_str()));
    if (!save_path.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", save_path.c_str());
    gap(10);
    bool importing = m->save_import_state != 0;
    ImGui::BeginDisabled(in_game(m) || m->job_busy || importing);
    if (ImGui::Button("Choose Save", ImVec2(browse_w, 0))) request_save_import_picker(m, selected, false);
    ImGui::SameLine(0, 8);
    ImGui::BeginDisabled(save_path.empty());
    if (ImGui::Button("Clear", ImVec2(70, 0))) kui_begin_save_import(m, selected, "");
    ImGui::EndDisabled();
    // The button is created only when the fallback is active, because && stops before the call. It
    // sits inside the disabled block like the two buttons above.
    if (fallback_active() && ImGui::Button("Browse (built-in)", ImVec2(w, 28))) request_save_import_picker(m, selected, true);
    ImGui::EndDisabled();
    const std::string save_message = kui_fixed_text(save.text);
    if (save.kind == 1 && !save_message.empty()) warn(t, save_message.c_str());
    const std::string result = kui_fixed_text(m->save_import_message);
    // The result belongs to one source, so it shows only on that source's tab, and it is left out
    // when it would repeat the warning just drawn.
    if (m->save_import_pending_index == selected && !result.empty() && result != save_message) warn(t, result.c_str());
    // A picked save brings this block into view once its preview has run; the
    // "Import save?" confirmation keeps its own flag.
    if (m->save_import_has_path && m->save_import_pending_index == selected && !kui_mod_job_busy() && !importing) {
      ImGui::SetScrollY(top);
      m->save_import_has_path = false;
    }
    ImGui::PopID();
  }
  // Asked again because a button above may have changed the source during this draw, and src is a
  // copy from before. If the query fails, or the source is not the primary one, the common tail is
  // left out.
  KestrelLauncherCGameSource again{};
  if (!kui_rom_source_get(m, selected, &again) || !again.primary) return;
  draw_common_tail(m, t, w);
}

// A drawn stand-in for the system's emblem: a box min(w, 192) wide and 1/1.6
// of that high, centred, holding a 3 by 4 grid of light tiles with a circle
// mark in the first.
void draw_placeholder_emblem(const LauncherTheme& t, float w) {
  float bw = std::min(w, 192.0f), bh = bw / 1.6f;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - bw) / 2);
  ImVec2 p0 = ImGui::GetCursorScreenPos(), p1(p0.x + bw, p0.y + bh);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p0, p1, kui_color_u32(t.panel), t.rounding);
  dl->AddRect(p0, p1, kui_color_u32(t.border), t.rounding, 0, 1);
  const int cols = 4, rows = 3;
  float pad = bw * 0.06f, gap_px = bw * 0.03f;
  // The space left after the padding and gaps, shared among the tiles. At the full width of 192
  // the box is 120 high, the padding 11.52 and the gap 5.76, so a tile is (192 - 23.04 - 17.28) /
  // 4 = 37.92 wide and (120 - 23.04 - 11.52) / 3 = 28.48 high.
  float tw = (bw - 2 * pad - (cols - 1) * gap_px) / cols, th = (bh - 2 * pad - (rows - 1) * gap_px) / rows;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      ImVec2 a(p0.x + pad + c * (tw + gap_px), p0.y + pad + r * (th + gap_px)), b(a.x + tw, a.y + th);
      dl->AddRectFilled(a, b, kui_color_u32(t.panel_hovered), 3);
      if (r == 0 && c == 0)
        dl->AddCircle(ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2), std::min(tw, th) * 0.3f, kui_color_u32(t.accent), 0, 2);
    }
  ImGui::Dummy(ImVec2(bw, bh));
}

void help_after(const char* text) {
  ImGui::SameLine();
  kui_help_marker(text);
}

void import_failed(LauncherModel* m, const LauncherTheme& t) {
  const std::string error = kui_fixed_text(m->error_text);
  if (error.empty()) return;
  ImGui::TextColored(kui_vec4(t.warn), "Import failed");
  help_after(error.c_str());
}

void system_file_details(LauncherModel* m) {
  if (m->image_selected && ImGui::TreeNode("System file details")) {
    ImGui::TextWrapped("%s", kui_fixed_text(m->image_path).c_str());
    ImGui::TreePop();
  }
}

// The host imports its system data from a console backup (or installs the game
// from a WAD) instead of choosing a game image.
void draw_system_data(LauncherModel* m, const LauncherTheme& t, float w) {
  const KuiSystemData& sd = m->system_data;
  const bool wad = m->console_key_needed;
  const bool cover = kui_texture_present(kui_cover_texture);
  bool picture = false;
  if (sd.emblem) {
    if (cover)
      kui_texture_draw_framed(kui_cover_texture, 120, w);
    else
      draw_placeholder_emblem(t, w);
    picture = true;
  } else if (wad && cover) {
    kui_texture_draw_framed(kui_cover_texture, 120, w);
    picture = true;
  }
  if (picture) gap(16);
  const std::string status = kui_fixed_text(m->system_file_message);
  // Imports run as jobs, so the buttons are off while one is busy, when the host offers no jobs,
  // and while the launcher is open over a running game.
  const bool disabled = in_game(m) || m->job_busy || !kui_host_offers_jobs(m);
  if (!wad) {
    ImGui::TextColored(kui_vec4(t.accent), "%s", m->host.system_media_key_title);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::TextUnformatted(status.empty() ? "System files have not been imported." : status.c_str());
    if (sd.help && *sd.help) ImGui::TextUnformatted(sd.help);
    ImGui::PopTextWrapPos();
    ImGui::BeginDisabled(disabled);
    if (ImGui::Button("Import NAND backup...", ImVec2(w, 34))) request_system_media(m, false, false);
    if (sd.folders && ImGui::Button("Import extracted folder...", ImVec2(w, 34))) request_system_media(m, true, false);
    draw_system_media_keys(m, t);
    ImGui::EndDisabled();
    import_failed(m, t);
    const std::string job = kui_fixed_text(m->status_text);
    if (!job.empty()) ImGui::TextWrapped("%s", job.c_str());
    system_file_details(m);
    return;
  }
  ImGui::TextColored(kui_vec4(t.accent), "%s", text_or(sd.wad_label, "Game WAD"));
  help_after(text_or(sd.help, "Select your original game file."));
  const std::string pending = kui_fixed_text(m->pending_source), last = kui_fixed_text(sd.last_wad);
  // A WAD still waiting for its key takes precedence over the last one imported. The reference
  // binds to one of the two locals above, so no copy is made.
  const std::string& shown = pending.empty() ? last : pending;
  if (!shown.empty()) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::TextUnformatted(kui_path_file_name(shown.c_str()));
    ImGui::PopTextWrapPos();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", shown.c_str());
  } else if (kui_rom_verified(m)) {
    ImGui::TextColored(kui_vec4(t.good), "Ready");
  } else {
    ImGui::TextColored(kui_vec4(t.text_muted), "Not selected");
  }
  if (!pending.empty()) help_after("Select the common key in Settings to finish importing this WAD.");
  // show_original is a pointer that may be null, and is followed on each draw, so a change to the
  // value it points to shows in the next frame.
  const bool original = sd.show_original && *sd.show_original != 0;
  ImGui::BeginDisabled(disabled);
  if (ImGui::Button(text_or(m->host.setup_action_text, "Import NAND backup..."), ImVec2(w, 34)))
    request_system_media(m, false, false);
  draw_dlc_section(m, t, w);
  if (sd.folders && original) {
    gap(16);
    ImGui::Separator();
    ImGui::TextColored(kui_vec4(t.accent), "Original system data");
    help_after(
        "Use an original console backup or extracted system folder. Matching console keys must be beside nand.bin "
        "or in its footer. Existing profiles and saves are preserved.");
    if (ImGui::Button("Import system backup...", ImVec2(w, 34))) request_system_media(m, false, true);
    if (ImGui::Button("Import extracted folder...", ImVec2(w, 34))) request_system_media(m, true, false);
    if (!status.empty()) {
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
      ImGui::TextUnformatted(status.c_str());
      ImGui::PopTextWrapPos();
    }
  }
  ImGui::EndDisabled();
  import_failed(m, t);
  if (original) system_file_details(m);
}

}  // namespace

// Accepts "data.bin" but refuses "../data.bin", "a\b" and "C:data", so a name that passes cannot
// lead out of the folder it is joined to. Both separators and the colon are refused on every
// platform.
bool kui_plain_file_name(const char* name) {
  if (!name || !*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  return strpbrk(name, "/\\:") == nullptr;
}

// Writes at most 47 characters and a terminator even into a larger buffer, and an empty string
// when the model is null. With the noun "ROM", disc 2 and SBI support the result is "Browse For
// ROM 2 / SBI"; without with_disc it is "Browse For ROM".
void kui_game_browse_label(const LauncherModel* m, bool with_disc, char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  if (!m) return;
  int d = with_disc ? disc_number(m) : 0;
  if (d >= 1)
    snprintf(out, std::min<size_t>(size, 48), "%s %s %d%s", "Browse For", noun(m), d,
             sbi_supported(m) ? " / SBI" : "");
  else
    snprintf(out, std::min<size_t>(size, 48), "%s %s%s", "Browse For", noun(m),
             with_disc && sbi_supported(m) ? " / SBI" : "");
}

// Starts from a base height for the layout, adds an amount for each optional row that will be
// drawn, and gives the picture what is left, up to 368. For a cartridge game with only
// battery_save true, h is 198 + 96 = 294; a view 600 high with padding 16 leaves 600 - 32 - 294 =
// 274. The result can be negative in a low window, so the caller must test it before drawing. It
// needs a current ImGui window, because it measures text.
float kui_game_picture_box(LauncherModel* m, float window_h, float w) {
  if (!m) return 0;
  bool disc = disc_based(m);
  float h = disc ? 372 : 198;
  if (kui_disc_count(m) >= 2) h += disc && kui_platform_has_cards(m) ? 92 : 62;
  if (m->host.dlc_import_fn) {
    h += 88;
    float line = ImGui::GetTextLineHeightWithSpacing();
    if (m->dlc_path[0]) h += line;
    const std::string dlc = kui_fixed_text(m->dlc_summary);
    if (!dlc.empty()) h += wrapped_height(dlc.c_str(), w);
  }
  if (battery_save(m)) h += 96;
  if (save_path_hook(m)) h += 96;
  if (bios_note_shown(m)) h += 110;
  if (m->msu1_patch_offered) h += 198;
  if (fallback_active()) h += 84;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const std::string error = kui_fixed_text(m->error_text);
  if (!error.empty()) h += wrapped_height(error.c_str(), w) + spacing;
  const std::string note = kui_fixed_text(m->image_note);
  // Only the verdict line shows this note, and disc games draw a checklist in its place, so they
  // reserve nothing for it. The extra 40 goes with the note's copy button and spacing.
  if (!note.empty() && !disc) h += wrapped_height(note.c_str(), w) + 40;
  float pad = ImGui::GetStyle().WindowPadding.y;
  return std::min(368.0f, window_h - 2 * pad - h);
}

void draw_game_panel(LauncherModel* m, const LauncherTheme& theme, bool fill) {
  if (!m) return;
  // Set before anything is drawn and put back to -1 at the end, so the rows of one draw agree with
  // each other, while a call to kui_game_picture_box from outside a draw asks afresh.
  g_fallback = kui_picker_fallback_active() ? 1 : 0;
  if (kui_begin_section("game", fill, false, 0)) {
    const float w = ImGui::GetContentRegionAvail().x;
    const float window_h = kui_game_view_height > 0 ? kui_game_view_height : ImGui::GetMainViewport()->Size.y;
    // The system-data layout belongs to hosts that import system files from a
    // console backup, and they declare it with their system-media title. The
    // setup step's label cannot stand for it: this desktop host names its
    // generate-and-rebuild step with it, and the panel would then offer a
    // console-backup import to a cartridge game.
    const char* system_title = m->host.system_media_key_title;
    // The order decides when a host declares both: a system-media title wins over a source
    // provider, and the single image is what remains.
    if (system_title && *system_title)
      draw_system_data(m, theme, w);
    else if (m->host.rom_source_provider)
      draw_game_sources(m, theme, w, window_h);
    else
      draw_single_image(m, theme, w, window_h);
  }
  // Outside the if, because the section's child window has to be ended even when it is clipped and
  // nothing was drawn in it.
  ImGui::EndChild();
  g_fallback = -1;
}
