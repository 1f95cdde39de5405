#include "lumenforge/desktop/menus/saves_menu_service.h"

#include "kestrel-ui/input/key_names.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/menus/frozen_menus.h"
#include "lumenforge/saves/rewind.h"
#include "lumenforge/saves/state_menu.h"

namespace {
bool open_with_pad(uint32_t pad) {
  state_menu_pad_chord(pad);
  return state_menu_is_open();
}
void open_any(uint32_t pad) { state_menu_open(pad); }
void pad_input(uint32_t pad, uint32_t now) { state_menu_pad_input(pad, now); }
bool rewind_can_start() { return rewind_enabled() && rewind_count() >= 2; }
}  // namespace

const SavesMenuService* saves_menu_service(void) {
  static const SavesMenuService s = {open_with_pad,        open_any,          state_menu_is_open,
                                     state_menu_close,     state_menu_key_input, pad_input,
                                     state_menu_picture,   rewind_can_start,  rewind_menu_open,
                                     rewind_menu_is_open,  rewind_menu_step,  rewind_menu_commit,
                                     rewind_menu_cancel,   rewind_menu_picture,
                                     state_menu_filter_pad};
  return &s;
}

const char* saves_menu_button_key_name(void*, uint32_t pad_bit) {
  // keybinds.ini's button order: a b x y l r start select up down left right.
  int button = pad_bit == 0x010 ? 8 : pad_bit == 0x020 ? 9 : pad_bit == 0x100 ? 0 : pad_bit == 0x200 ? 2 : -1;
  if (button < 0) return nullptr;
  // Player 1 on a gamepad: the line names the keyboard's own keys.
  if (g_config.Source[0] != 1)
    return pad_bit == 0x010 ? "UP" : pad_bit == 0x020 ? "DOWN" : pad_bit == 0x100 ? "X" : "S";
  const int code = keybinds_get(1, button);
  return kui_key_code_valid(code) ? kui_key_code_name(code) : nullptr;
}
