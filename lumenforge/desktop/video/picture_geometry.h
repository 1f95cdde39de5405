// Presentation geometry shared by the SDL presenter and the picture hand-off: the
// aspect-correct destination rectangle, the window size unit, the pacing clock
// and the hi-res composition.
#pragma once
#include <cstddef>
#include <cstdint>

struct DesktopRect;

// Destination rectangle of a picture of `units` 256-pixel units by h lines in an
// output of out_w x out_h (DisplayAspect 0 4:3, 1 8:7, 2 1:1; above 2 means 0).
void present_dest_rect(int units_width, int h, int out_w, int out_h, int display_aspect,
                       bool ignore_aspect, DesktopRect* rect);

struct PacingClock {
  double next_field;
  double next_present;
  double simulation_hz;
  double display_hz;
  uint64_t field_ticks;
  uint64_t present_ticks;
  uint64_t skipped_periods;
};
void pacing_reset(PacingClock* c, double now, double simulation_hz, double display_hz);
void pacing_field_tick(PacingClock* c, bool keep, double field_start, double now, double ratio);
void pacing_field_tick_simple(PacingClock* c, bool keep, double now, double ratio);
bool pacing_present_due(const PacingClock* c, double now);
double pacing_present_advance(PacingClock* c, double now);
double pacing_blend_alpha(const PacingClock* c, double now);
bool pacing_field_due(const PacingClock* c, double now);
double pacing_next_deadline(const PacingClock* c);
bool refresh_rate_is_standard(double rate);
double refresh_rate_normalise(int whole_rate, double measured);
double clock_seconds(void);
// Sleeps until the monotonic clock reaches target (ends 0.5 ms early, yields the
// last 1.5 ms).
void sleep_until(double target);

// Hi-res composition (512-wide picture from the main and sub screens).
struct PpuPictureSet {
  const uint32_t* main;
  const uint32_t* sub;
  const uint8_t* line_flags;  // 240 entries
  size_t main_pitch;          // bytes
  size_t sub_pitch;
  int source_width;
  int height;
};
bool hires_compose_from(const PpuPictureSet* set, int picture_width, int height, uint32_t* out,
                        size_t out_pitch_bytes);
// Averages pixel pairs of a 512-wide composition back to width pixels.
void hires_average(const uint32_t* wide, size_t wide_pitch_bytes, int width, int height, uint32_t* out,
                   size_t out_pitch_bytes);
