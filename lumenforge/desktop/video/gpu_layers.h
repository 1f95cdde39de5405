// The GPU layer compositor: a field handed over as layers (background planes,
// index layers, an RGBA picture, a mode 7 plane) plus a 32,768-colour palette,
// composed on the GPU at a whole multiple of the picture size. The composed
// texture replaces the software picture in the OpenGL presenter's end_frame.
#pragma once
#include <cstdint>

struct GpuMode7View {
  int32_t center_x, center_y;
  float origin_x, origin_y;
  float t;         // blend between the previous and the current per-line zoom
  int32_t lines;   // lines of the plane
  uint32_t depth;  // depth word of the plane
};

enum { GPU_LAYER_COLOUR = 0, GPU_LAYER_INDEX = 1, GPU_LAYER_RGBA = 2, GPU_LAYER_MODE7 = 3 };
enum { GPU_LAYER_SLOTS = 64 };

struct GpuLayer {
  const void* pixels;  // row 0 is the layer's top line
  int32_t width, height;
  int32_t row_length;  // texels from one row to the next
  uint32_t slot;       // texture cache slot 0..63
  uint64_t key;        // identity of the contents
  int32_t kind;
  int32_t origin_x, origin_y;
  int32_t clip_x0, clip_y0, clip_x1, clip_y1;
  const GpuMode7View* view;
  float zoom;
};

struct GpuLayerFrame {
  int32_t width, height;  // base picture size
  int32_t scale;          // 1..8
  const uint32_t* palette;  // 32,768 0xAARRGGBB colours (256 x 128)
  uint64_t palette_key;
  uint32_t layer_count;
  const GpuLayer* layers;
  float soften_amount;
  int32_t soften_radius;
};

int gpu_layers_begin(int width, int height);
bool gpu_layers_mode7_ready(void);
void gpu_layers_submit_frame(const GpuLayerFrame* frame);
void gpu_layers_end(void);
void gpu_layers_stats(uint64_t* compositions, uint64_t* uploads, uint64_t* uploaded_bytes);
bool gpu_layers_init(void);
bool gpu_layers_ensure_framebuffers(int width, int height);
bool gpu_layers_upload_layer(const GpuLayer* layer);
void gpu_layers_draw_layer(unsigned program, const GpuLayer* layer, int scale, int target_w, int target_h,
                           int composite);
// Composes the frame; true with the result texture and its size.
bool gpu_layers_compose(const GpuLayerFrame* frame, unsigned* texture, int* width, int* height);

// For the presenter: the pending frame (taken and cleared), forgetting it, the
// base size of the last successful begin, and freeing everything.
const GpuLayerFrame* gpu_layers_take_frame(void);
void gpu_layers_forget_frame(void);
void gpu_layers_base_size(int* width, int* height);
void gpu_layers_destroy(void);

// Slot storage as allocated (tests, diagnostics): allocated size and texture allocations.
void gpu_layers_slot_storage(uint32_t slot, int* alloc_w, int* alloc_h);
uint64_t gpu_layers_allocations(void);
// How a layer program that does not build is reported (tests).
const struct GlProgramMessages* gpu_layer_program_messages(void);
