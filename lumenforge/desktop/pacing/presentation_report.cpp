// The presentation report: gate, filling and hand-over to the title.
#include "lumenforge/desktop/pacing/presentation_report.h"

#include <SDL3/SDL.h>

#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/pacing/stage_timers.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/desktop/video/game_window.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/desktop/video/sdl_presenter.h"

namespace {

PresentationReportLoop g_loop = {nullptr, nullptr, nullptr};

// The output size and window flags at the previous reading.
struct Reading {
  bool valid;
  int w, h;
  SDL_WindowFlags flags;
};
Reading g_last = {false, 0, 0, 0};

// Whatever is not the OpenGL presenter, null included, is named as SDL, and OutputMethod 1 picks
// the software name.
const char* presenter_name(const RendererOps* ops) {
  if (ops && ops == &kGlRendererOps) return "OpenGL";
  return g_config.OutputMethod == 1 ? "SDL software" : "SDL";
}

// Reads the output size again; a change since the previous reading (not at
// loop start) says so in the text.
void read_output(PresentationReport* r, const RendererOps* ops) {
  // The size stays 0 by 0 when there is no presenter or it has no output_size.
  int w = 0, h = 0;
  if (ops && ops->output_size) ops->output_size(&w, &h);
  const SDL_WindowFlags flags = r->window ? SDL_GetWindowFlags(r->window) : 0;
  // A loop start only sets the baseline. Later a difference replaces the caller's text, once for
  // each change, because g_last takes the new values right after.
  if (r->kind != PRESENTATION_LOOP_START && g_last.valid && (w != g_last.w || h != g_last.h || flags != g_last.flags))
    r->text = "window changed";
  g_last = {true, w, h, flags};
  r->output_w = w;
  r->output_h = h;
}

}  // namespace

void presentation_report_set_loop(const PresentationReportLoop* loop) {
  // The struct is copied, so the caller's may go away, but the user pointer and functions in it
  // must stay valid until they are replaced.
  g_loop = loop ? *loop : PresentationReportLoop{nullptr, nullptr, nullptr};
}

void presentation_report_reset(void) { g_last = {false, 0, 0, 0}; }

bool presentation_report_wanted(void) {
  const DesktopDescriptor* d = desktop_descriptor();
  // A descriptor with a receiver but no overlay_active gate counts as wanting reports.
  return d && d->overlay_report && (!d->overlay_active || d->overlay_active() != 0);
}

void presentation_report(int kind, int stage, const char* text, double time, double elapsed, double cpu,
                         double extra) {
  if (!presentation_report_wanted()) return;
  // Zeroed first, so fields whose source is absent below reach the receiver as 0 or null.
  PresentationReport r{};
  r.kind = kind;
  r.stage = stage;
  r.time = time;
  r.elapsed = elapsed;
  r.cpu = cpu;
  r.extra = extra;
  r.text = text ? text : "";
  uint32_t last_frame = 0;
  if (g_loop.counters) g_loop.counters(g_loop.user, &last_frame, &r.presentations, &r.skipped_periods, &r.paused);
  // A compose timing carries the profile's frame, while an upload-present timing or a loop pass
  // carries the last simulated frame from the counters.
  r.frame = kind == PRESENTATION_STAGE_TIMING && stage != STAGE_UPLOAD_PRESENT ? stage_profile_frame() : last_frame;
  if (g_loop.first_pad)
    g_loop.first_pad(g_loop.user, &r.pad_joystick_id, &r.pad_x, &r.pad_y, &r.pad_connected, &r.pad_buttons);
  r.window = desktop_window();
  r.refresh_hz = r.window ? display_refresh_hz(r.window) : 0.0;
  const RendererOps* ops = presenter_current();
  r.renderer = ops == &kSdlRendererOps ? sdl_present_renderer() : nullptr;
  r.presenter = presenter_name(ops);
  r.vsync = desktop_vsync();
  // Only these kinds query the output again, which keeps the other stage reports cheap. Those
  // repeat the previous reading and so never announce a window change themselves.
  if (kind == PRESENTATION_LOOP_START || kind == PRESENTATION_LOOP_PASS ||
      (kind == PRESENTATION_STAGE_TIMING && stage == STAGE_UPLOAD_PRESENT))
    read_output(&r, ops);
  else if (g_last.valid) {
    r.output_w = g_last.w;
    r.output_h = g_last.h;
  }
  if (ops == &kGlRendererOps) {
    gl_present_info(&r.gl);
    r.gl_valid = gl_present_has_frame_info();
  }
  // The report lives on this stack frame, so the receiver must copy what it wants to keep after
  // returning.
  desktop_descriptor()->overlay_report(&r);
}
