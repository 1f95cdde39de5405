#include "lumenforge/desktop/video/presenter_choice.h"

#include <cstdint>

#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/desktop/video/presenter_gl.h"
#include "lumenforge/desktop/video/sdl_presenter.h"

namespace {
const RendererOps* g_current = nullptr;
}

const RendererOps* presenter_choose(SDL_Window* window) {
  if (g_config.OutputMethod == 2) {
    if (gl_present_init(window)) return &kGlRendererOps;
    host_log("desktop GL unavailable; native SDL presentation");
  }
  if (kSdlRendererOps.init(window)) return &kSdlRendererOps;
  return nullptr;
}

const RendererOps* presenter_current(void) { return g_current; }
void presenter_set_current(const RendererOps* ops) { g_current = ops; }

int desktop_vsync(void) { return g_config.VSync; }

void desktop_set_vsync(int choice) {
  g_config.VSync = (uint8_t)(choice < 0 ? 0 : (choice > 2 ? 2 : choice));
  desktop_mark_settings_changed();
  gl_present_set_swap_interval(desktop_vsync_mode());
  if (g_current && g_current->apply_settings) g_current->apply_settings();
}
