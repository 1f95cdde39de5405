// The presentation report a title may subscribe to: the main loop's start,
// passes and end, the stage timers and the pacing waits, each handed to the
// descriptor's overlay_report receiver with the display, window, presenter and
// first gamepad as they are at that moment. Without a receiver, or while its
// gate answers 0, nothing is measured or sent.
#pragma once
#include <cstdint>

#include "lumenforge/desktop/video/presenter_gl.h"

struct SDL_Window;
struct SDL_Renderer;

enum PresentationReportKind {
  PRESENTATION_LOOP_START = 0,
  PRESENTATION_STAGE_TIMING = 1,
  PRESENTATION_LOOP_PASS = 2,
  PRESENTATION_PACING_REQUEST = 3,
  PRESENTATION_LOOP_END = 4,
};

// What the receiver gets (as const void*).
struct PresentationReport {
  int kind;
  int stage;
  // The profile's current frame for stage reports (stage 4 aside), else the
  // last simulated frame.
  uint32_t frame;
  uint32_t presentations;
  uint64_t skipped_periods;  // of the pacing clock, running total
  double time, elapsed, cpu, extra;
  double refresh_hz;
  SDL_Window* window;
  SDL_Renderer* renderer;  // the SDL presenter's, or null
  int output_w, output_h;
  int vsync;
  bool paused;
  int pad_joystick_id;
  float pad_x, pad_y;
  bool pad_connected;
  uint32_t pad_buttons;
  const char* presenter;  // "OpenGL", "SDL software" or "SDL"
  const char* text;
  bool gl_valid;  // with the OpenGL presenter: its counters and latest frame
  GlPresentInfo gl;
};

// The main loop's side of the report: its counters and the first gamepad slot.
// Installed by the loop; a null slot leaves its fields zero.
struct PresentationReportLoop {
  void* user;
  void (*counters)(void* user, uint32_t* last_frame, uint32_t* presentations, uint64_t* skipped_periods,
                   bool* paused);
  void (*first_pad)(void* user, int* joystick_id, float* x, float* y, bool* connected, uint32_t* buttons);
};
void presentation_report_set_loop(const PresentationReportLoop* loop);

bool presentation_report_wanted(void);
// Fills a report and hands it to the receiver, when wanted.
void presentation_report(int kind, int stage, const char* text, double time, double elapsed, double cpu,
                         double extra);
// Forgets the output size and window flags of the previous reading (tests).
void presentation_report_reset(void);
