/*
 * Draws the DLC block and turns what the user picks into one import job. The button opens the
 * built-in picker, whose callback passes the chosen paths on to be expanded: folders one level
 * deep, filtered by the host's patterns, then sorted and stripped of repeats. A choice that cannot
 * be used is recorded in the model, where the next draw finds it and shows the warning line.
 */
#include "kestrel-ui/screens/dlc_section.h"

#include "kestrel-ui/model/devices_and_dlc.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> dlc_patterns(const LauncherModel* m) {
  return kui_host_patterns(m->host.dlc_filters, m->host.dlc_filter_count);
}

// The old report is released with free(), so it has to come from malloc. With it null, the
// warning's tooltip falls back to the summary written here.
void refuse(LauncherModel* m, const char* why) {
  free(m->dlc_report);
  m->dlc_report = nullptr;
  m->dlc_failed = true;
  kui_copy_str(m->dlc_summary, sizeof m->dlc_summary, why);
}

}  // namespace

void kui_dlc_folder_import(LauncherModel* m, const std::vector<std::string>& patterns,
                           const std::vector<std::string>& chosen) {
  if (!m || chosen.empty()) return;
  std::vector<std::string> files;
  for (const std::string& path : chosen) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
      // A path that is not a folder skips the pattern test: patterns narrow down only what is
      // found inside folders.
      files.push_back(path);
      continue;
    }
    fs::directory_iterator it(path, ec);
    // One folder that cannot be opened refuses the whole choice, including files already
    // collected.
    if (ec) return refuse(m, "Folder could not be read");
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return refuse(m, "Folder could not be read");
      std::error_code fe;
      // The separate error code lets an entry that cannot be examined be skipped without ending
      // the walk. Subfolders fail this test too.
      if (!fs::is_regular_file(it->path(), fe) || fe) continue;  // follows links
      if (!patterns.empty() && !kui_path_matches_extensions(it->path(), patterns)) continue;
      files.push_back(it->path().string());
    }
  }
  if (files.empty()) return refuse(m, "No DLC files found");
  // unique() drops only neighbouring repeats, so the sort must come first. A file picked together
  // with its folder is then imported once, if both spell its path alike.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  std::vector<const char*> list;
  for (const std::string& f : files) list.push_back(f.c_str());
  kui_start_dlc_import(m, list.data(), list.size());
}

void request_dlc_picker(LauncherModel* m) {
  if (!m || !m->host.dlc_import_fn || m->job_busy) return;
  FilePickRequest req;
  FilePickRequest* r = &req;
  r->mode = open_files;
  r->title = "DLC";
  r->patterns = dlc_patterns(m);
  r->description = m->host.dlc_filter_name && m->host.dlc_filter_name[0] ? m->host.dlc_filter_name : "DLC pack";
  r->start_path = std::string(m->dlc_path, strnlen(m->dlc_path, sizeof m->dlc_path));
  r->allow_folder = true;
  // Copied before the picker opens, because opening moves the patterns out of the request. The
  // callback also keeps the bare model pointer, so the model must outlive the open picker.
  std::vector<std::string> patterns = r->patterns;
  r->on_paths = [m, patterns](std::vector<std::string> paths) { kui_dlc_folder_import(m, patterns, paths); };
  kui_builtin_picker_open(m, r);
}

void draw_dlc_section(LauncherModel* m, const LauncherTheme& th, float width) {
  if (!m || !m->host.dlc_import_fn) return;
  ImGui::Dummy(ImVec2(0, 12));
  ImGui::TextColored(kui_vec4(th.accent), "DLC");
  ImGui::SameLine();
  kui_help_marker(
      "Optional downloadable content. Features included in these packs will be missing without them. Select one or "
      "more DLC files, or a folder containing them.");
  // A host counter wins over the path: at 0 no file line is drawn even if dlc_path is set.
  size_t count = m->host.dlc_report_count ? static_cast<size_t>(*m->host.dlc_report_count) : (m->dlc_path[0] ? 1 : 0);
  const char* tip = m->dlc_report && m->dlc_report[0] ? m->dlc_report : m->dlc_path;
  if (count == 1) {
    ImGui::TextWrapped("%s", kui_path_file_name(m->dlc_path));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
  } else if (count > 1) {
    ImGui::Text("%zu files", count);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
  }
  bool wad = m->console_key_needed;
  bool disabled = m->job_busy || (wad && !m->console_key_present);
  ImGui::BeginDisabled(disabled);
  if (ImGui::Button("Add DLC packs...", ImVec2(width, 34))) request_dlc_picker(m);
  ImGui::EndDisabled();
  if (wad && !m->console_key_present && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("Select the common key in Settings first.");
  if (m->dlc_failed) {
    ImGui::TextColored(kui_vec4(th.warn), "Some files could not be added");
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", m->dlc_report && m->dlc_report[0] ? m->dlc_report : m->dlc_summary);
  }
}
