/*
 * Chooses the presenter and keeps the state that the presenters share: the horizontal factor, the
 * frame number and the pacing. presenter_choose starts a presenter but does not record it;
 * presenter_set_current does that. The setters store a value here and pass it on, and
 * desktop_vsync_mode works out the swap interval anew at each call from the title, the
 * configuration and the TV mode.
 */
#include "lumenforge/desktop/video/presenter_choice.h"

#include <cstdint>
#include <cstdio>

#include "lumenforge/desktop/capture/capture.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/osd/osd.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/desktop/video/present_rect.h"
#include "lumenforge/desktop/video/presenter_gl.h"
#include "lumenforge/desktop/video/sdl_presenter.h"

namespace {
const RendererOps* g_current = nullptr;
bool g_tv_mode = false;
int g_hires_factor = 1;
unsigned g_frame_number = 0;
}

const RendererOps* presenter_choose(SDL_Window* window) {
  // Only the value 2 selects OpenGL; a failed start is not followed by a try of the other
  // presenter here.
  if (g_config.OutputMethod == 2) return gl_present_init(window) ? &kGlRendererOps : nullptr;
  return kSdlRendererOps.init(window) ? &kSdlRendererOps : nullptr;
}

const RendererOps* presenter_current(void) { return g_current; }
void presenter_set_current(const RendererOps* ops) { g_current = ops; }

void presenter_set_hires_factor(int factor) {
  g_hires_factor = factor == 2 ? 2 : 1;
  sdl_present_set_hires_multiplier(g_hires_factor);
  gl_present_set_horizontal_divisor(g_hires_factor);
  osd_set_horizontal_multiplier(g_hires_factor);
}
int presenter_hires_factor(void) { return g_hires_factor; }

void presenter_set_frame_number(unsigned frame) {
  g_frame_number = frame;
  sdl_present_set_frame_number(frame);
  if (capture_active()) gl_present_request_capture((int)frame);
}
unsigned presenter_frame_number(void) { return g_frame_number; }

int desktop_vsync(void) { return g_config.VSync; }

void desktop_set_vsync(int choice) {
  g_config.VSync = (uint8_t)(choice < 0 ? 0 : (choice > 2 ? 2 : choice));
  desktop_mark_settings_changed();
  // Stored before apply_settings, because the OpenGL presenter applies the stored interval there.
  // With no current presenter the value waits for gl_present_init.
  gl_present_set_swap_interval(desktop_vsync_mode());
  if (g_current && g_current->apply_settings) g_current->apply_settings();
}

double title_display_rate(void) {
  const DesktopDescriptor* d = desktop_descriptor();
  if (!d || !d->display_rate_check) return 0;
  double r = d->display_rate_check(0);
  // A negative rate or NaN counts as no rate.
  return r > 0 ? r : 0;
}

int swap_interval_for(bool title_rate, bool disable_frame_delay, bool tv_mode, int vsync) {
  // The order of the tests is the priority: with TV mode on, vsync 0 still gives 1, but a title
  // rate gives 0 even then.
  if (title_rate || disable_frame_delay) return 0;
  if (tv_mode) return 1;
  return vsync == 0 ? 0 : (vsync == 2 ? -1 : 1);
}

int desktop_vsync_mode(void) {
  return swap_interval_for(title_display_rate() > 0, g_config.DisableFrameDelay != 0, g_tv_mode, g_config.VSync);
}

void desktop_set_tv_mode(bool on) {
  g_tv_mode = on;
  gl_present_set_whole_pixels(on);
  fprintf(stderr, "[tv] 60 Hz TV mode %s\n", on ? "ON (VSync on, display is the clock, whole-number scaling)" : "off");
}
bool desktop_tv_mode(void) { return g_tv_mode; }
