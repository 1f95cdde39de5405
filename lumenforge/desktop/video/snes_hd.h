// The "SNES HD GPU" renderer: redraws the mode 7 background of a captured
// field at a higher resolution on the GPU, composing objects, EXTBG, colour
// math, the colour window, brightness and the overlay per pixel as the console
// does. Its input is a sealed HdCaptureFrame; its result equals
// hd_capture_render_cpu of the same frame.
//
// Three paths: double precision (the affine and coordinate programs on a 4.0
// context), single precision with the coordinate plane made on the CPU
// (LUMENFORGE_HD_NO_FP64, or a 3.3 context), and the register program for
// fields without affine lines. Needs the presenter's context current.
#pragma once
#include <cstddef>
#include <cstdint>

struct HdCaptureFrame;
struct SnesHdRenderer;

struct SnesHdStats {
  uint64_t frames_rendered;
  uint64_t bytes_uploaded;
  uint64_t upload_ns;
  uint64_t draw_ns;
  uint32_t raster_width, raster_height;
  uint32_t output_width, output_height;
  uint64_t resident_array_bytes;
  uint64_t target_bytes;
  uint8_t timers_available;
  uint64_t timed_frame;
};

struct SnesHdTarget {
  uint32_t texture;
  uint32_t width;
  uint32_t height;
  uint8_t visible_samples;
};

SnesHdRenderer* snes_hd_create(void);
void snes_hd_destroy(SnesHdRenderer* r);
bool snes_hd_render_planes(SnesHdRenderer* r, const HdCaptureFrame* frame, uint32_t scale, uint32_t out_w,
                           uint32_t out_h, const uint32_t* picture, size_t picture_pitch, const uint32_t* overlay,
                           size_t overlay_pitch, uint32_t sampling);
bool snes_hd_get_stats(SnesHdRenderer* r, bool wait, SnesHdStats* out);
bool snes_hd_ready(const SnesHdRenderer* r);
bool snes_hd_uses_fp64(const SnesHdRenderer* r);

// Render targets and supersampling.
bool snes_hd_fit_target(const SnesHdRenderer* r, uint32_t W, uint32_t L, uint32_t scale, uint64_t budget, uint32_t* w,
                        uint32_t* h);
bool snes_hd_render_resolved(SnesHdRenderer* r, const HdCaptureFrame* frame, uint32_t scale, uint32_t w, uint32_t h,
                             const uint32_t* picture, size_t picture_pitch, const uint32_t* overlay,
                             size_t overlay_pitch);
bool snes_hd_render_plain(SnesHdRenderer* r, const HdCaptureFrame* frame, uint32_t scale, uint32_t w, uint32_t h);
bool snes_hd_render_to_texture(SnesHdRenderer* r, const HdCaptureFrame* frame, uint32_t scale, uint32_t visible_w,
                               uint32_t visible_h, bool visible_samples, uint64_t budget, const uint32_t* picture,
                               size_t picture_pitch, const uint32_t* overlay, size_t overlay_pitch, SnesHdTarget* out);

// The coordinate plane as the CPU makes it: (W + 1) x rows texels of four
// int32 (whole x, whole y, fraction x, fraction y) from the double affine
// rows (ox, oy, dx, dy per output row) and each row's x offset.
void snes_hd_cpu_coordinate_plane(const double* affine_rows, const int32_t* row_x_offset, uint32_t W, uint32_t rows,
                                  int32_t* out);
// The CPU side of one field (planes, affine rows and, in single precision,
// the coordinate plane) on a renderer record made without OpenGL; for
// benchmarks. Destroy it with snes_hd_destroy.
SnesHdRenderer* snes_hd_create_cpu_side(void);
bool snes_hd_prepare_field(SnesHdRenderer* r, const HdCaptureFrame* frame, uint32_t scale, uint32_t out_h,
                           uint32_t sampling);
// The affine rows (and, when asked, the CPU coordinate plane) of one field.
bool snes_hd_prepare_rows(const HdCaptureFrame* frame, uint32_t scale, uint32_t out_h, uint32_t sampling,
                          bool single_precision, double* affine_rows, int32_t* coordinate_plane);
// Test seams: the context version snes_hd_create reads (null: the current
// context's GL_MAJOR_VERSION and GL_MINOR_VERSION), and the renderer's own
// maximum texture size (0: the driver's).
typedef void (*SnesHdVersionQuery)(int* major, int* minor);
void snes_hd_set_version_query(SnesHdVersionQuery query);
void snes_hd_set_max_texture_override(SnesHdRenderer* r, int size);
