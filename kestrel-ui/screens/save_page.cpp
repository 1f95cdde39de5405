/*
 * Draws the launcher's save page in one of three forms, picked on each pass from the row's card
 * kind: 3 gives the host's card slots, 2 the launcher's own card files, and other kinds the
 * battery save with its optional password. Both card forms show tabs while kui_memcard_count is
 * above zero and otherwise lay the slots out one after another. The widgets keep no copy of the
 * model: a click goes to a model function, and the file pickers answer through callbacks holding
 * the model pointer, which must still be valid when they run. Only the password edit and the
 * tall-layout flag outlast a pass here.
 */
#include "kestrel-ui/screens/save_page.h"

#include "kestrel-ui/model/cards_and_paks.h"
#include "kestrel-ui/model/game_options.h"
#include "kestrel-ui/model/players.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/card_selection.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/memcard_service.h"
#include "kestrel-ui/screens/fixed_text.h"
#include "kestrel-ui/screens/quick_mods.h"
#include "kestrel-ui/screens/tab_bar.h"
#include "kestrel-ui/screens/widget_kit.h"
// The memory-card picture.
#include "kestrel-ui/screens/draw_kit.h"
#include "kestrel-ui/screens/launcher_pictures.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";
// One edit state serves the whole launcher. While it is true the password row shows the input
// field in place of the stored text.
bool g_pw_editing = false;
char g_pw_buffer[128];

// Turns a null path into "", so callers can test *path without a null check.
const char* save_path(const LauncherModel* m) {
  const char* p = kui_native_save_path(m);
  return p ? p : "";
}

// One non-empty path of the two is enough; null and "" both count as absent.
bool password_offered(const LauncherModel* m) {
  const char* a = m->host.password_save_path;
  const char* b = m->host.password_text_path;
  return (a && *a) || (b && *b);
}

// The message goes through "%s", so a percent sign in it is printed and not read as a format.
void warn_text(const LauncherTheme& theme, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(theme.warn));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void draw_password_row(LauncherModel* m, const LauncherTheme& theme) {
  // The first of the host's two password labels that says something.
  const char* label = m->host.password_label && *m->host.password_label ? m->host.password_label
                      : m->host.password_note && *m->host.password_note ? m->host.password_note
                                                                         : "Password";
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(theme.text_muted));
  ImGui::TextUnformatted(label);
  ImGui::PopStyleColor();
  ImGui::SameLine(0, theme.window_padding);
  const float gap = theme.spacing_y;
  if (g_pw_editing) {
    // The 168 is two 84-wide buttons, with a gap before each. With 500 available and a gap of 8
    // the field gets 500 - 168 - 16 = 316; it never drops below 80, even if the buttons then run
    // past the edge.
    ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 2 * gap));
    // Typing changes only the static buffer, and the size passed here holds it to 127 bytes and a
    // terminator. The model sees nothing until Save is pressed.
    ImGui::InputText("##pwedit", g_pw_buffer, sizeof g_pw_buffer);
    ImGui::SameLine(0, gap);
    if (ImGui::Button("Save", ImVec2(84, 30))) {
      kui_store_password(m, g_pw_buffer);
      g_pw_editing = false;
    }
    ImGui::SameLine(0, gap);
    // The typed text stays in the buffer after a cancel, which does no harm because Edit refills
    // it.
    if (ImGui::Button("Cancel", ImVec2(84, 30))) g_pw_editing = false;
    return;
  }
  const std::string current = kui_fixed_text(m->password_text);
  float row_start = ImGui::GetCursorPosX();
  float avail = ImGui::GetContentRegionAvail().x;
  if (current.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(theme.text_muted));
    ImGui::TextUnformatted("(Not set)");
    ImGui::PopStyleColor();
  } else {
    ImGui::TextUnformatted(current.c_str());
  }
  ImGui::SameLine();
  // Puts the button at the right edge, but never back over a long password. With the row starting
  // at 8 and 400 available the target is 324; text that ends at 350 keeps the button at 350.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), row_start + avail - 84));
  if (ImGui::Button("Edit", ImVec2(84, 30))) {
    // The refill from the stored text must come before editing starts, or the field would open
    // with what the last edit left behind.
    kui_copy_str(g_pw_buffer, sizeof g_pw_buffer, current.c_str());
    g_pw_editing = true;
  }
}

}  // namespace

// Drops one character at a time from the end and measures again with the ellipsis added, so the
// first candidate that fits is the longest one.
std::string kui_cut_name_right(const std::string& name, float max_width) {
  if (ImGui::CalcTextSize(name.c_str()).x <= max_width) return name;
  std::string text = name;
  while (!text.empty()) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so a character is
    // never split. For a name ending in C3 A9, n starts on A9, moves to C3, and the resize removes
    // both.
    size_t n = text.size() - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
    std::string candidate = text + kEllipsis;
    if (!text.empty() && ImGui::CalcTextSize(candidate.c_str()).x <= max_width) return candidate;
  }
  // Reached once no character is left. The ellipsis is returned even when it is wider than
  // max_width, so the result is never empty for a name that had to be cut.
  return kEllipsis;
}

// Draws the password row first when the host offers one. The host_save test applies only in that
// case; without a password the battery-save row is drawn regardless.
void draw_save_row(LauncherModel* m, const LauncherTheme& theme) {
  if (!m) return;
  const float gap = theme.spacing_y;
  const char* path = save_path(m);
  if (password_offered(m)) {
    draw_password_row(m, theme);
    // The battery-save row follows while the host gives the game a native
    // save, even before its hook names the file.
    if (!m->ui.host_save) return;
    ImGui::Dummy(ImVec2(0, 4));
  }
  // An empty path skips the size lookup and counts as -1. Below, a negative size means there is no
  // save, while a file of 0 bytes still counts as one.
  const long size = *path ? kui_file_size(path) : -1;
  float row_x = ImGui::GetCursorPosX();
  float avail = ImGui::GetContentRegionAvail().x;
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(theme.text_muted));
  ImGui::TextUnformatted("Save");
  ImGui::PopStyleColor();
  ImGui::SameLine(row_x + 76);
  ImGui::AlignTextToFramePadding();
  if (size < 0) {
    ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(theme.text_muted));
    ImGui::TextUnformatted("no save yet");
    ImGui::PopStyleColor();
  } else {
    float width = avail - (168 + gap) - theme.spacing_x;
    std::string shown = kui_cut_name_right(kui_path_file_name(path), width);
    ImGui::TextUnformatted(shown.c_str());
  }
  ImGui::SameLine();
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), row_x + avail - 168 - gap));
  // The two disabled scopes nest: without a path both buttons are off, and with a path but no file
  // only Clear is. An inner scope cannot switch on what the outer one has disabled.
  ImGui::BeginDisabled(!*path);
  if (ImGui::Button("Import", ImVec2(84, 30)))
    kui_pick_open_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)",
                       [m](const char* picked) { kui_import_native_save(m, picked); });
  ImGui::SameLine(0, gap);
  ImGui::BeginDisabled(size < 0);
  if (ImGui::Button("Clear", ImVec2(84, 30))) kui_delete_native_save(m);
  ImGui::EndDisabled();
  ImGui::EndDisabled();
  const std::string status = kui_fixed_text(m->save_status);
  if (!status.empty()) ImGui::TextWrapped("%s", status.c_str());
}

// ---------------------------------------------------------------------------
// Memory cards.

void memcard_browse_new(LauncherModel* m, const LauncherTheme& theme, int slot, float width, float height) {
  if (!m) return;
  // Both callbacks ignore a null or empty path, so a pick that yields nothing leaves the slot as
  // it was. The slot is captured by value because this call's locals may be gone when the callback
  // runs.
  if (ImGui::Button("Browse", ImVec2(width, height)))
    kui_pick_open_file(m, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"}, "PS1 memory card (.mcd .mcr .mc)",
                       [m, slot](const char* p) {
                         if (p && *p) kui_set_memcard_path(m, slot, p);
                       });
  ImGui::SameLine(0, theme.spacing_y);
  if (ImGui::Button("New", ImVec2(width, height)))
    kui_pick_save_file(m, "Create new memory card", {"*.mcd", "*.mcr", "*.mc"}, "PS1 memory card (.mcd)",
                       [m, slot](const char* p) {
                         if (p && *p) kui_create_memcard(m, slot, p);
                       });
}

namespace {
// Set by draw_card_files just before it draws its grid of cells, and read by draw_memory_card_slot
// for the picture height and the space above the buttons.
bool g_tall_layout = false;

// The memory-card picture at height h and its own aspect; without it, the
// space the picture would take. Returns the width used.
float draw_card_picture(float h) {
  const LauncherTexture& t = kui_pictures.memcard;
  // Checking the sizes also keeps the division from a zero height. Without a picture, a height of
  // 108 gives 0.902439 * 108, about 97.5 wide, so the text beside it keeps its place.
  float w = t.name && t.width > 0 && t.height > 0 ? h * t.width / t.height : 0.902439f * h;
  kui_texture_draw_fit(t, w, h);
  return w;
}

// Counts the low 15 bits, one for each block. A mask of 0x8007 gives 3, since bit 15 is left out.
int used_blocks(LauncherModel* m, int slot) {
  uint16_t mask = kui_memcard_block_mask(m, slot);
  int n = 0;
  for (int i = 0; i < 15; ++i) n += (mask >> i) & 1;
  return n;
}

// Indexes without a range check, so callers must bound the slot first.
const char* card_path(const LauncherModel* m, int slot) {
  return m->settings.f.MemcardPath[slot];
}

// The card's enabled setting: the word its "Enabled" box flips.
bool card_enabled(const LauncherModel* m, int slot) { return m->settings.f.MemcardSlot[slot] > 0; }
}  // namespace

// The narrow layout: picture on the left, switch, name and count to its right, blocks and buttons
// below at full width. The right-hand column is placed by hand from p0, so a new line there needs
// its own x.
void draw_memory_card_slot(LauncherModel* m, const LauncherTheme& theme, int slot) {
  if (!m || slot < 0 || slot > 1) return;
  ImGui::PushID(slot);
  ImVec2 p0 = ImGui::GetCursorPos();
  ImVec2 avail = ImGui::GetContentRegionAvail();
  // In the tall layout the picture aims at half the cell's width, 1.1081082 being the inverse of
  // the 0.902439 fallback aspect. A cell of 300 by 400 gives min(166.2, 290) = 166.2; the result
  // stays within 92 and 200.
  float h = g_tall_layout ? std::clamp(std::min(avail.x * 0.5f * 1.1081082f, avail.y - 110), 92.0f, 200.0f) : 108;
  float x = p0.x + draw_card_picture(h) + 14;
  bool enabled = card_enabled(m, slot);
  ImGui::SetCursorPos(ImVec2(x, p0.y));
  // The checkbox works on a copy, and enabled keeps its value from the start of the pass. The
  // style push and pop below both test it, so they still pair up when the click toggles the slot
  // in between.
  bool flag = enabled;
  if (ImGui::Checkbox("Enabled", &flag)) kui_toggle_memcard_flag(m, slot);
  ImGui::SetCursorPos(ImVec2(x, p0.y + ImGui::GetFrameHeight() + 10));
  char name[40];
  kui_card_display_name(m, slot, name, sizeof name);
  ImGui::TextColored(kui_vec4(enabled ? theme.accent : theme.text_muted), "%s", name);
  ImGui::SetCursorPosX(x);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 6);
  ImGui::TextColored(kui_vec4(theme.text_muted), "%d / 15", used_blocks(m, slot));
  ImGui::SetCursorPos(ImVec2(p0.x, p0.y + h + 14));
  // Only the opacity changes here. Browse and New still work on a slot that is switched off, so a
  // card can be chosen before it is enabled.
  if (!enabled) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.4f);
  kui_draw_card_blocks(theme, kui_memcard_block_mask(m, slot));
  // The tall layout pushes the 32-high buttons to the bottom of the cell: with 200 left the spacer
  // is 168. It never falls below 16.
  float spacer = g_tall_layout ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32) : 16;
  ImGui::Dummy(ImVec2(0, spacer));
  memcard_browse_new(m, theme, slot, (avail.x - theme.spacing_y) * 0.5f, 32);
  if (!enabled) ImGui::PopStyleVar();
  ImGui::PopID();
}

// Works in two modes. When kui_memcard_host_paths holds, the slot gets a title and an Enabled box
// and is dimmed while off; otherwise it shows a plain name and gains an Eject button.
void draw_host_card_slot(LauncherModel* m, const LauncherTheme& theme, int slot) {
  const KestrelLauncherCMemoryCardHost* host = m ? m->host.memcard_host : nullptr;
  if (!host || slot < 0 || slot >= host->slot_count) return;
  ImGui::PushID(slot);
  const KuiMemcardSlotText* text = host->cards ? &host->cards[slot] : nullptr;
  const std::string name = kui_memcard_slot_name(host, slot);
  bool paths = kui_memcard_host_paths(m);
  bool in_game = m->ui.opened_in_game != 0;
  if (paths) {
    kui_section_title(name.c_str());
    bool on = kui_memcard_slot_enabled(m, slot);
    ImGui::BeginDisabled(in_game);
    if (ImGui::Checkbox("Enabled", &on)) kui_toggle_memcard_slot(m, slot);
    ImGui::EndDisabled();
  } else {
    ImGui::TextUnformatted(name.c_str());
  }
  // The clamp only keeps the index valid. For slot 2 and above this refers to slot 1's record, but
  // known is then false, so nothing from it is shown.
  const MemcardSlotInfo& info = m->memcard_info[std::min(slot, 1)];
  bool known = slot < 2 && m->memcard_synced[slot];
  if (known && info.total_blocks > 0) {
    ImGui::SameLine(0, 12);
    ImGui::TextColored(kui_vec4(theme.text_muted), "%d / %d", info.used_blocks, info.total_blocks);
  }
  // Asked again here because the checkbox above may just have toggled the slot. The answer is kept
  // so that the push here and the pop at the end agree.
  bool dim = paths && !kui_memcard_slot_enabled(m, slot);
  if (dim) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.4f);
  // Only the first two slots have a stored path. Later ones get an empty string and so show the
  // empty-slot text.
  const std::string path = slot < 2 ? kui_fixed_text(card_path(m, slot), 512) : std::string();
  if (path.empty()) {
    ImGui::TextWrapped("%s", text && text->empty_text && *text->empty_text ? text->empty_text : "No card");
  } else {
    char card_name[512];
    kui_card_display_name(m, slot, card_name, sizeof card_name);
    ImGui::TextWrapped("%s", card_name);
    // Refers to the item drawn last, so it must directly follow the name. The tooltip gives the
    // full path behind the shorter display name.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path.c_str());
  }
  if (known) {
    // A total of zero would make the fraction below a division by zero, so such a card gets only
    // its message.
    if (info.total_blocks > 0) {
      ImGui::PushStyleColor(ImGuiCol_PlotHistogram, kui_vec4(theme.accent));
      ImGui::ProgressBar(static_cast<float>(info.used_blocks) / info.total_blocks, ImVec2(-1, 18), "");
      ImGui::PopStyleColor();
    }
    const std::string msg = kui_fixed_text(info.text);
    if (!msg.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(info.ok ? theme.text_muted : theme.warn));
      ImGui::TextWrapped("%s", msg.c_str());
      ImGui::PopStyleColor();
    }
  }
  // The host's card table is one {label, empty-slot text} row per slot, as
  // the host interface lays it out, with no file types: its pickers offer
  // every file.
  ImGui::BeginDisabled(in_game);
  if (ImGui::Button("Browse"))
    kui_pick_open_file(m, name.c_str(), {}, "", [m, slot](const char* p) {
      if (p && *p) kui_pick_memcard(m, slot, p);
    });
  // New appears only when the host supplies a create function. It passes 1 as the last argument of
  // kui_set_memcard, where Eject passes an empty path and 0.
  if (host->create) {
    ImGui::SameLine(0, theme.spacing_y);
    if (ImGui::Button("New"))
      kui_pick_save_file(m, name.c_str(), {}, "", [m, slot](const char* p) {
        if (p && *p) kui_set_memcard(m, slot, p, 1);
      });
  }
  if (!paths) {
    ImGui::SameLine(0, theme.spacing_y);
    ImGui::BeginDisabled(path.empty());
    if (ImGui::Button("Eject")) kui_set_memcard(m, slot, "", 0);
    ImGui::EndDisabled();
  }
  ImGui::EndDisabled();
  if (in_game) ImGui::TextWrapped("Close the game before changing memory cards.");
  if (slot < 2) {
    const std::string last = kui_fixed_text(m->memcard_message[slot]);
    if (!last.empty()) warn_text(theme, last.c_str());
  }
  if (dim) ImGui::PopStyleVar();
  ImGui::PopID();
}

namespace {

// Counts the same way as used_blocks but takes a mask already fetched, so the wide row can draw
// its count and its blocks from one reading.
int used_count(uint16_t mask) {
  int n = 0;
  for (int i = 0; i < 15; ++i) n += (mask >> i) & 1;
  return n;
}

void draw_card_wide_row(LauncherModel* m, const LauncherTheme& t, int slot) {
  ImGui::PushID(slot);
  ImVec2 p0 = ImGui::GetCursorPos();
  float picture_w = draw_card_picture(108);
  bool enabled = card_enabled(m, slot);
  ImGui::SetCursorPos(ImVec2(p0.x + picture_w + 18, p0.y));
  // The group makes each new line start at this x. Without it, the lines after the first would
  // return to the left edge, under the picture.
  ImGui::BeginGroup();
  bool flag = enabled;
  if (ImGui::Checkbox("Enabled", &flag)) kui_toggle_memcard_flag(m, slot);
  ImGui::SameLine(0, 16);
  char name[sizeof m->settings.f.MemcardPath[0]];  // room for the whole name of any card path
  kui_card_display_name(m, slot, name, sizeof name);
  ImGui::TextColored(kui_vec4(enabled ? t.accent : t.text_muted), "%s", name);
  ImGui::SameLine(0, 12);
  uint16_t mask = kui_memcard_block_mask(m, slot);
  ImGui::TextColored(kui_vec4(t.text_muted), "%d / 15", used_count(mask));
  if (!enabled) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.4f);
  kui_draw_card_blocks(t, mask);
  memcard_browse_new(m, t, slot, 150, 32);
  if (!enabled) ImGui::PopStyleVar();
  ImGui::EndGroup();
  // The text group may end above the picture's bottom edge, so the cursor moves down to it and the
  // next item cannot overlap the picture.
  if (ImGui::GetCursorPosY() < p0.y + 108) ImGui::SetCursorPosY(p0.y + 108);
  ImGui::PopID();
}

void draw_host_slots(LauncherModel* m, const LauncherTheme& t) {
  const int n = kui_memcard_slot_count(m);
  const KestrelLauncherCMemoryCardHost* host = m->host.memcard_host;
  if (kui_memcard_count(m) > 0) {
    std::string names[2];
    const char* labels[2];
    uint8_t marked[2];
    // Also stops at two, the size of the local arrays, however many slots the host reports.
    for (int i = 0; i < n && i < 2; ++i) {
      names[i] = kui_memcard_slot_name(host, i);
      const MemcardSlotInfo& info = m->memcard_info[i];
      if (m->memcard_synced[i] && info.total_blocks > 0)
        names[i] += " \xC2\xB7 " + std::to_string(info.used_blocks) + "/" + std::to_string(info.total_blocks);
      // Taken after the block count is appended, because growing the string can move its storage.
      // The names array must live until the tab bar has used these pointers.
      labels[i] = names[i].c_str();
      marked[i] = kui_memcard_host_paths(m) && kui_memcard_slot_enabled(m, i);
    }
    KuiRowColors style;
    kui_row_colors_from_theme(style, t);
    int selected = kui_selected_memcard(m);
    // The tab returned is the one drawn below, so a switch shows its card in the same pass.
    int tab = kui_tab_bar("host_card_tabs", std::min(n, 2), selected, labels,
                          kui_memcard_host_paths(m) ? marked : nullptr, style, ImGui::GetContentRegionAvail().x, 4, 0,
                          nullptr, nullptr);
    if (tab != selected) kui_select_memcard(m, tab);
    if (kui_begin_child_bg("host_mc_tab", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY, 0)) {
      if (kui_begin_section("host_mc", false, false, 0)) draw_host_card_slot(m, t, tab);
      ImGui::EndChild();
    }
    // Runs whatever the begin call returned, as ImGui requires of a child window; the same holds
    // for the section inside. Moving either call into its if would unbalance the window stack when
    // the child is clipped.
    ImGui::EndChild();
    return;
  }
  for (int i = 0; i < n; ++i) {
    if (i) ImGui::Dummy(ImVec2(0, t.spacing_y));
    // The slot number in the ID stack lets each pass of the loop reuse the same child names
    // without a clash.
    ImGui::PushID(i);
    if (kui_begin_child_bg("host_mc_slot", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY, 0)) {
      if (kui_begin_section("host_mc", false, false, 0)) draw_host_card_slot(m, t, i);
      ImGui::EndChild();
    }
    ImGui::EndChild();
    ImGui::PopID();
  }
}

// The Quick Mods block beside or below the cards: 250 high, the list inside a
// bordered section.
void draw_quick_mods_cell(LauncherModel* m, float width) {
  if (kui_begin_child_bg("mc_quick", ImVec2(width, 250), 0, 0)) {
    if (kui_begin_section("mcq", true, false, 0)) draw_quick_mods(m);
    ImGui::EndChild();
  }
  ImGui::EndChild();
}

void draw_card_files(LauncherModel* m, const LauncherTheme& t) {
  const int count = kui_memcard_count(m);
  if (count > 0) {
    std::string names[2];
    const char* labels[2];
    uint8_t marked[2];
    for (int i = 0; i < count && i < 2; ++i) {
      char text[64];
      // The first card with three blocks in use reads "Card 1 · 3/15".
      snprintf(text, sizeof text, "%s %d \xC2\xB7 %d/15", "Card", i + 1, used_count(kui_memcard_block_mask(m, i)));
      names[i] = text;
      labels[i] = names[i].c_str();
      marked[i] = card_enabled(m, i);
    }
    KuiRowColors style;
    kui_row_colors_from_theme(style, t);
    int selected = kui_selected_memcard(m);
    int tab = kui_tab_bar("card_tabs", std::min(count, 2), selected, labels, marked, style,
                          ImGui::GetContentRegionAvail().x, 4, 0, nullptr, nullptr);
    if (tab != selected) kui_select_memcard(m, tab);
    if (kui_begin_child_bg("mc_tab", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY, 0)) {
      if (kui_begin_section("mcp", false, false, 0)) {
        // Chosen from the width inside the section: at 480 the wide row is used, at 479 the narrow
        // slot layout.
        if (ImGui::GetContentRegionAvail().x >= 480)
          draw_card_wide_row(m, t, tab);
        else
          draw_memory_card_slot(m, t, tab);
      }
      ImGui::EndChild();
    }
    ImGui::EndChild();
    // ImGui takes a child width of 0 as all the width that remains.
    if (m->ui.quick_mods_offered) draw_quick_mods_cell(m, 0);
    return;
  }
  // The row's card count when it names one or two cards, else two.
  const int f = kui_cap_port_count(m, m->row && (m->row->card_count == 1 || m->row->card_count == 2)
                                          ? static_cast<int>(m->row->card_count)
                                          : 2);
  const float g = t.spacing_y, W = ImGui::GetContentRegionAvail().x;
  const float cell = W < 300 ? W : 300;
  const int cards = std::min(f, 2);
  const int items = cards + (m->ui.quick_mods_offered ? 1 : 0);
  // Adding one gap to the width accounts for a row having one gap fewer than cells. With W = 620
  // and g = 8, 628 / 308 gives 2 columns, so two cards fill the first row and Quick Mods starts
  // the second. Both lower limits of 1 keep the modulo below from dividing by zero.
  const int columns = std::min(std::max(items, 1), std::max(1, static_cast<int>((W + g) / (g + cell))));
  // Must be measured before the first cell moves the cursor, so that all cells of the pass share
  // one layout.
  g_tall_layout = ImGui::GetContentRegionAvail().y > 180;
  for (int i = 0; i < items; ++i) {
    if (i % columns != 0)
      ImGui::SameLine(0, g);
    else if (i)
      ImGui::Dummy(ImVec2(0, g));
    // The index after the last card belongs to Quick Mods, which items counts only when it is
    // offered.
    if (i == cards) {
      draw_quick_mods_cell(m, cell);
      continue;
    }
    char id[16], section[16];
    snprintf(id, sizeof id, "mcc%d", i);
    snprintf(section, sizeof section, "mcp%d", i);
    // A card cell follows its content, or fills the height while the layout is tall.
    if (kui_begin_child_bg(id, ImVec2(cell, 0), g_tall_layout ? 0 : ImGuiChildFlags_AutoResizeY, 0)) {
      if (kui_begin_section(section, g_tall_layout, false, 0)) draw_memory_card_slot(m, t, i);
      ImGui::EndChild();
    }
    ImGui::EndChild();
  }
}

}  // namespace

void draw_save_page(LauncherModel* m, const LauncherTheme& theme) {
  if (!m) return;
  // Without a row the kind is 0, which leads to the battery save.
  int kind = m->row ? static_cast<int>(m->row->card_kind) : 0;
  if (kind == 3) {
    draw_host_slots(m, theme);
    return;
  }
  if (card_manager_ui::service_of(m)) {
    const bool in_game = m->ui.opened_in_game != 0;
    ImGui::BeginDisabled(in_game);
    // The button stands first in the test so that it is drawn on each pass; the second half keeps
    // an open manager from being opened again.
    if (ImGui::Button("Open Memory Card Manager") && !card_manager_ui::state().manager_open) card_manager_ui::open_manager(m);
    ImGui::EndDisabled();
    // A disabled item normally reports no hover, so the flag is needed for the explanation to
    // appear at all.
    if (in_game && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("Close the game before editing memory cards.");
    ImGui::Spacing();
  }
  if (kind == 2) {
    draw_card_files(m, theme);
    return;
  }
  if (kui_begin_section("save", false, false, 0)) {
    kui_section_title("SAVES");
    draw_save_row(m, theme);
  }
  ImGui::EndChild();
}
