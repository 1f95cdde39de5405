// Screen colour models: a table from the console's 15-bit BGR colours to
// 0x00RRGGBB pixels that look as they did on a kind of television, built from
// a gamma, a gain, a black lift and the screen's phosphor primaries converted
// into sRGB. LUMENFORGE_SCREEN selects the model.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int { SCREEN_MODEL_RAW = 0, SCREEN_MODEL_CRT = 1, SCREEN_MODEL_COMPOSITE = 2, SCREEN_MODEL_TRINITRON = 3 };

bool screen_model_parse(const char* name, int* out);
const char* screen_model_label(int model);
// 1 built, 0 model 0 (switched off), -1 an unknown model or no memory.
int screen_color_build(int model);
bool screen_color_init(void);
bool screen_color_active(void);
// The entry of a 15-bit colour in the active table (0 without one).
uint32_t screen_color_entry(uint16_t bgr15);
void screen_color_apply(const uint32_t* src, uint32_t* dst, size_t count);
