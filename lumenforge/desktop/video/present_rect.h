// Where in the window the game's picture goes: display aspect, whole-number
// scaling, and thin leftover bars absorbed by stretching.
#pragma once
#include <cstdint>

struct PresentRect {
  int32_t x, y, width, height;   // window pixels, y from the bottom edge
};

// Options the presenter sets; the aspect settings come from [Graphics].
void gl_present_set_whole_pixels(bool on);
void gl_present_set_fill(bool on);
bool gl_present_whole_pixels();
bool gl_present_fill();
// A presenter may rewrite the rectangle (null removes the hook).
typedef void (*PresentRectHook)(int sw, int sh, int ww, int wh, PresentRect* rect);
void gl_present_set_rect_hook(PresentRectHook hook);

// The rectangle for a logical picture of sw x sh in a ww x wh drawable, with the
// aspect settings given explicitly (display_aspect: 0 4:3, 1 8:7, 2 1:1; above 2 counts as 0).
PresentRect present_rectangle(int sw, int sh, int ww, int wh, bool ignore_aspect, int display_aspect, bool whole,
                              bool fill);
// The same rectangle before any presenter's hook rewrites it.
PresentRect present_fit(int sw, int sh, int ww, int wh, bool ignore_aspect, int display_aspect, bool whole, bool fill);
// The same, reading IgnoreAspectRatio and DisplayAspect from the host configuration.
PresentRect gl_present_rectangle(int sw, int sh, int ww, int wh);
