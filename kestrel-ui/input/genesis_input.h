// The bindings of the Genesis front ends: one "[input.p<n>]" section per player
// (1..6) of their settings.ini, with "key.<Control> = <scancode>" and
// "pad.<Control> = button:<n> | axis:<n>:<sign> | none" lines. Only that player's
// section is ever rewritten; every other line stays.
#pragma once

enum { KUI_GENESIS_PLAYERS = 6, KUI_GENESIS_CONTROLS = 12 };

void kui_genesis_input_load(const char* path);
int kui_genesis_key_get(const char* path, int player, int control);
void kui_genesis_pad_get(const char* path, int player, int control, int* kind, int* index, int* sign);
bool kui_genesis_key_set(const char* path, int player, int control, int code);
bool kui_genesis_pad_set(const char* path, int player, int control, int kind, int index, int sign);
int kui_genesis_default_key(int player, int control);
bool kui_genesis_player_reset(const char* path, int player);
bool kui_genesis_section_write(const char* path, int player);
void kui_genesis_forget();  // not loaded (tests)

// The adapters under the names the launcher screens call.
void kui_genesis_settings_load(const char* path);
int kui_genesis_key_default(int player, int control);
