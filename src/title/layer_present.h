// Layered presentation: the built field's layers handed to the host's GPU
// compositor, at in-between positions when more pictures than fields are shown.
#pragma once
#include <cstdint>

int sws_present_layers(uint32_t* target, int pitch, const uint32_t* picture, int width, int height, float phase);
bool sws_present_layers_lines(uint32_t* target, int pitch, const uint32_t* lines, int width, int height, float phase);
