// The frame-indexed input file of --input-script.
#pragma once
#include <cstdint>

bool input_file_load(const char* path);
bool input_file_active(void);
uint32_t input_file_pads(unsigned n);
uint16_t input_file_pad(int player, unsigned n);
void input_file_free(void);
