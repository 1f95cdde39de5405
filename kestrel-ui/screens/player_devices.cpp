/*
 * Draws the controller screen's device list and controller type combo for one player, and picks
 * the matching picture. The device list follows one of several paths: the host's own input source
 * for the first player, a mouse-only list for pointer devices, a plain list of connected pads on
 * some consoles, and the DeviceChoiceEntry list for the rest. Throughout, input source 0 is none,
 * 1 the keyboard and 2 a gamepad. A pad is known by its GUID, which twins can share, and by its
 * instance id, which the settings words store plus one so that 0 can mean nothing remembered.
 * After a choice is stored, some platforms need their labels refreshed or their pad registered, in
 * that order after the assignment.
 */
#include "kestrel-ui/screens/player_devices.h"

#include "kestrel-ui/input/gamepads.h"
#include "kestrel-ui/input/platform_bindings.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/controller_types.h"
#include "kestrel-ui/model/players.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/binding_capture.h"
#include "kestrel-ui/screens/host_input_source.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
// Compares the platform id exactly, with case, and is false when the model, row or id is missing.
// wii_like below ignores case.
bool is(const LauncherModel* m, const char* id) {
  return m && m->row && m->row->platform_id && !strcmp(m->row->platform_id, id);
}

bool wii_like(const LauncherModel* m) {
  if (!m || !m->row || !m->row->platform_id) return false;
  for (const char* id : {"wii", "nintendowii", "gamecube", "gcn"})
    if (!strcasecmp(m->row->platform_id, id)) return true;
  return false;
}

// A missing, empty or merely generic name is shown as "Controller".
const char* shown_name(const char* name) { return name && name[0] && strcmp(name, "Gamepad") ? name : "Controller"; }

void refresh(LauncherModel* m) { kui_input_refresh_labels(&m->input); }

// A choice on the controller screen goes to the player as it is: the
// one-player mouse-port rules belong to the mouse-port combo, which moves the
// mouse between the ports itself.
void choose_source(LauncherModel* m, int p, int source, int pad, const char* name, const char* guid) {
  kui_assign_input_source(m, p, source, pad, name, guid);
}

// Fills the caller's array in place and owns no memory. Entries past the capacity are dropped
// silently, and add does not look for duplicates, so a caller wanting unique ids must ask has
// first.
struct EntryList {
  DeviceChoiceEntry* out;
  int capacity, n = 0;
  bool has(const char* id) const {
    for (int i = 0; i < n; ++i)
      if (!strcmp(out[i].id, id)) return true;
    return false;
  }
  void add(const char* id, const char* name, int instance, bool connected) {
    if (n >= capacity) return;
    DeviceChoiceEntry& e = out[n++];
    kui_copy_str(e.id, sizeof e.id, id);
    kui_copy_str(e.name, sizeof e.name, name);
    e.instance = instance;
    e.connected = connected;
  }
};

// An empty GUID matches nothing; otherwise a pad without one would pair up with a blank id.
const KuiGamepadInfo* pad_with_guid(const KuiGamepadInfo* pads, int count, const char* guid) {
  for (int i = 0; i < count; ++i)
    if (guid[0] && !strcmp(pads[i].guid, guid)) return &pads[i];
  return nullptr;
}

// The rows of the consoles that list the connected gamepads as they are: the
// Wii-like platforms, "nes" and "ps2".
void draw_listed_pads(LauncherModel* m, int p) {
  int count = 0;
  const KuiGamepadInfo* pads = kui_connected_gamepads(&count);
  if (count == 0) {
    ImGui::BeginDisabled();
    ImGui::Selectable("(no gamepad connected)", false);
    ImGui::EndDisabled();
    return;
  }
  bool wii = wii_like(m), nes = is(m, "nes"), ps2 = is(m, "ps2");
  const KuiInputModel& in = m->input;
  bool gamepad = kui_input_source(&in, p) == 2;
  int players = kui_player_count(m);
  for (int i = 0; i < count; ++i) {
    const KuiGamepadInfo& row = pads[i];
    // Holds the instance id plus one. A pad with instance 0 is stored as 1, which keeps it apart
    // from 0 for nothing remembered.
    int remembered = m->settings.words[KUI_WORD_INSTANCE + p];
    bool selected = false;
    if (gamepad) {
      // On "nes" the remembered instance decides, and the GUID is used only when none is
      // remembered. The other consoles compare the player's current instance directly.
      if (nes)
        selected = remembered ? remembered == static_cast<int>(row.instance_id) + 1
                              : kui_player_device_id(&in, p)[0] && row.guid[0] &&
                                    !strcmp(kui_player_device_id(&in, p), row.guid);
      else
        selected = in.player_gamepad_instance[p] == static_cast<int>(row.instance_id);
    }
    bool taken = false;
    // On "ps2" the first two players are checked by current instance; Wii-like platforms check all
    // players by remembered instance. On "nes" no pad is marked taken, so two players may pick the
    // same one.
    if (ps2) {
      for (int j = 0; j < 2; ++j)
        taken = taken || (j != p && kui_input_source(&in, j) == 2 &&
                          in.player_gamepad_instance[j] == static_cast<int>(row.instance_id));
    } else if (wii) {
      for (int j = 0; j < players; ++j)
        taken = taken || (j != p && kui_input_source(&in, j) == 2 &&
                          m->settings.words[KUI_WORD_INSTANCE + j] == static_cast<int>(row.instance_id) + 1);
    }
    char label[96];
    if (wii) {
      const char* name = row.name[0] ? row.name : "Gamepad";
      // Counts pads that share this shown name and this pad's place among them. Two pads named
      // "Pad" become "Pad (1)" and "Pad (2)", while a single one keeps its plain name.
      int same = 0, place = 0;
      for (int j = 0; j < count; ++j) {
        const char* other = pads[j].name[0] ? pads[j].name : "Gamepad";
        if (strcmp(other, name)) continue;
        ++same;
        if (j <= i) ++place;
      }
      if (same > 1)
        snprintf(label, sizeof label, "%s (%d)", name, place);
      else
        kui_copy_str(label, sizeof label, name);
    } else {
      kui_copy_str(label, sizeof label, row.name);
    }
    // Labels can repeat, so the row index keeps the ImGui ids apart.
    ImGui::PushID(i);
    ImGui::BeginDisabled(taken);
    bool clicked = ImGui::Selectable(label, selected);
    ImGui::EndDisabled();
    if (clicked && !taken) {
      if (wii) {
        KuiGamepadDevice d{};
        // The index field carries the pad's instance id here, not its row in the list.
        d.index = static_cast<int32_t>(row.instance_id);
        kui_copy_str(d.name, sizeof d.name, row.name);
        kui_copy_str(d.guid, sizeof d.guid, row.guid);
        kui_assign_gamepad(m, p, &d);
      } else {
        choose_source(m, p, KUI_SOURCE_GAMEPAD, static_cast<int>(row.instance_id), row.name, row.guid);
        if (ps2) refresh(m);
      }
    }
    ImGui::PopID();
  }
}
}  // namespace

// Returns how many entries were written, at most 32 even if the caller's array is larger. Except
// on "psx", only connected pads with a GUID are listed.
int kui_device_choice_entries(const LauncherModel* m, int p, DeviceChoiceEntry* out, int capacity) {
  int count = 0;
  const KuiGamepadInfo* pads = kui_connected_gamepads(&count);
  EntryList list{out, capacity < 32 ? capacity : 32};
  // Three passes build this list: the named pads, the player's own pad, then the other connected
  // ones. The first pass to add a GUID fixes its name and position, so twins sharing a GUID appear
  // as one row.
  if (is(m, "psx")) {
    for (int i = 0, named = kui_psx_gamepad_count(); i < named; ++i) {
      char id[40] = {}, name[64] = {};
      if (!kui_psx_gamepad_entry(i, id, sizeof id, name, sizeof name) || !id[0]) continue;
      const KuiGamepadInfo* pad = pad_with_guid(pads, count, id);
      // The live name replaces the listed one only if kui_psx_gamepad_known does not report the
      // pad and the live name is more than "Gamepad".
      if (pad && !kui_psx_gamepad_known(id) && pad->name[0] && strcmp(pad->name, "Gamepad"))
        kui_copy_str(name, sizeof name, pad->name);
      if (!list.has(id)) list.add(id, shown_name(name), pad ? static_cast<int>(pad->instance_id) : 0, pad != nullptr);
    }
    const char* own = kui_player_device_id(&m->input, p);
    // Keeps the player's current pad in the list even when it is unplugged and not among the named
    // ones; otherwise no row would show as selected.
    if (kui_input_source(&m->input, p) == 2 && own[0] && !list.has(own)) {
      const KuiGamepadInfo* pad = pad_with_guid(pads, count, own);
      list.add(own, shown_name(m->input.player_pad_name[p]),
               pad ? static_cast<int>(pad->instance_id) : m->input.player_gamepad_instance[p], pad != nullptr);
    }
    for (int i = 0; i < count; ++i)
      if (pads[i].guid[0] && !list.has(pads[i].guid))
        list.add(pads[i].guid, shown_name(pads[i].name), static_cast<int>(pads[i].instance_id), true);
    return list.n;
  }
  for (int i = 0; i < count; ++i) {
    if (!pads[i].guid[0]) continue;
    // Counts earlier pads with the same GUID, not the same name. The first keeps its plain name
    // and the second becomes "Pad (2)"; both stay in the list under one id and differ by instance.
    int same = 0;
    for (int j = 0; j < i; ++j) same += !strcmp(pads[j].guid, pads[i].guid);
    char name[64];
    if (same)
      snprintf(name, sizeof name, "%s (%d)", shown_name(pads[i].name), same + 1);
    else
      kui_copy_str(name, sizeof name, shown_name(pads[i].name));
    list.add(pads[i].guid, name, static_cast<int>(pads[i].instance_id), true);
  }
  return list.n;
}

// Tells whether player j uses this entry. Where twins are listed separately, the remembered
// instance separates them: with 4 remembered, instance 3 matches and its twin with instance 5 does
// not. On "psx" the GUID alone decides, since twins share a row there. A disconnected entry can be
// matched only by GUID.
bool kui_device_held_by(const LauncherModel* m, int j, const DeviceChoiceEntry& e) {
  if (kui_input_source(&m->input, j) != 2) return false;
  int remembered = m->settings.words[KUI_WORD_INSTANCE + j];
  const char* guid = kui_player_device_id(&m->input, j);
  bool guid_match = guid[0] && !strcmp(guid, e.id);
  if (is(m, "snes")) return e.connected ? remembered == e.instance + 1 : guid_match;
  if (is(m, "psx")) return guid_match;
  if (e.connected && remembered != 0) return remembered == e.instance + 1;
  return guid_match;
}

void draw_player_device_choice(LauncherModel* m, int p) {
  // The host's own input source replaces the whole list for the first player, so none of the rows
  // below are drawn.
  if (p == 0 && kui_host_input_source_available()) return draw_host_input_source_choice(m);
  int source = kui_input_source(&m->input, p);
  // The port's pointer device doubles as the input source value: d is both compared with the
  // current source and assigned on a click. Keyboards and gamepads are not offered for such a
  // port.
  if (int d = kui_port_pointer_device(m, p); d == KUI_SOURCE_PS1_MOUSE || d == KUI_SOURCE_GUNCON) {
    bool free = kui_mouse_unclaimed(m, p);
    if (ImGui::Selectable("None", source == 0)) {
      choose_source(m, p, KUI_SOURCE_NONE, 0, nullptr, nullptr);
      refresh(m);
    }
    ImGui::BeginDisabled(!free);
    bool clicked = ImGui::Selectable("Mouse", source == d);
    ImGui::EndDisabled();
    // The hover test includes disabled items, because that is when the player needs the reason.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", free ? "Your mouse drives this device." : "Another player's device already uses the mouse.");
    if (clicked && free) {
      choose_source(m, p, d, 0, nullptr, nullptr);
      refresh(m);
    }
    ImGui::TextDisabled("%s", d == KUI_SOURCE_GUNCON ? "A GunCon is aimed with the mouse only."
                                                     : "A PS1 Mouse is driven by the mouse only.");
    return;
  }
  bool psx = is(m, "psx"), snes = is(m, "snes"), n64 = is(m, "n64");
  if (ImGui::Selectable("None", source == 0)) {
    choose_source(m, p, KUI_SOURCE_NONE, 0, nullptr, nullptr);
    if (psx) refresh(m);
  }
  // When the host offers a mouse, the first player's keyboard source is split into two rows that
  // differ only in KeyboardPlayerOne. Both go through kui_set_keyboard_player_one rather than the
  // general assignment.
  if (m->host.mouse_offered && p == 0) {
    bool with_mouse = m->settings.f.KeyboardPlayerOne != 0;
    if (ImGui::Selectable("Keyboard + Mouse", source == 1 && with_mouse)) kui_set_keyboard_player_one(m, true);
    if (ImGui::Selectable("Keyboard", source == 1 && !with_mouse)) kui_set_keyboard_player_one(m, false);
  } else if (ImGui::Selectable("Keyboard", source == 1)) {
    choose_source(m, p, KUI_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    if (psx) refresh(m);
  }
  // These consoles draw their pad rows directly and finish here; the entry list and the moving of
  // held pads below do not apply to them.
  if (wii_like(m) || is(m, "nes") || is(m, "ps2")) return draw_listed_pads(m, p);
  DeviceChoiceEntry entries[32];
  int n = kui_device_choice_entries(m, p, entries, 32);
  if (n == 0) {
    ImGui::BeginDisabled();
    ImGui::Selectable("(no gamepad connected)", false);
    ImGui::EndDisabled();
    return;
  }
  int players = kui_player_count(m);
  for (int i = 0; i < n; ++i) {
    const DeviceChoiceEntry& e = entries[i];
    bool held = false;
    // The player's own hold is left out, so the current pad stays selectable; the search stops at
    // the first other holder.
    for (int j = 0; j < players && !held; ++j) held = j != p && kui_device_held_by(m, j, e);
    bool selected = source == 2 && kui_device_held_by(m, p, e);
    char label[96];
    if (e.connected)
      kui_copy_str(label, sizeof label, e.name);
    else
      snprintf(label, sizeof label, "%s %s", e.name, "(disconnected)");
    // On "snes" a connected pad held by someone else can still be picked, which moves it. On other
    // platforms, and for a disconnected pad, a held row is disabled.
    bool disabled = held && !(snes && e.connected);
    ImGui::PushID(i);
    ImGui::BeginDisabled(disabled);
    bool clicked = ImGui::Selectable(label, selected);
    ImGui::EndDisabled();
    if (held && !disabled && ImGui::IsItemHovered())
      ImGui::SetTooltip("Move this controller to this player. Its current player will be unassigned.");
    if (clicked && !disabled) {
      // The choice has to be stored first: the calls below receive only the input model and the
      // player, so they work from what was assigned. The label refresh comes last to pick up their
      // changes.
      choose_source(m, p, KUI_SOURCE_GAMEPAD, e.instance, e.name, e.id);
      if (psx) {
        kui_psx_gamepad_register(&m->input, p);
        refresh(m);
      } else if (n64) {
        refresh(m);
      } else if (snes) {
        // Takes the player number counted from 1, unlike the index p used elsewhere here.
        kui_snes_controller_load(&m->input, p + 1);
        refresh(m);
      }
    }
    ImGui::PopID();
  }
}

// Entry 0 is the standard picture; 1 and 2 are used by rows with pad_art_analog.
LauncherTexture kui_pad_textures[3];
// Runs parallel to the host's game_controller_rows, so entry i belongs to row i and rows past the
// twelfth have no picture here.
LauncherTexture kui_controller_row_textures[12];

// Looks at the pointer device both before and after the change, because switching to a mouse or
// gun and switching away from one both alter what the labels must show. The earlier state must be
// read before the type is set.
void kui_controller_type_apply(LauncherModel* m, int p, int index) {
  int before = kui_port_pointer_device(m, p);
  kui_set_controller_type(m, p, index);
  if (is(m, "psx") && (before || kui_port_pointer_device(m, p))) kui_input_refresh_labels(&m->input);
}

void draw_pad_type_combo(LauncherModel* m, int p, float width) {
  KuiControllerType rows[12];
  int n = kui_controller_types(m, p, rows, 12);
  int c = kui_controller_type_index(m, p);
  // The returned count may exceed the array, so only the rows that fit are read.
  int shown = n < 12 ? n : 12;
  auto combo = [&] {
    ImGui::SetNextItemWidth(width);
    if (!ImGui::BeginCombo("##padtype", kui_controller_type_name(m, p))) return;
    for (int i = 0; i < shown; ++i) {
      // A refused type stays visible but disabled, and the refusal is passed to its tooltip to
      // explain why.
      const char* refusal = kui_controller_type_refusal(m, p, i);
      ImGui::PushID(i);
      ImGui::BeginDisabled(refusal != nullptr);
      if (ImGui::Selectable(rows[i].name, i == c) && !refusal) kui_controller_type_apply(m, p, i);
      if (i == c) ImGui::SetItemDefaultFocus();
      ImGui::EndDisabled();
      kui_item_tooltip(rows[i].help, refusal);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  };
  if (n > 1) {
    combo();
    return;
  }
  // A single row supplied for the game is no choice, so it is drawn as plain text. Other cases
  // with one type or none get the combo greyed out.
  if (kui_game_controller_rows_given(m) && c == 0 && n == 1) {
    ImVec2 at = ImGui::GetCursorScreenPos();
    // The empty item reserves the combo's space and gives the tooltip something to hover over; the
    // text itself is only painted and is no item.
    ImGui::Dummy(ImVec2(width, ImGui::GetFrameHeight()));
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, at.y + ImGui::GetStyle().FramePadding.y),
                                        ImGui::GetColorU32(ImGuiCol_Text), rows[0].name);
    kui_item_tooltip(rows[0].help, nullptr);
    return;
  }
  ImGui::BeginDisabled();
  combo();
  ImGui::EndDisabled();
  // The current index can lie outside the filled rows, so it is checked before a help text is
  // read.
  if (c >= 0 && c < shown) kui_item_tooltip(rows[c].help, nullptr);
}

// A picture for the game's own controller row comes first, then the analog pair, then the standard
// one. The result points into the shared texture arrays and is not null, so the caller must not
// free it.
const LauncherTexture* kui_player_device_image(const LauncherModel* m, int p) {
  const KuiGameControllerRow* rows = m->host.game_controller_rows;
  for (int i = 0; rows && i < m->host.game_controller_row_count && i < 12; ++i)
    if ((rows[i].player_mask >> p & 1) && rows[i].type_id == m->settings.f.ControllerTypeP[p] &&
        kui_controller_row_textures[i].name)
      return &kui_controller_row_textures[i];
  if (m->row && m->row->pad_art_analog) {
    bool keyboard = kui_input_source(&m->input, p) == 1;
    // A keyboard player on a platform without controller types has no type to go by and gets
    // picture 2, the same one as type 2.
    if (keyboard && m->row->controller_type_count == 0) return &kui_pad_textures[2];
    return m->settings.f.ControllerTypeP[p] == 2 ? &kui_pad_textures[2] : &kui_pad_textures[1];
  }
  return &kui_pad_textures[0];
}
