// The on-screen display drawn straight through an SDL renderer (texture path).
#include <SDL3/SDL.h>

#include "lumenforge/desktop/osd/osd.h"

namespace {
SDL_Texture* g_tex = nullptr;
SDL_Renderer* g_tex_renderer = nullptr;
int g_tex_w = 0, g_tex_h = 0;
}  // namespace

void osd_draw_sdl(SDL_Renderer* renderer) {
  uint32_t* px;
  int w, h;
  if (!renderer || !osd_panel(&px, &w, &h)) return;
  // The panel's width follows its text, so going from "60 FPS" to "120 FPS" needs a new texture. A
  // texture also belongs to the renderer that made it.
  if (!g_tex || g_tex_renderer != renderer || g_tex_w != w || g_tex_h != h) {
    if (g_tex) SDL_DestroyTexture(g_tex);
    g_tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    g_tex_renderer = renderer;
    g_tex_w = w;
    g_tex_h = h;
    // The pointer stays null after a failure, so the next call tries again.
    if (!g_tex) return;
    SDL_SetTextureBlendMode(g_tex, SDL_BLENDMODE_BLEND);
  }
  // Panel rows are packed, hence a pitch of four bytes per pixel.
  SDL_UpdateTexture(g_tex, nullptr, px, w * 4);
  SDL_FRect dst{8.0f, 8.0f, (float)w, (float)h};
  SDL_RenderTexture(renderer, g_tex, nullptr, &dst);
}
