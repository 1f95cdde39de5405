// The host side of the frozen-guest menus: the picture they are drawn on (the
// last game picture at twice its size with the menu blended on top), the audio
// pause and flush around them, the after-load steps, and the main loop's menu
// step that opens the rewind filmstrip, the SAVE STATES browser and the title's
// game menu.
#pragma once
#include <cstdint>

struct GameMenuOps;
struct RendererOps;

// What the main loop lends the menus; every slot is optional.
struct MenuHostGlue {
  const RendererOps* (*renderer)(void);  // the presenter in use
  // The last presented picture (tightly packed, width x height) and the hi-res
  // factor it was composed at (2: a 512-wide picture); false when none.
  bool (*last_picture)(const uint32_t** pixels, int* width, int* height, int* factor);
  void (*audio_pause)(bool paused);
  void (*audio_flush)(void);
  void (*after_load)(void);
  void (*pacing_reset)(void);
  uint32_t (*pad_word)(void);  // the menus' pad word (null: every pad source)
  void (*note_reset_count)(void);  // after the rewind filmstrip: its commit is no reset
};

// Installs the glue, the FrozenMenuHost built over it, and the saves library's
// SAVE STATES menu over the slots of the current save folder.
void menu_host_install(const MenuHostGlue* glue);
// The pad gesture that opens the rewind filmstrip like the Rewind key (null: none).
struct PadGesture;
void menu_host_set_rewind_gesture(PadGesture* gesture);

// Draws the frozen picture into a frame of (2 * base_w) x (2 * base_h): the last
// picture scaled 2x (black without one), the menu picture (0xAARRGGBB) scaled to
// the frame and blended over it by its alpha.
void menu_overlay_compose(uint32_t* frame, int pitch_bytes, int frame_w, int frame_h, const uint32_t* last, int last_w,
                          int last_h, const uint32_t* menu, int menu_w, int menu_h);

// The rewind filmstrip across the bottom of such a frame, blended by its alpha:
// its own height when that is at most the picture height, else a third of the
// frame's, stretched to the frame's width.
void menu_overlay_compose_strip(uint32_t* frame, int pitch_bytes, int frame_w, int frame_h, int picture_h,
                                const uint32_t* strip, int strip_w, int strip_h);

// Presents the frozen picture at twice its size through the presenter, with the
// game menu's or the SAVE STATES menu's picture blended over it, else the
// rewind filmstrip across its bottom; the on-screen display on top.
void present_menu_overlay(void);

// The frozen-guest menus of one main-loop pass, in order: the rewind filmstrip,
// the SAVE STATES browser, the title's game menu (null: none). `pad` is the
// pass's fresh pad word; the pass has polled the browser's pad binding
// (state_menu_pad_poll) before. Returns true when a menu ran (the pass ends then);
// *running is cleared when the player quit inside a menu.
bool menu_host_pass(const GameMenuOps* game_menu, uint32_t pad, bool* running);

// Buttons held when the last menu closed are masked out of the pad word until
// they are released.
uint32_t menu_host_mask_held(uint32_t pad);
// Masks the buttons held now the same way (after the in-game launcher).
void menu_host_hold_buttons(uint32_t pad);
