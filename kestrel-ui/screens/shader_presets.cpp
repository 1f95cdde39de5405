/*
 * Finds the shader presets on disk and draws the settings row that shows, picks or clears one.
 * Drawing the row rescans the folder into a list shared by the whole file; a preset picked from
 * the list goes through kui_shader_stored_path to kui_set_shader_preset, and the next draw matches
 * the stored setting against the list again. The folder and the list are plain globals without a
 * lock, and a scan replaces the list, so indices and element references must not be kept across
 * one.
 */
#include "kestrel-ui/screens/shader_presets.h"

#include "kestrel-ui/model/settings_options.h"
#include "kestrel-ui/screens/asset_paths.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/fixed_text.h"
#include "kestrel-ui/screens/folder_open.h"
#include "kestrel-ui/screens/settings_rows.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::vector<KuiShaderPreset> g_presets;
std::string g_folder;
bool g_folder_resolved = false;

// Judges the path below the shader folder only, so a dot or underscore in the folder's own parents
// does not count. "crt/_old/a.glsl" is hidden, "crt/my_mask.glsl" is not, since only the first
// character of a component matters.
bool hidden_component(const fs::path& relative) {
  for (const fs::path& part : relative) {
    std::string s = part.string();
    if (!s.empty() && (s[0] == '_' || s[0] == '.')) return true;
  }
  return false;
}

bool preset_extension(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".glsl" || ext == ".glslp";
}

bool snes_or_nes_build(const LauncherModel* m) {
  const char* system = m->host.system_display_name;
  if (system && strcmp(system, "SUPER NINTENDO") == 0) return true;
  return m->row && m->row->platform_id && strcmp(m->row->platform_id, "nes") == 0;
}

}  // namespace

const std::string& kui_shader_folder() {
  if (!g_folder_resolved) {
    g_folder = kui_asset_path("assets/shaders");
    g_folder_resolved = true;
  }
  return g_folder;
}

// Null forgets the set folder and lets the next kui_shader_folder call resolve the default again;
// an empty string counts as resolved and leaves the scan with nothing to list.
void kui_set_shader_folder(const char* folder) {
  g_folder = folder ? folder : "";
  g_folder_resolved = folder != nullptr;
}

std::string kui_shader_display_name(const std::string& relative_without_extension) {
  std::string s = relative_without_extension;
  for (char& c : s)
    if (c == '-' || c == '_' || c == '/') c = ' ';
  // Only a letter ends the start of a word, so a leading digit passes the capital on: "crt-2xbr"
  // becomes "crt 2xbr" and then "Crt 2Xbr".
  bool start = true;
  for (char& c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isspace(u)) {
      start = true;
    } else if (start && std::isalpha(u)) {
      c = static_cast<char>(std::toupper(u));
      start = false;
    }
  }
  return s;
}

namespace {
// One folder of the walk, and the folders under it: an entry or a folder that
// cannot be read is passed over, the rest of the walk goes on.
void scan_folder(const fs::path& root, const fs::path& folder, std::vector<KuiShaderPreset>* found) {
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& e = *it;
    std::error_code ec2;
    // Reads the entry itself, not a link's target. A linked folder is therefore never walked,
    // which keeps a link back to a parent from recursing without end.
    fs::file_status st = e.symlink_status(ec2);
    if (ec2) continue;
    fs::path relative = e.path().lexically_relative(root);
    if (fs::is_directory(st)) {
      // Nothing under a hidden or underscore folder is listed.
      if (relative.empty() || !hidden_component(relative)) scan_folder(root, e.path(), found);
      continue;
    }
    // A link, or an entry whose type is unknown, needs a second look that follows it: a link to a
    // regular file is listed, one to a folder or to nothing is not.
    bool regular = fs::is_symlink(st) || st.type() == fs::file_type::unknown ? fs::is_regular_file(e.path(), ec2)
                                                                            : fs::is_regular_file(st);
    if (ec2 || !regular || !preset_extension(e.path())) continue;
    if (relative.empty() || hidden_component(relative)) continue;
    fs::path stem = relative;
    stem.replace_extension();
    found->push_back({kui_shader_display_name(stem.generic_string()), e.path().string()});
  }
}
}  // namespace

// The old list is cleared before the folder is checked, so a missing folder leaves an empty list
// and not stale presets.
void kui_shader_presets_scan() {
  g_presets.clear();
  const fs::path root(kui_shader_folder());
  std::error_code ec;
  if (root.empty() || !fs::exists(root, ec) || ec) return;
  std::vector<KuiShaderPreset> found;
  scan_folder(root, root, &found);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  g_presets = std::move(found);
}

const std::vector<KuiShaderPreset>& kui_shader_presets() { return g_presets; }

// The base depends on the build: for SNES and NES the path is taken relative to the shader folder
// and put under "assets/shaders", so "crt/a.glsl" in that folder is stored as
// "assets/shaders/crt/a.glsl"; otherwise it is relative to the current directory. Where no
// relative path can be formed, as between two Windows drives, the full path is stored.
std::string kui_shader_stored_path(LauncherModel* m, const std::string& full_path) {
  if (!m) return full_path;
  bool snes = snes_or_nes_build(m);
  std::error_code ec;
  fs::path base = snes ? fs::path(kui_shader_folder()) : fs::current_path(ec);
  if (ec || base.empty()) return full_path;
  // The preset's own path, links left as they are (a linked preset is stored
  // by its name in the folder, not by where it leads).
  auto plain = [&](const fs::path& p) {
    fs::path n = fs::absolute(p, ec).lexically_normal();
    return n.has_filename() ? n : n.parent_path();
  };
  const fs::path full = plain(fs::path(full_path));
  // The first result is checked before plain runs again, because a successful fs::absolute clears
  // ec and would hide the earlier failure.
  const fs::path from = ec ? fs::path() : plain(base);
  if (ec) return full_path;
  fs::path rel = full.lexically_relative(from);
  if (rel.empty()) return full_path;
  if (snes) return (fs::path("assets/shaders") / rel).generic_string();
  return rel.generic_string();
}

void draw_shader_row(LauncherModel* m, const LauncherTheme& theme, int) {
  if (!m || !m->host.shader_offered) return;
  kui_row_label("Shader", theme, 0);
  // Walked every frame the row is drawn, so a preset added, removed, or made
  // unreadable (also a linked one whose target lies elsewhere) shows at once.
  kui_shader_presets_scan();
  const std::string set = kui_fixed_text(m->settings.f.Shader);
  const float gap = theme.spacing_y;
  // The set path names a listed file as given or under the program's assets.
  auto is_set_index = [&](size_t i) { return kui_same_asset_file(g_presets[i].path.c_str(), set.c_str()); };
  std::string preview = set.empty() ? "None" : "Custom";
  for (size_t i = 0; i < g_presets.size(); ++i)
    if (is_set_index(i)) {
      preview = g_presets[i].name;
      break;
    }
  // Leaves room for the three buttons (78, 72 and 64 wide) and their gaps: with 600 available and
  // a gap of 8 the combo gets 600 - 214 - 24 = 362.
  float width = std::max(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * gap);
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
    kui_shader_presets_scan();
    if (ImGui::Selectable("None", set.empty())) kui_clear_shader_preset(m);
    bool matched = false;
    for (size_t i = 0; i < g_presets.size(); ++i) {
      const KuiShaderPreset& p = g_presets[i];
      bool selected = is_set_index(i);
      matched = matched || selected;
      // Different files can share a readable name ("a-b.glsl" and "a_b.glsl" both give "A B"), so
      // the index keeps their ImGui ids apart.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(p.name.c_str(), selected)) kui_set_shader_preset(m, kui_shader_stored_path(m, p.path).c_str());
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) ImGui::SetTooltip("%s", p.path.c_str());
      ImGui::PopID();
    }
    if (!set.empty() && !matched) {
      ImGui::BeginDisabled();
      ImGui::Selectable("Custom", true);
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  } else if (!set.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) {
    ImGui::SetTooltip("%s", set.c_str());
  }
  ImGui::SameLine(0, gap);
  if (ImGui::Button("Browse", ImVec2(78, 30)))
    kui_pick_open_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                       kui_shader_preset_completion(m));
  ImGui::SameLine(0, gap);
  if (ImGui::Button("Folder", ImVec2(72, 30))) {
    const std::string& folder = kui_shader_folder();
    std::error_code ec;
    if (!folder.empty()) fs::create_directories(folder, ec);
    // Opened through the interface library's open-in-shell hook, when the
    // platform layer gives one.
    ImGuiPlatformIO& io = ImGui::GetPlatformIO();
    if (!folder.empty() && !ec && io.Platform_OpenInShellFn)
      io.Platform_OpenInShellFn(ImGui::GetCurrentContext(),
                                kui_file_address(fs::absolute(folder, ec).string().c_str()).c_str());
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open assets/shaders to add presets.");
  ImGui::SameLine(0, gap);
  ImGui::BeginDisabled(set.empty());
  if (ImGui::Button("Clear", ImVec2(64, 30))) kui_clear_shader_preset(m);
  ImGui::EndDisabled();
}
