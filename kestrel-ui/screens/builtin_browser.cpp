/*
 * Runs an in-app picker for folders, for saving and for opening one file or several, all on the
 * one global kui_builtin_picker. On each frame draw_builtin_picker lists the folder from disk
 * again, draws the rows and passes presses to the kui_browser_ functions, which change that shared
 * state. A single choice must pass kui_browser_accept before finish_one hands it over, while
 * ticked files go straight to finish_many. Problems are put in the notice, which is drawn with the
 * picker.
 */
#include "kestrel-ui/screens/builtin_browser.h"

#include "kestrel-ui/model/launcher_theme.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

BuiltinPickerState& state() { return kui_builtin_picker; }

void say(const char* text) { kui_copy_str(state().notice, sizeof state().notice, text); }

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

// The name and the notice belonged to the old folder and are dropped. Ticked files are kept, so a
// selection can span several folders.
void go_to(const std::string& folder) {
  kui_copy_str(state().folder, sizeof state().folder, folder.c_str());
  state().name[0] = 0;
  state().notice[0] = 0;
}

}  // namespace

void kui_browser_folder_entered() {
  if (is_dir(state().folder))
    state().notice[0] = 0;
  else
    say("That folder does not exist or cannot be opened.");
}

void kui_browser_up() {
  fs::path folder(state().folder);
  while (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();  // "/a/b/" is "/a/b"
  fs::path parent = folder.parent_path();
  // The parent of / is / itself and that of a bare name is empty; both leave the folder unchanged.
  // From /a/b/ the move is to /a.
  if (parent.empty() || parent == folder) return;
  go_to(parent.string());
}

void kui_browser_home() {
  const char* home = getenv("HOME");
  // Without HOME in the environment the folder stays as it is.
  if (home) go_to(home);
}

std::vector<BrowserEntry> kui_browser_list() {
  std::vector<BrowserEntry> list;
  std::error_code ec;
  fs::directory_iterator it(fs::path(state().folder), ec);  // a folder we may not read is one we cannot open
  if (ec || !state().folder[0]) {
    // A notice that is already up, such as the one from kui_browser_folder_entered, is more exact
    // and is not replaced.
    if (!state().notice[0]) say("Unable to open this folder.");
    return list;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& e = *it;
    // Each entry has its own error code, so one that cannot be examined is skipped without ending
    // the listing.
    std::error_code sec;
    fs::file_status st = e.status(sec);  // a link's target decides
    if (sec || !fs::exists(st)) continue;
    if (access(e.path().c_str(), R_OK) != 0) continue;  // what the user may not read is not offered
    bool folder = fs::is_directory(st);
    // Folders are kept in every mode and regardless of the patterns, because they are the way to
    // navigate.
    if (!folder && (state().mode == choose_folder || !kui_path_matches_extensions(e.path(), state().patterns)))
      continue;
    list.push_back({e.path(), folder});
  }
  std::sort(list.begin(), list.end(), kui_browser_entry_before);
  return list;
}

void kui_browser_row_pressed(const BrowserEntry& entry) {
  if (entry.is_folder) {
    go_to(entry.path.string());
    return;
  }
  // The full path is stored, not just the file name. kui_browser_accept depends on this: it tests
  // a file to open without adding the folder.
  kui_copy_str(state().name, sizeof state().name, entry.path.string().c_str());
  state().notice[0] = 0;
}

// Works on full paths and adds each at most once; repeating the same tick changes nothing.
void kui_browser_tick(const std::string& path, bool ticked) {
  std::vector<std::string>& chosen = state().selection;
  auto at = std::find(chosen.begin(), chosen.end(), path);
  if (ticked && at == chosen.end()) chosen.push_back(path);
  if (!ticked && at != chosen.end()) chosen.erase(at);
}

// An edited name may mean another file, so a confirmation asked for the earlier one no longer
// counts.
void kui_browser_name_edited() { state().overwrite_armed = false; }

// Writes *chosen only when it returns true. A refusal leaves its reason in the notice and the
// picker open, so the user can correct the choice. The open_files mode does not pass through here.
bool kui_browser_accept(std::string* chosen) {
  BuiltinPickerState& s = state();
  if (s.mode == choose_folder) {
    if (!is_dir(s.folder)) {
      say("Open an existing folder first.");
      return false;
    }
    *chosen = s.folder;
    return true;
  }
  if (s.mode == save_file) {
    fs::path typed(s.name);
    // A name that ends in a slash has no file part, so saves/ is refused like an empty name.
    if (!s.name[0] || typed.filename().empty()) {
      say("Type a file name to save as.");
      return false;
    }
    // In the folder /home/u, a.ini becomes /home/u/a.ini, while /tmp/a.ini is taken as it stands.
    fs::path target = typed.has_root_directory() ? typed : fs::path(s.folder) / typed;
    fs::path parent = target.parent_path();
    if (!is_dir(parent.empty() ? fs::path(s.folder) : parent)) {
      say("That folder does not exist.");
      return false;
    }
    std::error_code ec;
    // The first attempt on an existing file only arms the overwrite and asks; the button then
    // reads Overwrite, and the next attempt goes through.
    if (fs::exists(target, ec) && !s.overwrite_armed) {
      s.overwrite_armed = true;
      say("That file already exists. Press Overwrite to replace it.");
      return false;
    }
    *chosen = target.string();
    return true;
  }
  std::error_code ec;
  if (!s.name[0] || !fs::is_regular_file(fs::path(s.name), ec) || !kui_path_matches_extensions(s.name, s.patterns)) {
    if (!s.patterns.empty()) {
      say(("Select an existing file matching: " + s.label).c_str());
    } else {
      say("Select an existing file of the right type.");
    }
    return false;
  }
  *chosen = s.name;
  return true;
}

void draw_builtin_picker_modal(LauncherModel* model, const LauncherTheme& theme) {
  if (!state().open || state().in_window) return;
  const char* id = "##builtin_picker_modal";
  // The popup is opened again whenever the state says open and ImGui has none, so the shared state
  // decides whether it is up.
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(720, 0));
  if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
    draw_builtin_picker(model, theme, true);
    ImGui::EndPopup();
  }
}

namespace {

// The popup is closed first because CloseCurrentPopup acts on the popup being drawn, so this must
// be called between its begin and end. A null path reports a cancel.
void finish_one(bool modal, const char* path) {
  if (modal) ImGui::CloseCurrentPopup();
  kui_builtin_picker_finish(path);
}

// An empty list reports a cancel.
void finish_many(bool modal, std::vector<std::string> paths) {
  if (modal) ImGui::CloseCurrentPopup();
  kui_builtin_picker_finish_many(std::move(paths));
}

void warn_message(const LauncherTheme& t) {
  if (state().notice[0]) ImGui::TextColored(kui_vec4(t.warn), "%s", state().notice);
}

}  // namespace

void draw_builtin_picker(LauncherModel*, const LauncherTheme& t, bool modal) {
  BuiltinPickerState& s = state();
  if (!s.open) return;
  ImGui::TextColored(kui_vec4(t.accent), "%s", s.title);
  if (s.mode != open_files)
    ImGui::TextColored(kui_vec4(t.text_muted), "Built-in browser (no desktop file-picker service required)");
  if (!s.patterns.empty()) ImGui::TextColored(kui_vec4(t.text_muted), "Showing: %s", s.label.c_str());
  ImGui::Dummy(ImVec2(0, 6));

  ImGui::TextUnformatted("Folder");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500);
  if (ImGui::InputText("##builtin_picker_directory", s.folder, sizeof s.folder, ImGuiInputTextFlags_EnterReturnsTrue))
    kui_browser_folder_entered();
  if (ImGui::Button("Up", ImVec2(82, 30))) kui_browser_up();
  ImGui::SameLine();
  if (ImGui::Button("Home", ImVec2(82, 30))) kui_browser_home();

  std::vector<BrowserEntry> entries = kui_browser_list();
  // The press is handled after the loop, so the folder and name do not change while rows are still
  // being drawn. The pointer stays valid because entries lives until the function returns.
  const BrowserEntry* pressed = nullptr;
  if (ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), ImGuiChildFlags_Borders)) {
    for (const BrowserEntry& e : entries) {
      std::string full = e.path.string();
      // ImGui hides everything from ## on: the row for /home/u/roms shows [Folder] roms, and the
      // path makes its id unique.
      std::string label = (e.is_folder ? "[Folder] " : "") + e.path.filename().string() + "##" + full;
      if (s.mode == open_files && !e.is_folder) {
        bool ticked = std::find(s.selection.begin(), s.selection.end(), full) != s.selection.end();
        if (ImGui::Checkbox(label.c_str(), &ticked)) kui_browser_tick(full, ticked);
      } else if (ImGui::Selectable(label.c_str(), !e.is_folder && full == s.name,
                                   ImGuiSelectableFlags_AllowDoubleClick)) {
        pressed = &e;
      }
    }
  }
  ImGui::EndChild();
  if (pressed) kui_browser_row_pressed(*pressed);

  if (s.mode == open_files) {
    ImGui::Text("%zu selected", s.selection.size());
    if (ImGui::Button("Add selected", ImVec2(160, 34)) && !s.selection.empty()) {
      std::vector<std::string> chosen = std::move(s.selection);
      // A moved-from vector has no guaranteed contents, so it is emptied explicitly before the
      // result is handed over.
      s.selection.clear();
      finish_many(modal, std::move(chosen));
      return;
    }
    if (s.allow_folder) {
      ImGui::SameLine();
      if (ImGui::Button("Use this folder", ImVec2(160, 34))) {
        finish_many(modal, {std::string(s.folder)});
        return;
      }
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(110, 34))) {
      finish_many(modal, {});
      return;
    }
    warn_message(t);
    return;
  }

  if (s.mode != choose_folder) {
    ImGui::TextUnformatted(s.mode == save_file ? "Save as" : "File");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    if (s.focus_name) {
      // Has to come right before the input it focuses. The flag is then cleared, or the field
      // would grab the focus on every frame.
      ImGui::SetKeyboardFocusHere();
      s.focus_name = false;
    }
    if (ImGui::InputText("##builtin_picker_selected", s.name, sizeof s.name)) kui_browser_name_edited();
  }
  warn_message(t);
  ImGui::Dummy(ImVec2(0, 6));
  const char* action = s.mode == choose_folder       ? "Use this folder"
                       : s.mode == save_file ? (s.overwrite_armed ? "Overwrite" : "Save here")
                                                      : "Use selected file";
  if (ImGui::Button(action, ImVec2(180, 34))) {
    std::string chosen;
    if (kui_browser_accept(&chosen)) {
      finish_one(modal, chosen.c_str());
      return;
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(110, 34))) finish_one(modal, nullptr);
}
