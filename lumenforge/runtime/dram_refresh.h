// The DRAM refresh charge of compiled code: 40 master clocks per line that the
// CPU's clock passes, at the beam's refresh points or by line count.
#pragma once
#include <cstdint>

void refresh_catch_up();
// The earliest master clock at which refresh_catch_up would add time (0: at
// the next call).
uint64_t refresh_next_due();
void refresh_mark();
void refresh_state_get(uint64_t* pending, uint64_t* last);
void refresh_state_set(uint64_t pending, uint64_t last);
