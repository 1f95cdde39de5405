// Dashing: while the chosen pad button is held, the game's walking steps run
// at twice the speed, through a filter on its write of the walking direction.
#pragma once
#include <cstdint>

void sws_dash_tick();
uint8_t sws_dash_watch(uint32_t offset, uint8_t value);
void sws_dash_exit_report();
struct DashCounts {
  unsigned long long dashed, walked, refused;
  uint32_t held[12];
};
DashCounts sws_dash_counts();
void sws_dash_reset_for_test();
