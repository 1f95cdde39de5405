// The part of the launcher model that the input code reads and writes: the
// platform row's id and controls, the working copy of the settings words, the
// players' gamepads and the label texts the screens show. The launcher model
// holds one of these and passes it to every input operation; what only the model
// can do (give a player an input source, count a player's bindings) it supplies
// through the hooks.
#pragma once
#include <cstdint>

enum { KUI_PLAYERS = 8, KUI_LABEL_CONTROLS = 24, KUI_LABEL_TEXT = 32, KUI_HOST_HOTKEYS = 21,
       KUI_SETTINGS_WORDS = 3088 };

// Settings words used here.
enum {
  KUI_WORD_SOURCE = 10,         // + p: 1 keyboard, 2 gamepad
  KUI_WORD_DEADZONE = 18,       // + p: 0..100
  KUI_WORD_HOST_KEYS = 1938,    // + 24p + c under host-managed input
  KUI_WORD_HOST_PADS = 2130,    // + 24p + c under host-managed input
  KUI_WORD_ASSIST_KEYS = 2323,  // + i, the first four assist actions
  KUI_WORD_INSTANCE = 2794,     // + p: SDL instance id + 1, 0 none
  KUI_WORD_LIGHT_GUN = 2806,    // + 0 mouse, + 1 crosshair under host-managed input
  KUI_BYTE_GUIDS = 7360,        // + 40p: the players' device ids (GuidP1..8)
};

struct KuiPlatformControl {
  const char* name;
  int32_t id;
};

struct KuiInputPlatform {
  const char* id;
  const KuiPlatformControl* controls;
  int32_t control_count;
};

struct KuiInputModel;

struct KuiInputModelHooks {
  void* user;
  // Gives player (1..8) the source (1 keyboard, 2 gamepad) and, for a gamepad, its
  // instance, name and GUID. Absent: kui_input_assign_source_default.
  void (*assign_input_source)(void* user, KuiInputModel* model, int player, int source, uint32_t instance,
                              const char* name, const char* guid);
  // Number of players shown. Absent: the port count.
  int (*player_count)(void* user, const KuiInputModel* model);
  // Bindings of a player index under host-managed input. Absent: 24.
  int (*binding_count)(void* user, const KuiInputModel* model, int player_index);
  // Back to the player index's default bindings under host-managed input.
  void (*reset_player_bindings)(void* user, KuiInputModel* model, int player_index);
};

struct KuiInputModel {
  const KuiInputPlatform* platform;
  uint8_t host_managed_input;
  uint8_t hide_player_tabs;
  int32_t assist_action_count;      // 0..16, the model's assist actions
  int32_t* assist_default_keys;     // the model's default key of each assist action (16), or null
  int32_t player_port_count;        // 1..8
  int32_t* settings;                // KUI_SETTINGS_WORDS words
  char player_pad_name[KUI_PLAYERS][64];
  int32_t player_gamepad_instance[KUI_PLAYERS];
  uint8_t light_gun[2];
  char key_labels[KUI_PLAYERS][KUI_LABEL_CONTROLS][KUI_LABEL_TEXT];
  char alt_key_labels[KUI_PLAYERS][KUI_LABEL_CONTROLS][KUI_LABEL_TEXT];
  char pad_labels[KUI_PLAYERS][KUI_LABEL_CONTROLS][KUI_LABEL_TEXT];
  char alt_pad_labels[KUI_PLAYERS][KUI_LABEL_CONTROLS][KUI_LABEL_TEXT];
  char camera_labels[12][KUI_LABEL_TEXT];
  char host_hotkey_labels[KUI_HOST_HOTKEYS][KUI_LABEL_TEXT];
  char notice[128];                 // the last refusal the screens should show
  const KuiInputModelHooks* hooks;
};

// Player p is 0-based here.
int kui_input_source(const KuiInputModel* m, int p);
char* kui_player_device_id(KuiInputModel* m, int p);
const char* kui_player_device_id(const KuiInputModel* m, int p);
int kui_player_count(const KuiInputModel* m);
void kui_assign_input_source(KuiInputModel* m, int player, int source, uint32_t instance, const char* name,
                             const char* guid);
// Sets the source word, and for a gamepad the instance word, device id and pad
// name; a keyboard clears them.
void kui_input_assign_source_default(KuiInputModel* m, int player, int source, uint32_t instance,
                                     const char* name, const char* guid);
void kui_input_notice(KuiInputModel* m, const char* text);
