// The glide log (SWS_GLIDE_LOG): one CSV line per field the builder saw.
#pragma once
#include <cstdint>

void glide_log_write(uint32_t frame, const char* status, double ms);
void glide_log_reset_for_test();
