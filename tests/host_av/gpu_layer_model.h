// A CPU model of the GPU layer compositor's programs: what the composed
// picture of a GpuLayerFrame must be, pass by pass, in double precision.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct GpuLayerFrame;

namespace hostav {

struct LayerModel {
  int W, H, scale;
  std::vector<double> r, g, b, depth;
  std::vector<uint16_t> ic, iz;  // index framebuffer
  std::vector<double> idepth;
  const uint32_t* pal;
};

// Runs every pass of the frame as the compositor orders them: index layers,
// colour and mode 7 layers, the index composite, RGBA layers, softening. The
// layers' pixels are read through their pointers (kinds 0, 1 and 3 as pairs of
// 16-bit words, kind 2 as 32-bit pixels).
LayerModel model_compose(const GpuLayerFrame& f);

// Pixels of a composed BGRA read-back of the model's size that differ from the
// model by more than the tolerance (in 1/255 steps) on some channel; *first
// describes the first.
long model_differences(const LayerModel& m, const uint8_t* bgra, int tolerance, std::string* first);

}  // namespace hostav
