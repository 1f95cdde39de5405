/*
 * Draws mod options as editable rows and sends changes back to the provider. draw_mod_option_row
 * picks a widget by option type; the widget writes the new value as text into the row's buffer and
 * returns true, and the row then stores it. Browsing for a path takes another route:
 * kui_mod_text_browse saves the picked path from a callback that may run after the row has been
 * drawn. Between frames only g_editing and g_edit are kept here, for the one text field being
 * edited. The group functions decide which options become rows and when they are disabled.
 */
#include "kestrel-ui/screens/mod_option_rows.h"

#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/mod_option_helpers.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/screens/binding_capture.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/mod_features.h"
#include "kestrel-ui/screens/mod_records_text.h"
#include "kestrel-ui/screens/mods_glue.h"
#include "kestrel-ui/screens/settings_rows.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace {

// Size of the row and edit buffers: 127 characters and the terminator. A longer value is cut when
// copied in.
constexpr size_t kEdit = 128;
// ImGui ID of the text field being edited, or 0 for none.
ImGuiID g_editing = 0;
// Keeps the typed text from frame to frame; without it the field would be refilled from the stored
// value on each frame and lose the typing.
char g_edit[kEdit];

const KestrelLauncherCModProvider* provider(const LauncherModel* m) { return m ? m->host.mod_provider : nullptr; }

bool starts(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// Collects the provider's choices and leaves the drawing to draw_mod_choice_combo. Without a
// provider or its choice callback the combo still shows the current value, but has an empty list.
bool draw_choice(const KestrelLauncherCModProvider* p, const char* package_id, const char* feature_id,
                 const KestrelLauncherCModOption& o, char* buf, size_t size) {
  kui_option_label(o.label);
  std::vector<KestrelLauncherCModChoice> choices;
  if (p && p->feature_choice_get) {
    for (int k = 0; k < std::max(0, o.choice_count); ++k) {
      KestrelLauncherCModChoice c{};
      // The first refused index ends the list, unlike the option loops below, which skip an entry
      // and go on.
      if (!p->feature_choice_get(p->user_data, package_id, feature_id, o.key, k, &c)) break;
      kui_terminate_record(c);
      choices.push_back(c);
    }
  }
  return draw_mod_choice_combo(choices, o, buf, size);
}

// Wraps the model's file picker as a KuiTextPickerFn, so kui_mod_text_browse needs no model. The
// function holds m as a plain pointer, so the model must still exist when it is called.
KuiTextPickerFn model_picker(LauncherModel* m) {
  return [m](const char* title, const std::vector<std::string>& filters, const char* start,
             std::function<void(const char*)> done) {
    FilePickRequest r;
    r.mode = open_file;
    r.title = title ? title : "";
    r.patterns = filters;
    r.start_path = start ? start : "";
    r.on_path = std::move(done);
    kui_file_pick_start(m, &r);
  };
}

}  // namespace

void draw_mod_option_row(LauncherModel* m, const KestrelLauncherCModFeature& feature,
                         const KestrelLauncherCModOption& option_in) {
  if (!m) return;
  // Terminating writes to the record, so it is done on a copy; callers may pass an option they
  // have not terminated.
  KestrelLauncherCModOption option = option_in;
  kui_terminate_record(option);
  const KestrelLauncherCModProvider* p = provider(m);
  ImGui::PushID(option.key);
  char buf[kEdit];
  // Starts from the stored value, so buf holds valid text even if the widget does not write to it.
  snprintf(buf, sizeof buf, "%s", option.value);
  const bool disabled = option.read_only != 0;
  if (disabled) ImGui::BeginDisabled();
  bool changed = false;
  switch (option.type) {
    case 0: {
      // Only the exact text "true" counts as on; "1" or "True" shows an empty box.
      bool on = strcmp(option.value, "true") == 0;
      bool clicked;
      if (kui_compact_rows) {
        kui_setting_row_label(option.label, *kui_active_theme, ImGui::GetFrameHeight());
        clicked = ImGui::Checkbox("##boolean", &on);
      } else {
        clicked = ImGui::Checkbox(option.label, &on);
      }
      if (clicked) {
        snprintf(buf, sizeof buf, "%s", on ? "true" : "false");
        changed = true;
      }
      break;
    }
    case 1: changed = draw_choice(p, feature.package_id, feature.id, option, buf, sizeof buf); break;
    case 4: changed = draw_key_binding_field(option, buf, sizeof buf); break;
    case 3: changed = draw_mod_text_option(m, feature.package_id, feature.id, option, buf, sizeof buf); break;
    default: {
      // Flags one particular option of one package for the number field; all three ids must match.
      bool audio = strcmp(option.key, "target_ms") == 0 && strcmp(feature.id, "low-latency-audio") == 0 &&
                   strcmp(feature.package_id, "psx.audio.low-latency") == 0;
      changed = draw_option_number_field(option, buf, sizeof buf, audio);
    }
  }
  // The test applies to the last item drawn, so it follows the widget directly. The flag lets
  // read-only rows show their tooltip too.
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  // A read-only row leaves here, before the code that stores a value, and closes its disabled
  // block and ID first.
  if (disabled) {
    ImGui::EndDisabled();
    if (hovered) kui_option_tooltip(option);
    ImGui::PopID();
    return;
  }
  if (hovered) kui_option_tooltip(option);
  // A refused value is not kept: buf is local, and the next frame's row starts again from the
  // option the caller fetches.
  if (changed && p && p->feature_set_option) {
    if (!p->feature_set_option(p->user_data, feature.package_id, feature.id, option.key, buf))
      kui_mod_error_set(m);
    kui_verify_bios_when_required(m);
  }
  ImGui::PopID();
}

// Draws a text option, with Browse and Clear buttons only if the provider has an override record
// for it. Returns true when the caller should store buf.
bool draw_mod_text_option(LauncherModel* m, const char* package_id, const char* feature_id,
                          const KestrelLauncherCModOption& option, char* buf, size_t size) {
  kui_option_label(option.label);
  KuiModOptionValue browse{};
  const KestrelLauncherCModProvider* p = provider(m);
  bool with_buttons = kui_mod_option_override_get(p, package_id, feature_id, option.key, &browse);
  int r = draw_browse_text_field(option.value, buf, size, with_buttons);
  bool changed = (r & 0xFF) != 0;
  // If an edit ends and Browse is clicked in the same frame, r is 0x101. The typed text is then
  // handed over as pending and saved by kui_mod_text_browse, and false is returned so that the row
  // does not store it a second time.
  if ((r >> 8) & 0xFF) {
    kui_mod_text_browse(p, package_id, feature_id, option.key, option.label, model_picker(m),
                        [m](bool ok) {
                          if (!ok)
                            kui_mod_error_set(m);
                          else
                            kui_verify_bios_when_required(m);
                        },
                        changed ? buf : nullptr);
    return false;
  }
  return changed;
}

// Draws the field and reports what happened without storing anything itself. A null current value
// is shown as empty.
int draw_browse_text_field(const char* current, char* buf, size_t size, bool with_buttons) {
  const ImGuiStyle& s = ImGui::GetStyle();
  // The ID depends on the ID stack, so the caller's PushID with the option key is what tells two
  // text fields apart.
  ImGuiID id = ImGui::GetID("##text");
  char shown[kEdit];
  // The field being edited works on g_edit; the others work on a fresh copy of the stored value
  // and so follow outside changes.
  char* edit = g_editing == id ? g_edit : shown;
  if (g_editing != id) snprintf(shown, sizeof shown, "%s", current ? current : "");
  const float avail = ImGui::GetContentRegionAvail().x;
  // Width of both buttons: two labels, padding on each side of each label, and the gap between
  // them.
  const float buttons = ImGui::CalcTextSize("Browse").x + ImGui::CalcTextSize("Clear").x + 4 * s.FramePadding.x +
                        s.ItemSpacing.x;
  // The buttons share the field's line only if at least 96 pixels remain for the field. With
  // buttons at 120 and a spacing of 8 that takes 224; below it they move to the next line.
  const bool side = avail >= buttons + 96 + s.ItemSpacing.x;
  if (with_buttons)
    ImGui::SetNextItemWidth(std::max(1.0f, std::min(ImGui::CalcItemWidth(), avail - (side ? s.ItemSpacing.x + buttons : 0))));
  int result = 0;
  ImGui::InputText("##text", edit, kEdit);
  // In the activation frame the field still used the local copy, which is gone after the return,
  // so the text moves to g_edit for the following frames.
  if (ImGui::IsItemActivated() && g_editing != id) {
    snprintf(g_edit, sizeof g_edit, "%s", shown);
    g_editing = id;
  }
  if (ImGui::IsItemDeactivated()) {
    // Reports a change once, when the field is left after an edit. Entering and leaving it without
    // typing stores nothing.
    if (ImGui::IsItemDeactivatedAfterEdit() && size > 0) {
      snprintf(buf, size, "%s", edit);
      result |= 1;
    }
    if (g_editing == id) g_editing = 0;
  }
  if (!with_buttons) return result;
  if (side) ImGui::SameLine();
  if (ImGui::Button("Browse")) result |= 1 << 8;
  if (avail >= buttons) ImGui::SameLine();
  // Comes after the edit handling, so an empty value wins over text typed in the same frame.
  if (ImGui::Button("Clear")) {
    if (size > 0) buf[0] = 0;
    result |= 1;
  }
  return result;
}

// Opens the picker for an option that has an override record. True means that such a record
// exists, not that a path was picked.
bool kui_mod_text_browse(const KestrelLauncherCModProvider* p, const char* package_id, const char* feature_id,
                         const char* option_id, const char* title, const KuiTextPickerFn& picker,
                         const std::function<void(bool)>& on_result, const char* pending) {
  KuiModOptionValue browse{};
  if (!kui_mod_option_override_get(p, package_id, feature_id, option_id, &browse)) return false;
  std::vector<std::string> filters;
  // At most 8 filters are read whatever count the provider gives, and empty ones are dropped.
  for (int i = 0; i < std::clamp(browse.item_count, 0, 8); ++i) {
    kui_fixed_terminate(browse.items[i]);
    if (browse.items[i][0]) filters.push_back(browse.items[i]);
  }
  kui_fixed_terminate(browse.text);
  // The ids are copied into strings that the callback owns, since the caller's pointers may be
  // gone by the time a path is picked. The provider is kept as a plain pointer and must outlive
  // the picker.
  std::string pkg = package_id ? package_id : "", feat = feature_id ? feature_id : "", key = option_id ? option_id : "";
  // Typed text is saved before the picker opens, so it is kept even if the user cancels.
  if (pending && on_result) on_result(kui_mod_option_set_text(p, pkg.c_str(), feat.c_str(), key.c_str(), pending));
  if (picker)
    picker(title, filters, browse.text, [p, pkg, feat, key, on_result](const char* path) {
      // A null or empty path leaves the option as it is, and on_result is not called.
      if (!path || !*path) return;
      bool ok = kui_mod_option_set_text(p, pkg.c_str(), feat.c_str(), key.c_str(), path);
      if (on_result) on_result(ok);
    });
  return true;
}

// Sorts an option by its id prefix or exact id; the first match wins, and a feature called "pgxp"
// wins over any id. For another feature "audio.x" gives "Audio", while an id that matches nothing,
// or a null argument, gives "Effects".
const char* kui_runtime_option_group(LauncherModel* m, const char* feature_id, const char* id) {
  if (!feature_id || !id) return "Effects";
  if (strcmp(feature_id, "pgxp") == 0) return "PGXP";
  if (starts(id, "video.pgxp_") && kui_pgxp_option_present(m)) return "PGXP tuning";
  if (starts(id, "audio.")) return "Audio";
  if (starts(id, "controller.")) return "Input";
  if (strcmp(id, "video.geometry_correction") == 0 || strcmp(id, "video.perspective_texturing") == 0) return "Picture";
  // Reached for these ids only if the earlier test found no PGXP option present.
  if (starts(id, "video.pgxp_")) return "Display";
  if (strcmp(id, "video.fast_boot") == 0 || strcmp(id, "video.bios_hle") == 0 ||
      strcmp(id, "video.low_latency_input") == 0 || starts(id, "runtime.") || starts(id, "memcard."))
    return "System";
  for (const char* image : {"video.fov_scale", "video.texture_lod", "video.anisotropic_filtering",
                            "video.fmv_chroma_smoothing", "video.accurate_blending", "video.dithering"})
    if (strcmp(id, image) == 0) return "Image";
  return "Effects";
}

// Draws the matching options of one runtime feature and returns how many match. With draw false it
// only counts, so a caller can learn beforehand whether a group has content.
int draw_runtime_settings_group(LauncherModel* m, const char* feature_id, const char* group, const char* section,
                                bool draw) {
  const KestrelLauncherCModProvider* p = provider(m);
  if (!p || !p->feature_option_get || !feature_id) return 0;
  KestrelLauncherCModFeature f{};
  if (!kui_mod_feature_find(m, "psx.runtime.settings", feature_id, &f)) return 0;
  kui_terminate_record(f);
  if (draw) {
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    // Called with a flag rather than conditionally, so the EndDisabled below is always paired.
    ImGui::BeginDisabled(!kui_game_image_settled(m));
  }
  int count = 0;
  for (int j = 0; j < f.option_count; ++j) {
    KestrelLauncherCModOption o{};
    if (!p->feature_option_get(p->user_data, f.package_id, f.id, j, &o)) continue;
    kui_terminate_record(o);
    bool own = kui_option_has_own_group(f, o);
    bool match;
    // A section selects options that carry their own group, by that name. Without one, only
    // options lacking their own group are considered, sorted by kui_runtime_option_group. If both
    // names are null, nothing matches.
    if (section)
      match = own && strcmp(o.group, section) == 0;
    else
      match = !own && group && strcmp(kui_runtime_option_group(m, f.id, o.key), group) == 0;
    if (!match) continue;
    ++count;
    if (draw) draw_mod_option_row(m, f, o);
  }
  if (draw) {
    ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::PopID();
  }
  return count;
}

int draw_runtime_settings(LauncherModel* m, const char* feature_id, const char* group) {
  return draw_runtime_settings_group(m, feature_id, group, nullptr, true);
}

// Draws a collapsing section with a switch and option rows for each feature of one package.
void draw_pgxp_controls(LauncherModel* m, const char* package_id) {
  const KestrelLauncherCModProvider* p = provider(m);
  if (!p || !p->feature_count || !p->feature_get || !p->feature_option_get || !package_id) return;
  const LauncherTheme& t = *kui_active_theme;
  int n = p->feature_count(p->user_data);
  for (int i = 0; i < n; ++i) {
    KestrelLauncherCModFeature f{};
    if (!p->feature_get(p->user_data, i, &f)) continue;
    kui_terminate_record(f);
    if (strcmp(f.package_id, package_id) != 0) continue;
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    if (ImGui::CollapsingHeader(f.name, ImGuiTreeNodeFlags_DefaultOpen)) {
      ImGui::BeginDisabled(!kui_game_image_settled(m));
      bool pgxp = strcmp(package_id, "psx.enhancement.pgxp") == 0;
      kui_setting_row_label(pgxp ? "CPU/culling add-on" : "Enabled", t, ImGui::GetFrameHeight());
      // The label is the row's last item: the add-on's help is its hover text,
      // shown while the rows wait for the game image too.
      if (pgxp && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("The visual vertex and texture corrections work independently. This add-on also enables its "
                          "saved CPU propagation and precise-culling options. Precise culling can change game math.");
      bool on = f.enabled != 0;
      if (ImGui::Checkbox("##enabled", &on)) kui_mod_feature_set_enabled(m, f, on);
      // A second disabled block inside the first: the options need a settled game image and an
      // enabled feature, while the checkbox above needs only the image, so it can still switch the
      // feature on.
      ImGui::BeginDisabled(!f.enabled);
      for (int j = 0; j < f.option_count; ++j) {
        KestrelLauncherCModOption o{};
        if (!p->feature_option_get(p->user_data, f.package_id, f.id, j, &o)) continue;
        draw_mod_option_row(m, f, o);
      }
      ImGui::EndDisabled();
      ImGui::EndDisabled();
      if (f.description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", f.description);
    }
    ImGui::PopID();
    ImGui::PopID();
  }
}

// Draws the list and copies the picked value, not its label, into buf. A value that is not among
// the choices still appears as the preview.
bool draw_mod_choice_combo(const std::vector<KestrelLauncherCModChoice>& choices, const KestrelLauncherCModOption& o,
                           char* buf, size_t size) {
  // The preview is the first choice of the current value (its label, else its
  // value), else the value itself.
  std::string preview = o.value;
  for (const KestrelLauncherCModChoice& c : choices)
    if (strcmp(c.value, o.value) == 0) {
      preview = c.label[0] ? c.label : c.value;
      break;
    }
  bool changed = false;
  if (ImGui::BeginCombo("##choice", preview.c_str())) {
    for (size_t k = 0; k < choices.size(); ++k) {
      const KestrelLauncherCModChoice& c = choices[k];
      bool selected = strcmp(c.value, o.value) == 0;
      // Labels may be equal or empty, so the index gives each entry its own ID.
      ImGui::PushID(static_cast<int>(k));
      if (ImGui::Selectable(c.label, selected)) {
        // Picking the entry that is already current counts as a change too, so the caller stores
        // the same value again.
        snprintf(buf, size, "%s", c.value);
        changed = true;
      }
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return changed;
}
