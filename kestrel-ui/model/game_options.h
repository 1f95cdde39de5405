// Single options of the settings, saves and game pages that each touch one
// feature the host may offer: the audio device, the native battery save, mod
// presets, MSU-1 soundtracks and the MSU-1 patched ROM, the solar sensor,
// integer scaling and HD textures, a game password kept in the save file, the
// light gun, and the ROM patch that turns a verified image into the one the
// build was made for. An option the host does not offer is left unchanged.
// (Whether the picked image is offered the MSU-1 patch is identification's.)
#pragma once
#include "kestrel-ui/model/launcher_model.h"

void kui_set_audio_device(LauncherModel* m, const char* name);
const char* kui_audio_device_name(const LauncherModel* m);

const char* kui_native_save_path(const LauncherModel* m);
void kui_import_native_save(LauncherModel* m, const char* source);
// Importing and clearing keep the old save as "<save>.bak". Neither changes a
// save while a game runs on its folder (holds the folder's lock,
// lumenforge/saves/save_folder_lock.h): the status says so instead.
void kui_delete_native_save(LauncherModel* m);

int kui_mod_preset_count(const LauncherModel* m);
bool kui_mod_preset_get(const LauncherModel* m, int index, KestrelLauncherCModPreset* out);
bool kui_apply_mod_preset(LauncherModel* m, const char* id);

bool kui_set_msu1_soundtrack(LauncherModel* m, const char* id);
void kui_toggle_msu1_music(LauncherModel* m);
void kui_set_msu1_path(LauncherModel* m, const char* path);
void kui_write_msu1_rom(LauncherModel* m);
void kui_use_msu1_rom(LauncherModel* m);

void kui_solar_set_postal_code(LauncherModel* m, const char* text);
void kui_solar_set_country(LauncherModel* m, const char* text);
void kui_solar_set_live(LauncherModel* m, int live);
void kui_solar_set_level(LauncherModel* m, int level);
void kui_solar_set_full_sun(LauncherModel* m, int watts);
void kui_toggle_integer_scaling(LauncherModel* m);
void kui_toggle_hd_textures(LauncherModel* m);
void kui_set_hd_texture_pack(LauncherModel* m, const char* path);

void kui_load_password(LauncherModel* m);
void kui_store_password(LauncherModel* m, const char* text);

void kui_toggle_zapper_mouse(LauncherModel* m);
void kui_toggle_zapper_crosshair(LauncherModel* m);

void kui_set_rom_patch_file(LauncherModel* m, const char* path);
void kui_clear_rom_patch(LauncherModel* m);
void kui_toggle_rom_patch(LauncherModel* m);
// True when the game may proceed (no patch wanted, or the patched image is ready).
bool kui_prepare_rom_patch(LauncherModel* m);
