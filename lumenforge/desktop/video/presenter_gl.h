// The OpenGL presenter: the OpenGL set of RendererOps. It owns the OpenGL 3.3
// core-profile context of the game window, uploads the 32-bit picture
// (0xXXRRGGBB) into a texture, places it by the presentation rectangle with
// black bars around it, draws it with the built-in present program, runs the
// read-back step (capture frames, screenshots, the screenshot flash) and swaps.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumenforge/desktop/video/present_rect.h"

struct SDL_Window;
struct RendererOps;
struct HdCaptureFrame;
struct SnesHdRenderer;
struct SnesHdStats;
struct SnesHdTarget;

// Asks SDL for a core-profile 3.3 context and writes the six operations. Call
// before the window is created (the window needs SDL_WINDOW_OPENGL).
void gl_present_fill_ops(RendererOps* ops);
extern const RendererOps kGlRendererOps;

bool gl_present_init(SDL_Window* window);
// Whether the presenter holds its context (init succeeded, not destroyed since).
bool gl_present_has_context(void);
void gl_present_destroy(void);
bool gl_present_output_size(int* w, int* h);
void gl_present_begin_frame(int w, int h, void** pixels, int* pitch);
void gl_present_end_frame(void);
void gl_present_apply_settings(void);
// Setters and queries.
void gl_present_set_horizontal_divisor(int n);
void gl_present_set_swap_interval(int interval);
void gl_present_request_screenshot(void);
void gl_present_request_capture(int frame);
bool gl_present_shader_active(void);
// The frame's completed capture and the 32-bit overlay for the HD renderer;
// valid until the next begin_frame.
void gl_present_set_hd_source(const HdCaptureFrame* capture, const uint32_t* overlay, size_t overlay_pitch);
// Title hooks: the mode 7 hook draws the picture itself (non-zero) with the HD renderer; the
// scale hook hears the requested and the effective mode 7 scale.
typedef int (*GlPresentMode7Hook)(SnesHdRenderer* renderer, uint32_t scale, int rect_w, int rect_h, bool visible_samples,
                                  SnesHdTarget* target);
typedef void (*GlPresentMode7ScaleHook)(uint32_t scale, int effective);
void gl_present_set_mode7_hook(GlPresentMode7Hook hook);
void gl_present_set_mode7_scale_hook(GlPresentMode7ScaleHook hook);
// The HD renderer's statistics; false when there is no renderer.
bool gl_present_hd_stats(SnesHdStats* out);
void gl_present_gl_info(const char** renderer, const char** vendor, const char** version, int* interval);
double gl_present_now(void);

// What the last end_frame did (tests, diagnostics).
struct GlPresentInfo {
  int context_major, context_minor;  // of the context that was created
  PresentRect rect;                  // the presentation rectangle, y from the bottom
  int window_w, window_h;
  int logical_w, logical_h;
  bool linear;                       // texture filter of the picture
  bool gpu_rendered;                 // the picture came from the GPU layers or the HD renderer
  bool hd_rendered;                  // the picture came from the HD renderer
  uint64_t frames;
};
void gl_present_info(GlPresentInfo* out);
// True once a frame was presented (the presentation report's OpenGL fields).
bool gl_present_has_frame_info(void);

// Test seams: the first context version asked for (default 4.0; the fallback is
// always 3.3), and replacements for the present and the colour program's
// fragment shaders (null: built in).
void gl_present_set_context_request(int major, int minor);
void gl_present_set_fragment_overrides(const char* present, const char* colour);

// The read-back step's access to the presenter's requests and objects.
bool gl_present_take_screenshot_request(void);
int gl_present_take_capture_request(void);  // the frame asked for, or -1
double gl_present_flash_start(void);
void gl_present_set_flash_start(double t);
unsigned gl_present_colour_program(void);
unsigned gl_present_quad_vao(void);
// The texture the software picture is uploaded into.
unsigned gl_present_picture_texture(void);
// The read-back buffer (grows only; null when it cannot grow to bytes).
uint8_t* gl_present_readback_buffer(size_t bytes);
