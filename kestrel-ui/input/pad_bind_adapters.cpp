// The per-layout adapters of the pad binding stores.
#include "kestrel-ui/input/pad_bind_adapters.h"

#include <cctype>
#include <cstring>
#include <string>

#include "kestrel-ui/input/pad_bind_store.h"
#include "kestrel-ui/input/pad_layouts.h"
#include "kestrel-ui/input/snes_gamepad_map.h"

namespace {
// Gives each controller layout its own family of functions over one shared binding store, and
// translates two kinds of caller values: button nicknames and control numbers. A call takes any
// path in the platform's folder, turns it into the input.ini path there, and passes it on with the
// address of the layout's spec. The store is looked up by that address, so the layouts keep
// separate records in memory even when their paths lead to the same file. No state is held here;
// loading, caching and saving happen in the store.
std::string beside(const char* path) {
  char out[1024];
  // The path is built in a fixed buffer and returned as a string of its own, so nothing points
  // into the buffer after the return.
  kui_path_beside(path, "input.ini", out, sizeof out);
  return out;
}
}  // namespace

// Generates one layout's functions: P is pasted into each name and SPEC is the spec variable whose
// address selects the store. The string from beside() is a temporary that lives until the end of
// the call it is passed to, so c_str() is valid there, but the callee must copy the path if it
// keeps it. The reload function reads the file again even when it is already loaded, while the
// open function reuses what is in memory. The functions from binds_reset down repeat earlier ones
// under second names and call those, so a change to the first form reaches both.
#define KUI_PAD_ADAPTERS_DEFINE(P, SPEC)                                                                             \
  void kui_##P##_pad_reload(const char* path) { kui_pad_binds_for_file(&SPEC, beside(path).c_str()); }               \
  void kui_##P##_pad_binds_open(const char* path) { kui_pad_binds_open(&SPEC, beside(path).c_str()); }               \
  void kui_##P##_pad_bind_get(const char* path, const char* id, int control, char* out, int size) {                  \
    kui_pad_bind_get(&SPEC, beside(path).c_str(), id, control, out, size);                                           \
  }                                                                                                                  \
  bool kui_##P##_pad_bind_set(const char* path, const char* id, int control, int kind, int index, int sign) {        \
    return kui_pad_bind_set_sdl(&SPEC, beside(path).c_str(), id, control, kind, index, sign);                        \
  }                                                                                                                  \
  bool kui_##P##_pad_mapping_reset(const char* path, const char* id) {                                               \
    return kui_pad_binds_reset_device(&SPEC, beside(path).c_str(), id);                                              \
  }                                                                                                                  \
  bool kui_##P##_pad_gamepad_update(const char* path, const char* id, const char* name, int deadzone) {              \
    return kui_pad_remember(&SPEC, beside(path).c_str(), id, name, deadzone);                                        \
  }                                                                                                                  \
  bool kui_##P##_pad_gamepad_set(const char* path, const char* id, const char* name, int custom, int deadzone) {      \
    return kui_pad_set_name(&SPEC, beside(path).c_str(), id, name, custom, deadzone);                                \
  }                                                                                                                  \
  bool kui_##P##_pad_gamepad_rename(const char* path, const char* id, const char* name) {                            \
    return kui_pad_rename(&SPEC, beside(path).c_str(), id, name);                                                    \
  }                                                                                                                  \
  bool kui_##P##_pad_gamepad_forget(const char* path, const char* id) {                                              \
    return kui_pad_forget(&SPEC, beside(path).c_str(), id);                                                          \
  }                                                                                                                  \
  int kui_##P##_pad_gamepad_count(const char* path) { return kui_pad_count(&SPEC, beside(path).c_str()); }           \
  int kui_##P##_pad_gamepad_entry(const char* path, int index, char* id, int id_size, char* name, int name_size) {   \
    return kui_pad_entry(&SPEC, beside(path).c_str(), index, id, id_size, name, name_size);                          \
  }                                                                                                                  \
  void kui_##P##_pad_gamepad_name(const char* path, const char* id, char* out, int size) {                           \
    kui_pad_name(&SPEC, beside(path).c_str(), id, out, size);                                                        \
  }                                                                                                                  \
  int kui_##P##_pad_name_custom(const char* path, const char* id) {                                                  \
    return kui_pad_name_custom(&SPEC, beside(path).c_str(), id);                                                     \
  }                                                                                                                  \
  int kui_##P##_pad_deadzone(const char* path, const char* id) {                                                     \
    return kui_pad_deadzone(&SPEC, beside(path).c_str(), id);                                                        \
  }                                                                                                                  \
  bool kui_##P##_pad_binds_reset(const char* path, const char* id) { return kui_##P##_pad_mapping_reset(path, id); } \
  bool kui_##P##_pad_remember(const char* path, const char* id, const char* name, int deadzone) {                    \
    return kui_##P##_pad_gamepad_update(path, id, name, deadzone);                                                   \
  }                                                                                                                  \
  bool kui_##P##_pad_set_name(const char* path, const char* id, const char* name, int custom, int deadzone) {        \
    return kui_##P##_pad_gamepad_set(path, id, name, custom, deadzone);                                              \
  }                                                                                                                  \
  bool kui_##P##_pad_rename(const char* path, const char* id, const char* name) {                                    \
    return kui_##P##_pad_gamepad_rename(path, id, name);                                                             \
  }                                                                                                                  \
  bool kui_##P##_pad_forget(const char* path, const char* id) { return kui_##P##_pad_gamepad_forget(path, id); }     \
  int kui_##P##_pad_count(const char* path) { return kui_##P##_pad_gamepad_count(path); }                            \
  int kui_##P##_pad_entry(const char* path, int index, char* id, int id_size, char* name, int name_size) {           \
    return kui_##P##_pad_gamepad_entry(path, index, id, id_size, name, name_size);                                   \
  }                                                                                                                  \
  void kui_##P##_pad_name(const char* path, const char* id, char* out, int size) {                                   \
    kui_##P##_pad_gamepad_name(path, id, out, size);                                                                 \
  }

// The definitions have to match the declarations that KUI_PAD_ADAPTERS makes in the header, so a
// new layout needs a line in both places and a spec of its own. It also takes up one more of the
// KUI_PAD_MAX_STORES slots when first used.
KUI_PAD_ADAPTERS_DEFINE(psx, kui_psx_pad_spec)
KUI_PAD_ADAPTERS_DEFINE(n64, kui_n64_pad_spec)
KUI_PAD_ADAPTERS_DEFINE(snes, kui_snes_pad_spec)

const char* kui_pad_name_alias(const char* name) {
  if (!name) return nullptr;
  size_t n = strlen(name);
  // The longest nickname in the table has nine characters, so the upper limit rejects no match; it
  // only avoids copying and comparing long text.
  if (n < 1 || n > 23) return nullptr;
  std::string low(name);
  // The cast matters for bytes above 127: tolower() is undefined for negative values other than
  // EOF, which a signed char could produce.
  for (char& c : low) c = char(tolower(static_cast<unsigned char>(c)));
  // Left is the accepted nickname, right the SDL name: "LB" is lowered to "lb" and gives
  // "leftshoulder". The left column alone is searched, so "leftshoulder" itself gives null while
  // "a" gives "a"; a caller that also accepts SDL's own names has to handle null accordingly. L2
  // and R2 give the trigger names, which SDL uses for axes, not buttons.
  static const char* const kAliases[][2] = {
      {"dpadup", "dpup"},   {"dpaddown", "dpdown"},   {"dpadleft", "dpleft"},  {"dpadright", "dpright"},
      {"a", "a"},           {"b", "b"},               {"x", "x"},              {"y", "y"},
      {"back", "back"},     {"start", "start"},       {"guide", "guide"},      {"l1", "leftshoulder"},
      {"lb", "leftshoulder"}, {"r1", "rightshoulder"}, {"rb", "rightshoulder"}, {"l2", "lefttrigger"},
      {"r2", "righttrigger"}, {"l3", "leftstick"},    {"r3", "rightstick"}};
  for (const auto& a : kAliases)
    if (low == a[0]) return a[1];
  return nullptr;
}

int kui_snes_control_slot(int control) {
  // The range test guards the table lookup; -1 cannot be mistaken for a position, as 0 could.
  return (control >= 0 && control < KUI_SNES_CONTROLS) ? kui_snes_list_position[control] : -1;
}
