// The frame-indexed input file of --input-script.
#pragma once
#include <cstdint>

bool input_file_load(const char* path);
bool input_file_active(void);
// The players the file presses buttons for (bit 0 player 1).
unsigned input_file_ports(void);
uint32_t input_file_pads(unsigned n);
uint16_t input_file_pad(int player, unsigned n);
void input_file_free(void);
