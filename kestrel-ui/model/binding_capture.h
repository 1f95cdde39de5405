// Capturing keys and pad buttons for bindings, assist actions, hotkeys and 3D
// camera actions; "Map All Bindings"; the hotkey names and netplay refusal texts
// of the controller area.
#pragma once
#include "kestrel-ui/model/controller_page.h"
#include "kestrel-ui/model/launcher_model.h"

// Returns whether slot 1 was asked.
bool kui_begin_binding_capture(LauncherModel* m, int control, int slot);
void kui_capture_key_binding(LauncherModel* m, int control);
void kui_capture_pad_binding(LauncherModel* m, int control);
void kui_map_all_bindings(LauncherModel* m);
void kui_map_all_next(LauncherModel* m);
void kui_begin_assist_capture(LauncherModel* m, int action, bool pad);
void kui_store_captured_key(LauncherModel* m, int code);
void kui_store_captured_button(LauncherModel* m, int code);
int kui_assist_button_code(const LauncherModel* m, int action, int button);
void kui_cancel_capture(LauncherModel* m);
void kui_begin_hotkey_capture(LauncherModel* m, int hotkey);
void kui_end_hotkey_capture(LauncherModel* m);
void kui_begin_camera_capture(LauncherModel* m, int action);
void kui_end_camera_capture(LauncherModel* m);
const char* kui_hotkey_name(int i);
// The text for a refused netplay start; null for an unknown code.
const char* kui_netplay_start_refusal_text(const char* code, bool relay_flag);
