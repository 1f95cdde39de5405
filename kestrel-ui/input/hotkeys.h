// The input state at launcher start, and the editors of the host's [KeyMap]:
// the 21 host hotkeys (key texts such as "Ctrl+R") and, on psx/ps2, the keys of
// the first four assist actions.
#pragma once
#include <cstdint>

struct KuiInputModel;

// The [KeyMap] key and initial label of host hotkey i (0..20).
const char* kui_host_hotkey_name(int i);
const char* kui_host_hotkey_initial_label(int i);

void kui_input_setup(KuiInputModel* m, const char* config_file, const char* binding_file);
// False when config.ini does not hold the new text: the hotkey is out of range or
// SDL's key name holds a character the [KeyMap] readers take apart ('#' or ','),
// and then the old label stays; or config.ini could not be written, and then the
// file keeps its old text while the label shows the new key. The model's notice
// says why.
bool kui_host_hotkey_set(KuiInputModel* m, int hotkey, uint32_t keycode, uint16_t modifiers);
// The assist key goes to its settings word also when config.ini cannot be written
// (false then).
bool kui_hotkey_set_key(KuiInputModel* m, int index, int scancode);
