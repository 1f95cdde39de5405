// The pad binding stores bound to the psx (also ps2), n64 and snes layouts, called
// with the platform's binding-file path (or the input.ini path itself): the store
// keeps input.ini in the same folder.
#pragma once

#define KUI_PAD_ADAPTERS(P)                                                                                      \
  void kui_##P##_pad_reload(const char* path);                                                                   \
  void kui_##P##_pad_bind_get(const char* path, const char* id, int control, char* out, int size);               \
  bool kui_##P##_pad_bind_set(const char* path, const char* id, int control, int kind, int index, int sign);     \
  bool kui_##P##_pad_mapping_reset(const char* path, const char* id);                                            \
  bool kui_##P##_pad_gamepad_update(const char* path, const char* id, const char* name, int deadzone);           \
  bool kui_##P##_pad_gamepad_set(const char* path, const char* id, const char* name, int custom, int deadzone);   \
  bool kui_##P##_pad_gamepad_rename(const char* path, const char* id, const char* name);                         \
  bool kui_##P##_pad_gamepad_forget(const char* path, const char* id);                                           \
  int kui_##P##_pad_gamepad_count(const char* path);                                                             \
  int kui_##P##_pad_gamepad_entry(const char* path, int index, char* id, int id_size, char* name, int name_size); \
  void kui_##P##_pad_gamepad_name(const char* path, const char* id, char* out, int size);                        \
  int kui_##P##_pad_name_custom(const char* path, const char* id);                                               \
  int kui_##P##_pad_deadzone(const char* path, const char* id);                                                  \
  /* The same operations under the launcher's other names. */                                                    \
  void kui_##P##_pad_binds_open(const char* path);                                                               \
  bool kui_##P##_pad_binds_reset(const char* path, const char* id);                                              \
  bool kui_##P##_pad_remember(const char* path, const char* id, const char* name, int deadzone);                 \
  bool kui_##P##_pad_set_name(const char* path, const char* id, const char* name, int custom, int deadzone);     \
  bool kui_##P##_pad_rename(const char* path, const char* id, const char* name);                                 \
  bool kui_##P##_pad_forget(const char* path, const char* id);                                                   \
  int kui_##P##_pad_count(const char* path);                                                                     \
  int kui_##P##_pad_entry(const char* path, int index, char* id, int id_size, char* name, int name_size);        \
  void kui_##P##_pad_name(const char* path, const char* id, char* out, int size);

KUI_PAD_ADAPTERS(psx)
KUI_PAD_ADAPTERS(n64)
KUI_PAD_ADAPTERS(snes)

// A name of 1 to 23 characters, lower-cased, as SDL's gamepad name ("lb" ->
// "leftshoulder"); null when unknown.
const char* kui_pad_name_alias(const char* name);
// The [GamepadMap] list position of a launcher control 0..11, or -1.
int kui_snes_control_slot(int control);
