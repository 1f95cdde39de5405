// The glide formulas of one axis, shared by the builder and its tests.
#pragma once
#include <cstdint>

double glide_clamp(double v, double lo, double hi);
// The steady camera at easing levels 1 and 2: offset c and velocity w after a
// real camera step s, acceleration a, stepped or smooth rule, largest offset L.
void glide_camera_axis(double* c, double* w, double s, double a, bool stepped, double L);
// A BG's shown lag on one axis after a step m against the camera's o.
float glide_bg_axis(float lag, int m, int o, bool hold, bool own_rule, int64_t frame, int64_t* last_step, int* interval,
                    int* rhythm, float* speed);
