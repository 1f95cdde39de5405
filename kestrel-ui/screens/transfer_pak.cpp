/*
 * Draws the Transfer Pak controls of one port and the cartridge library view, and applies the
 * files chosen in them. The pak body has two modes: with a host library, the port's cartridge must
 * match a library entry; without one, the user browses for a file directly. The library is reached
 * through optional host callbacks, so each is tested before it is called. File pickers answer
 * later through callbacks that carry the model and an index, and these end in the model's pak
 * setters or the library's own.
 */
#include "kestrel-ui/screens/transfer_pak.h"

#include "kestrel-ui/model/cards_and_paks.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/controller_paks.h"
#include "kestrel-ui/screens/draw_kit.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>

LauncherTexture kui_cart_pictures[5];

namespace {

// One library entry copied out of the host; ok stays false when there is no callback or it refuses
// the index.
struct Entry {
  bool ok = false;
  std::string name, path;
  int verified = 0;
};

Entry entry(const KestrelLauncherCCartridgeLibrary* lib, int i) {
  Entry e;
  if (!lib || !lib->entry) return e;
  // The host is told 96 and 4096 while the buffers hold one byte more, so a text that fills its
  // whole size can still be ended below.
  char name[97] = {}, path[4097] = {};
  int verified = 0;
  if (!lib->entry(lib->user_data, i, name, 96, path, 4096, &verified)) return e;
  name[96] = 0;
  path[4096] = 0;
  e.ok = true;
  e.name = name;
  e.path = path;
  e.verified = verified;
  return e;
}

// A null answer becomes an empty text, since a std::string must not be built from a null pointer.
std::string lib_text(const char* text) { return text ? std::string(text) : std::string(); }

// This and save return the model's own buffers, so writing through them changes the settings. The
// port is not checked here; callers must have it within 0 to 3.
char* cartridge(LauncherModel* m, int p) { return m->settings.f.PakCartridgePath[p]; }
char* save(LauncherModel* m, int p) { return m->settings.f.PakSavePath[p]; }

// The port's file is there, or nobody has looked yet.
bool cartridge_file_usable(const LauncherModel* m, int p) {
  return !m->pak_files_scanned[p] || m->pak_cartridge_present[p];
}

// The kind is set after the clearing, so the port ends with kind 1 whatever kui_clear_pak leaves.
void empty_port(LauncherModel* m, int p) {
  kui_clear_pak(m, p);
  kui_set_pak_kind(m, p, 1);
}

void draw_picture(int picture, float W) {
  const LauncherTexture& t = kui_cart_pictures[std::clamp(picture, 0, 4)];
  kui_texture_draw_centered(t, std::min(120.0f, W), 78, W);
}

// Cuts from the left, so the end of a long text, such as a file extension, stays readable.
void muted_fit(const LauncherTheme& th, const char* text, float W) {
  char buf[160];
  kui_ellipsize_left(text, buf, sizeof buf, W);
  ImGui::TextColored(kui_vec4(th.text_muted), "%s", buf);
}
// The pak's fixed notes are shown whole.
void muted(const LauncherTheme& th, const char* text) { ImGui::TextColored(kui_vec4(th.text_muted), "%s", text); }

}  // namespace

const KestrelLauncherCCartridgeLibrary* kui_cartridge_library(const LauncherModel* m) {
  return m ? m->host.cartridge_library : nullptr;
}
void kui_set_cartridge_library(LauncherModel* m, const KestrelLauncherCCartridgeLibrary* library) {
  if (m) m->host.cartridge_library = library;
}

// With a bad port or no valid inspection the result is all zero: empty texts and picture 0.
// Callers can therefore test the first character of a text without asking why it is missing.
KuiPakCartridgeCheck kui_pak_cartridge_check(const LauncherModel* m, int port) {
  KuiPakCartridgeCheck c{};
  if (!m || port < 0 || port > 3 || !m->pak_inspection_valid[port]) return c;
  memcpy(&c, m->pak_inspection[port].host_detail, sizeof c);
  c.title[sizeof c.title - 1] = 0;
  c.header_name[sizeof c.header_name - 1] = 0;
  c.id[sizeof c.id - 1] = 0;
  return c;
}

// The library is fetched again here because the answer comes later than the frame that opened the
// picker. The port takes the path only after set_path has accepted it.
void kui_pak_locate_done(LauncherModel* m, int p, int index, const char* path) {
  const KestrelLauncherCCartridgeLibrary* l = kui_cartridge_library(m);
  if (!m || p < 0 || p > 3) return;
  if (!path || !l) return empty_port(m, p);
  if (l->set_path && l->set_path(l->user_data, index, path)) {
    kui_set_pak_cartridge(m, p, path);
    return;
  }
  // The reason is written after the port is emptied, so nothing the emptying does to the message
  // can remove it.
  empty_port(m, p);
  std::string why = l->last_error ? lib_text(l->last_error(l->user_data)) : "";
  kui_copy_str(m->pak_message[p], sizeof m->pak_message[p],
               why.empty() ? "That file is not this cartridge." : why.c_str());
}

int kui_pak_library_match(LauncherModel* m, int port) {
  const KestrelLauncherCCartridgeLibrary* lib = kui_cartridge_library(m);
  if (!lib || !m || port < 0 || port > 3 || !cartridge(m, port)[0] || !m->pak_inspection_valid[port]) return -1;
  const KuiPakInspection& r = m->pak_inspection[port];
  KuiPakCartridgeCheck c = kui_pak_cartridge_check(m, port);
  // The empty title must be refused here: a comparison of length zero would match the first
  // readable entry.
  if (r.problems[0] != 0 || !c.title[0] || !cartridge_file_usable(m, port)) return -1;
  for (int i = 0; i < lib->count; ++i) {
    Entry e = entry(lib, i);
    // Only the title's length is compared, so the title "Red" matches an entry "Red (EU)" but not
    // the reverse. The first match wins.
    if (e.ok && e.name.compare(0, strlen(c.title), c.title) == 0) return i;
  }
  return -1;
}

void pak_body_transfer(LauncherModel* m, const LauncherTheme& th, int p) {
  if (!m || p < 0 || p > 3) return;
  const float W = std::min(340.0f, ImGui::GetContentRegionAvail().x);
  const float gap = th.spacing_y;  // the theme's small gap
  const ImVec2 button((W - gap) * 0.5f, 32);
  // Both paths are ended at index 511 before they are read as C strings.
  cartridge(m, p)[511] = save(m, p)[511] = 0;
  m->pak_message[p][sizeof m->pak_message[p] - 1] = 0;
  bool cart_set = cartridge(m, p)[0] != 0, save_set = save(m, p)[0] != 0;
  bool cart_ok = cart_set && cartridge_file_usable(m, p);
  KuiPakCartridgeCheck check = kui_pak_cartridge_check(m, p);
  int picture = m->pak_inspection_valid[p] ? std::clamp(check.picture, 0, 4) : 0;
  ImGui::PushID(p);
  const KestrelLauncherCCartridgeLibrary* lib = kui_cartridge_library(m);
  if (lib) {
    int match = kui_pak_library_match(m, p);
    // A cartridge that matches no entry is dropped at once, and so is one without a valid
    // inspection. Code that sets a cartridge must therefore have it inspected before the next
    // draw, or the choice is lost. The local flags are reset because they were read before the
    // emptying.
    if (cart_set && match < 0) {
      empty_port(m, p);
      cart_set = cart_ok = false;
    }
    ImGui::SetNextItemWidth(W);
    if (ImGui::BeginCombo("##cartridge", match >= 0 ? check.title : "No Cartridge")) {
      if (ImGui::Selectable("No Cartridge", match < 0)) empty_port(m, p);
      for (int i = 0; i < lib->count; ++i) {
        Entry e = entry(lib, i);
        if (!e.ok) continue;
        ImGui::PushID(i);
        if (ImGui::Selectable(e.name.c_str(), i == match)) {
          // A verified entry already has a usable path. Any other must first be located by the
          // user, and kui_pak_locate_done then decides whether the port gets it.
          if (e.verified) {
            kui_set_pak_cartridge(m, p, e.path.c_str());
          } else {
            std::string title = "Locate " + e.name;
            kui_pick_open_file(m, title.c_str(), {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                               [m, p, i](const char* path) { kui_pak_locate_done(m, p, i, path); });
          }
        }
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    // The match was taken before the combo, so a choice made there shows from the next frame.
    // Without a match the save controls are left out, and this early return needs its own PopID.
    if (match < 0) {
      draw_picture(0, W);
      if (m->pak_message[p][0]) ImGui::TextColored(kui_vec4(th.warn), "%s", m->pak_message[p]);
      ImGui::PopID();
      return;
    }
    draw_picture(picture, W);
  } else {
    draw_picture(picture, W);
    // An uninspected cartridge has no title, so its file name stands in.
    const char* title = !cart_set ? "No cartridge" : check.title[0] ? check.title : kui_path_file_name(cartridge(m, p));
    char buf[160];
    kui_ellipsize_left(title, buf, sizeof buf, W);
    ImGui::TextColored(kui_vec4(cart_ok ? th.text : th.text_muted), "%s", buf);
  }
  if (check.header_name[0]) {
    char line[96];
    if (check.id[0])
      snprintf(line, sizeof line, "%s  \xC2\xB7  ID %s", check.header_name, check.id);
    else
      snprintf(line, sizeof line, "%s", check.header_name);
    muted_fit(th, line, W);
  }
  if (cart_set && !cart_ok) muted(th, "Cartridge file unavailable");
  if (!lib) {
    // Cartridge and save both have "Browse" and "Clear" buttons; the separate ID scopes keep ImGui
    // from treating them as the same items.
    ImGui::PushID("cartridge");
    if (ImGui::Button("Browse", button))
      kui_pick_open_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                         kui_pak_cartridge_completion(m, p));
    ImGui::SameLine(0, gap);
    // A save alone is enough to enable "Clear", because emptying the port removes more than the
    // cartridge.
    ImGui::BeginDisabled(!cart_set && !save_set);
    if (ImGui::Button("Clear", button)) empty_port(m, p);
    ImGui::EndDisabled();
    ImGui::PopID();
  }
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::TextUnformatted("Battery save");
  if (save_set) {
    muted_fit(th, kui_path_file_name(save(m, p)), W);
    // The file is called unavailable only after a scan; before that, absence is not yet known.
    if (m->pak_files_scanned[p] && !m->pak_save_present[p]) muted(th, "Battery save file unavailable");
  } else {
    muted(th, "No save selected");
  }
  const KuiPakInspection& r = m->pak_inspection[p];
  const char* warn = m->pak_message[p][0] ? m->pak_message[p] : nullptr;
  // The extra byte ends a message that fills the record's whole field.
  char message[sizeof r.message + 1];
  memcpy(message, r.message, sizeof r.message);
  message[sizeof r.message] = 0;
  // The port's own message goes first. The inspector's text is shown only when the inspection is
  // valid and flags a problem.
  if (!warn && m->pak_inspection_valid[p] && (r.problems[0] || r.problems[1]) && message[0]) warn = message;
  if (warn) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
    ImGui::TextColored(kui_vec4(th.warn), "%s", warn);
    ImGui::PopTextWrapPos();
  }
  ImGui::PushID("battery-save");
  // Choosing a save needs a usable cartridge, while clearing needs only a save, so a save can
  // still be removed when the cartridge file is gone.
  ImGui::BeginDisabled(!cart_ok);
  if (ImGui::Button("Browse", button))
    kui_pick_open_file(m, "Select battery save", {"*.sav", "*.srm"}, "Game Boy battery save (.sav .srm)",
                       kui_pak_save_completion(m, p));
  ImGui::EndDisabled();
  ImGui::SameLine(0, gap);
  ImGui::BeginDisabled(!save_set);
  if (ImGui::Button("Clear", button)) kui_set_pak_save(m, p, "");
  ImGui::EndDisabled();
  ImGui::PopID();
  ImGui::PopID();
}

// Outside a room this lists the entries for locating files; inside one it adds the player's own
// game and save.
void draw_cartridge_library(LauncherModel* m, bool in_room, bool always_open) {
  const KestrelLauncherCCartridgeLibrary* lib = kui_cartridge_library(m);
  if (!lib) return;
  ImGui::PushID(in_room ? "room_cartridges" : "cartridge_library");
  if (!always_open && !ImGui::CollapsingHeader("Cartridges", ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::PopID();
    return;
  }
  bool busy = lib->busy && lib->busy(lib->user_data);
  // While the library is busy, all controls down to EndDisabled are greyed. The error text comes
  // after it and keeps its normal look.
  ImGui::BeginDisabled(busy);
  for (int i = 0; i < lib->count; ++i) {
    Entry e = entry(lib, i);
    if (!e.ok) continue;
    ImGui::PushID(i);
    ImGui::Text("%s: %s", e.name.c_str(), e.verified ? "Verified" : "Select cartridge");
    ImGui::SameLine();
    if (ImGui::SmallButton("Browse"))
      kui_pick_open_file(m, e.name.c_str(), {"*.gb", "*.gbc"}, "Game Boy cartridge", [m, i](const char* path) {
        // Looks the library up again, since the model's pointer may have been replaced while the
        // picker was open.
        const KestrelLauncherCCartridgeLibrary* l = kui_cartridge_library(m);
        if (path && l && l->set_path) l->set_path(l->user_data, i, path);
      });
    ImGui::PopID();
  }
  if (in_room) {
    std::string summary = lib->my_game_and_save ? lib_text(lib->my_game_and_save(lib->user_data)) : "";
    // A host that supplies its own summary replaces the game and save selectors with that text.
    if (lib->my_game_and_save) {
      ImGui::Spacing();
      ImGui::TextUnformatted("My game and save");
      ImGui::TextWrapped("%s", summary.c_str());
    } else {
      // The selection counts from one, with 0 for no cartridge: a value of 3 reads entry 2, and
      // choosing row 2 sends 3.
      int selected = lib->selected ? lib->selected(lib->user_data) : 0;
      Entry own = selected > 0 ? entry(lib, selected - 1) : Entry{};
      if (ImGui::BeginCombo("My game", own.ok ? own.name.c_str() : "No cartridge")) {
        if (ImGui::Selectable("No cartridge", !own.ok) && lib->select) lib->select(lib->user_data, 0);
        for (int i = 0; i < lib->count; ++i) {
          Entry e = entry(lib, i);
          if (!e.ok) continue;
          ImGui::PushID(i);
          if (ImGui::Selectable(e.name.c_str(), selected == i + 1) && lib->select) lib->select(lib->user_data, i + 1);
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
      if (own.ok) {
        std::string mine = lib->my_save ? lib_text(lib->my_save(lib->user_data)) : "";
        if (lib->transfer_pak) {
          ImGui::TextUnformatted("My Transfer Pak cartridge save");
          ImGui::TextWrapped("%s", mine.empty() ? "Select your Game Boy cartridge's battery save" : mine.c_str());
        } else {
          ImGui::TextWrapped("My save: %s", mine.empty() ? "Select a battery save" : mine.c_str());
        }
        if (ImGui::Button(lib->transfer_pak ? "Select Transfer Pak save" : "Select my save"))
          kui_pick_open_file(m, lib->transfer_pak ? "Select your Transfer Pak cartridge save" : "Select your battery save",
                             {"*.sav", "*.srm"}, "Game Boy battery save", [m](const char* path) {
                               const KestrelLauncherCCartridgeLibrary* l = kui_cartridge_library(m);
                               if (path && l && l->set_my_save) l->set_my_save(l->user_data, path);
                             });
      }
    }
    ImGui::TextWrapped("Cartridge saves are updated only when you disconnect.");
    if (lib->note) ImGui::TextWrapped("%s", lib_text(lib->note).c_str());
  }
  ImGui::EndDisabled();
  if (lib->last_error) {
    std::string why = lib_text(lib->last_error(lib->user_data));
    if (!why.empty()) ImGui::TextWrapped("%s", why.c_str());
  }
  ImGui::PopID();
}
