// Player-view windows, their compositor and the presentation-debug hooks.
#include "lumenforge/desktop/video/player_views.h"

#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>

namespace {
PlayerViewSlot g_views[PLAYER_VIEW_COUNT];
// One buffer serves every composition, so a returned picture lasts only until the next compose or
// free.
uint32_t* g_compose = nullptr;
size_t g_compose_cap = 0;

struct GlPair {
  SDL_Window* window;
  SDL_GLContext context;
};
GlPair gl_current() { return {SDL_GL_GetCurrentWindow(), SDL_GL_GetCurrentContext()}; }
// Makes the remembered pair current again when making or destroying a view
// changed it; a remembered "none" makes no context current.
void gl_restore(const GlPair& p) {
  GlPair now = gl_current();
  if (now.window != p.window || now.context != p.context) SDL_GL_MakeCurrent(p.window, p.context);
}

// Puts the main window at the left and the view at the right of the usable area, both at the same
// size. w and h carry the wanted size in and change only when the fit succeeds; a fullscreen main
// window is left alone.
void place_views(SDL_Window* main_window, SDL_Window* view, int* w, int* h) {
  if (SDL_GetWindowFlags(main_window) & SDL_WINDOW_FULLSCREEN) return;
  SDL_DisplayID d = SDL_GetDisplayForWindow(main_window);
  SDL_Rect u;
  if (!d || !SDL_GetDisplayUsableBounds(d, &u)) return;
  int width = *w, height = *h;
  if (!player_view_fit(u.w, u.h, &width, &height)) return;
  int top = u.y + (u.h - height) / 2;
  SDL_SetWindowSize(main_window, width, height);
  SDL_SetWindowSize(view, width, height);
  SDL_SetWindowPosition(main_window, u.x + 12, top);
  SDL_SetWindowPosition(view, u.x + u.w - width - 12, top);
  *w = width;
  *h = height;
}
}  // namespace

// Shrinks a size, keeping its proportions, so that two windows fit side by side with 12 pixels at
// each edge and between them. In a 1000 x 700 area, 768 x 288 becomes 482 x 180: half is (1000 -
// 36) / 2, and 288 * 482 / 768 rounds down. Sizes that already fit are not enlarged.
bool player_view_fit(int uw, int uh, int* width, int* height) {
  if (uw <= 37 || uh <= 72) return false;
  int w = *width, h = *height;
  int half = (uw - 36) / 2;
  if (w > half) {
    h = h * half / w;
    w = half;
  }
  if (h > uh - 72) {
    w = w * (uh - 72) / h;
    h = uh - 72;
  }
  // Rounding can take a very flat or narrow size to zero; the caller's values are then left
  // unchanged.
  if (w <= 0 || h <= 0) return false;
  *width = w;
  *height = h;
  return true;
}

PlayerViewSlot* player_view_slot(int index) {
  return (index >= 0 && index < PLAYER_VIEW_COUNT) ? &g_views[index] : nullptr;
}

// Frees in dependency order, texture before renderer before window, then zeroes the whole slot.
// That includes closed_by_user, so a caller that needs the flag must save it or set it afterwards.
void player_view_close(PlayerViewSlot* s) {
  if (!s) return;
  if (!s->window && !s->renderer && !s->texture) {
    memset(s, 0, sizeof *s);
    return;
  }
  GlPair keep = gl_current();
  // A window about to be destroyed must not be made current again, so the remembered pair becomes
  // "none".
  if (keep.window == s->window) keep = {nullptr, nullptr};
  if (s->texture) SDL_DestroyTexture(s->texture);
  if (s->renderer) SDL_DestroyRenderer(s->renderer);
  if (s->window) SDL_DestroyWindow(s->window);
  memset(s, 0, sizeof *s);
  gl_restore(keep);
}

// Asks the drawer twice for each open view: first with a 0 x 0 output, to learn whether the view
// is wanted and its title and size, then with the real output size for the pixels. A refusal at
// either call closes the view without counting as a failure.
bool player_views_present(SDL_Window* main_window, const uint32_t* picture, int picture_width, int picture_height,
                          PlayerViewDrawer drawer) {
  if (!drawer) return true;
  // Work on a view's renderer can switch the current OpenGL context. Failures below therefore
  // break instead of returning, so the restore after the loop still runs.
  GlPair keep = gl_current();
  bool ok = true;
  for (int v = 0; v < PLAYER_VIEW_COUNT && ok; v++) {
    PlayerViewSlot* s = &g_views[v];
    PlayerViewFrame f;
    memset(&f, 0, sizeof f);
    if (!drawer(picture, picture_width, picture_height, v, 0, 0, &f)) {
      // Closing zeroes the slot; carrying the flag over keeps a view the user dismissed from
      // reopening when the drawer wants it again.
      int flag = s->closed_by_user;
      player_view_close(s);
      s->closed_by_user = flag;
      continue;
    }
    if (s->closed_by_user) continue;
    if (!s->window) {
      int w = f.requested_width < 1 ? 768 : f.requested_width;
      int h = f.requested_height < 1 ? 288 : f.requested_height;
      SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE;
      if (main_window && (SDL_GetWindowFlags(main_window) & SDL_WINDOW_HIDDEN)) flags |= SDL_WINDOW_HIDDEN;
      s->window = SDL_CreateWindow(f.title ? f.title : "Player view", w, h, flags);
      if (!s->window) {
        ok = false;
        break;
      }
      s->renderer = SDL_CreateRenderer(s->window, nullptr);
      if (!s->renderer) {
        ok = false;
        break;
      }
      // With sync on, presenting each view could wait for a display refresh and hold up the
      // caller.
      SDL_SetRenderVSync(s->renderer, 0);
      // Placement happens only at creation, so windows the user moves or resizes later stay as
      // they are.
      if (main_window) place_views(main_window, s->window, &w, &h);
    }
    int ow = 0, oh = 0;
    // An output without area has nothing to draw into, so the view is skipped for this picture and
    // kept open.
    if (!SDL_GetCurrentRenderOutputSize(s->renderer, &ow, &oh) || ow <= 0 || oh <= 0) continue;
    memset(&f, 0, sizeof f);
    if (!drawer(picture, picture_width, picture_height, v, ow, oh, &f)) {
      int flag = s->closed_by_user;
      player_view_close(s);
      s->closed_by_user = flag;
      continue;
    }
    // The upper pitch limit is the largest int, since SDL_UpdateTexture takes the pitch as one;
    // the row size is computed in 64 bits to avoid overflow.
    if (!f.pixels || f.width < 1 || f.height < 1 || f.pitch < (uint64_t)f.width * 4 || f.pitch > 2147483647ull) {
      ok = false;
      break;
    }
    // The texture is reused until the drawer's picture size changes, as an update cannot resize
    // it.
    if (!s->texture || s->texture_width != f.width || s->texture_height != f.height) {
      if (s->texture) SDL_DestroyTexture(s->texture);
      s->texture = SDL_CreateTexture(s->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, f.width,
                                     f.height);
      if (!s->texture) {
        s->texture_width = s->texture_height = 0;
        ok = false;
        break;
      }
      SDL_SetTextureScaleMode(s->texture, SDL_SCALEMODE_NEAREST);
      SDL_SetTextureBlendMode(s->texture, SDL_BLENDMODE_NONE);
      s->texture_width = f.width;
      s->texture_height = f.height;
    }
    if (!SDL_UpdateTexture(s->texture, nullptr, f.pixels, (int)f.pitch)) {
      ok = false;
      break;
    }
    SDL_SetRenderDrawColor(s->renderer, 0, 0, 0, 255);
    SDL_RenderClear(s->renderer);
    SDL_FRect src = {(float)f.src[0], (float)f.src[1], (float)f.src[2], (float)f.src[3]};
    SDL_FRect dst = {(float)f.dst[0], (float)f.dst[1], (float)f.dst[2], (float)f.dst[3]};
    SDL_RenderTexture(s->renderer, s->texture, &src, &dst);
    SDL_RenderPresent(s->renderer);
  }
  gl_restore(keep);
  return ok;
}

bool player_views_handle_close_event(const SDL_Event* e) {
  if (!e || e->type != SDL_EVENT_WINDOW_CLOSE_REQUESTED) return false;
  for (PlayerViewSlot& s : g_views)
    if (s.window && SDL_GetWindowID(s.window) == e->window.windowID) {
      player_view_close(&s);
      // Set after the close, which would otherwise clear it; present then skips this view until
      // the slot is zeroed without the flag being put back, as in player_views_close_all.
      s.closed_by_user = 1;
      return true;
    }
  return false;
}

void player_views_close_all(void) {
  for (PlayerViewSlot& s : g_views) player_view_close(&s);
}

// Paints the sources in order with nearest-pixel scaling, so later ones cover earlier ones and
// uncovered pixels stay zero. One malformed source makes the whole result null, even after others
// were painted.
const uint32_t* player_view_compose(int ow, int oh, const PlayerViewSource* sources, int count) {
  if (ow < 1 || ow > 16384 || oh < 1 || oh > 16384 || (count != 0 && !sources)) return nullptr;
  size_t need = (size_t)ow * (size_t)oh;
  if (g_compose_cap < need) {
    uint32_t* n = (uint32_t*)realloc(g_compose, need * sizeof(uint32_t));
    if (!n) return nullptr;
    g_compose = n;
    g_compose_cap = need;
  }
  memset(g_compose, 0, need * sizeof(uint32_t));
  for (int i = 0; i < count; i++) {
    const PlayerViewSource& s = sources[i];
    if (!s.pixels || s.src[2] <= 0 || s.src[3] <= 0 || s.dst[2] <= 0 || s.dst[3] <= 0 || s.width <= 0 ||
        s.height <= 0 || s.pitch < (uint64_t)s.width * 4)
      return nullptr;
    for (int y = s.dst[1]; y < s.dst[1] + s.dst[3]; y++) {
      if (y < 0 || y >= oh) continue;
      // Maps an output row back to a source row, in 64 bits so the product cannot overflow. With
      // 224 source rows shown on 448, row 3 of the destination reads 3 * 224 / 448 = 1. Rows
      // outside the output or the source are skipped, so rectangles may hang over the edges.
      int64_t sy = (int64_t)(y - s.dst[1]) * s.src[3] / s.dst[3] + s.src[1];
      if (sy < 0 || sy >= s.height) continue;
      const uint32_t* row = (const uint32_t*)((const uint8_t*)s.pixels + (size_t)sy * s.pitch);
      for (int x = s.dst[0]; x < s.dst[0] + s.dst[2]; x++) {
        if (x < 0 || x >= ow) continue;
        int64_t sx = (int64_t)(x - s.dst[0]) * s.src[2] / s.dst[2] + s.src[0];
        if (sx < 0 || sx >= s.width) continue;
        g_compose[(size_t)y * ow + x] = row[sx];
      }
    }
  }
  return g_compose;
}

void player_view_compose_free(void) {
  free(g_compose);
  g_compose = nullptr;
  // Capacity must drop with the pointer, or the next compose would skip allocation and write
  // through null.
  g_compose_cap = 0;
}

// These hooks keep no state: the debug view always reports inactive and offers no picture.
void present_debug_reset(void) {}
void present_debug_capture(const uint32_t*, int, int, int) {}
void present_debug_toggle(void) {}
void present_debug_step_forward(void) {}
void present_debug_step_back(void) {}
int present_debug_active(void) { return 0; }
const uint32_t* present_debug_picture(int*, int*) { return nullptr; }
