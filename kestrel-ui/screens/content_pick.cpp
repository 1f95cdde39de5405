/*
 * Runs the custom content page, from choosing a file or folder to reviewing, importing and
 * removing content. A pick builds a file request whose completion stores type, path and name in
 * the model; music then starts importing at once, while other content raises the naming flag that
 * the import dialog waits for. The page is redrawn from the model each frame, and the import state
 * decides whether progress, a result or the review form is shown. Review answers are edited in
 * place in the model, in rows that run parallel to the importer's list of details.
 */
#include "kestrel-ui/screens/content_pick.h"

#include "kestrel-ui/model/content_import.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/draw_kit.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <filesystem>

std::vector<std::string> kui_content_patterns(const char* text) { return kui_split_patterns(text, true); }

std::string kui_content_display_name(const char* path, bool folder) {
  // A path that ends with a separator names its parent; only this system's own
  // separators count, so a name that ends in another character keeps it.
  std::filesystem::path fp(path ? path : "");
  // "packs/foo/" has an empty last part, so its parent "packs/foo" is used and the name becomes
  // "foo".
  if (!fp.has_filename()) fp = fp.parent_path();
  // A folder keeps its dots, so "songs.v2" stays whole, while a file loses its last extension and
  // "pack.zip" becomes "pack". A bare root has no name at all and gets the fallback.
  std::string name = folder ? fp.filename().string() : fp.stem().string();
  return name.empty() ? "Custom content" : name;
}

// An empty or null path, as from a pick that chose nothing, changes nothing in the model.
void kui_content_pick_done(LauncherModel* m, const char* type_name, bool folder, bool music, const char* path) {
  if (!m || !path || !*path) return;
  // Tested before the fields are written, so a refused path leaves the earlier type, path and name
  // as they were. The longest accepted path has 1023 characters.
  if (strlen(path) >= 1024) {  // the launcher's own refusal, not the provider's text
    kui_copy_str(m->content_status, sizeof m->content_status, "The selected path is too long to import.");
    return;
  }
  kui_copy_str(m->ui.content_type, sizeof m->ui.content_type, type_name);
  kui_copy_str(m->ui.content_path, sizeof m->ui.content_path, path);
  kui_copy_str(m->ui.content_name, sizeof m->ui.content_name, kui_content_display_name(path, folder).c_str());
  m->content_status[0] = 0;
  // Music skips the naming dialog and is imported under the name derived from its path. For other
  // content the flag makes the "Import custom content" dialog open, and the import starts from
  // there.
  if (music) {
    kui_set_view(m, KUI_VIEW_CUSTOM_CONTENT);
    kui_content_import_start(m, m->ui.content_type, m->ui.content_path, m->ui.content_name);
  } else {
    m->ui.content_naming = 1;
  }
}

void content_pick(LauncherModel* m, const KestrelLauncherCCustomContentType& type) {
  if (!m) return;
  // A direct type needs no path from the user: the import starts with empty path and name, and no
  // picker is opened.
  if (type.import_direct) {
    kui_set_view(m, KUI_VIEW_CUSTOM_CONTENT);
    kui_content_import_start(m, type.name, "", "");
    return;
  }
  bool folder = type.import_folder != 0;
  FilePickRequest r;
  r.mode = folder ? choose_folder : open_file;
  r.title = folder ? "Import custom content folder" : "Import custom content";
  r.description = type.filter_description;
  r.patterns = kui_content_patterns(type.patterns);
  // A type counts as music when its name equals one of the two names given by the soundtrack
  // provider. Each name may be null, so it is tested before the comparison.
  const KestrelLauncherCSoundtrackProvider* s = m->host.soundtrack_provider;
  bool music = s && ((s->folder_type && !strcmp(type.name, s->folder_type)) ||
                     (s->pack_type && !strcmp(type.name, s->pack_type)));
  if (music) r.title = folder ? "Import music folder" : "Import music pack";
  // The completion owns a copy of the name, because the type passed in can be a local of the
  // page's draw function. The model is held as a bare pointer and must still exist when the path
  // arrives.
  std::string name = type.name;
  r.on_path = [m, name, folder, music](const char* path) { kui_content_pick_done(m, name.c_str(), folder, music, path); };
  kui_file_pick_start(m, &r);
  kui_file_pick_request_destroy(&r);
}

// The row is looked up by name when the path arrives, not remembered by address, because the
// review may have changed or ended by then. If the rows are gone or the name is not found, the
// path is dropped.
KuiPathFn kui_content_review_path_completion(LauncherModel* m, const char* detail_name) {
  std::string name = detail_name ? detail_name : "";
  return [m, name](const char* path) {
    if (!m || !path || !m->review_compact) return;
    for (int i = 0; i < m->review_count; ++i) {
      ContentReviewRow& a = m->review_compact[i];
      if (name != a.name) continue;
      // A path that does not fit with its terminator is refused instead of cut, since a shortened
      // path would name another file. The row keeps its earlier answer.
      if (strlen(path) >= sizeof a.path)
        kui_copy_str(m->content_status, sizeof m->content_status, "The selected path is too long.");
      else
        kui_copy_str(a.path, sizeof a.path, path);
      return;
    }
  };
}

namespace {
const KestrelLauncherCContentProvider* content(const LauncherModel* m) { return m->host.content_provider; }

// A choice detail: its caption beside a combo of the importer's choices; false
// when the table cannot be shown this frame.
bool review_choice(LauncherModel* m, const ContentReviewDetail& d, ContentReviewRow& a, const char* caption) {
  const float width = std::min(ImGui::GetContentRegionAvail().x, 620.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(0, 2));
  const bool shown = ImGui::BeginTable("##review_choice_row", 2, ImGuiTableFlags_NoSavedSettings, ImVec2(width, 0));
  // Popped before the early return, so the style stack is balanced whether or not the table is
  // shown.
  ImGui::PopStyleVar();
  if (!shown) return false;
  // The caption takes 45 percent of the width up to 240 pixels: 400 wide gives 180, while 620
  // would give 279 and is held at 240.
  ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed, std::min(0.45f * width, 240.0f));
  ImGui::TableSetupColumn("##choice", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::AlignTextToFramePadding();
  ImGui::TextWrapped("%s", caption);
  ImGui::TableSetColumnIndex(1);
  std::vector<KestrelLauncherCContentChoice> choices;
  for (int i = 0; i < d.choice_count; ++i) {
    KestrelLauncherCContentChoice ch{};
    // Choices that cannot be read are left out, so a position in this list need not equal the
    // importer's index. The answer is therefore stored by value, not by position.
    if (kui_content_review_choice_get(m, d.name, i, &ch)) choices.push_back(ch);
  }
  auto shown_text = [](const KestrelLauncherCContentChoice& ch) { return ch.label[0] ? ch.label : ch.value; };
  // An answer that matches no choice is shown as it stands, so the combo does not hide it.
  const char* preview = a.text;
  for (const KestrelLauncherCContentChoice& ch : choices)
    if (!strcmp(ch.value, a.text)) {
      preview = shown_text(ch);
      break;
    }
  ImGui::SetNextItemWidth(-FLT_MIN);
  if (ImGui::BeginCombo("##review_choice", preview)) {
    for (size_t i = 0; i < choices.size(); ++i) {
      const bool selected = !strcmp(choices[i].value, a.text);
      ImGui::PushID(int(i));
      if (ImGui::Selectable(shown_text(choices[i]), selected)) kui_copy_str(a.text, sizeof a.text, choices[i].value);
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::EndTable();
  return true;
}

// A path detail: its caption, the path field and "Browse...".
void review_path(LauncherModel* m, const ContentReviewDetail& d, ContentReviewRow& a, const char* caption) {
  ImGui::TextWrapped("%s", caption);
  // Keeps 100 pixels for the button beside the field: 400 available gives 300, and 700 gives 520
  // because of the upper limit. In a narrow window the field stays at 100.
  ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x - 100.0f, 100.0f, 520.0f));
  ImGui::InputText("##review_path", a.path, sizeof a.path);
  ImGui::SameLine();
  if (ImGui::Button("Browse...")) {
    FilePickRequest r;
    r.mode = open_file;
    r.title = d.label;
    r.patterns = kui_split_patterns(d.patterns, false);
    r.description = d.filter_description;
    r.on_path = kui_content_review_path_completion(m, d.name);
    kui_file_pick_start(m, &r);
    kui_file_pick_request_destroy(&r);
  }
}

// The details the importer asks for, each editing its answer in place, with
// its help below it.
void review_details(LauncherModel* m, const LauncherTheme& t) {
  // Detail i and answer i belong together, and both arrays are read up to review_count, so they
  // must be filled with the same length and order.
  if (!m->review_rows || !m->review_compact) return;
  for (int i = 0; i < m->review_count; ++i) {
    const ContentReviewDetail& d = m->review_rows[i];
    ContentReviewRow& a = m->review_compact[i];
    const char* caption = d.label[0] ? d.label : d.name;
    // The fields inside use fixed ids such as "##review_text", and the detail's name keeps them
    // apart. Each way out of the loop body, the continue included, has to pop it again.
    ImGui::PushID(d.name);
    if (d.kind == 1) {
      if (!review_choice(m, d, a, caption)) {
        ImGui::PopID();
        continue;
      }
    } else if (d.kind == 2) {
      review_path(m, d, a, caption);
    } else {
      ImGui::TextWrapped("%s", caption);
      ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x, 620.0f));
      ImGui::InputText("##review_text", a.text, sizeof a.text);
    }
    if (d.help[0]) {
      ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(t.text_muted));
      ImGui::TextWrapped("%s", d.help);
      ImGui::PopStyleColor();
    }
    // A choice without help gets no extra space, so consecutive choice rows stand close together
    // like one table.
    if (d.kind != 1 || d.help[0]) ImGui::Spacing();
    ImGui::PopID();
  }
}

void wrapped(const LauncherColor& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(colour));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void import_status(LauncherModel* m, const LauncherTheme& t) {
  const ContentImportStatus& s = m->content_import;
  // State 0 draws nothing, and state 4 is the review, which draw_content_review shows itself using
  // the same status and detail texts.
  if (s.state == 0 || s.state == 4) return;
  ImGui::Spacing();
  ImVec4 c = kui_vec4(s.state == 3 ? t.warn : s.state == 2 ? t.good : t.accent);
  const char* title = s.status[0] ? s.status
                      : s.state == 1 ? "Importing custom content..."
                      : s.state == 2 ? "Import complete."
                                     : "Import failed.";
  ImGui::PushStyleColor(ImGuiCol_Text, c);
  ImGui::TextWrapped("%s", title);
  ImGui::PopStyleColor();
  if (s.state == 1) {
    char overlay[16];
    // Negative progress means the amount is unknown: the bar stays empty and reads "Working...". A
    // progress of 45 fills 0.45 of it and reads "45%".
    if (s.progress >= 0)
      snprintf(overlay, sizeof overlay, "%d%%", s.progress);
    else
      kui_copy_str(overlay, sizeof overlay, "Working...");
    ImGui::ProgressBar(s.progress >= 0 ? s.progress / 100.0f : 0.0f, ImVec2(-1, 22), overlay);
  }
  // A failed import's detail is one of its errors: in the state's colour too.
  const bool failed = s.state != 1 && s.state != 2;
  if (s.detail[0]) {
    if (failed) ImGui::PushStyleColor(ImGuiCol_Text, c);
    ImGui::TextWrapped("%s", s.detail);
    if (failed) ImGui::PopStyleColor();
  }
}
}  // namespace

void draw_content_review(LauncherModel* m, const LauncherTheme& t) {
  // The provider is used without a null test from here on, so this check must fail when the host
  // has none.
  if (!m || !kui_content_import_available(m)) return;
  const KestrelLauncherCContentProvider* c = content(m);
  ImGui::TextColored(kui_vec4(t.accent2), "Custom Content");
  if (c->note && c->note[0]) ImGui::TextWrapped("%s", c->note);
  ImGui::Spacing();
  KestrelLauncherCCustomContentType file_type{}, folder_type{};
  bool have_file = false, have_folder = false;
  if (c->start_import && c->status && c->type_count && c->type_get) {
    int n = c->type_count(c->user_data);
    for (int i = 0; i < n; ++i) {
      KestrelLauncherCCustomContentType ty{};
      if (!kui_content_type_get(m, i, &ty) || !ty.name[0]) continue;
      // Only the first named file type and the first named folder type get a button, so the host's
      // order decides which are offered; later ones are passed over.
      if (!ty.import_folder && !have_file) file_type = ty, have_file = true;
      if (ty.import_folder && !have_folder) folder_type = ty, have_folder = true;
    }
  }
  // No new pick can begin while an import runs, the naming dialog is wanted or the built-in picker
  // is open, since they share the model's type, path and name fields. "Open folder" lies outside
  // this block and stays usable.
  ImGui::BeginDisabled(kui_content_import_busy(m) || m->ui.content_naming || kui_builtin_picker.open);
  if (have_file) {
    if (ImGui::Button("Import...", ImVec2(140, 34))) content_pick(m, file_type);
    // The hover test refers to the item drawn last, so it must directly follow its button.
    if (file_type.description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", file_type.description);
  }
  if (have_folder) {
    if (have_file) ImGui::SameLine();
    if (ImGui::Button("Import folder...", ImVec2(160, 34))) content_pick(m, folder_type);
    if (folder_type.description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", folder_type.description);
  }
  ImGui::EndDisabled();
  if (c->open_folder) {
    if (have_file || have_folder) ImGui::SameLine();
    if (ImGui::Button("Open folder", ImVec2(140, 34))) kui_content_open_folder(m, "");
  }
  import_status(m, t);
  // content_status is drawn inside the review form while that is up and on its own otherwise, so
  // the message appears once.
  if (m->content_import.state == 4 && kui_content_import_supported(m)) {
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(kui_vec4(t.accent2), "%s", m->content_import.status[0] ? m->content_import.status
                                                                              : "Review your content");
    ImGui::TextWrapped("%s", m->content_import.detail[0] ? m->content_import.detail
                                                         : "Check the details below, then choose Import.");
    ImGui::Spacing();
    review_details(m, t);
    if (m->content_status[0]) ImGui::TextColored(kui_vec4(t.warn), "%s", m->content_status);
    ImGui::Spacing();
    if (kui_primary_button("##review_import", "Import", m->review_ready, true, ImVec2(180, 36)))
      kui_content_import_confirm(m);
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(120, 36))) kui_content_import_cancel(m);
  } else if (m->content_status[0]) {
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(t.warn));
    ImGui::TextWrapped("%s", m->content_status);
    ImGui::PopStyleColor();
  }
  ImGui::Dummy(ImVec2(0, 12));
  ImGui::Separator();
  ImGui::Spacing();
  ImGui::TextColored(kui_vec4(t.accent2), "Installed content");
  ImGui::Spacing();
  int n = c->installed_count(c->user_data);
  if (n <= 0) {
    ImGui::TextColored(kui_vec4(t.text_muted), "No custom content installed yet.");
    return;
  }
  for (int i = 0; i < n; ++i) {
    KestrelLauncherCInstalledContent e{};
    // The count is taken before the loop, and a removal confirmed in an earlier row may shorten
    // the list during it. Entries that can no longer be read are skipped.
    if (!kui_content_installed_get(m, i, &e)) continue;
    ImGui::PushID(e.id);
    // The index is added to the id so that two entries with the same or an empty id still have
    // separate buttons and popups.
    ImGui::PushID(i);
    ImGui::TextUnformatted(e.name[0] ? e.name : e.id);
    if (e.version[0]) {
      ImGui::SameLine();
      ImGui::TextColored(kui_vec4(t.text_muted), "(%s)", e.version);
    }
    if (e.description[0]) ImGui::TextWrapped("%s", e.description);
    if (e.status[0]) wrapped(e.attention ? t.warn : t.text_muted, e.status);
    if (c->open_folder && e.id[0] && ImGui::SmallButton("Open folder")) kui_content_open_folder(m, e.id);
    // The tooltip belongs to the item drawn last: the folder button, or the entry's text above
    // when no button was drawn.
    if (e.path[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", e.path);
    if (e.notice[0]) {
      ImGui::TextColored(kui_vec4(t.warn), "%s%s", e.notice, e.notice_detail[0] ? " (?)" : "");
      if (e.notice_detail[0] && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(32 * ImGui::GetFontSize());
        ImGui::TextUnformatted(e.notice_detail);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
      }
    }
    if (e.removable && c->remove) {
      ImGui::BeginDisabled(kui_content_import_busy(m));
      // OpenPopup and BeginPopupModal must see the same id stack. Both run inside this row's ids,
      // so each entry has its own confirmation although the title is shared.
      if (ImGui::SmallButton("Remove...")) ImGui::OpenPopup("Remove content");
      ImGui::EndDisabled();
      if (ImGui::BeginPopupModal("Remove content", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Text("Remove %s?", e.name);
        ImGui::TextUnformatted("The installed copy will be deleted.");
        if (ImGui::Button("Remove")) {
          // The host's own message, when it gives one, explains the refusal.
          if (!c->remove(c->user_data, &e)) kui_set_content_status(m, "Could not remove this pack.");
          ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
      }
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::PopID();
    ImGui::PopID();
  }
}
