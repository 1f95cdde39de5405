// Presentation geometry shared by the SDL presenter and the picture hand-off: the
// aspect-correct destination rectangle and the hi-res composition.
#pragma once
#include <cstddef>
#include <cstdint>

struct DesktopRect;

// Destination rectangle of a picture units_width pixels wide by h lines in an
// output of out_w x out_h (DisplayAspect 0 4:3, 1 8:7, 2 1:1; above 2 means 0).
void present_dest_rect(int units_width, int h, int out_w, int out_h, int display_aspect,
                       bool ignore_aspect, DesktopRect* rect);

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
