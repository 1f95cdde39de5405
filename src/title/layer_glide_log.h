// The glide log (SWS_GLIDE_LOG): one CSV line per field the builder saw.
#pragma once
#include <cstdint>

struct SlotPresent;
// Takes the file name from SWS_GLIDE_LOG (on the main thread, before the first
// build is posted: the builder reads no switch itself).
void glide_log_choose();
// present: the slot just built exactly (null for a refused or WRONG field).
void glide_log_write(uint32_t frame, const char* status, double ms, const SlotPresent* present);
void glide_log_reset_for_test();
