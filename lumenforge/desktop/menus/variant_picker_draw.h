// The variant picker's band, drawn over the picture while the picker shows.
#pragma once
#include <cstdint>

void variant_picker_draw(uint32_t* pixels, int pitch_bytes, int width, int height);
