// Gamepad slots: device assignment, buttons, sticks, triggers and pad actions.
#include "lumenforge/desktop/input/gamepads.h"
#include "lumenforge/desktop/input/raw_joysticks.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/config/text_util.h"
#include "lumenforge/desktop/config/descriptor_values.h"
#include "lumenforge/desktop/input/pad_gesture.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/config/keymap.h"
#include "lumenforge/desktop/input/selftest_pad.h"

// Turns attached SDL devices into held pad bits and key commands. A device enters through
// open_gamepad, which looks for a free player slot. Its changes then go through pad_button_change
// and pad_axis_change, where the pad map names a command that either sets a held bit or goes on to
// hotkey_dispatch. The game side polls the combined words, while pad_actions_read works apart from
// this path with its own bindings. Slots are set up on first use, so code that touches g_slots
// relies on ensure_slots having run.
static void gamepad_pad_bits_clear(void);

namespace {
PadSlot g_slots[PAD_SLOT_COUNT];
bool g_slots_ready = false;
uint32_t g_pad12 = 0;
uint16_t g_pad_extra[8];
bool g_frozen = false;
int g_wanted[8];
PadActionHost g_action_host;
uint16_t g_prev_actions = 0;

// Pad-word bit of each command in a row of twelve; player 2's row uses the same bits shifted up by
// 12.
const uint8_t kRowBit[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};
// Direction bits clockwise from Up, one entry per eighth of a turn. Diagonals carry two bits, such
// as 0x90 for Up and Right.
const uint8_t kSectorDirs[8] = {0x10, 0x90, 0x80, 0xA0, 0x20, 0x60, 0x40, 0x50};

void clear_slot(PadSlot* s, int player) {
  memset(s, 0, sizeof *s);
  // Zero would pass the "device >= 0" tests as a held device, so an empty slot needs -1 after the
  // memset.
  s->device = -1;
  s->player = (uint8_t)player;
}

void ensure_slots() {
  if (g_slots_ready) return;
  for (int i = 0; i < PAD_SLOT_COUNT; i++) clear_slot(&g_slots[i], i);
  g_slots_ready = true;
}

int player_count() {
  int n = descriptor_player_count();
  return n > PAD_SLOT_COUNT ? PAD_SLOT_COUNT : n;
}

void guid_text_of(SDL_JoystickID id, char out[33]) {
  SDL_GUID g = SDL_GetJoystickGUIDForID(id);
  SDL_GUIDToString(g, out, 33);
}

// Takes commands 1-24 or 81-152 only; the caller checks the range, since the else branch would
// index outside g_pad_extra for other values. Command 15 gives player index 1, row entry 2, so bit
// 6 + 12 = 18. Command 93 gives index 3 and bit 4.
void set_pad_command(uint16_t command, bool pressed) {
  if (command >= 1 && command <= 24) {
    int player = (command - 1) / 12;
    uint32_t bit = 1u << (kRowBit[(command - 1) % 12] + 12 * player);
    g_pad12 = pressed ? (g_pad12 | bit) : (g_pad12 & ~bit);
  } else {
    int player = 2 + (command - 81) / 12;
    uint16_t bit = (uint16_t)(1u << kRowBit[(command - 81) % 12]);
    g_pad_extra[player] = pressed ? (uint16_t)(g_pad_extra[player] | bit) : (uint16_t)(g_pad_extra[player] & ~bit);
  }
}
}  // namespace

PadSlot* pad_slot(int player) {
  ensure_slots();
  return (player >= 0 && player < PAD_SLOT_COUNT) ? &g_slots[player] : nullptr;
}

// Expects the id of a real device: -1 would match the first empty slot.
PadSlot* gamepad_slot_by_id(int instance_id) {
  ensure_slots();
  for (PadSlot& s : g_slots)
    if (s.device == instance_id) return &s;
  return nullptr;
}

void gamepad_set_wanted_device(int player, int id_plus_one) {
  if (player >= 0 && player < 8) g_wanted[player] = id_plus_one;
}
static int gamepad_wanted_device(int player) { return (player >= 0 && player < 8) ? g_wanted[player] : 0; }

bool player_uses_gamepad(int player) {
  if (player < 0 || player > 7) return false;
  if (config_source_given(player)) return g_config.Source[player] == 2;
  return g_config.EnableGamepad[player] != 0;
}

// True when the player is pinned to a different device that is connected now, so the slot is kept
// free for it. With a wanted value of 4, device 5 is refused while id 3 is listed; once id 3 is
// gone, the player may take another pad.
bool player_reserved_gamepad_connected(int player, int instance_id) {
  int wanted = gamepad_wanted_device(player);
  if (wanted <= 0 || wanted - 1 == instance_id) return false;
  int count = 0;
  bool connected = false;
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  for (int i = 0; i < count; i++)
    if ((int)ids[i] == wanted - 1) connected = true;
  SDL_free(ids);
  return connected;
}

bool player_guid_matches(int player, SDL_Joystick* joystick) {
  if (player < 0 || player > 7) return false;
  const char* want = g_config.Guid[player];
  // No configured GUID accepts any device, so this test comes before the null check on the
  // joystick.
  if (!want[0]) return true;
  if (!joystick) return false;
  char text[33];
  SDL_GUIDToString(SDL_GetJoystickGUID(joystick), text, sizeof text);
  return text_equal_nocase(want, text);
}

void open_gamepad(int device_id) {
  ensure_slots();
  SDL_JoystickID id = (SDL_JoystickID)device_id;
  if (!SDL_IsGamepad(id)) {
    open_raw_joystick(device_id);
    return;
  }
  SDL_Gamepad* pad = SDL_OpenGamepad(id);
  if (!pad) {
    fprintf(stderr, "Could not open gamepad %d: %s\n", device_id, SDL_GetError());
    return;
  }
  // While the self-test pad is attached, other gamepads are turned away and take no slot.
  bool selftest_other = selftest_pad_attached() && selftest_pad_id() != device_id;
  if (gamepad_slot_by_id(device_id) || selftest_other) {
    // A second open of a device already held only drops the extra reference.
    SDL_CloseGamepad(pad);
    return;
  }
  int count = player_count();
  const char* name = SDL_GetGamepadName(pad);
  if (!name) name = "(null)";
  int taker = -1;
  // First pass: a player pinned to this very device gets it, whatever GUID that player has
  // configured.
  for (int p = 0; p < count && taker < 0; p++)
    if (g_config.EnableGamepad[p] && g_wanted[p] == device_id + 1 && g_slots[p].device < 0) taker = p;
  if (taker < 0) {
    char guid[33];
    guid_text_of(id, guid);
    // SDL's own player index is tried first, then slots 0 to 7 in order. An index of -1 (none) is
    // dropped by the range check below, and a repeated index does no harm.
    int first = selftest_pad_attached() ? 0 : SDL_GetGamepadPlayerIndex(pad);
    int order[9];
    int n = 0;
    order[n++] = first;
    for (int p = 0; p < 8; p++) order[n++] = p;
    for (int i = 0; i < n && taker < 0; i++) {
      int p = order[i];
      if (p < 0 || p >= count) continue;
      if (!g_config.EnableGamepad[p] || g_slots[p].device >= 0) continue;
      if (player_reserved_gamepad_connected(p, device_id)) continue;
      if (g_config.Guid[p][0] && !text_equal_nocase(g_config.Guid[p], guid)) continue;
      taker = p;
    }
  }
  if (taker < 0) {
    printf("Found controller '%s' assigning to player %d\n", name, 0);
    SDL_CloseGamepad(pad);
    return;
  }
  // The slot stores the id and not the SDL_Gamepad pointer. The reference opened above stays held
  // until gamepads_close_all finds the pad again by that id.
  clear_slot(&g_slots[taker], taker);
  g_slots[taker].device = device_id;
  printf("Found controller '%s' assigning to player %d\n", name, taker + 1);
}

void gamepads_scan(void) {
  ensure_slots();
  int count = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  fprintf(stderr, "[Gamepad] SDL reports %d joystick(s). enable_gamepad=[%d,%d,%d,%d,%d]\n", count, g_config.EnableGamepad[0],
         g_config.EnableGamepad[1], g_config.EnableGamepad[2], g_config.EnableGamepad[3], g_config.EnableGamepad[4]);
  for (int i = 0; i < count; i++) {
    const char* name = SDL_GetJoystickNameForID(ids[i]);
    fprintf(stderr, "[Gamepad]   #%d name=%s is_game_controller=%d\n", i, name ? name : "(null)", SDL_IsGamepad(ids[i]) ? 1 : 0);
    // Slots fill in SDL's listing order, so with no pins, GUIDs or player indexes the first pad
    // listed gets the first free enabled player.
    open_gamepad((int)ids[i]);
  }
  if (count == 0)
    fprintf(stderr, "[Gamepad] No joysticks detected. On Windows, plug controller in BEFORE launching, or check that XInput "
           "drivers are installed.\n");
  SDL_free(ids);
}

void gamepads_close_all(void) {
  ensure_slots();
  for (int p = 0; p < PAD_SLOT_COUNT; p++) {
    PadSlot& s = g_slots[p];
    if (s.device >= 0) {
      // Raw joysticks are closed through the pointer kept in the slot, gamepads through a lookup
      // by id that gives null if SDL no longer has the pad open.
      if (s.raw && s.joystick)
        SDL_CloseJoystick(s.joystick);
      else if (SDL_Gamepad* g = SDL_GetGamepadFromID((SDL_JoystickID)s.device))
        SDL_CloseGamepad(g);
    }
    clear_slot(&s, p);
  }
  // The held bits live outside the slots. A button down at this moment gets no release through its
  // emptied slot, so its bit would stay set without this.
  gamepad_pad_bits_clear();
}

uint8_t stick_direction(int x, int y, int deadzone) {
  // Two squares of 32768 add up to 2^31, which does not fit in a 32-bit int.
  int64_t d2 = (int64_t)x * x + (int64_t)y * y;
  if (d2 < (int64_t)deadzone * deadzone) return 0;
  double fx = x, fy = y;
  double p = 0.596227 * fx * fy;
  if (p < 0) p = -p;
  // Stands in for an arctangent: r runs from 0 on the x axis to about 1 on the y axis and is 0.5
  // on the diagonal. The quadrant cases below extend it to 0..4 for a full turn, starting at Right
  // and going through Down.
  double r = (fy * fy + p) / (fx * fx + fy * fy + 2 * p + 0.000001);
  double angle;
  if (x >= 0 && y >= 0)
    angle = r;
  else if (x < 0 && y >= 0)
    angle = 2 - r;
  else if (x < 0)
    angle = 2 + r;
  else
    angle = 4 - r;
  // The turn becomes 256 steps in sectors of 32. The 80 is a quarter turn (64) to start at Up plus
  // half a sector (16) to centre each direction. For x = y = 20000 the angle is 0.5, so (32 + 80)
  // / 32 = 3, Right and Down.
  int sector = (((int)(angle * 64 + 0.5) + 80) % 256) / 32;
  return kSectorDirs[sector];
}

void pad_axis_change(PadSlot* s, int axis, int value) {
  if (!s) return;
  if (value < -32768) value = -32768;
  if (value > 32767) value = 32767;
  switch (axis) {
    case 0:
    case 1:
      (axis == 0 ? s->left_x : s->left_y) = (int16_t)value;
      // Each event brings one axis, so the direction is worked out anew from both stored
      // coordinates.
      s->stick_dirs = stick_direction(s->left_x, s->left_y, config_player_deadzone(s->player));
      break;
    case 2:
      s->right_x = (int16_t)value;
      break;
    case 3:
      s->right_y = (int16_t)value;
      break;
    case 4:
    case 5: {
      int16_t v = (int16_t)(value < 0 ? 0 : value);
      (axis == 4 ? s->left_trigger : s->right_trigger) = v;
      // Between 12000 and 15999 the trigger keeps its last state, so it does not flicker near one
      // threshold. It presses at 16000, stays pressed at 13000 and releases at 11999.
      if (v < 12000 || v >= 16000)
        pad_button_change(s, axis == 4 ? PAD_INPUT_LEFT_TRIGGER : PAD_INPUT_RIGHT_TRIGGER, v >= 12000);
      break;
    }
    default:
      break;
  }
}

void pad_button_change(PadSlot* s, int input, bool pressed) {
  if (!s || input < 0 || input >= PAD_INPUTS) return;
  uint32_t bit = 1u << input;
  // A repeated state must stop here, because the XOR below would flip the bit the wrong way.
  if (((s->buttons & bit) != 0) == pressed) return;
  s->buttons ^= bit;
  uint16_t command;
  if (pressed) {
    // The lookup sees the held buttons with the new one already included. Inputs are numbered 17
    // per player, so the left trigger of player index 1 is 15 + 17 = 32.
    command = padmap_lookup(input + PAD_INPUTS * s->player, s->buttons);
    s->commands[input] = command;
  } else {
    // A release uses the command remembered from the press. A fresh lookup could give another one
    // if the other held buttons or the map had changed, leaving the first command held.
    command = s->commands[input];
  }
  if (command == 0) return;
  if ((command >= 1 && command <= 24) || (command >= 81 && command <= 152))
    set_pad_command(command, pressed);
  else if (!g_frozen)
    hotkey_dispatch(command, pressed);
}

uint32_t gamepad_pad_word(void) { return g_pad12; }
// Players are counted from 1 here, so player 3 reads entry 2, the first one set_pad_command writes
// for commands from 81.
uint16_t gamepad_pad_extra(int player) { return (player >= 3 && player <= 8) ? g_pad_extra[player - 1] : 0; }
static void gamepad_pad_bits_clear(void) {
  g_pad12 = 0;
  memset(g_pad_extra, 0, sizeof g_pad_extra);
}

uint32_t pad_word_without_keyboard(void) {
  ensure_slots();
  return (g_pad12 | g_slots[0].stick_dirs) & 0xFFFFFF;
}

uint32_t pad_word_all_sources(void) { return (keyboard_pad_word() | pad_word_without_keyboard()) & 0xFFFFFF; }

void gamepads_keyboard_directions_win(void) {
  ensure_slots();
  const uint32_t keys = keyboard_pad_word();
  // Bits 4-7 are player 1's directions and bits 16-19 player 2's. A cleared stick direction comes
  // back with the next left-stick change in pad_axis_change.
  if (keys & 0x0000F0u) g_slots[0].stick_dirs = 0;
  if (keys & 0x0F0000u) g_slots[1].stick_dirs = 0;
}

void input_set_frozen_menu(bool on) { g_frozen = on; }
bool input_frozen_menu(void) { return g_frozen; }

void pad_actions_set_host(const PadActionHost* host) {
  if (host)
    g_action_host = *host;
  else
    memset(&g_action_host, 0, sizeof g_action_host);
}

uint16_t pad_actions_read(void) {
  const DesktopDescriptor* d = desktop_descriptor();
  if (!d || !d->pad_action_names || d->pad_action_count <= 0) return 0;
  // These early returns leave g_prev_actions alone, so an action held both before and after a menu
  // does not count as newly pressed.
  if (g_action_host.window_focused && !g_action_host.window_focused()) return 0;
  if (g_action_host.state_menu_open && g_action_host.state_menu_open()) return 0;
  if (g_action_host.rewind_active && g_action_host.rewind_active()) return 0;
  uint32_t buttons = 0;
  int16_t axes[6] = {0, 0, 0, 0, 0, 0};
  bool have = player_uses_gamepad(0) && player1_device_state(&buttons, axes, true);
  const uint8_t* keys = g_action_host.key_state ? g_action_host.key_state() : nullptr;
  bool keyboard_first = d->pad_quick_save || player_input_source(0) == 1;
  int count = d->pad_action_count < 3 ? d->pad_action_count : 3;
  uint16_t bits = 0;
  for (int a = 1; a <= count; a++) {
    bool held = false;
    int key = g_config.ActionKey[a - 1];
    if (keyboard_first && key > 0 && key_code_held(keys, keybinds_mouse_buttons(), key))
      held = true;
    else if (have)
      held = pad_binding_active(g_config.ActionPad[a - 1], buttons, axes);
    // Action 1 lands in bit 12 and action 3 in bit 14.
    if (held) bits |= (uint16_t)(1u << (11 + a));
  }
  if (!d->pad_quick_save) return bits;
  uint16_t fresh = (uint16_t)(bits & ~g_prev_actions);
  // Stored before the permission test, so a press made while saving is not allowed is used up and
  // does not fire later.
  g_prev_actions = bits;
  bool hidden = g_action_host.hidden_run_ahead && g_action_host.hidden_run_ahead();
  bool allowed = !hidden && (!d->pad_quick_save_allowed || d->pad_quick_save_allowed());
  if (allowed && (fresh & 0x1000)) hotkey_dispatch(CMD_SAVE_FIRST + 12, true);
  if (allowed && (fresh & 0x2000)) hotkey_dispatch(CMD_LOAD_FIRST + 12, true);
  // The save and load bits are consumed here. Held bits 0x5000 return as 0x4000, action 3 alone.
  return (uint16_t)(bits & ~0x3000);
}

void gamepads_reset(void) {
  // Forces ensure_slots to empty every slot again. No SDL device is closed here;
  // gamepads_close_all does that.
  g_slots_ready = false;
  ensure_slots();
  gamepad_pad_bits_clear();
  g_frozen = false;
  memset(g_wanted, 0, sizeof g_wanted);
  memset(&g_action_host, 0, sizeof g_action_host);
  g_prev_actions = 0;
}

namespace {
uint32_t gesture_pad_held() { return pad_word_all_sources(); }
uint32_t gesture_slot_held() {
  ensure_slots();
  return g_slots[0].device >= 0 ? g_slots[0].buttons : 0;
}
}  // namespace
void gamepads_install_gesture_sources(void) { pad_gesture_set_sources(gesture_pad_held, gesture_slot_held); }
