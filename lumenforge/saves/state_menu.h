// The SAVE STATES menu: 13 slots (12 during netplay) with thumbnails and times,
// opened by Select+R, run while the guest is frozen, drawn as a 512 x 448
// software picture.
#pragma once
#include <cstdint>

constexpr int STATE_MENU_W = 512;
constexpr int STATE_MENU_H = 448;
constexpr uint32_t STATE_MENU_CHORD = 0x804;

bool state_menu_is_open();
// Opens the menu when the chord's buttons are all held in pad and were not
// all held in the word of the call before. held is every button down now: the
// menu takes it as its last pad word when it opens, so that none of them, even
// one kept out of pad, acts as a fresh press in its first input.
bool state_menu_pad_chord(uint32_t pad, uint32_t held);
bool state_menu_open(uint32_t pad);
void state_menu_close();
void state_menu_close_local();
void state_menu_key_input(int key, int repeat);
void state_menu_pad_input(uint32_t pad, uint32_t now_ms);
uint32_t state_menu_filter_pad(uint32_t pad);
void state_menu_action(int save);
void state_menu_move(int step);
void state_menu_status(const char* format, int slot);
void state_menu_status_slot(const char* format, const char* quick_text);
bool state_menu_picture(const uint32_t** pixels, int* width, int* height);
void state_menu_text(uint32_t* pixels, int x, int y, const char* text, uint32_t colour, int scale);
void state_menu_mark_dirty();

int state_menu_cursor();
bool state_menu_open_shared();
void state_menu_close_if_open();
void state_menu_select(int slot);
void state_menu_peer_status(const char* format, int slot);
const char* state_menu_status_text();

struct FitRect {
  int x, y, w, h;
};
FitRect picture_fit_4x3(int width, int height);

// Back to the start-up state (tests).
void state_menu_reset();
