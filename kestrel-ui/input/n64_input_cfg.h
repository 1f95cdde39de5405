// input.cfg of the N64 front ends: one keyboard mapping ("kb") and one gamepad
// mapping ("pad", shared by every pad), two bindings per input, as lines
// "<dev>.<input>.<idx>=<field>".
#pragma once

enum { KUI_N64_DEVICES = 2, KUI_N64_INPUTS = 18, KUI_N64_INDEXES = 2 };
// Binding kinds: 0 none, 1 key, 2 button, 3 axis+, 4 axis-, 5 joystick button,
// 6 joystick axis+, 7 joystick axis-.

// Sets both mappings from the defaults and the file's lines (a file that is
// missing or cannot be read leaves the defaults).
void kui_n64_input_cfg_read(const char* path);
void kui_n64_input_cfg_load(const char* path);
void kui_n64_input_cfg_reload(const char* path);
void kui_n64_bind_get(const char* path, int device, int input, int index, int* kind, int* value);
bool kui_n64_bind_store(const char* path, int device, int input, int index, int kind, int value);
void kui_n64_bind_default(int device, int input, int index, int* kind, int* value);
bool kui_n64_device_reset(const char* path, int device);
// A cleared binding gets no line: on the next load an index-0 binding takes its
// default again, an index-1 binding stays cleared (its index-0 line resets it).
bool kui_n64_input_cfg_write(const char* path);
void kui_n64_binding_label(int kind, int value, char* out, int capacity);
void kui_n64_input_ini_path(const char* path, char* out, int capacity);
void kui_n64_input_cfg_forget();  // not loaded (tests)

// The adapters under the names the launcher screens call.
void kui_n64_cfg_load(const char* path);
void kui_n64_cfg_get(const char* path, int device, int control, int slot, int* kind, int* value);
bool kui_n64_cfg_set(const char* path, int device, int control, int slot, int kind, int value);
void kui_n64_cfg_default(int device, int control, int slot, int* kind, int* value);
bool kui_n64_cfg_reset(const char* path, int device);
