// Controller types, input sources, gamepad matching, dead zones, mouse and motion.
#include "kestrel-ui/model/controller_types.h"
#include "kestrel-ui/model/controller_page.h"

#include "kestrel-ui/model/players.h"
#include "kestrel-ui/model/settings_options.h"
#include "kestrel-ui/model/text_util.h"

#include <algorithm>
#include <cstring>

namespace {

// Decides which controller types each player may choose and keeps the source, pad, type and
// pointer fields of the settings consistent. kui_controller_types builds the list, and the index,
// name, refusal and set functions all work on positions in that same list, so they must agree on
// its order. Source changes go through kui_assign_input_source, which clears or fills the pad
// fields and then adjusts the pad type. kui_match_gamepads later ties the stored pads to connected
// devices. Player numbers are zero-based here and mostly clamped to 0..7.
int clamp_player(int p) { return std::clamp(p, 0, 7); }
LauncherSettingsFields& S(LauncherModel* m) { return m->settings.f; }
const LauncherSettingsFields& S(const LauncherModel* m) { return m->settings.f; }

// The user can change the type when types are both offered and checked. Offered but not checked
// means one fixed type, which is shown but cannot be changed.
bool selectable(const LauncherModel* m) { return m->host.controller_types_offered && m->host.controller_types_checked; }
bool row_has_types(const LauncherModel* m) {
  return m->row && m->row->controller_types && m->row->controller_type_count > 0;
}
// The row binds a count of controls per controller type. Without such counts a
// keyboard player is a D-Pad player: Analog is refused, a stored Analog shows
// as the D-Pad, and a new source sets the pad type.
bool per_type_counts(const LauncherModel* m) {
  return m->row && m->row->binding_counts && m->row->binding_count_entries > 0;
}
bool pointer_offered(const LauncherModel* m, int kind) {
  return kind == KUI_SOURCE_PS1_MOUSE ? kui_ps1_mouse_offered(m) : kind == KUI_SOURCE_GUNCON && kui_guncon_offered(m);
}
bool on_platform(const LauncherModel* m, const char* id) {
  return m->row && m->row->platform_id && strcmp(m->row->platform_id, id) == 0;
}

// Collects entries into the caller's array but counts past its end: with max 2 and three
// additions, two are stored and n is 3. A null array just counts. Readers of the array must
// therefore limit the result to its size.
struct List {
  KuiControllerType* out;
  int max, n;
  void add(int32_t id, int32_t kind, const char* name, const char* help) {
    if (out && n < max) out[n] = KuiControllerType{id, kind, {0, 0}, name, help};
    ++n;
  }
};

const char* const kNegconHelp = "Namco neGcon racing pad; twist with the left stick.";

// The fixed type's name: the row's own name for it, else NeGcon when offered,
// else the row's entry, else the pads.
const char* fixed_type_name(const LauncherModel* m, int t, const char** help) {
  *help = nullptr;
  for (int i = 0; m->row && m->row->fixed_type_names && i < m->row->fixed_type_name_count; ++i)
    if (m->row->fixed_type_names[i].type_id == t && m->row->fixed_type_names[i].name)
      return m->row->fixed_type_names[i].name;
  // The comma expression sets the help text first and then returns the name.
  if (t == 3 && kui_negcon_offered(m)) return *help = kNegconHelp, "NeGcon";
  for (int i = 0; row_has_types(m) && i < m->row->controller_type_count; ++i)
    if (m->row->controller_types[i].type_id == t) {
      *help = m->row->controller_types[i].help;
      return m->row->controller_types[i].name;
    }
  return t == 1 ? "Analog" : t == 2 ? "D-Pad" : "\xE2\x80\x94";
}

// Forgets the player's pad completely. GamepadP stores the device index plus one, so 0 means none
// there, while the live instance uses -1 for none.
void clear_gamepad(LauncherModel* m, int p) {
  memset(S(m).IdentityP[p], 0, sizeof S(m).IdentityP[p]);
  memset(S(m).NameP[p], 0, sizeof S(m).NameP[p]);
  S(m).GamepadP[p] = 0;
  m->input.player_gamepad_instance[p] = -1;
  m->input.player_pad_name[p][0] = 0;
  memset(S(m).GuidP[p], 0, sizeof S(m).GuidP[p]);
}

// Makes the type follow a new source: a keyboard gives 2 and a gamepad gives 1. Type 3 is kept
// with either, and other sources leave the type as it was.
void sync_pad_type(LauncherModel* m, int p) {
  if (!selectable(m) || per_type_counts(m)) return;
  int32_t& type = S(m).ControllerTypeP[p];
  if (type == 3) return;
  if (S(m).SourceP[p] == KUI_SOURCE_KEYBOARD) type = 2;
  else if (S(m).SourceP[p] == KUI_SOURCE_GAMEPAD) type = 1;
}

// Players 1 and 2 exchange all their controller settings.
void exchange_players(LauncherModel* m) {
  kui_swap_first_two_players(m);
  std::swap(S(m).IdentityP[0], S(m).IdentityP[1]);
  std::swap(S(m).NameP[0], S(m).NameP[1]);
}

// The input share's hooks: players are 1-based there.
void hook_assign(void* user, KuiInputModel*, int player, int source, uint32_t instance, const char* name,
                 const char* guid) {
  kui_assign_input_source(static_cast<LauncherModel*>(user), player - 1, source, int(instance), name, guid);
}
int hook_players(void* user, const KuiInputModel*) { return kui_player_count(static_cast<LauncherModel*>(user)); }
int hook_bindings(void* user, const KuiInputModel*, int player) {
  return kui_binding_count(static_cast<LauncherModel*>(user), player);
}
// The Wii/GameCube rows reset a player from the host's default settings.
void hook_reset(void* user, KuiInputModel*, int player_index) {
  kui_reset_player_bindings(static_cast<LauncherModel*>(user), player_index);
}

}  // namespace

bool kui_game_controller_rows_given(const LauncherModel* m) { return m && m->host.game_controller_rows != nullptr; }

void kui_model_install_input_hooks(LauncherModel* m) {
  if (!m) return;
  // The hooks carry the model's own address, and the input share points at a member of the model.
  // A model that is copied or moved needs this call again.
  m->input_hooks = KuiInputModelHooks{m, hook_assign, hook_players, hook_bindings, hook_reset};
  m->input.hooks = &m->input_hooks;
}

// Device kinds 3 and 4 use the same numbers as the pointer values of SourceP, so either can be
// passed here and the two can be compared directly.
bool kui_is_pointer_device(int kind) { return kind == 3 || kind == 4; }

// Returns the full number of types, which may exceed max. Rows given by the host for the game
// replace the whole list, pointer devices included; otherwise pad types come first and pointer
// devices last.
int kui_controller_types(const LauncherModel* m, int player, KuiControllerType* entries, int max) {
  if (!m) return 0;
  int p = clamp_player(player);
  List list{entries, max, 0};
  if (kui_game_controller_rows_given(m)) {
    if (p >= m->player_count) return 0;
    for (int i = 0; i < m->host.game_controller_row_count; ++i) {
      const KuiGameControllerRow& r = m->host.game_controller_rows[i];
      // Bit p of the mask stands for player p, so a mask of 5 offers the row to players 0 and 2.
      // Rows without a name are left out.
      if ((r.player_mask & (1u << p)) && r.name) list.add(r.type_id, 0, r.name, r.help);
    }
    return list.n;
  }
  if (m->host.controller_types_offered) {
    if (m->host.controller_types_checked) {
      if (row_has_types(m)) {
        for (int i = 0; i < m->row->controller_type_count; ++i) {
          const KuiControllerType& e = m->row->controller_types[i];
          list.add(e.type_id, 0, e.name, e.help);
        }
      } else {
        list.add(1, 0, "Analog", nullptr);
        list.add(2, 0, "D-Pad", nullptr);
      }
      if (kui_dualshock_offered(m)) list.add(4, 0, "DualShock (Analog)", "DualShock held in analog mode; F3 does not switch it.");
      if (kui_negcon_offered(m)) list.add(3, 0, "NeGcon", kNegconHelp);
    } else {
      // With a fixed type the list has a single pad entry, taken from the host's default and not
      // from the player's stored type.
      const char* help;
      const char* name = fixed_type_name(m, m->host.default_controller_type, &help);
      list.add(m->host.default_controller_type, 0, name, help);
    }
  }
  // Pointer devices have no pad type, hence the id of -1; they are told apart by their device
  // kind.
  if (kui_ps1_mouse_offered(m)) list.add(-1, 3, "PS1 Mouse", "Sony PS1 Mouse, driven by your mouse.");
  if (kui_guncon_offered(m)) list.add(-1, 4, "GunCon", "Namco GunCon, aimed and fired with your mouse.");
  return list.n;
}

int kui_controller_types_p1(const LauncherModel* m, KuiControllerType* entries, int max) {
  return kui_controller_types(m, 0, entries, max);
}

// Gives the pointer device belonging to the port, or 0. A port set to no source still reports the
// pointer it remembers, which lets the type list keep it selected and kui_cycle_input_source bring
// it back. A device that is no longer offered counts as none.
int kui_port_pointer_device(const LauncherModel* m, int player) {
  if (!m) return 0;
  int p = clamp_player(player);
  int source = S(m).SourceP[p];
  if (kui_is_pointer_device(source)) return pointer_offered(m, source) ? source : 0;
  if (source == 0 && kui_is_pointer_device(m->pointer_device[p]) && pointer_offered(m, m->pointer_device[p]))
    return m->pointer_device[p];
  return 0;
}

// Finds the list position that matches the stored settings, or -1. A pointer device takes
// precedence over the stored pad type, which stays in the settings underneath it.
int kui_controller_type_index(const LauncherModel* m, int player) {
  if (!m) return -1;
  int p = clamp_player(player);
  KuiControllerType e[12];
  int n = std::min(kui_controller_types(m, p, e, 12), 12);
  if (int ptr = kui_port_pointer_device(m, p)) {
    for (int i = 0; i < n; ++i)
      if (e[i].device_kind == ptr) return i;
    return -1;
  }
  int type = S(m).ControllerTypeP[p];
  if (kui_game_controller_rows_given(m)) {
    for (int i = 0; i < n; ++i)
      if (e[i].type_id == type) return i;
    return -1;
  }
  if (!m->host.controller_types_offered) return -1;
  if (!m->host.controller_types_checked) return n > 0 && e[0].device_kind == 0 ? 0 : -1;
  // Changes the local copy alone; the stored type is left as it is.
  if (S(m).SourceP[p] == KUI_SOURCE_KEYBOARD && type == 1 && !per_type_counts(m)) type = 2;
  for (int i = 0; i < n; ++i)
    if (e[i].device_kind == 0 && e[i].type_id == type) return i;
  return -1;
}

const char* kui_controller_type_name(const LauncherModel* m, int player) {
  KuiControllerType e[12];
  int n = std::min(kui_controller_types(m, player, e, 12), 12);
  int i = kui_controller_type_index(m, player);
  return i >= 0 && i < n && e[i].name ? e[i].name : "\xE2\x80\x94";
}

// Returns null when the choice is allowed, otherwise the reason to show. The text naming another
// player is in a shared buffer and lasts until the next such refusal.
const char* kui_controller_type_refusal(const LauncherModel* m, int player, int index) {
  static char text[96];
  if (!m) return "Not offered for this game.";
  int p = clamp_player(player);
  KuiControllerType e[12];
  int n = std::min(kui_controller_types(m, p, e, 12), 12);
  if (index < 0 || index >= n) return "Not offered for this game.";
  if (kui_game_controller_rows_given(m)) return p < kui_player_count(m) ? nullptr : "This port is disabled.";
  if (e[index].device_kind == 0)
    return selectable(m) && !per_type_counts(m) && S(m).SourceP[p] == KUI_SOURCE_KEYBOARD && e[index].type_id == 1
               ? "A keyboard has no analog sticks."
               : nullptr;
  int other = kui_other_mouse_player(m, p);
  if (other < 0) return nullptr;
  // Player numbers are shown from 1, so a result of 1 reads "Player 2's".
  snprintf(text, sizeof text, "Player %d's %s already uses the mouse.", other + 1,
           S(m).SourceP[other] == KUI_SOURCE_GUNCON ? "GunCon" : "PS1 Mouse");
  return text;
}

void kui_set_controller_type(LauncherModel* m, int player, int index) {
  // The refusal check also limits the index to the entries that fit in the array of 12, so the
  // access below needs no test of its own.
  if (!m || kui_controller_type_refusal(m, player, index)) return;
  int p = clamp_player(player);
  KuiControllerType e[12];
  kui_controller_types(m, p, e, 12);
  const KuiControllerType& chosen = e[index];
  if (kui_game_controller_rows_given(m)) {
    S(m).ControllerTypeP[p] = chosen.type_id;
    m->selected_tab = kui_selected_player_tab(m);
    return;
  }
  if (kui_is_pointer_device(chosen.device_kind)) {
    int k = chosen.device_kind;
    if (k != S(m).SourceP[p]) {
      // When the mouse can sit in either port, a pointer held by player 2 is no ground for
      // refusal, so it is taken from player 2 here before player 1 gets it.
      if (p == 0 && kui_mouse_port_choice(m) && kui_is_pointer_device(S(m).SourceP[1])) S(m).SourceP[1] = 0;
      S(m).SourceP[p] = k;
    }
    m->pointer_device[p] = k;
    return;
  }
  if (kui_port_pointer_device(m, p)) {
    m->pointer_device[p] = 0;
    // The pointer source has to go before the pad type is set: assigning the keyboard may itself
    // write a type, which the chosen one then replaces if it is accepted.
    if (kui_is_pointer_device(S(m).SourceP[p])) kui_assign_input_source(m, p, KUI_SOURCE_KEYBOARD, 0, nullptr, nullptr);
  }
  kui_set_pad_type(m, p, chosen.type_id);
}

// Stores a type if the game accepts it and otherwise leaves the old one. Types 3 and 4 are
// accepted first when offered, then the row's own list decides, and without such a list the value
// is reduced to 1 or 2.
void kui_set_pad_type(LauncherModel* m, int player, int type) {
  if (!m || !selectable(m)) return;
  int p = clamp_player(player);
  int32_t& stored = S(m).ControllerTypeP[p];
  if ((type == 3 && kui_negcon_offered(m)) || (type == 4 && kui_dualshock_offered(m))) {
    stored = type;
    return;
  }
  if (row_has_types(m)) {
    for (int i = 0; i < m->row->controller_type_count; ++i)
      if (m->row->controller_types[i].type_id == type) stored = type;
    return;
  }
  if (type == 3) return;
  // Without a type list of its own, the game gives a keyboard player nothing but type 2.
  if (S(m).SourceP[p] == KUI_SOURCE_KEYBOARD && type != 2) return;
  // A type of 0 is stored as 1, and a 4 that is not offered is stored as 2.
  stored = type <= 1 ? 1 : 2;
}

// Takes the count for the player's stored type if the row has one, else the row's button count,
// else 12, and adds the host's extra bindings. The sum is limited to 0..24: 12 + 3 gives 15, while
// 20 + 6 gives 24.
int kui_binding_count(const LauncherModel* m, int player) {
  if (!m) return 0;
  int buttons = m->row ? m->row->button_count : 12;
  int type = S(m).ControllerTypeP[clamp_player(player)];
  for (int i = 0; per_type_counts(m) && i < m->row->binding_count_entries; ++i)
    if (m->row->binding_counts[i].type_id == type) {
      buttons = m->row->binding_counts[i].count;
      break;
    }
  return std::clamp(buttons + m->extra_binding_count, 0, 24);
}

const char* kui_binding_name(const LauncherModel* m, int i) {
  if (!m || i < 0) return "?";
  int buttons = m->row ? m->row->button_count : 12;  // 12 unnamed controls without a row
  if (i < buttons) return m->row && m->row->buttons[i].name ? m->row->buttons[i].name : "?";
  // Indexes after the row's buttons run into the host's extra names: with 12 buttons, index 13
  // reads extra name 1.
  i -= buttons;
  if (i < m->extra_binding_count && m->host.extra_binding_names && m->host.extra_binding_names[i])
    return m->host.extra_binding_names[i];
  return "?";
}

const char* kui_control_name(int i) {
  static const char* const names[12] = {"Up", "Down", "Left", "Right", "A", "B",
                                        "X",  "Y",    "L",    "R",     "Start", "Select"};
  return i >= 0 && i < 12 ? names[i] : "?";
}

// ---------------------------------------------------------------------------
// Input sources.

void kui_assign_input_source(LauncherModel* m, int player, int source, int pad_index, const char* name,
                             const char* guid) {
  if (!m) return;
  int p = clamp_player(player);
  // Read before the source is overwritten, because a pointer that is being switched off is
  // remembered below.
  int previous = S(m).SourceP[p];
  if (kui_is_pointer_device(source) && pointer_offered(m, source)) {
    m->pointer_device[p] = source;
  } else if (kui_is_pointer_device(source) || source == KUI_SOURCE_NONE) {
    if (kui_is_pointer_device(previous)) m->pointer_device[p] = previous;
    source = KUI_SOURCE_NONE;
  } else if (source == KUI_SOURCE_KEYBOARD) {
    m->pointer_device[p] = 0;
  }
  if (source != KUI_SOURCE_GAMEPAD) {
    clear_gamepad(m, p);
    S(m).SourceP[p] = source;
  } else {
    m->pointer_device[p] = 0;
    memset(S(m).IdentityP[p], 0, sizeof S(m).IdentityP[p]);
    memset(S(m).NameP[p], 0, sizeof S(m).NameP[p]);
    kui_copy_str(S(m).NameP[p], sizeof S(m).NameP[p], name);
    // On this platform one pad serves one player, so other players holding the same device lose
    // their source. The nested call asks for no source and therefore never gets back to this loop.
    if (on_platform(m, "snes"))
      for (int q = 0; q < 8; ++q)
        if (q != p && S(m).SourceP[q] == KUI_SOURCE_GAMEPAD && S(m).GamepadP[q] == pad_index + 1)
          kui_assign_input_source(m, q, KUI_SOURCE_NONE, 0, nullptr, nullptr);
    S(m).SourceP[p] = KUI_SOURCE_GAMEPAD;
    m->input.player_gamepad_instance[p] = pad_index;
    // Stored as index plus one, so device 0 becomes 1 and 0 stays free to mean no pad.
    S(m).GamepadP[p] = pad_index + 1;
    kui_copy_str(m->input.player_pad_name[p], sizeof m->input.player_pad_name[p], name && *name ? name : "Gamepad");
    memset(S(m).GuidP[p], 0, sizeof S(m).GuidP[p]);
    kui_copy_str(S(m).GuidP[p], sizeof S(m).GuidP[p], guid);
  }
  // Comes last because it reads the source that was just stored.
  sync_pad_type(m, p);
}

void kui_assign_input_source_checked(LauncherModel* m, int player, int source, int pad_index, const char* name,
                                     const char* guid) {
  kui_assign_input_source(m, player, source, pad_index, name, guid);
}

void kui_cycle_input_source(LauncherModel* m, int player) {
  if (!m) return;
  int p = clamp_player(player);
  // A port with a pointer device switches between that device and none. Going from 3 to none
  // leaves 3 in pointer_device, so the next call finds it again and restores it.
  if (int ptr = kui_port_pointer_device(m, p)) {
    kui_assign_input_source(m, p, S(m).SourceP[p] == ptr ? KUI_SOURCE_NONE : ptr, 0, nullptr, nullptr);
    return;
  }
  int32_t& source = S(m).SourceP[p];
  // Writes the source word alone, so the pad fields survive a round from gamepad through none and
  // keyboard.
  source = source == KUI_SOURCE_NONE ? KUI_SOURCE_KEYBOARD : source == KUI_SOURCE_KEYBOARD ? KUI_SOURCE_GAMEPAD
                                                                                          : KUI_SOURCE_NONE;
  sync_pad_type(m, p);
}

void kui_assign_player1_source(LauncherModel* m, int source, int pad_index, const char* name, const char* guid) {
  if (!m) return;
  // The special handling of player 2 below applies just when the mouse may sit in either port.
  if (!kui_mouse_port_choice(m)) return kui_assign_input_source(m, 0, source, pad_index, name, guid);
  LauncherSettingsFields& s = S(m);
  if (source == KUI_SOURCE_PS1_MOUSE) {
    if (kui_mouse_port(m) != 0) return;
    // Player 1's present controller moves to the empty second port instead of being lost. With a
    // keyboard on player 1 and nothing on player 2, the result is the mouse on player 1 and the
    // keyboard on player 2.
    if (s.SourceP[1] == KUI_SOURCE_NONE && s.SourceP[0] != KUI_SOURCE_NONE) exchange_players(m);
    kui_assign_input_source(m, 0, KUI_SOURCE_PS1_MOUSE, 0, nullptr, nullptr);
    return;
  }
  // Player 2 only loses the source word: its remembered pad stays for later.
  if (kui_mouse_port(m) == 2) s.SourceP[1] = KUI_SOURCE_NONE;
  kui_assign_input_source(m, 0, source, pad_index, name, guid);
  // One pad must not drive both ports, so player 2 gives way when both GUIDs are equal. An empty
  // GUID identifies nothing and is not compared.
  if (source == KUI_SOURCE_GAMEPAD && s.GuidP[0][0] && s.SourceP[1] == KUI_SOURCE_GAMEPAD &&
      strcmp(s.GuidP[0], s.GuidP[1]) == 0)
    s.SourceP[1] = KUI_SOURCE_NONE;
}

void kui_set_keyboard_player_one(LauncherModel* m, bool flag) {
  if (!m || !m->host.mouse_offered) return;
  kui_assign_input_source(m, 0, KUI_SOURCE_KEYBOARD, 0, nullptr, nullptr);
  S(m).KeyboardPlayerOne = flag ? 1 : 0;
}

const char* kui_input_source_name(const LauncherModel* m, int player) {
  if (!m) return "None";
  int p = clamp_player(player);
  int source = S(m).SourceP[p];
  // A stored pointer source that the game does not offer is shown as "None", in line with
  // kui_port_pointer_device.
  if (source == 3) return kui_ps1_mouse_offered(m) ? "Mouse" : "None";
  if (source >= 4) return kui_guncon_offered(m) ? "Mouse" : "None";
  if (source == KUI_SOURCE_KEYBOARD)
    return p == 0 && m->host.mouse_offered && S(m).KeyboardPlayerOne ? "Keyboard + Mouse" : "Keyboard";
  if (source == KUI_SOURCE_GAMEPAD) {
    const char* shown = m->input.player_pad_name[p];
    // The plain word "Gamepad" is the placeholder for a pad without a name, so the stored name or
    // GUID is tried instead.
    if (shown[0] && strcmp(shown, "Gamepad") != 0) return shown;
    if (on_platform(m, "wii") || on_platform(m, "gamecube"))
      return S(m).NameP[p][0] ? S(m).NameP[p] : "Gamepad (choose device)";
    return S(m).GuidP[p][0] ? S(m).GuidP[p] : "Gamepad";
  }
  return "None";
}

void kui_assign_gamepad(LauncherModel* m, int player, const KuiGamepadDevice* d) {
  if (!m || !d || player < 0 || player > 7) return;
  kui_assign_input_source(m, player, KUI_SOURCE_GAMEPAD, d->index, d->name, d->guid);
  // Has to follow the assignment, which clears IdentityP. "manual" marks a pad without a profile,
  // and kui_match_gamepads accepts such a pad at its stored index but does not search for it
  // elsewhere.
  memset(S(m).IdentityP[player], 0, sizeof S(m).IdentityP[player]);
  kui_copy_str(S(m).IdentityP[player], sizeof S(m).IdentityP[player], d->profile[0] ? d->profile : "manual");
}

// Ties each gamepad player to a connected device, in player order. The stored index is tried
// first, then a search by GUID and profile; a device already taken by an earlier player is
// refused. Settings of players without a match are kept, so a later call can find the pad again.
// More than 8 devices, or a negative count, leaves everything unchanged.
void kui_match_gamepads(LauncherModel* m, const KuiGamepadDevice* devices, int count) {
  if (!m || !devices || count > 8 || count < 0) return;
  LauncherSettingsFields& s = S(m);
  int players = std::min(kui_player_count(m), 8);
  int used[8];
  int used_count = 0;
  for (int p = 0; p < players; ++p) {
    m->input.player_gamepad_instance[p] = -1;
    if (s.SourceP[p] != KUI_SOURCE_GAMEPAD) continue;
    int stored = s.GamepadP[p];
    const char* ident = s.IdentityP[p];
    const char* guid = s.GuidP[p];
    bool manual = strcmp(ident, "manual") == 0;
    const KuiGamepadDevice* match = nullptr;
    // The device at the stored index must still have the stored GUID and profile, where these are
    // known, since another pad may now be using that index.
    if (stored)
      for (int i = 0; i < count && !match; ++i) {
        const KuiGamepadDevice& d = devices[i];
        if (d.index == stored - 1 && (!guid[0] || strcmp(d.guid, guid) == 0) &&
            (!ident[0] || manual || strcmp(d.profile, ident) == 0))
          match = &d;
      }
    // The search is skipped for manual pads and for a stored index without an identity: those
    // match at their index or not at all.
    if (!match && !manual && !(stored && !ident[0])) {
      int fits = 0;
      for (int i = 0; i < count; ++i) {
        const KuiGamepadDevice& d = devices[i];
        if ((!guid[0] || strcmp(d.guid, guid) == 0) && (!ident[0] || strcmp(d.profile, ident) == 0)) {
          ++fits;
          match = &d;
        }
      }
      // A search result counts only if it is unique. Two connected pads of the same GUID and
      // profile give 2 fits, and picking one would be a guess.
      if (fits != 1) match = nullptr;
      // With neither identity nor index to go by, a device whose GUID belongs to another gamepad
      // player is left to that player.
      if (match && !ident[0] && !stored)
        for (int q = 0; q < 8; ++q)
          if (q != p && s.SourceP[q] == KUI_SOURCE_GAMEPAD && s.GuidP[q][0] && strcmp(s.GuidP[q], match->guid) == 0)
            match = nullptr;
    }
    for (int i = 0; match && i < used_count; ++i)
      if (used[i] == match->index) match = nullptr;
    if (!match) {
      // The instance stays at -1 and only the displayed name changes.
      kui_copy_str(m->input.player_pad_name[p], 64, s.NameP[p][0] ? s.NameP[p] : "Gamepad (choose device)");
      continue;
    }
    used[used_count++] = match->index;
    m->input.player_gamepad_instance[p] = match->index;
    // The index is renewed because devices can change places: a pad stored as 3 and found at index
    // 0 is now stored as 1.
    s.GamepadP[p] = match->index + 1;
    if (!ident[0]) kui_copy_str(s.IdentityP[p], sizeof s.IdentityP[p], match->profile[0] ? match->profile : "manual");
    memset(s.NameP[p], 0, sizeof s.NameP[p]);
    kui_copy_str(s.NameP[p], sizeof s.NameP[p], match->name);
    int same = 0, occurrence = 0;
    for (int i = 0; i < count; ++i)
      if (strcmp(devices[i].name, match->name) == 0) {
        ++same;
        // Counts devices of this name up to and including the match, so the second of two pads
        // called "Pad" is shown as "Pad (2)".
        if (&devices[i] <= match) ++occurrence;
      }
    if (!match->name[0])
      kui_copy_str(m->input.player_pad_name[p], 64, "Gamepad");
    else if (same > 1) {
      // The number is what tells pads of one name apart: a name too long for
      // the 64-byte display name is cut just enough to leave it room.
      char number[16];
      // For " (2)" n is 4, which leaves 59 characters for the name: 63 in all, plus the
      // terminator.
      const int n = snprintf(number, sizeof number, " (%d)", occurrence);
      snprintf(m->input.player_pad_name[p], 64, "%.*s%s", 63 - n, match->name, number);
    }
    else
      kui_copy_str(m->input.player_pad_name[p], 64, match->name);
  }
}

void kui_adjust_deadzone(LauncherModel* m, int player, int step) {
  if (m) kui_set_deadzone(m, player, S(m).DeadzoneP[clamp_player(player)] + step);
}

// Stepping goes through here as well, so a dead zone of 95 raised by 10 ends at 100.
void kui_set_deadzone(LauncherModel* m, int player, int value) {
  if (m) S(m).DeadzoneP[clamp_player(player)] = std::clamp(value, 0, 100);
}

// With one player and the PS1 Mouse offered, the second port is free for use, so the mouse may go
// in either port.
bool kui_mouse_port_choice(const LauncherModel* m) { return kui_ps1_mouse_offered(m) && m->player_count == 1; }

// Returns the zero-based player who holds a pointer device, or -1.
int kui_other_mouse_player(const LauncherModel* m, int player) {
  if (!m) return -1;
  int p = clamp_player(player);
  int players = std::min(kui_player_count(m), 8);
  for (int q = 0; q < players; ++q) {
    // Player 2's mouse is no conflict for player 1 when the port can be chosen, because
    // kui_set_controller_type takes it over.
    if (q == p || (p == 0 && q == 1 && kui_mouse_port_choice(m))) continue;
    if (kui_is_pointer_device(S(m).SourceP[q])) return q;
  }
  return -1;
}

bool kui_mouse_unclaimed(const LauncherModel* m, int player) { return kui_other_mouse_player(m, player) < 0; }

// Returns 1 or 2 for the port holding the mouse, and 0 when there is no port choice or no mouse in
// use. Port 1 is tested first.
int kui_mouse_port(const LauncherModel* m) {
  if (!kui_mouse_port_choice(m)) return 0;
  if (S(m).SourceP[0] == KUI_SOURCE_PS1_MOUSE) return 1;
  return S(m).SourceP[1] == KUI_SOURCE_PS1_MOUSE ? 2 : 0;
}

// Has three answers: 1 for port 1, 0 for port 2 and -1 for no mouse, so it must not be used as a
// plain truth value.
int kui_mouse_in_port1(const LauncherModel* m) {
  int port = kui_mouse_port(m);
  return port == 1 ? 1 : port == 2 ? 0 : -1;
}

void kui_mouse_port_conflict(LauncherModel* m, int port) {
  if (!m || (port != 1 && port != 2)) return;
  int at = kui_mouse_port(m);
  // Moves the mouse to the requested port by exchanging both players' settings, which keeps the
  // other controller in use. Nothing happens when no port holds the mouse.
  if (at != 0 && at != port) exchange_players(m);
}

void kui_set_mouse_sensitivity(LauncherModel* m, float x) {
  if (m) S(m).MouseSensitivity = std::clamp(x, 0.01f, 0.5f);
}

void kui_toggle_mouse_invert_x(LauncherModel* m) {
  if (m) S(m).MouseInvertX = S(m).MouseInvertX ? 0 : 1;
}

void kui_toggle_mouse_invert_y(LauncherModel* m) {
  if (m) S(m).MouseInvertY = S(m).MouseInvertY ? 0 : 1;
}

void kui_set_mouse_button(LauncherModel* m, int button, int control) {
  // A negative control is stored as -1, giving unbound buttons a single value.
  if (m && button >= 0 && button <= 2) S(m).MouseButtons[button] = control < 0 ? -1 : control;
}

void kui_set_gyro_sensitivity(LauncherModel* m, float x) {
  // Ignored unless the host offers a gyro; otherwise the factor is held between 0.25 and 4.
  if (m && m->host.gyro_offered) S(m).GyroSensitivity = std::clamp(x, 0.25f, 4.0f);
}
