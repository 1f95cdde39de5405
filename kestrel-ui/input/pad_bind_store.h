// Gamepad bindings kept in input.ini: a default mapping for every gamepad and up
// to 16 remembered gamepads with their own names, deadzones and mappings. A
// PadBindSpec describes one binding layout; each layout has its own store.
#pragma once
#include <cstdint>

enum { KUI_PAD_MAX_STORES = 4, KUI_PAD_MAX_GAMEPADS = 16, KUI_PAD_MAX_CONTROLS = 24, KUI_PAD_BIND_TEXT = 48 };

struct PadBindSpec {
  const char* const* control_names;     // keys of the mapping lines, lower case
  const char* const* default_bindings;  // one per control; "" = unbound
  int32_t control_count;                // used clamped to 0..24
  int32_t repair_length;                // controls in the direction-repair range
  int32_t default_deadzone;
  int32_t name_width;                   // <= 0: the longest name, at least 11
  const char* header_text;              // written at the top of a new file, or null
  const char* const* marker_prefixes;   // null-terminated, or null
  int32_t repair_start;
};

struct PadBindGamepad {
  char device_id[40];
  char name[64];
  int32_t name_custom;
  int32_t deadzone;
  char mapping[KUI_PAD_MAX_CONTROLS][KUI_PAD_BIND_TEXT];
  int32_t in_use;
};

struct PadBindStore {
  const PadBindSpec* spec;
  char default_mapping[KUI_PAD_MAX_CONTROLS][KUI_PAD_BIND_TEXT];
  PadBindGamepad gamepads[KUI_PAD_MAX_GAMEPADS];
  int32_t loaded;
  char path[1024];
};

PadBindStore* kui_pad_binds_store(const PadBindSpec* spec);
PadBindStore* kui_pad_binds_open(const PadBindSpec* spec, const char* path);
PadBindStore* kui_pad_binds_for_file(const PadBindSpec* spec, const char* path);
void kui_pad_binds_load(PadBindStore* store, const char* path);
// Saved where opening input.ini for writing would save it (kui_file_rewrite).
// False when nothing was written: the file exists but cannot be read, or it
// cannot be written (a file the user may not write among them; the old one
// stays as it was).
bool kui_pad_binds_save(PadBindStore* store, const char* path);

void kui_pad_bind_get(const PadBindSpec* spec, const char* path, const char* device_id, int control, char* out,
                      int capacity);
bool kui_pad_bind_set_sdl(const PadBindSpec* spec, const char* path, const char* device_id, int control, int kind,
                          int index, int sign);
bool kui_pad_remember(const PadBindSpec* spec, const char* path, const char* device_id, const char* name,
                      int deadzone);
bool kui_pad_set_name(const PadBindSpec* spec, const char* path, const char* device_id, const char* name, int custom,
                      int deadzone);
bool kui_pad_rename(const PadBindSpec* spec, const char* path, const char* device_id, const char* name);
bool kui_pad_forget(const PadBindSpec* spec, const char* path, const char* device_id);
bool kui_pad_binds_reset_device(const PadBindSpec* spec, const char* path, const char* device_id);
int kui_pad_count(const PadBindSpec* spec, const char* path);
int kui_pad_entry(const PadBindSpec* spec, const char* path, int i, char* out_id, int id_capacity, char* out_name,
                  int name_capacity);
void kui_pad_name(const PadBindSpec* spec, const char* path, const char* device_id, char* out, int capacity);
int kui_pad_name_custom(const PadBindSpec* spec, const char* path, const char* device_id);
int kui_pad_deadzone(const PadBindSpec* spec, const char* path, const char* device_id);
// A number written in a settings file: the one at the start of the text as atoi
// reads it (0 when there is none), but over 64 bits, so a huge one stays huge
// rather than wrapping. The deadzone is that clamped to 0..100.
long long kui_settings_number(const char* text);
int kui_deadzone_in_text(const char* text);

// Frees every store (tests).
void kui_pad_binds_release_all();
