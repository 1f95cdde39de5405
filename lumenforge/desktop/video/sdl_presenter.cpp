// The SDL presenter (SDL's 2D renderer with one streaming texture) and the
// renderer choice.
#include "lumenforge/desktop/video/sdl_presenter.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

#include "lumenforge/desktop/capture/capture.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/video/present_rect.h"
#include "lumenforge/desktop/video/picture_geometry.h"
#include "lumenforge/desktop/video/game_window.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/machine/snes.h"

namespace {
// The renderers the user can pick, built once on first use.
struct RendererList {
  struct Entry {
    char id[32];
    char name[32];  // display name
  } entries[RENDERER_LIST_MAX];
  int count = 0;
  const char* names[RENDERER_LIST_MAX] = {};  // the display names, for the launcher's list
};
RendererList g_renderers;

struct SdlPresenter {
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;  // streaming, ARGB8888
  int texture_w = 0, texture_h = 0;
  SDL_FRect source{}, destination{};  // of the current picture, set by begin_frame
  // What the host tells the presenter.
  int picture_w = 256, picture_h = 224;
  unsigned frame_number = 0;
  int hires_multiplier = 1;
  PresenterStageTimer timer = {nullptr, nullptr};
};
SdlPresenter g_sdl;

// One timed presenter step.
template <typename Step>
void timed(int stage, Step step) {
  double start = 0, cpu = -1;
  if (g_sdl.timer.begin) g_sdl.timer.begin(&start, &cpu);
  step();
  if (g_sdl.timer.end) g_sdl.timer.end(stage, start, cpu);
}

const char* display_name_of(const char* id) {
  static const char* const kNames[][2] = {{"direct3d", "Direct3D 9"}, {"direct3d11", "Direct3D 11"},
                                           {"direct3d12", "Direct3D 12"}, {"vulkan", "Vulkan"},
                                           {"metal", "Metal"},          {"gpu", "SDL3_GPU"},
                                           {"software", "Software"}};
  for (auto& n : kNames)
    if (!strcmp(id, n[0])) return n[1];
  return id;
}

SDL_ScaleMode scale_mode() { return g_config.LinearFiltering ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST; }

void set_vsync() {
  int mode = desktop_vsync_mode();
  if (!SDL_SetRenderVSync(g_sdl.renderer, mode) && mode == -1) SDL_SetRenderVSync(g_sdl.renderer, 1);
}

bool sdl_present_init(SDL_Window* window) {
  if (g_config.Shader && *g_config.Shader) printf("Warning: Shaders are supported only with the OpenGL backend\n");
  if (g_config.OutputMethod == 1) {
    g_sdl.renderer = SDL_CreateRenderer(window, "software");
  } else {
    g_sdl.renderer = SDL_CreateRenderer(window, nullptr);
    if (g_sdl.renderer) set_vsync();
  }
  if (!g_sdl.renderer) {
    printf("Failed to create renderer: %s\n", SDL_GetError());
    return false;
  }
  if (host_switches().host_profile || host_switches().frame_timing) {
    int vs = -2;
    if (!SDL_GetRenderVSync(g_sdl.renderer, &vs)) vs = -2;
    const char* n = SDL_GetRendererName(g_sdl.renderer);
    printf("Renderer: %s (vsync=%d display_hz=%.3f simulation_hz=%.6f)\n", n ? n : "(unknown)", vs,
           display_refresh_hz(window), desktop_simulation_hz());
  }
  g_sdl.texture = SDL_CreateTexture(g_sdl.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    g_sdl.picture_w, g_sdl.picture_h);
  if (!g_sdl.texture) {
    printf("Failed to create texture: %s\n", SDL_GetError());
    return false;
  }
  g_sdl.texture_w = g_sdl.picture_w, g_sdl.texture_h = g_sdl.picture_h;
  SDL_SetTextureBlendMode(g_sdl.texture, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(g_sdl.texture, scale_mode());
  return true;
}

void sdl_present_destroy() {
  if (g_sdl.texture) SDL_DestroyTexture(g_sdl.texture);
  if (g_sdl.renderer) SDL_DestroyRenderer(g_sdl.renderer);
  g_sdl.texture = nullptr;
  g_sdl.renderer = nullptr;
}

bool sdl_present_output_size(int* w, int* h) {
  if (g_sdl.renderer && SDL_GetCurrentRenderOutputSize(g_sdl.renderer, w, h)) return true;
  if (w) *w = 0;
  if (h) *h = 0;
  return false;
}

void sdl_present_begin_frame(int w, int h, void** pixels, int* pitch) {
  *pixels = nullptr;
  if (!g_sdl.renderer) return;
  if (!g_sdl.texture || g_sdl.texture_w != w || g_sdl.texture_h != h) {
    if (g_sdl.texture) SDL_DestroyTexture(g_sdl.texture);
    g_sdl.texture = SDL_CreateTexture(g_sdl.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!g_sdl.texture) desktop_fatal("SDL texture allocation failed");
    SDL_SetTextureScaleMode(g_sdl.texture, scale_mode());
    g_sdl.texture_w = w, g_sdl.texture_h = h;
  }
  SDL_SetTextureBlendMode(g_sdl.texture, SDL_BLENDMODE_NONE);
  int ow = 1, oh = 1;
  sdl_present_output_size(&ow, &oh);
  if (ow < 1) ow = 1;
  if (oh < 1) oh = 1;
  DesktopRect r;
  present_dest_rect(w / (g_sdl.hires_multiplier > 0 ? g_sdl.hires_multiplier : 1), h, ow, oh, g_config.DisplayAspect,
                    g_config.IgnoreAspectRatio != 0, &r);
  const DesktopDescriptor* d = desktop_descriptor();
  if (d && d->viewport_hook)
    d->viewport_hook(w / (g_sdl.hires_multiplier > 0 ? g_sdl.hires_multiplier : 1), h, ow, oh, &r);
  g_sdl.source = {0, 0, (float)w, (float)h};
  g_sdl.destination = {(float)r.x, (float)r.y, (float)r.w, (float)r.h};
  SDL_Rect lock = {0, 0, w, h};
  bool locked = false;
  timed(PRESENT_STAGE_LOCK, [&] { locked = SDL_LockTexture(g_sdl.texture, &lock, pixels, pitch); });
  if (!locked) {
    printf("Failed to lock texture: %s\n", SDL_GetError());
    *pixels = nullptr;
  }
}

void sdl_present_end_frame() {
  if (!g_sdl.renderer || !g_sdl.texture) return;
  timed(PRESENT_STAGE_UNLOCK, [] { SDL_UnlockTexture(g_sdl.texture); });
  // A headless run's drawable is never shown: it is filled and scaled only for
  // the frames that are captured (every frame clears it whole, so nothing of a
  // skipped frame could show in a later one).
  bool due = capture_frame_due(g_sdl.frame_number);
  if (capture_active() && !due) return;
  timed(PRESENT_STAGE_CLEAR, [] {
    SDL_SetRenderDrawColor(g_sdl.renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_sdl.renderer);
  });
  timed(PRESENT_STAGE_DRAW,
        [] { SDL_RenderTexture(g_sdl.renderer, g_sdl.texture, &g_sdl.source, &g_sdl.destination); });
  if (due) {
    SDL_Surface* shot = SDL_RenderReadPixels(g_sdl.renderer, nullptr);
    SDL_Surface* argb = nullptr;
    if (shot) argb = shot->format == SDL_PIXELFORMAT_ARGB8888 ? shot : SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ARGB8888);
    if (argb && SDL_LockSurface(argb)) {
      capture_write_frame((const uint32_t*)argb->pixels, argb->pitch, argb->w, argb->h, 0, 0, argb->w, argb->h,
                          g_sdl.frame_number);
      SDL_UnlockSurface(argb);
    } else {
      capture_write_frame(nullptr, 0, 0, 0, 0, 0, 0, 0, g_sdl.frame_number);
    }
    if (argb && argb != shot) SDL_DestroySurface(argb);
    if (shot) SDL_DestroySurface(shot);
  }
  timed(PRESENT_STAGE_PRESENT, [] { SDL_RenderPresent(g_sdl.renderer); });
}

void sdl_present_apply_settings() {
  if (g_sdl.renderer && g_config.OutputMethod != 1) set_vsync();
  if (g_sdl.texture) SDL_SetTextureScaleMode(g_sdl.texture, scale_mode());
}
}  // namespace

void sdl_present_set_stage_timer(const PresenterStageTimer* timer) {
  g_sdl.timer = timer ? *timer : PresenterStageTimer{nullptr, nullptr};
}
SDL_Renderer* sdl_present_renderer(void) { return g_sdl.renderer; }


const RendererOps kSdlRendererOps = {sdl_present_init,        sdl_present_destroy,   sdl_present_output_size,
                                     sdl_present_begin_frame, sdl_present_end_frame, sdl_present_apply_settings};

void sdl_present_set_picture_size(int w, int h) {
  g_sdl.picture_w = w > 0 ? w : 256;
  g_sdl.picture_h = h > 0 ? h : 224;
}
void sdl_present_set_frame_number(unsigned frame) { g_sdl.frame_number = frame; }
void sdl_present_set_hires_multiplier(int m) { g_sdl.hires_multiplier = m == 2 ? 2 : 1; }
void renderer_list_build(void) {
  if (g_renderers.count) return;
  auto add = [](const char* id, const char* name) {
    if (g_renderers.count >= RENDERER_LIST_MAX) return;
    RendererList::Entry& e = g_renderers.entries[g_renderers.count];
    snprintf(e.id, 32, "%s", id);
    snprintf(e.name, 32, "%s", name);
    g_renderers.names[g_renderers.count++] = e.name;
  };
  add("auto", "Auto");
  add("opengl", "OpenGL");
  int n = SDL_GetNumRenderDrivers();
  for (int i = 0; i < n; i++) {
    const char* id = SDL_GetRenderDriver(i);
    if (!id || !*id || !strcmp(id, "opengl") || !strcmp(id, "opengles2") || !strcmp(id, "opengles")) continue;
    add(id, display_name_of(id));
  }
}

int renderer_list_count(void) { return g_renderers.count; }
const char* renderer_list_id(int i) { return i >= 0 && i < g_renderers.count ? g_renderers.entries[i].id : nullptr; }
const char* renderer_list_name(int i) { return i >= 0 && i < g_renderers.count ? g_renderers.names[i] : nullptr; }

int renderer_index_from_settings(void) {
  renderer_list_build();
  const char* id = g_config.Renderer[0] ? g_config.Renderer
                   : g_config.OutputMethod == 2 ? "opengl"
                   : g_config.OutputMethod == 1 ? "software"
                                                : "auto";
  for (int i = 0; i < g_renderers.count; i++)
    if (!strcmp(g_renderers.entries[i].id, id)) return i;
  if (strcmp(id, "auto") != 0)
    fprintf(stderr, "[video] Renderer '%s' is not available in this build; using Auto\n", id);
  return 0;
}

void renderer_apply_choice(int index) {
  renderer_list_build();
  if (index < 0 || index >= g_renderers.count) index = 0;
  const char* id = g_renderers.count ? g_renderers.entries[index].id : "auto";
  size_t n = strnlen(id, sizeof g_config.Renderer - 1);
  memcpy(g_config.Renderer, id, n);
  g_config.Renderer[n] = 0;
  if (!strcmp(id, "opengl")) {
    g_config.OutputMethod = 2;
  } else if (!strcmp(id, "software")) {
    g_config.OutputMethod = 1;
  } else if (!strcmp(id, "auto")) {
    g_config.OutputMethod = g_config.Mode7Enabled ? 2 : 0;
  } else {
    g_config.OutputMethod = 0;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, id);
    host_log("renderer request: %s ([Graphics] Renderer)", id);
  }
}
