/*
 * Fits a picture into a window by scaling it as large as the aspect setting allows and centring
 * it. gl_present_rectangle passes the options stored here and the host configuration through
 * present_rectangle to present_fit, which does the arithmetic. The hook runs last, so its
 * rectangle replaces the fitted one.
 */
#include "lumenforge/desktop/video/present_rect.h"

#include "lumenforge/desktop/config/host_config.h"

namespace {
bool g_whole_pixels = false;
bool g_fill = false;
PresentRectHook g_hook = nullptr;

struct Aspect {
  int num, den;
};
// Width factors: 256x224 becomes 298.67x224 (4:3) with 7/6 and 224x224 with 7/8.
constexpr Aspect kAspects[3] = {{7, 6}, {1, 1}, {7, 8}};
}  // namespace

void gl_present_set_whole_pixels(bool on) { g_whole_pixels = on; }
void gl_present_set_fill(bool on) { g_fill = on; }
bool gl_present_whole_pixels() { return g_whole_pixels; }
bool gl_present_fill() { return g_fill; }
void gl_present_set_rect_hook(PresentRectHook hook) { g_hook = hook; }

PresentRect present_fit(int sw, int sh, int ww, int wh, bool ignore_aspect, int display_aspect, bool whole_opt,
                        bool fill) {
  const bool whole = whole_opt && !fill;
  PresentRect r{0, 0, ww > 1 ? ww : 1, wh > 1 ? wh : 1};
  if (sw > 0 && sh > 0 && ww > 0 && wh > 0 && !ignore_aspect) {
    const Aspect a = kAspects[display_aspect >= 0 && display_aspect <= 2 ? display_aspect : 0];
    double aw = (double)sw * a.num / a.den;
    double kx = ww / aw, ky = (double)wh / sh;
    double k = kx < ky ? kx : ky;
    int width, height;
    if (whole) {
      // A scale of 3.125 becomes 3; below 1 the fraction stays, as rounding down would leave no
      // picture.
      double kk = k >= 1.0 ? (double)(int64_t)k : k;
      width = (int)(aw * kk + 0.5);
      height = (int)(sh * kk + 0.5);
    } else {
      width = (int)(aw * k + 0.5);
      height = (int)(sh * k + 0.5);
      int left_x = ww - width, left_y = wh - height;
      // Bars that together take at most one source pixel, rounded up, are stretched away: 256
      // across 1028 with width 1024 leaves 4, within the limit of 5, so the width becomes 1028.
      if (left_x > 0 && left_x <= (ww + sw - 1) / sw) width = ww;
      if (left_y > 0 && left_y <= (wh + sh - 1) / sh) height = wh;
    }
    r = PresentRect{(ww - width) / 2, (wh - height) / 2, width, height};
  }
  return r;
}

PresentRect present_rectangle(int sw, int sh, int ww, int wh, bool ignore_aspect, int display_aspect, bool whole,
                              bool fill) {
  PresentRect r = present_fit(sw, sh, ww, wh, ignore_aspect, display_aspect, whole, fill);
  if (g_hook) g_hook(sw, sh, ww, wh, &r);
  return r;
}

PresentRect gl_present_rectangle(int sw, int sh, int ww, int wh) {
  return present_rectangle(sw, sh, ww, wh, g_config.IgnoreAspectRatio != 0, g_config.DisplayAspect, g_whole_pixels,
                           g_fill);
}
