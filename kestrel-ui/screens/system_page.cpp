/*
 * Draws the system page: extra system files, console keys, the host's own folder entries or the
 * BIOS row, as the model and host call for, with the pickers behind their buttons.
 * draw_system_page opens the section and draw_system_controls chooses the parts. A picker button
 * fills a FilePickRequest and hands it to kui_file_pick_start; the chosen path comes back through
 * the request's completion, not through the drawing code. The rows read the model afresh on each
 * draw, so a changed value shows on the next one.
 */
#include "kestrel-ui/screens/system_page.h"

#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/devices_and_dlc.h"
#include "kestrel-ui/model/game_sources.h"
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/host_system.h"
#include "kestrel-ui/screens/pick_completions.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace {

bool platform_is(const LauncherModel* m, const char* id) {
  return m && m->row && m->row->platform_id && !strcmp(m->row->platform_id, id);
}

// A value cut from the left to fit; its whole text is the tooltip while it is
// set, or always when asked.
void fitted(const LauncherTheme& th, const char* text, bool set, float width, bool always_tip = false) {
  char buf[1024];
  // Cutting from the left keeps the end of a path, where the file name is.
  kui_ellipsize_left(text, buf, sizeof buf, width);
  ImGui::TextColored(kui_vec4(set ? th.text : th.text_muted), "%s", buf);
  if (ImGui::IsItemHovered() && (set || always_tip)) ImGui::SetTooltip("%s", text);
}

// One block per file the host reports. A negative count means the list itself could not be had:
// the warning is drawn and the loop does not run. All buttons are disabled while a job runs, in a
// launcher opened from the game, and once play is requested.
void draw_additional_system_files(LauncherModel* m, const LauncherTheme& th) {
  int n = kui_system_file_count(m);
  if (n < 0) ImGui::TextColored(kui_vec4(th.warn), "System file information is unavailable.");
  float gap = th.spacing_y;
  ImGui::BeginDisabled(m->job_busy || m->host.opened_in_game || m->play_request != 0);
  for (int i = 0; i < n; ++i) {
    KestrelLauncherCSystemFile f{};
    ImGui::PushID(i);
    if (!kui_system_file_get(m, i, &f)) {
      ImGui::TextColored(kui_vec4(th.warn), "System file information is unavailable.");
      ImGui::PopID();
      continue;
    }
    // The text arrays are filled outside this function, so each is terminated here before it is
    // read as a C string.
    f.name[sizeof f.name - 1] = f.description[sizeof f.description - 1] = 0;
    f.path[sizeof f.path - 1] = f.message[sizeof f.message - 1] = f.detail[sizeof f.detail - 1] = 0;
    const char* label = f.description[0] ? f.description : "System file";
    ImGui::TextWrapped("%s", label);
    float avail = ImGui::GetContentRegionAvail().x;
    fitted(th, f.path[0] ? f.path : "Not selected", f.path[0] != 0, std::max(50.0f, avail - 104 - gap));
    // Puts the 104-wide button at the right edge, or right after the text where the window is too
    // narrow, so the two do not overlap.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 104));
    if (ImGui::Button("Select...", ImVec2(104, 34))) {
      FilePickRequest r;
      r.mode = open_file;
      r.title = std::string("Select ") + label;
      r.patterns = kui_system_file_patterns(f.detail);
      r.description = label;
      r.start_path = f.path;
      r.on_path = kui_system_file_completion(m, f.name);
      kui_file_pick_start(m, &r);
    }
    ImGui::PushTextWrapPos(0);
    // Green needs both a path and the file being present. A path whose file is absent warns even
    // for an optional file; with no path, a required file warns and an optional one is muted. The
    // host's message, if there is one, replaces the wording but not the colour.
    if (f.path[0] && f.present)
      ImGui::TextColored(kui_vec4(th.good), "%s", f.message[0] ? f.message : "Ready");
    else
      ImGui::TextColored(kui_vec4(f.path[0] || f.required ? th.warn : th.text_muted), "%s",
                         f.message[0] ? f.message : f.required ? "Required" : "Optional");
    ImGui::PopTextWrapPos();
    if (f.path[0] && ImGui::SmallButton("Clear")) kui_set_system_file(m, f.name, "");
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PopID();
  }
  ImGui::EndDisabled();
  if (m->system_file_message[0]) ImGui::TextColored(kui_vec4(th.warn), "%s", m->system_file_message);
}

// A host that can train the build on the intro movie offers it here; the
// confirmation dialogs take the offer from there.
void draw_fmv_optimize(LauncherModel* m, const LauncherTheme& th) {
  ImGui::Dummy(ImVec2(0, 14));
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(kui_vec4(th.text_muted), "%s",
                     "Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for rollback "
                     "netplay \xE2\x80\x94 each peer may optimize independently.");
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 8));
  // The serial is read with a bound, as it may fill its array without a terminator. "--" stands
  // for no serial and counts as no image.
  const std::string serial(m->serial, strnlen(m->serial, sizeof m->serial));
  const bool image = m->image_selected && serial != "--";
  const bool ready = image && !m->job_busy;
  ImGui::BeginDisabled(!ready);
  if (ImGui::Button("Optimize FMV Playback", ImVec2(0, 34))) kui_fmv_optimize_offer(m);
  ImGui::EndDisabled();
  // Disabled items report no hover by default; the flag lets the tooltip say why the button is
  // off. A running job is named before a missing image.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", ready ? "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses "
                                    "existing generated C (no setup wizard)."
                      : m->job_busy ? "A build job is already running."
                                    : "Select a disc image first.");
}

// A host that names its BIOS file has the build look for it by itself; the
// player picks one only to use another.
void draw_named_bios_row(LauncherModel* m, const LauncherTheme& th, const char* name) {
  const char* path = m->settings.f.BiosPath;
  const bool verified = kui_bios_verified(m);
  float avail = ImGui::GetContentRegionAvail().x;
  fitted(th, path[0] ? path : verified ? "Found automatically" : "Not selected", path[0] != 0,
         std::max(50.0f, avail - 120 - th.spacing_y));
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 120));
  if (ImGui::Button("Select BIOS...", ImVec2(120, 34)))
    request_bios_picker(m, (std::string("Select ") + name).c_str(), false);
  ImGui::PushTextWrapPos(0);
  // Green needs a verified BIOS and no refusal, so a refused pick still warns when a good file was
  // found automatically.
  const LauncherColor& colour = !verified || m->bios_refused ? th.warn : th.good;
  if (m->bios_message[0])
    ImGui::TextColored(kui_vec4(colour), "%s", m->bios_message);
  else
    ImGui::TextColored(kui_vec4(colour), "%s %s", name, verified ? "OK" : "required");
  ImGui::PopTextWrapPos();
  if (path[0]) {
    if (ImGui::Button("Clear", ImVec2(0, 34))) kui_set_bios_path(m, "");
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Forget this file and look for %s automatically (beside the game, then in bios/).", name);
  }
}

// Three layouts share this row. A host that names its BIOS gets the named row and nothing else, so
// the style pushed above must be popped before that early return as well. The other two differ
// below the value: "psx" can get the OpenBIOS switch and the FMV offer, while other platforms get
// Clear once a path is set.
void draw_bios_row(LauncherModel* m, const LauncherTheme& th) {
  kui_section_title("SYSTEM");
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
  kui_row_label("BIOS", th, 0);
  if (const char* name = kui_bios_name(m)) {
    draw_named_bios_row(m, th, name);
    ImGui::PopStyleVar();
    return;
  }
  // The buttons under the value start where the value does.
  const float value_x = ImGui::GetCursorPosX();
  const char* path = m->settings.f.BiosPath;
  bool gba = platform_is(m, "gba");
  const char* empty = gba ? "Retail GBA BIOS required" : kui_bios_builtin_available(m) ? "OpenBIOS" : "(none selected)";
  float avail = ImGui::GetContentRegionAvail().x;
  fitted(th, path[0] ? path : empty, path[0] != 0, std::max(50.0f, avail - 96 - th.spacing_y), true);
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 96));
  if (ImGui::Button("Browse", ImVec2(96, 34)))
    request_bios_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
  if (!platform_is(m, "psx")) {
    if (path[0]) {
      ImGui::SetCursorPosX(value_x);
      if (ImGui::Button("Clear", ImVec2(0, 34))) kui_set_bios_path(m, "");
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                                    : "Stop using this BIOS and go back to the one included with this build.");
    }
  } else {
    if (kui_bios_builtin_available(m)) {
      ImGui::SetCursorPosX(value_x);
      ImGui::BeginDisabled(!path[0]);
      // Going back to the built-in BIOS means emptying the path, the same call that Clear makes,
      // so the button is disabled when the path is already empty.
      if (ImGui::Button("Use OpenBIOS", ImVec2(0, 34))) kui_set_bios_path(m, "");
      ImGui::EndDisabled();
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", path[0] ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
    }
    // The FMV training does not depend on which BIOS the build carries.
    if (m->host.fmv_optimize_fn) draw_fmv_optimize(m, th);
  }
  ImGui::PopStyleVar();
  if (m->bios_message[0]) ImGui::TextColored(kui_vec4(m->bios_usable ? th.text_muted : th.warn), "%s", m->bios_message);
}

const char* text_or(const char* text, const char* fallback) { return text && text[0] ? text : fallback; }

}  // namespace

// Draws at most 16 of the host's entries and does nothing without a host system or its entry list.
// Read-only entries are still shown, but their field and button are disabled.
void draw_host_system(LauncherModel* m, const LauncherTheme&) {
  KuiHostSystem* h = kui_host_system;
  if (!m || !h || !h->entries) return;
  if (h->title && h->title[0]) ImGui::TextUnformatted(h->title);
  if (h->text && h->text[0]) ImGui::TextWrapped("%s", h->text);
  int n = std::min(kui_host_system_entry_count(), 16);
  for (int i = 0; i < n; ++i) {
    KuiHostSystemEntry* e = &h->entries[i];
    // An entry is skipped unless it has a label and a path buffer of 2 to 65535 bytes; 2 is the
    // least that holds one character and the terminator.
    if (!e->label || !e->path || e->path_size < 2 || e->path_size > 65535) continue;
    ImGui::PushID(i);
    const char* title = e->row_label && e->row_label[0] ? e->row_label : e->label;
    ImGui::TextWrapped("%s", title);
    ImGui::BeginDisabled(e->read_only != 0);
    // The field edits the entry's own buffer, with path_size as the limit, terminator included.
    // The selection is reported only on Enter, not at each keystroke.
    if (ImGui::InputText(e->label, e->path, static_cast<size_t>(e->path_size), ImGuiInputTextFlags_EnterReturnsTrue))
      kui_host_system_select_entry(m, i);
    ImGui::SameLine();
    if (ImGui::Button("Choose folder")) {
      FilePickRequest r;
      r.mode = choose_folder;
      r.title = title;
      r.start_path = std::string(e->path, strnlen(e->path, static_cast<size_t>(e->path_size)));
      r.on_path = kui_host_system_folder_completion(m, e, i);
      kui_file_pick_start(m, &r);
    }
    ImGui::EndDisabled();
    ImGui::PopID();
  }
}

// Splits at commas and semicolons, trims blanks and tabs, and drops empty pieces: "*.bin, *.rom;"
// gives "*.bin" and "*.rom". Null or blank text gives "*", so the result is never empty.
std::vector<std::string> kui_system_file_patterns(const char* text) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    size_t a = cur.find_first_not_of(" \t"), b = cur.find_last_not_of(" \t");
    if (a != std::string::npos) out.push_back(cur.substr(a, b - a + 1));
    cur.clear();
  };
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == ',' || *p == ';')
      flush();
    else
      cur += *p;
  }
  // The last piece has no separator after it, so it is flushed here.
  flush();
  if (out.empty()) out.push_back("*");
  return out;
}

// The host's patterns win, and its description is used only along with them; without patterns both
// fall back to .bin and .rom. The picker starts at the current BIOS path, and wizard is passed on
// as in_window.
void request_bios_picker(LauncherModel* m, const char* title, bool wizard) {
  if (!m) return;
  FilePickRequest r;
  r.mode = open_file;
  r.title = title && *title ? title : "Select BIOS file";
  r.patterns = kui_host_patterns(m->host.system_media_names, m->host.system_media_count);
  if (!r.patterns.empty()) {
    r.description = text_or(m->host.bios_file_description, "BIOS image");
  } else {
    r.patterns = {"*.bin", "*.rom"};
    r.description = "BIOS image (.bin .rom)";
  }
  r.start_path = std::string(m->settings.f.BiosPath, strnlen(m->settings.f.BiosPath, sizeof m->settings.f.BiosPath));
  r.in_window = wizard;
  r.on_path = kui_bios_file_completion(m);
  kui_file_pick_start(m, &r);
}

// folder takes precedence, and system_backup then has no effect. For a file, system_backup fixes
// the title and the pattern, while otherwise the patterns come from the host and
// console_key_needed changes only the title. All variants end in the same completion.
void request_system_media(LauncherModel* m, bool folder, bool system_backup) {
  if (!m) return;
  FilePickRequest r;
  if (folder) {
    r.mode = choose_folder;
    r.title = "Select extracted system folder";
  } else {
    r.mode = open_file;
    bool wad = m->console_key_needed;
    r.title = system_backup ? "Select original system NAND backup"
              : wad         ? "Select original game WAD"
                            : "Select system NAND backup";
    if (system_backup) {
      r.patterns = {"*.bin"};
      r.description = "Original BootMii NAND backup (nand.bin)";
    } else {
      r.patterns = kui_host_patterns(m->host.system_backup_patterns, m->host.system_backup_pattern_count);
      r.description = text_or(m->host.system_backup_description, "System backup");
    }
  }
  r.on_path = kui_system_media_completion(m);
  kui_file_pick_start(m, &r);
}

void draw_system_media_keys(LauncherModel* m, const LauncherTheme& th) {
  if (!m || !m->console_key_buffer || !m->console_key_buffer_size) return;
  bool wad = m->console_key_needed;
  const char* title = m->host.console_key_label && m->host.console_key_label[0] ? m->host.console_key_label
                                                                                : "Console keys (optional)";
  // With a needed key the section is always open and no tree node is made; otherwise a closed node
  // ends the drawing here. The TreePop at the end has the same condition, as ImGui must get one
  // pop for each open node.
  if (!wad && !ImGui::TreeNode(title)) return;
  ImGui::PushID("system_media_keys");
  ImGui::TextColored(kui_vec4(th.accent), "%s", title);
  ImGui::SameLine();
  kui_help_marker(m->host.console_key_help && m->host.console_key_help[0]
                      ? m->host.console_key_help
                      : "Select matching keys.bin for an encrypted NAND backup without embedded keys. Extracted "
                        "folders do not need it.");
  std::string key(m->console_key_buffer, strnlen(m->console_key_buffer, m->console_key_buffer_size));
  // Shows the file name alone, with either kind of slash: "dumps/wii/keys.bin" gives "keys.bin".
  // The tooltip has the full path.
  size_t cut = key.find_last_of("/\\");
  ImGui::TextWrapped("%s", key.empty() ? "Not selected" : key.substr(cut == std::string::npos ? 0 : cut + 1).c_str());
  if (!key.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", key.c_str());
  if (ImGui::Button(wad ? "Select key file..." : "Select keys backup...")) {
    std::vector<std::string> patterns =
        kui_host_patterns(m->host.console_key_patterns, m->host.console_key_pattern_count);
    if (patterns.empty()) patterns = {"*.bin"};
    kui_pick_open_file(m, wad ? "Wii common key" : "Console keys", std::move(patterns),
                       text_or(m->host.console_key_description, "Console keys backup (keys.bin)"),
                       kui_console_key_completion(m));
  }
  if (!key.empty()) {
    ImGui::SameLine();
    if (ImGui::Button("Clear")) kui_set_console_key(m, "");
  }
  if (wad) {
    ImGui::SameLine();
    ImGui::TextColored(kui_vec4(m->console_key_present ? th.good : th.warn), "%s",
                       m->console_key_present ? "Ready" : "Required");
  }
  if (m->console_key_message[0]) {
    ImGui::TextColored(kui_vec4(th.warn), "File rejected");
    ImGui::SameLine();
    kui_help_marker(m->console_key_message);
  }
  ImGui::PopID();
  if (!wad) ImGui::TreePop();
}

// Chooses one main part in fixed order: console keys, then host entries, then the BIOS row. Extra
// system files come before it when the host has a provider, and they then stand alone unless a key
// is needed, host entries exist or kui_bios_not_retail holds.
void draw_system_controls(LauncherModel* m, const LauncherTheme& th) {
  if (!m) return;
  bool wad = m->console_key_needed;
  bool host_entries = kui_host_system_entry_count() > 0;
  if (m->host.system_file_provider) {
    draw_additional_system_files(m, th);
    if (!wad && !host_entries && !kui_bios_not_retail(m)) return;
    ImGui::Separator();
  }
  if (wad) {
    ImGui::BeginDisabled(m->job_busy || m->host.opened_in_game);
    draw_system_media_keys(m, th);
    KuiSystemData& sd = m->system_data;
    if (sd.show_original) {
      ImGui::Dummy(ImVec2(0, 12));
      bool on = *sd.show_original != 0;
      if (ImGui::Checkbox("Show original system options", &on)) {
        // With a callback, the flag is not written here: the callback gets the new value, a return
        // of 0 marks it unsaved, and the box follows *show_original on the next draw. Without one,
        // the flag is set directly.
        if (sd.show_original_changed)
          sd.show_original_unsaved = sd.show_original_changed(sd.show_original_user, on ? 1 : 0) == 0;
        else
          *sd.show_original = on ? 1 : 0;
      }
      ImGui::SameLine();
      kui_help_marker(
          "Show the original system-data import controls and file details. This is optional; a standalone game "
          "needs only its WAD and common key.");
      if (sd.show_original_unsaved) ImGui::TextColored(kui_vec4(th.warn), "This setting could not be saved.");
    }
    ImGui::EndDisabled();
    return;
  }
  if (host_entries) {
    draw_host_system(m, th);
    return;
  }
  draw_bios_row(m, th);
}

void draw_system_page(LauncherModel* m, const LauncherTheme& th) {
  if (kui_begin_section("system", false, false, 0)) draw_system_controls(m, th);
  // ImGui wants EndChild even when the child is collapsed or clipped, so this stays outside the
  // if.
  ImGui::EndChild();
}
