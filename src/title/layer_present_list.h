// The presenter's steps, for the tests and the benchmarks.
#pragma once
#include <cstdint>

struct GpuLayerFrame;
struct SlotPresent;

int to_output_pixels(double v, int scale);
bool layers_present(int width, int height);
int layers_pick_slot(double* t, double phase);
// The layer list of the slot at t for the scale (no hand-over).
const GpuLayerFrame* layers_compose_frame(int slot, double t, int scale);
float layers_present_slot(int slot, double t);
float layers_soft_amount(const SlotPresent& p);
void layers_present_reset_for_test();
