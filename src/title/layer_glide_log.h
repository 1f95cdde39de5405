// The glide log (SWS_GLIDE_LOG): one CSV line per field the builder saw.
#pragma once
#include <cstdint>

struct SlotPresent;
// present: the slot just built exactly (null for a refused or WRONG field).
void glide_log_write(uint32_t frame, const char* status, double ms, const SlotPresent* present);
void glide_log_reset_for_test();
