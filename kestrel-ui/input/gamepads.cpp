// The launcher's gamepad slots, the connected list and the snes device records.
#include "kestrel-ui/input/gamepads.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kestrel-ui/input/digests.h"
#include "kestrel-ui/input/ini_editor.h"
#include "kestrel-ui/input/input_model.h"
#include "kestrel-ui/input/platform_bindings.h"
#include "kestrel-ui/input/pad_bind_adapters.h"
#include "kestrel-ui/input/pad_bind_store.h"
#include "kestrel-ui/input/snes_gamepad_map.h"

namespace {

// Holds the opened SDL gamepads in a fixed table of slots and ties listed pads to the players of
// an input model. A refresh fills the caller's rows, opens new pads and closes those no longer in
// the rows; the attach functions then take such rows and match them by GUID to players whose input
// source is 2. Names, layouts and deadzones are kept per device id: in config.ini sections for
// snes, in input.ini for the psx and n64 functions. A slot is free when its handle is null.
// Players are counted from 1 in most calls and from 0 inside the model's arrays.
struct Slot {
  uint32_t instance_id;
  SDL_Gamepad* handle;
  int32_t gyro_enabled;
  char stable_id[65];
};
Slot g_slots[KUI_GAMEPAD_SLOTS];

const char* sdl_path(void*, SDL_Gamepad* pad) { return SDL_GetGamepadPath(pad); }
const char* sdl_serial(void*, SDL_Gamepad* pad) { return SDL_GetGamepadSerial(pad); }
const KuiGamepadIdentitySource kSdlIdentity = {nullptr, sdl_path, sdl_serial};
const KuiGamepadIdentitySource* g_identity = &kSdlIdentity;

bool starts(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// The gyro goes off before the close, while the handle is still valid. The zeroing marks the slot
// free and empties its stable id; on a free slot the call changes nothing.
void close_slot(Slot& s) {
  if (s.handle) {
    if (s.gyro_enabled) SDL_SetGamepadSensorEnabled(s.handle, SDL_SENSOR_GYRO, false);
    SDL_CloseGamepad(s.handle);
  }
  memset(&s, 0, sizeof s);
}

bool snes(const KuiInputModel* m) { return kui_platform_is_snes(m); }

int clamp100(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

}  // namespace

// Keeps the pointer and not a copy, so the source must live as long as it is set. Null brings back
// the SDL source, which is why g_identity can be used without a null test.
void kui_gamepads_set_identity_source(const KuiGamepadIdentitySource* source) {
  g_identity = source ? source : &kSdlIdentity;
}

// Builds an id of 64 hex digits that depends on the pad's GUID and on its path or serial, and not
// on the instance id SDL gives it for one connection. The result is the empty string when there is
// no GUID, no usable source, or one of them is too long.
void kui_gamepad_stable_id(const char* guid, const char* path, const char* serial, char out[65]) {
  out[0] = 0;
  const char* source = nullptr;
  char tag = 0;
  // Other paths, such as "/dev/input/event3", carry a number that can change between connections,
  // so they are passed over for the serial. A path that is accepted wins over a serial.
  if (path && (starts(path, "/dev/input/by-id/") || starts(path, "/sys/devices/") || starts(path, "\\\\?\\") ||
               starts(path, "\\\\.\\"))) {
    source = path;
    tag = 'p';
  } else if (serial) {
    source = serial;
    tag = 's';
  }
  if (!source || !*source || !guid || !*guid) return;
  size_t gl = strlen(guid), sl = strlen(source);
  if (gl > 40 || sl > 32768) return;
  std::string bytes(guid, gl);
  // The zero byte cannot occur inside either string, so GUID "ab" with source "c" and GUID "a"
  // with "bc" hash differently. The tag keeps a path and a serial of the same text apart.
  bytes += '\0';
  bytes += tag;
  bytes.append(source, sl);
  uint8_t d[32];
  kui_sha256(bytes.data(), bytes.size(), d);
  static const char* hex = "0123456789abcdef";
  for (int i = 0; i < 32; i++) {
    // One byte gives two digits, high half first: 0xa7 becomes "a7". 32 bytes fill 64 places and
    // the terminator takes the last of the 65.
    out[2 * i] = hex[d[i] >> 4];
    out[2 * i + 1] = hex[d[i] & 15];
  }
  out[64] = 0;
}

// The handle test is needed because a free slot has instance id 0 and would otherwise match a
// search for 0.
int kui_gamepad_slot_find(uint32_t instance_id) {
  for (int i = 0; i < KUI_GAMEPAD_SLOTS; i++)
    if (g_slots[i].handle && g_slots[i].instance_id == instance_id) return i;
  return -1;
}

void kui_gamepad_slot_close(int slot) {
  if (slot >= 0 && slot < KUI_GAMEPAD_SLOTS) close_slot(g_slots[slot]);
}

void kui_gamepads_close_all() {
  for (Slot& s : g_slots) close_slot(s);
}

// Returns the number of rows filled, at most the smaller of capacity and the slot count; the rest
// of that range is zeroed. Without rows or capacity it returns at once and leaves the open pads as
// they are. The gyro argument says whether the gyro sensors should run.
int kui_gamepads_refresh(KuiGamepadInfo* rows, int capacity, int gyro) {
  if (!rows || capacity <= 0) return 0;
  int room = capacity < KUI_GAMEPAD_SLOTS ? capacity : KUI_GAMEPAD_SLOTS;
  memset(rows, 0, sizeof(KuiGamepadInfo) * size_t(room));
  int count = 0;
  // SDL hands over an array that must be freed below. If it fails the pointer is null, no row is
  // filled and the last loop closes every open slot.
  SDL_JoystickID* ids = SDL_GetGamepads(&count);
  int filled = 0;
  for (int k = 0; ids && k < count && filled < room; k++) {
    KuiGamepadInfo& row = rows[filled++];
    SDL_JoystickID id = ids[k];
    row.instance_id = id;
    const char* name = SDL_GetGamepadNameForID(id);
    // "Gamepad" stands for a pad without a name; named() later treats it as no name.
    snprintf(row.name, sizeof row.name, "%s", (name && *name) ? name : "Gamepad");
    SDL_GUIDToString(SDL_GetGamepadGUIDForID(id), row.guid, sizeof row.guid);
    int slot = kui_gamepad_slot_find(id);
    // A pad that is already open keeps its slot, handle and stable id, so the opening work is done
    // once per connection.
    if (slot < 0) {
      // Pads that have gone are closed only at the end, so with all slots held a new pad finds
      // none here and gets its slot at a later refresh.
      for (int s = 0; s < KUI_GAMEPAD_SLOTS && slot < 0; s++)
        if (!g_slots[s].handle) slot = s;
      if (slot >= 0) {
        Slot& s = g_slots[slot];
        memset(&s, 0, sizeof s);
        s.instance_id = id;
        // If the open fails the handle stays null and the slot stays free, so the next refresh
        // tries this pad again.
        s.handle = SDL_OpenGamepad(id);
        if (s.handle) {
          const char* path = g_identity->path ? g_identity->path(g_identity->user, s.handle) : nullptr;
          const char* serial = g_identity->serial ? g_identity->serial(g_identity->user, s.handle) : nullptr;
          kui_gamepad_stable_id(row.guid, path, serial, s.stable_id);
          char* mapping = SDL_GetGamepadMapping(s.handle);
          fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", unsigned(id),
                  row.name, row.guid[0] ? row.guid : "unknown", mapping ? mapping : "");
          SDL_free(mapping);
          if (gyro && SDL_GamepadHasSensor(s.handle, SDL_SENSOR_GYRO) &&
              SDL_SetGamepadSensorEnabled(s.handle, SDL_SENSOR_GYRO, true))
            s.gyro_enabled = 1;
        } else {
          slot = -1;  // listed without a slot
        }
      }
    }
    // Such a row still has its name, GUID and instance id; the stable id and gyro fields stay
    // zero.
    if (slot < 0) continue;
    Slot& s = g_slots[slot];
    if (gyro) {
      // Covers a pad opened while the gyro was not wanted, and tries again where switching it on
      // failed before.
      if (!s.gyro_enabled && SDL_GamepadHasSensor(s.handle, SDL_SENSOR_GYRO) &&
          SDL_SetGamepadSensorEnabled(s.handle, SDL_SENSOR_GYRO, true))
        s.gyro_enabled = 1;
      float v[3];
      if (s.gyro_enabled && SDL_GetGamepadSensorData(s.handle, SDL_SENSOR_GYRO, v, 3)) {
        row.gyro_valid = 1;
        // SDL gives the gyro as rotation speed around x, y and z in radians per second; the row
        // takes the one around z.
        row.gyro = v[2];
      }
    } else if (s.gyro_enabled) {
      SDL_SetGamepadSensorEnabled(s.handle, SDL_SENSOR_GYRO, false);
      s.gyro_enabled = 0;
    }
    memcpy(row.stable_id, s.stable_id, sizeof row.stable_id);
  }
  SDL_free(ids);
  for (Slot& s : g_slots) {
    if (!s.handle) continue;
    bool listed = false;
    // Listed means present in the rows: with a capacity of 1, a second pad still connected but
    // past the last row is closed too.
    for (int r = 0; r < filled; r++) listed = listed || rows[r].instance_id == s.instance_id;
    if (!listed) close_slot(s);
  }
  return filled;
}

// A pad without a slot counts as idle. Otherwise no button may be down and the six axes must lie
// within KUI_IDLE_AXIS of 0, the limit itself included.
int kui_gamepad_is_idle(uint32_t instance_id) {
  int slot = kui_gamepad_slot_find(instance_id);
  if (slot < 0) return 1;
  SDL_Gamepad* g = g_slots[slot].handle;
  for (int b = 0; b < 26; b++)
    if (SDL_GetGamepadButton(g, SDL_GamepadButton(b))) return 0;
  for (int a = 0; a < 6; a++) {
    int v = SDL_GetGamepadAxis(g, SDL_GamepadAxis(a));
    if (v < -KUI_IDLE_AXIS || v > KUI_IDLE_AXIS) return 0;
  }
  return 1;
}

// Bit b stands for SDL button b, so buttons 0 and 3 together give 9; 26 buttons fit the 32 bits. A
// pad without a slot gives 0, the same as one with nothing pressed.
uint32_t kui_gamepad_buttons(uint32_t instance_id) {
  int slot = kui_gamepad_slot_find(instance_id);
  if (slot < 0) return 0;
  uint32_t mask = 0;
  for (int b = 0; b < 26; b++)
    if (SDL_GetGamepadButton(g_slots[slot].handle, SDL_GamepadButton(b))) mask |= 1u << b;
  return mask;
}

void kui_gamepad_default_name(const char* device_id, char* out, int capacity) {
  if (!out || capacity <= 0) return;
  size_t n = device_id ? strlen(device_id) : 0;
  // A long id is cut to its last eight bytes after a UTF-8 ellipsis: "0123456789abcdef" shows as
  // "Controller …89abcdef". An id of exactly eight bytes appears whole, with the ellipsis before
  // it.
  if (n == 0) snprintf(out, size_t(capacity), "Controller");
  else if (n < 8) snprintf(out, size_t(capacity), "Controller %s", device_id);
  else snprintf(out, size_t(capacity), "Controller \xe2\x80\xa6%s", device_id + n - 8);
}

// The player index counts from 0 and names the player who is asking, whose own hold on the id is
// ignored. An empty id is never taken, so any number of players may be without a pad.
int kui_gamepad_id_taken(const KuiInputModel* m, int player_index, const char* id) {
  if (!m || !id || !*id) return 0;
  for (int p = 0; p < KUI_PLAYERS; p++)
    if (p != player_index && kui_input_source(m, p) == 2 && strcmp(kui_player_device_id(m, p), id) == 0) return 1;
  return 0;
}

// Works in three passes over the same held_by table, so pads that players already hold are settled
// before free ones are given out. The instance word in settings holds the instance id plus 1, with
// 0 for no pad, while player_gamepad_instance holds the id itself.
void kui_snes_controllers_attach(KuiInputModel* m, const KuiGamepadInfo* rows, int count) {
  if (!snes(m) || !m->settings) return;
  int players = m->player_port_count < 1 ? 1 : m->player_port_count > 8 ? 8 : m->player_port_count;
  // For each row the index of the player holding it, or -1. The count is cut to this table's size
  // below, since rows index it.
  int held_by[KUI_GAMEPAD_SLOTS];
  for (int& h : held_by) h = -1;
  if (!rows || count < 0) count = 0;
  if (count > KUI_GAMEPAD_SLOTS) count = KUI_GAMEPAD_SLOTS;
  // 1. Players keep a pad still listed under their device id, first come first.
  for (int p = 0; p < players; p++) {
    if (kui_input_source(m, p) != 2 || m->settings[KUI_WORD_INSTANCE + p] == 0) continue;
    // A stored 7 means instance 6. A player whose word is 0 has been skipped above and waits for
    // the second pass.
    uint32_t instance = uint32_t(m->settings[KUI_WORD_INSTANCE + p] - 1);
    int keep = -1;
    for (int r = 0; r < count && keep < 0; r++)
      if (rows[r].instance_id == instance && held_by[r] < 0 && strcmp(rows[r].guid, kui_player_device_id(m, p)) == 0)
        keep = r;
    if (keep >= 0) {
      held_by[keep] = p;
    } else {
      // A zero word lets the second pass find this player a pad again, by the device id that is
      // still in the model.
      m->settings[KUI_WORD_INSTANCE + p] = 0;
      m->player_gamepad_instance[p] = 0;
    }
  }
  // 2. Players without a pad take the first free listed one (theirs by GUID when they have an id).
  for (int p = 0; p < players && count > 0; p++) {
    if (kui_input_source(m, p) != 2 || m->settings[KUI_WORD_INSTANCE + p] != 0) continue;
    const char* id = kui_player_device_id(m, p);
    for (int r = 0; r < count; r++) {
      if (!rows[r].guid[0] || held_by[r] >= 0) continue;
      // A player with an id waits for that pad and takes no other; one without an id takes the
      // first free row that has a GUID.
      if (*id && strcmp(rows[r].guid, id) != 0) continue;
      held_by[r] = p;
      if (*id) {
        // The player's own pad has come back: just the instance changes, and the layout and
        // deadzone in use stay.
        m->settings[KUI_WORD_INSTANCE + p] = int32_t(rows[r].instance_id + 1);
        m->player_gamepad_instance[p] = int32_t(rows[r].instance_id);
      } else {
        // A pad new to this player. The record is looked up by the player's device id, so the
        // assignment has to come before the load.
        kui_assign_input_source(m, p + 1, 2, rows[r].instance_id, rows[r].name, rows[r].guid);
        kui_snes_controller_load(m, p + 1);
      }
      break;
    }
  }
  // 3. Names: the record's, else the held pad's.
  for (int p = 0; p < players; p++) {
    const char* id = kui_player_device_id(m, p);
    if (kui_input_source(m, p) != 2 || !*id) continue;
    char name[64];
    if (kui_snes_controller_get(id, "Name", name, sizeof name)) {
      snprintf(m->player_pad_name[p], sizeof m->player_pad_name[p], "%s", name);
      continue;
    }
    for (int r = 0; r < count; r++)
      if (held_by[r] == p) snprintf(m->player_pad_name[p], sizeof m->player_pad_name[p], "%s", rows[r].name);
  }
}

namespace {
// The gate of the snes record functions: it turns a player counted from 1 into a device id and a
// config.ini section name. It is false for another platform, a player out of range or one without
// a device id, and then the section is not filled.
bool player_record(const KuiInputModel* m, int player, const char** id, char section[96]) {
  if (!snes(m) || player < 1 || player > KUI_PLAYERS) return false;
  *id = kui_player_device_id(m, player - 1);
  if (!**id) return false;
  kui_snes_controller_section(*id, section);
  return true;
}
}  // namespace

// Copies a pad's record to the player who now has it: the layout into config.ini, the deadzone and
// name into the model. A missing layout or name leaves the player's as it is, while a missing
// deadzone becomes 10. The labels are refreshed last so that they show the new values.
void kui_snes_controller_load(KuiInputModel* m, int player) {
  const char* id;
  char section[96];
  if (!player_record(m, player, &id, section)) return;
  int i = player - 1;
  char value[800];
  // The record's list goes over the player's [GamepadMap] list as it stands.
  if (kui_snes_controller_get(id, "Controls", value, sizeof value) &&
      !kui_input_write_ini_value(kui_config_file(), "GamepadMap", kui_snes_controls_key(i), value))
    kui_input_notice(m, "The gamepad layout could not be saved.");
  int deadzone = 10;
  if (kui_snes_controller_get(id, "Deadzone", value, sizeof value)) deadzone = kui_deadzone_in_text(value);
  if (m->settings) m->settings[KUI_WORD_DEADZONE + i] = deadzone;
  if (kui_snes_controller_get(id, "Name", value, sizeof value))
    snprintf(m->player_pad_name[i], sizeof m->player_pad_name[i], "%s", value);
  kui_input_refresh_player_labels(m, player);
}

// The reverse of the load: gathers the player's current layout, deadzone and name into the pad's
// record. The writes stop at the first that fails, so those before it remain in the file.
bool kui_snes_controller_save(KuiInputModel* m, int player) {
  const char* id;
  char section[96];
  if (!player_record(m, player, &id, section)) return false;
  int i = player - 1;
  char names[KUI_SNES_CONTROLS][KUI_SNES_NAME];
  kui_snes_gamepad_map_read(i, names);
  std::string controls;
  // Names "A", "B" and "X" are joined to "A, B, X", with no comma before the first.
  for (int c = 0; c < KUI_SNES_CONTROLS; c++) controls += (c ? ", " : "") + std::string(names[c]);
  char deadzone[16];
  snprintf(deadzone, sizeof deadzone, "%d", clamp100(m->settings ? m->settings[KUI_WORD_DEADZONE + i] : 10));
  const char* path = kui_config_file();
  bool ok = kui_input_write_ini_value(path, section, "Controls", controls.c_str()) &&
            kui_input_write_ini_value(path, section, "Deadzone", deadzone);
  // An empty name is not written, so a name already in the record survives.
  if (ok && m->player_pad_name[i][0]) ok = kui_input_write_ini_value(path, section, "Name", m->player_pad_name[i]);
  if (!ok) kui_input_notice(m, kui_ini_last_error());
  return ok;
}

// The two ways to get false differ: a refused name changes nothing, but after a failed write the
// model still shows the new name. NameCustom "1" marks the name as chosen by the user; forgetting
// the pad sets it to "0".
bool kui_snes_controller_rename(KuiInputModel* m, int player, const char* name) {
  const char* id;
  char section[96];
  if (!name || !*name || !player_record(m, player, &id, section)) return false;
  if (strpbrk(name, "\r\n")) {  // it would add lines to config.ini: refused
    kui_input_notice(m, "A gamepad name cannot hold a line break.");
    return false;
  }
  const char* path = kui_config_file();
  bool ok = kui_input_write_ini_value(path, section, "Name", name) &&
            kui_input_write_ini_value(path, section, "NameCustom", "1");
  if (!ok) kui_input_notice(m, kui_ini_last_error());
  // A config.ini that cannot be written stays as it was; the pad has its new name.
  snprintf(m->player_pad_name[player - 1], sizeof m->player_pad_name[0], "%s", name);
  return ok;
}

// Blanks the record's values one by one and stops at the first failure. The model is not touched,
// so the player keeps the pad and its name for now.
bool kui_snes_controller_forget(KuiInputModel* m, int player) {
  const char* id;
  char section[96];
  if (!player_record(m, player, &id, section)) return false;
  const char* path = kui_config_file();
  bool ok = kui_input_write_ini_value(path, section, "Controls", "") &&
            kui_input_write_ini_value(path, section, "Name", "") &&
            kui_input_write_ini_value(path, section, "Deadzone", "") &&
            kui_input_write_ini_value(path, section, "NameCustom", "0");
  if (!ok) kui_input_notice(m, kui_ini_last_error());
  return ok;
}

int kui_snes_controller_known(const KuiInputModel* m, int player) {
  const char* id;
  char section[96];
  if (!player_record(m, player, &id, section)) return 0;
  // The text is not used, only whether the record has a value, so a small buffer will do.
  char v[8];
  return kui_snes_controller_get(id, "Controls", v, sizeof v) || kui_snes_controller_get(id, "Name", v, sizeof v);
}

// ---- psx, ps2 and n64 records

namespace {
// False for null, an empty name and "Gamepad", the name a refresh gives a pad that reports none.
bool named(const char* name) { return name && *name && strcmp(name, "Gamepad") != 0; }

void set_pad_name(KuiInputModel* m, int p, const char* name) {
  snprintf(m->player_pad_name[p], sizeof m->player_pad_name[p], "%s", name ? name : "");
}

bool psx_platform(const KuiInputModel* m) { return kui_platform_is_keybinds_family(m); }

bool pad_player(const KuiInputModel* m, int player) {
  return m && player >= 1 && player <= KUI_PLAYERS && *kui_player_device_id(m, player - 1);
}

// The store's name of id, the default pad name when it has none (with
// gamepad_is_none, a stored "Gamepad" counts as none as well).
void stored_or_default(const char* ini, bool n64, const char* id, char* out, int size, bool gamepad_is_none = true) {
  char stored[64];
  if (n64) kui_n64_pad_name(ini, id, stored, sizeof stored);
  else kui_psx_pad_name(ini, id, stored, sizeof stored);
  if (gamepad_is_none ? named(stored) : stored[0] != 0) snprintf(out, size_t(size), "%s", stored);
  else kui_gamepad_default_name(id, out, size);
}

// Writes the player's pad to the input.ini store under a real name: the model's if it has one,
// else one made from the device id. Players on another input source are left alone.
void register_named(KuiInputModel* m, int player, bool n64) {
  if (!pad_player(m, player) || kui_input_source(m, player - 1) != 2) return;
  int p = player - 1;
  const char* id = kui_player_device_id(m, p);
  const char* ini = n64 ? kui_n64_input_ini_path() : kui_psx_input_ini_path();
  char name[64];
  if (named(m->player_pad_name[p])) snprintf(name, sizeof name, "%s", m->player_pad_name[p]);
  else kui_gamepad_default_name(id, name, sizeof name);
  // Read first and handed back with the name, so that registering a pad does not change whether
  // its name counts as the user's.
  int custom = n64 ? kui_n64_pad_name_custom(ini, id) : kui_psx_pad_name_custom(ini, id);
  int deadzone = clamp100(m->settings ? m->settings[KUI_WORD_DEADZONE + p] : 10);
  bool ok = n64 ? kui_n64_pad_set_name(ini, id, name, custom, deadzone) : kui_psx_pad_set_name(ini, id, name, custom, deadzone);
  if (!ok) kui_input_notice(m, "The gamepad could not be saved to input.ini.");
  set_pad_name(m, p, name);
}
}  // namespace

// Fills in names that are missing and leaves real ones alone. The last argument lets a stored
// "Gamepad" stand instead of being replaced by a default name.
void kui_psx_gamepad_names_fill(KuiInputModel* m) {
  if (!psx_platform(m)) return;
  for (int p = 0; p < KUI_PLAYERS; p++) {
    const char* id = kui_player_device_id(m, p);
    if (kui_input_source(m, p) != 2 || !*id || named(m->player_pad_name[p])) continue;
    stored_or_default(kui_psx_input_ini_path(), false, id, m->player_pad_name[p], 64, false);
  }
}

// Takes the name and deadzone from the store into the model, the opposite direction to
// kui_psx_gamepad_register_named. The index counts from 0 and is forced into 0 to 7, so 9 means
// the eighth player.
void kui_psx_gamepad_register(KuiInputModel* m, int index) {
  if (!psx_platform(m)) return;
  index = index < 0 ? 0 : index > 7 ? 7 : index;
  if (!pad_player(m, index + 1) || kui_input_source(m, index) != 2) return;
  const char* id = kui_player_device_id(m, index);
  char stored[64];
  kui_psx_pad_name(kui_psx_input_ini_path(), id, stored, sizeof stored);
  if (named(stored)) set_pad_name(m, index, stored);
  if (m->settings) m->settings[KUI_WORD_DEADZONE + index] = kui_psx_pad_deadzone(kui_psx_input_ini_path(), id);
  kui_input_refresh_player_labels(m, index + 1);
}

void kui_psx_gamepad_register_named(KuiInputModel* m, int player) {
  if (!psx_platform(m)) return;
  register_named(m, player, false);
  kui_input_refresh_player_labels(m, player);
}

void kui_n64_gamepad_register(KuiInputModel* m, int player) {
  if (!kui_platform_is_n64(m)) return;
  register_named(m, player, true);
  kui_input_refresh_labels(m);
}

namespace {
// The callers have checked that the name is neither null nor empty and that the player has a
// device id; strpbrk needs a valid string.
void rename_pad(KuiInputModel* m, int player, const char* name, bool n64) {
  if (strpbrk(name, "\r\n")) {  // it would add lines to input.ini: refused
    kui_input_notice(m, "A gamepad name cannot hold a line break.");
    return;
  }
  const char* id = kui_player_device_id(m, player - 1);
  bool ok = n64 ? kui_n64_pad_rename(kui_n64_input_ini_path(), id, name)
                : kui_psx_pad_rename(kui_psx_input_ini_path(), id, name);
  if (!ok) kui_input_notice(m, "The name could not be saved to input.ini.");
  // An input.ini that cannot be written stays as it was; the pad has its new name.
  set_pad_name(m, player - 1, name);
}
}  // namespace

void kui_psx_gamepad_rename(KuiInputModel* m, int player, const char* name) {
  if (psx_platform(m) && pad_player(m, player) && name && *name) rename_pad(m, player, name, false);
}

void kui_n64_gamepad_rename(KuiInputModel* m, int player, const char* name) {
  if (kui_platform_is_n64(m) && pad_player(m, player) && name && *name) rename_pad(m, player, name, true);
}

namespace {
void forget(KuiInputModel* m, int player, bool n64) {
  // A copy, because the assignments below change the device ids in the model while the loop still
  // compares against this one.
  std::string id = kui_player_device_id(m, player - 1);
  bool ok = n64 ? kui_n64_pad_forget(kui_n64_input_ini_path(), id.c_str())
                : kui_psx_pad_forget(kui_psx_input_ini_path(), id.c_str());
  if (!ok) kui_input_notice(m, "The gamepad could not be forgotten in input.ini.");
  // Two players may share one pad, so all who use this id are moved to source 1, without a device.
  // This happens even if the store could not be written.
  for (int p = 0; p < KUI_PLAYERS; p++)
    if (kui_input_source(m, p) == 2 && id == kui_player_device_id(m, p))
      kui_assign_input_source(m, p + 1, 1, 0, nullptr, nullptr);
  kui_input_refresh_labels(m);
}
}  // namespace

void kui_psx_gamepad_forget(KuiInputModel* m, int player) {
  if (psx_platform(m) && pad_player(m, player)) forget(m, player, false);
}
void kui_n64_gamepad_forget(KuiInputModel* m, int player) {
  if (kui_platform_is_n64(m) && pad_player(m, player)) forget(m, player, true);
}

int kui_psx_gamepad_count() { return kui_psx_pad_count(kui_psx_input_ini_path()); }
int kui_psx_gamepad_entry(int i, char* id, int id_size, char* name, int name_size) {
  return kui_psx_pad_entry(kui_psx_input_ini_path(), i, id, id_size, name, name_size);
}
// Answers whether the store marks the pad's name as custom, so a pad stored under an automatic
// name does not count as known here.
int kui_psx_gamepad_known(const char* id) { return kui_psx_pad_name_custom(kui_psx_input_ini_path(), id); }

// Gives psx players on source 2 a pad if they have none, then brings name and instance in line
// with what is listed. The platform id must be "psx" itself; the wider test of psx_platform is not
// used.
void kui_gamepads_attach(KuiInputModel* m, const KuiGamepadInfo* rows, int count) {
  if (!m || !m->platform || !m->platform->id || strcmp(m->platform->id, "psx") != 0) return;
  if (!rows) count = 0;
  const char* ini = kui_psx_input_ini_path();
  for (int p = 0; p < kui_player_count(m) && p < KUI_PLAYERS; p++) {
    if (kui_input_source(m, p) != 2) continue;
    if (!*kui_player_device_id(m, p)) {
      if (count > 0) {
        // Row 0 is the fallback when every listed pad is taken, so two players then share it. With
        // row 0 held by player 1 and row 1 free, player 2 gets row 1.
        int pick = 0;
        for (int r = 0; r < count; r++)
          if (rows[r].guid[0] && !kui_gamepad_id_taken(m, p, rows[r].guid)) {
            pick = r;
            break;
          }
        kui_assign_input_source(m, p + 1, 2, rows[pick].instance_id, rows[pick].name, rows[pick].guid);
      } else {
        // With nothing listed, the first remembered pad that no other player has is assigned with
        // instance 0. The loop ends when the store has no entry e.
        char id[40], name[64];
        for (int e = 0; kui_psx_pad_entry(ini, e, id, sizeof id, nullptr, 0); e++)
          if (!kui_gamepad_id_taken(m, p, id)) {
            stored_or_default(ini, false, id, name, sizeof name);
            kui_assign_input_source(m, p + 1, 2, 0, name, id);
            break;
          }
      }
    }
    // Read after the assignment above, which may have given the player an id.
    const char* id = kui_player_device_id(m, p);
    const KuiGamepadInfo* row = nullptr;
    for (int r = 0; r < count && !row; r++)
      if (*id && strcmp(rows[r].guid, id) == 0) row = &rows[r];
    char stored[64];
    kui_psx_pad_name(ini, id, stored, sizeof stored);
    if (row) {
      m->player_gamepad_instance[p] = int32_t(row->instance_id);
      // A custom name wins over what the pad reports. Otherwise the reported name is taken and
      // remembered, but only when it is real and differs from the present one, which avoids a
      // write on each call.
      if (kui_psx_pad_name_custom(ini, id)) {
        if (stored[0]) set_pad_name(m, p, stored);
      } else if (named(row->name) && strcmp(row->name, m->player_pad_name[p]) != 0) {
        set_pad_name(m, p, row->name);
        if (!kui_psx_pad_remember(ini, id, row->name, -1)) kui_input_notice(m, "input.ini could not be written.");
      }
    } else {
      // The pad is not connected: the stored name comes first, then a real name already in the
      // model, then one made from the id. Instance 0 marks it as absent.
      if (named(stored)) set_pad_name(m, p, stored);
      else if (!named(m->player_pad_name[p])) kui_gamepad_default_name(id, m->player_pad_name[p], 64);
      m->player_gamepad_instance[p] = 0;
    }
  }
}

// Like kui_gamepads_attach, but it also writes name and deadzone to the store for each player with
// a device id, and it does not look for remembered pads when none is listed.
void kui_gamepads_attach_named(KuiInputModel* m, const KuiGamepadInfo* rows, int count) {
  if (!m || !m->platform || !m->platform->id || strcmp(m->platform->id, "psx") != 0) return;
  if (!rows) count = 0;
  const char* ini = kui_psx_input_ini_path();
  for (int p = 0; p < KUI_PLAYERS; p++) {
    if (kui_input_source(m, p) != 2) continue;
    if (!*kui_player_device_id(m, p) && count > 0) {
      int pick = 0;
      // Only players before this one are asked, since later ones get their turn afterwards. The
      // first player skips the search and takes row 0, which is also the fallback when all rows
      // are held.
      for (int r = 0; p > 0 && r < count; r++) {
        bool held = false;
        for (int q = 0; q < p; q++)
          held = held || (kui_input_source(m, q) == 2 && strcmp(kui_player_device_id(m, q), rows[r].guid) == 0);
        if (!held) {
          pick = r;
          break;
        }
      }
      kui_assign_input_source(m, p + 1, 2, rows[pick].instance_id, rows[pick].name, rows[pick].guid);
    }
    const char* id = kui_player_device_id(m, p);
    if (!*id) continue;
    int custom = kui_psx_pad_name_custom(ini, id);
    char name[64];
    if (custom) {  // the user's name as stored, whatever it is
      kui_psx_pad_name(ini, id, name, sizeof name);
      if (!name[0]) kui_gamepad_default_name(id, name, sizeof name);
    } else {
      if (named(m->player_pad_name[p])) snprintf(name, sizeof name, "%s", m->player_pad_name[p]);
      else kui_gamepad_default_name(id, name, sizeof name);
      for (int r = 0; r < count; r++)
        if (strcmp(rows[r].guid, id) == 0) {  // the listed pad names itself and the player's pad
          snprintf(name, sizeof name, "%s", rows[r].name);
          set_pad_name(m, p, name);
          m->player_gamepad_instance[p] = int32_t(rows[r].instance_id);
        }
    }
    // Out of range values are pulled in before they are stored, 130 to 100, and 10 is used when
    // the model has no settings.
    int deadzone = clamp100(m->settings ? m->settings[KUI_WORD_DEADZONE + p] : 10);
    if (!kui_psx_pad_set_name(ini, id, name, custom, deadzone)) kui_input_notice(m, "input.ini could not be written.");
  }
}
