// The keyboard keys of the Game Boy front ends ("gb", "gbc"): sixteen lines
// "keyboard.<control>.<slot>=key:<scancode>" (or "=none") inside their
// runtime_prefs.ini. A key serves only one control slot.
#pragma once

enum { KUI_GB_CONTROLS = 8, KUI_GB_SLOTS = 2 };

void kui_gb_keys_load(const char* path);
int kui_gb_key_get(const char* path, int control, int slot);
int kui_gb_key_get_primary(const char* path, int control);
// False when refused (out of range) or when the file could not be written.
bool kui_gb_key_set(const char* path, int control, int slot, int code);
bool kui_gb_key_set_primary(const char* path, int control, int code);
int kui_gb_default_key(int control, int slot);
bool kui_gb_keys_reset(const char* path);
bool kui_gb_keys_write(const char* path);
void kui_gb_keys_forget();  // not loaded (tests)

// The adapters under the names the launcher screens call.
void kui_gb_prefs_load(const char* path);
int kui_gb_key_default(int control, int slot);
