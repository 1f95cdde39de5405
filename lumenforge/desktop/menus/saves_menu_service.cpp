/*
 * Packs the save-state menu and rewind functions into one static table of function pointers, so
 * callers drive both through the pointer returned here.
 */
#include "lumenforge/desktop/menus/saves_menu_service.h"

#include "lumenforge/desktop/menus/frozen_menus.h"
#include "lumenforge/saves/rewind.h"
#include "lumenforge/saves/state_menu.h"

namespace {
// The result is the menu's state after the chord, so it is also true when the menu was already
// open.
bool open_with_pad(uint32_t pad, uint32_t held) {
  state_menu_pad_chord(pad, held);
  return state_menu_is_open();
}
void open_any(uint32_t pad) { state_menu_open(pad); }
void pad_input(uint32_t pad, uint32_t now) { state_menu_pad_input(pad, now); }
bool rewind_can_start() { return rewind_enabled() && rewind_count() >= 2; }
}  // namespace

const SavesMenuService* saves_menu_service(void) {
  // Entries are matched by position, so their order must follow the fields of SavesMenuService.
  static const SavesMenuService s = {open_with_pad,        open_any,          state_menu_is_open,
                                     state_menu_close,     state_menu_key_input, pad_input,
                                     state_menu_picture,   rewind_can_start,  rewind_menu_open,
                                     rewind_menu_is_open,  rewind_menu_step,  rewind_menu_commit,
                                     rewind_menu_cancel,   rewind_menu_picture,
                                     state_menu_filter_pad};
  return &s;
}

