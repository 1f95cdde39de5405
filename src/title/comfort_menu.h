// The comfort menu: a 512 x 448 picture the host lays over the frozen game,
// driven by the pad and a few keys (the title's GameMenuOps).
#pragma once
#include <cstdint>

struct GameMenuOps;

void comfort_menu_open();
int comfort_menu_is_open();
void comfort_menu_close();
int comfort_menu_key(int key, int repeat);
void comfort_menu_pad(uint32_t pad, uint32_t now_ms);
int comfort_menu_picture(const uint32_t** pixels, int* width, int* height);
int comfort_row_greyed(int row);
int comfort_menu_selected();
int comfort_menu_save_failed();
const GameMenuOps* comfort_menu_ops();
void comfort_menu_reset_for_test();
