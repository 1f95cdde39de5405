// The launcher's own SDL gamepads: the connected list with stable ids, idle and
// held-button tests, and giving pads to the players, with the per-device records
// of config.ini ("[Controller.<device id>]") for this title's platform.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>

struct KuiInputModel;

enum { KUI_GAMEPAD_SLOTS = 8, KUI_IDLE_AXIS = 7999 };

struct KuiGamepadInfo {
  uint32_t instance_id;
  char name[64];
  char guid[40];
  int32_t gyro_valid;
  float gyro;
  char stable_id[65];
};

// Where a pad's device path and serial come from (SDL by default; tests install
// their own). Either slot may be null.
struct KuiGamepadIdentitySource {
  void* user;
  const char* (*path)(void* user, SDL_Gamepad* pad);
  const char* (*serial)(void* user, SDL_Gamepad* pad);
};
void kui_gamepads_set_identity_source(const KuiGamepadIdentitySource* source);

// SHA-256 of the GUID text, a zero byte, the tag ('p' path, 's' serial) and the
// source, as 64 lower-case hexadecimal digits; empty when there is no source or GUID.
void kui_gamepad_stable_id(const char* guid, const char* path, const char* serial, char out[65]);

int kui_gamepads_refresh(KuiGamepadInfo* rows, int capacity, int gyro);
int kui_gamepad_is_idle(uint32_t instance_id);
uint32_t kui_gamepad_buttons(uint32_t instance_id);
void kui_gamepads_close_all();
int kui_gamepad_slot_find(uint32_t instance_id);  // -1 when not open
void kui_gamepad_slot_close(int slot);

// "Controller %s" (id under 8 characters), "Controller …%s" (its last 8), or
// "Controller" for an empty id.
void kui_gamepad_default_name(const char* device_id, char* out, int capacity);
int kui_gamepad_id_taken(const KuiInputModel* m, int player_index, const char* id);

void kui_snes_controllers_attach(KuiInputModel* m, const KuiGamepadInfo* rows, int count);
bool kui_snes_controller_save(KuiInputModel* m, int player);
bool kui_snes_controller_rename(KuiInputModel* m, int player, const char* name);
bool kui_snes_controller_forget(KuiInputModel* m, int player);
void kui_snes_controller_load(KuiInputModel* m, int player);
int kui_snes_controller_known(const KuiInputModel* m, int player);

// The psx and ps2 gamepad records of input.ini (players 1-based; the player index
// of kui_psx_gamepad_register is 0-based).
void kui_gamepads_attach(KuiInputModel* m, const KuiGamepadInfo* rows, int count);
void kui_gamepads_attach_named(KuiInputModel* m, const KuiGamepadInfo* rows, int count);
void kui_psx_gamepad_names_fill(KuiInputModel* m);
void kui_psx_gamepad_register(KuiInputModel* m, int player_index);
void kui_psx_gamepad_register_named(KuiInputModel* m, int player);
void kui_psx_gamepad_rename(KuiInputModel* m, int player, const char* name);
void kui_psx_gamepad_forget(KuiInputModel* m, int player);
int kui_psx_gamepad_count();
int kui_psx_gamepad_entry(int i, char* id, int id_size, char* name, int name_size);
int kui_psx_gamepad_known(const char* id);
// The n64 records.
void kui_n64_gamepad_register(KuiInputModel* m, int player);
void kui_n64_gamepad_rename(KuiInputModel* m, int player, const char* name);
void kui_n64_gamepad_forget(KuiInputModel* m, int player);
