/*
 * Draws a block for each usable device row of the host and turns the user's choices into new
 * device configurations. A change is made on a copy of the row's configuration and handed to
 * kui_attach_device, either at once or, when an image has to be picked first, from the completion
 * the file picker runs later. The drawing code does not store the new choice in the row itself;
 * the next frame shows whatever the row then holds.
 */
#include "kestrel-ui/screens/peripherals.h"

#include "kestrel-ui/model/devices_and_dlc.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/pick_completions.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <cstring>

namespace {

// Gives null for a missing model, a host without rows or an index outside 0 to device_row_count -
// 1, so callers need just one test.
KestrelLauncherCPeripheralRow* row_of(LauncherModel* m, int row) {
  if (!m || !m->host.device_rows || row < 0 || row >= m->host.device_row_count) return nullptr;
  return &m->host.device_rows[row];
}

// An index outside the kind list counts as needing no image.
bool kind_needs_image(const KestrelLauncherCPeripheralRow& r, int kind) {
  return kind >= 0 && kind < r.kind_count && r.kinds[kind].needs_image;
}

}  // namespace

// Takes the configuration by value, so the changes made here never reach the row it came from.
void request_peripheral_image(LauncherModel* m, int row, KestrelLauncherCPeripheralConfig config) {
  if (!row_of(m, row)) return;
  FilePickRequest req;
  FilePickRequest* r = &req;
  r->mode = open_file;
  r->title = "Mount storage image";
  // A storage device may be backed by any raw image, whatever its extension
  // says: the picker offers the four names such images go by, not ".img" alone.
  r->patterns = {"*.img", "*.raw", "*.bin", "*.sd"};
  r->description = "Raw storage image (.img, .raw, .bin, .sd)";
  config.image_path[sizeof config.image_path - 1] = 0;
  r->start_path = config.image_path;
  // The completion keeps its own copy of config, so it does not depend on this call's stack when
  // the picker answers.
  r->on_path = kui_peripheral_image_completion(m, row, config);
  kui_file_pick_start(m, r);
}

void kui_peripheral_choose_kind(LauncherModel* m, int row, int kind) {
  KestrelLauncherCPeripheralRow* r = row_of(m, row);
  if (!r || kind < 0 || kind >= r->kind_count) return;
  KestrelLauncherCPeripheralConfig c = r->config;
  // The path buffer comes from the host's row; ending it by force bounds the string reads that
  // follow.
  c.image_path[sizeof c.image_path - 1] = 0;
  c.kind_index = kind;
  if (kind_needs_image(*r, kind)) {
    // A path left from the present configuration is reused without asking. Without one the mount
    // starts read-only, and nothing is attached until a file is picked.
    if (c.image_path[0]) {
      kui_attach_device(m, row, &c);
    } else {
      c.read_only = 1;
      request_peripheral_image(m, row, c);
    }
  } else {
    // Drops the path, so a kind that takes no image is not attached with one.
    c.image_path[0] = 0;
    kui_attach_device(m, row, &c);
  }
}

void draw_peripherals(LauncherModel* m, const LauncherTheme& th) {
  if (!m || !m->host.device_rows || !m->host.attach_device_fn || m->host.device_row_count < 1) return;
  ImGui::Dummy(ImVec2(0, th.spacing_x));
  const bool system_import = m->host.system_media_key_title && m->host.system_media_key_title[0];
  if (kui_begin_section("peripherals", false, true, 0)) {
    const char* title = m->host.device_rows_text && m->host.device_rows_text[0] ? m->host.device_rows_text
                                                                                 : "Peripherals";
    ImGui::TextColored(kui_vec4(th.accent), "%s", title);
    for (int i = 0; i < m->host.device_row_count; ++i) {
      KestrelLauncherCPeripheralRow& r = m->host.device_rows[i];
      // Rows without kinds are skipped here, which is what makes index 0 a valid fallback for the
      // combo below.
      if (r.kind_count < 1 || !r.kinds) continue;
      // The three fixed-size buffers are read as strings further down, so they are terminated
      // first.
      r.description[sizeof r.description - 1] = 0;
      r.message[sizeof r.message - 1] = 0;
      r.config.image_path[sizeof r.config.image_path - 1] = 0;
      // The widget labels repeat in every row; the row index keeps their ImGui identities apart.
      ImGui::PushID(i);
      ImGui::Separator();
      const float name_x = ImGui::GetCursorPosX();
      if (system_import) ImGui::AlignTextToFramePadding();  // on the combo's line
      ImGui::TextUnformatted(r.name && r.name[0] ? r.name : "Device");
      if (system_import) ImGui::SameLine(name_x + 64);
      // Only the displayed index is corrected: a stored 5 in a list of 3 kinds shows kind 0, and
      // the row keeps the 5.
      int kind = r.config.kind_index >= 0 && r.config.kind_index < r.kind_count ? r.config.kind_index : 0;
      ImGui::SetNextItemWidth(-1);
      if (ImGui::BeginCombo("##kind", r.kinds[kind].name ? r.kinds[kind].name : "")) {
        for (int k = 0; k < r.kind_count; ++k)
          if (ImGui::Selectable(r.kinds[k].name ? r.kinds[k].name : "", k == kind)) kui_peripheral_choose_kind(m, i, k);
        ImGui::EndCombo();
      }
      if (kind_needs_image(r, kind)) {
        ImGui::TextWrapped("%s", kui_path_file_name(r.config.image_path));
        bool ro = r.config.read_only != 0;
        if (ImGui::Checkbox("Read only", &ro)) {
          // Copying the whole configuration keeps the kind and the image while the read-only
          // choice changes.
          KestrelLauncherCPeripheralConfig c = r.config;
          c.read_only = ro;
          kui_attach_device(m, i, &c);
        }
        if (ImGui::Button("Change image...")) request_peripheral_image(m, i, r.config);
        ImGui::SameLine();
        if (ImGui::Button("Eject")) {
          // The attached configuration with kind 0 and no image; the
          // read-only choice stays as it was.
          KestrelLauncherCPeripheralConfig c = r.config;
          c.kind_index = 0;
          c.image_path[0] = 0;
          kui_attach_device(m, i, &c);
        }
      }
      // The stored kind index decides, not the one the combo fell back to: a
      // stored kind outside the list keeps its description.
      bool hide = system_import && (r.config.kind_index == 0 || strstr(r.description, "connects at launch"));
      ImGui::PushTextWrapPos(0);
      if (!hide && r.description[0]) ImGui::TextColored(kui_vec4(th.text_muted), "%s", r.description);
      // The hide rule covers the description alone. A message, such as the one about an image path
      // that is too long, is shown regardless.
      if (r.message[0]) ImGui::TextColored(kui_vec4(th.warn), "%s", r.message);
      ImGui::PopTextWrapPos();
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
}
