// The random-battle rate: the game's rate table in the loaded ROM image is
// rewritten to the SWS_ENCOUNTERS percentage; steps and battles are counted.
#pragma once
#include <cstddef>
#include <cstdint>

// The table and the encounter instruction are the expected ones.
bool sws_rate_table_valid();
// The same test on an image file's bytes (no copier header), before any machine holds it.
bool sws_rate_table_valid_in(const uint8_t* image, size_t length);
void sws_encounters_apply();
void sws_encounter_count();
void sws_encounter_exit_report();
// Tests: back to the start-up state (the ROM image is not restored).
void sws_encounters_reset_for_test();
