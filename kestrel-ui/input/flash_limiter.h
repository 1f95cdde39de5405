// The flash limiter: fed one 32-bit picture after another, it watches the average
// colour and, after a flash (a large change of brightness reversing the previous
// large change), limits how far each picture may move from the previous output.
#pragma once
#include <cstdint>

struct FlashLimiter {
  uint32_t* copy;
  int32_t capacity;
  int32_t width, height;
  int32_t has_previous;
  int32_t threshold;
  int32_t output_average[3];
  int32_t reference[3];
  int32_t limited_in_a_row;
  int32_t last_direction;
  int32_t hold;
  uint64_t seen, limited, flashes;
  int32_t largest_step;
};

struct FlashLimiterStats {
  uint64_t seen, limited, flashes;
  int32_t largest_step;
  int32_t active;
};

FlashLimiter* kui_flash_limiter_create();
void kui_flash_limiter_destroy(FlashLimiter* limiter);
void kui_flash_limiter_set_threshold(FlashLimiter* limiter, int value);
int kui_flash_limiter_threshold(const FlashLimiter* limiter);
void kui_flash_limiter_reset(FlashLimiter* limiter);
bool kui_flash_limiter_process(FlashLimiter* limiter, uint32_t* pixels, int width, int height, int pitch);
void kui_flash_limiter_stats(const FlashLimiter* limiter, FlashLimiterStats* out);
void kui_flash_measure(const uint32_t* pixels, int width, int height, int pitch, int32_t out[3]);
