// The launcher window.
#include "kestrel-ui/model/launcher_window.h"

#include "kestrel-ui/model/host_config_ini.h"
#include "kestrel-ui/model/launcher_textures.h"

#define SDL_MAIN_HANDLED
#include <SDL3/SDL_main.h>
#include <glad/gl.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <string>

namespace {

// Provides a GL 3.3 window in one of two ways, and closing undoes only what that way started.
// kui_window_open starts SDL, creates a window and context, and then sizes the window again,
// because the display scale is known only once the window exists. kui_window_attach adds a second
// context to a window the host owns and remembers which context was current, so that
// kui_window_close can give it back. The logical and pixel sizes are a snapshot taken by
// kui_window_update_scale, so call it again after a size or scale change. The two flags here are
// process-wide and are read at the moment of use.
bool g_owns_sdl = true;
// Read only while a window is being opened; setting it later does not hide an open one.
bool g_hidden = false;
constexpr SDL_InitFlags kSubsystems = SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_SENSOR;

// "1280x800" gives an area of that size at 0, 0. An unset value, or one without two positive
// numbers, leaves *r alone.
bool forced_bounds(SDL_Rect* r) {
  const char* v = getenv("VEZ_FORCE_USABLE_BOUNDS");
  int w = 0, h = 0;
  if (!v || sscanf(v, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
  *r = {0, 0, w, h};
  return true;
}

// The forced or the display's usable area; for the first size an area that is
// not positive counts as none too (placement takes it as its room does).
bool usable_area(SDL_DisplayID display, SDL_Rect* r, bool positive_only) {
  // The forced area comes first, so it works even when no display is known.
  if (forced_bounds(r)) return true;
  if (!display || !SDL_GetDisplayUsableBounds(display, r)) return false;
  return !positive_only || (r->w > 0 && r->h > 0);
}

// X11 stores a window's title in the process's character set: under the C
// locale a UTF-8 title reaches WM_NAME as Latin-1 bytes ("Saga â€" for an em
// dash) and _NET_WM_NAME is not set at all. While a title with non-ASCII text
// is handed over, the character set is UTF-8; the locale is put back after.
class Utf8Titles {
 public:
  explicit Utf8Titles(const char* title) {
    bool ascii = true;
    // A null title runs the loop zero times and counts as ASCII.
    for (const char* p = title; p && *p; ++p) ascii = ascii && (unsigned char)*p < 0x80;
    if (ascii || strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    const char* now = setlocale(LC_CTYPE, nullptr);
    // The name is copied because a later setlocale call may overwrite the string it returned.
    saved_ = now ? now : "C";
    // The first locale that is installed wins. If none is, the locale stays as it was and the
    // destructor has nothing to restore.
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
      if (setlocale(LC_CTYPE, name)) {
        switched_ = true;
        return;
      }
  }
  ~Utf8Titles() {
    if (switched_) setlocale(LC_CTYPE, saved_.c_str());
  }
  // A copy would put the locale back a second time.
  Utf8Titles(const Utf8Titles&) = delete;
  Utf8Titles& operator=(const Utf8Titles&) = delete;

 private:
  std::string saved_;
  bool switched_ = false;
};

// Centres the window with its borders in the area. With an area 1920 wide at 0, a width of 1280
// and borders of 1, x is 1 + 638 / 2 = 320. When the window is larger than the area the slack is
// negative, and max keeps the top left corner, borders included, inside the area.
void place(SDL_Window* win, const SDL_Rect& area, int w, int h, int top, int left, int bottom, int right) {
  SDL_SetWindowSize(win, w, h);
  int x = std::max(area.x + left, area.x + left + (area.w - w - left - right) / 2);
  int y = std::max(area.y + top, area.y + top + (area.h - h - top - bottom) / 2);
  SDL_SetWindowPosition(win, x, y);
}

}  // namespace

void kui_set_host_keeps_sdl(bool keeps) { g_owns_sdl = !keeps; }
void kui_set_window_hidden(bool hidden) { g_hidden = hidden; }

// When the host keeps SDL, SDL_Quit would also end the subsystems the host uses, so only the
// launcher's own references are given back.
void kui_platform_quit() {
  if (g_owns_sdl)
    SDL_Quit();
  else
    SDL_QuitSubSystem(kSubsystems);
}

void kui_window_fit_size(int W, int H, int area_w, int area_h, int* out_w, int* out_h) {
  *out_w = W;
  *out_h = H;
  // Leaves 64 units free in each direction. If nothing remains, or the wanted size fits, the
  // wanted size set above stands.
  int AW = area_w - 64, AH = area_h - 64;
  if (AW <= 0 || AH <= 0 || (W <= AW && H <= AH)) return;
  // The smaller ratio keeps the proportions: 1280 x 720 in a 1024 x 768 area has 960 x 704 to use,
  // so s is 0.75 and the size becomes 960 x 540.
  double s = std::min(double(AW) / W, double(AH) / H);
  int w = int(W * s), h = int(H * s);
  // Scaling does not go below 820 x 600 where the area has room for that, even if the proportions
  // suffer: the 960 x 540 above becomes 960 x 600.
  int rw = w < 820 && AW >= 820 ? 820 : std::min(w, AW);
  int rh = h < 600 && AH >= 600 ? 600 : std::min(h, AH);
  *out_w = rw > 0 ? rw : W;
  *out_h = rh > 0 ? rh : H;
}

bool kui_window_open(LauncherWindow* w, const char* title, int W, int H) {
  if (!w) return false;
  // Cleared first, so kui_window_close after a failed open finds nothing to release and does not
  // quit SDL again.
  memset(w, 0, sizeof *w);
  kui_boot_timing_mark("kui:platform_open:begin");
  // Needed before SDL_Init because SDL_MAIN_HANDLED keeps SDL from wrapping main.
  SDL_SetMainReady();
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5, "1");
  if (!SDL_Init(kSubsystems)) {
    fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
    return false;
  }
  // SDL packs its version as major * 1000000 + minor * 1000 + patch, so 3002010 prints as 3.2.10.
  int v = SDL_GetVersion();
  fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", v / 1000000, v / 1000 % 1000, v % 1000,
          SDL_GetRevision());
  // These attributes take effect when the window and context are created, so they must be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  // Both variables must be set; their values do not matter.
  bool hidden = g_hidden || (getenv("VEZ_SCRIPT") && getenv("VEZ_TEST_HIDDEN"));
  SDL_WindowFlags flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
  if (hidden) flags |= SDL_WINDOW_HIDDEN;
  int cw = W, ch = H;
  if (W > 0 && H > 0) {
    SDL_Rect area;
    if (usable_area(SDL_GetPrimaryDisplay(), &area, true)) kui_window_fit_size(W, H, area.w, area.h, &cw, &ch);
  }
  const char* name = title ? title : "Launcher";
  {
    // The block ends right after the window is created, so the locale is switched only for that
    // call.
    Utf8Titles utf8(name);
    w->window = SDL_CreateWindow(name, cw, ch, flags);
  }
  if (!w->window) {
    fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
    kui_platform_quit();
    return false;
  }
  w->gl_context = SDL_GL_CreateContext(w->window);
  // A context that was created but cannot be made current is still destroyed, and before its
  // window.
  if (!w->gl_context || !SDL_GL_MakeCurrent(w->window, w->gl_context)) {
    fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
    if (w->gl_context) SDL_GL_DestroyContext(w->gl_context);
    SDL_DestroyWindow(w->window);
    memset(w, 0, sizeof *w);
    kui_platform_quit();
    return false;
  }
  // Loading the GL functions needs the current context from the step above.
  gladLoadGL((GLADloadfunc)SDL_GL_GetProcAddress);
  SDL_GL_SetSwapInterval(1);
  kui_window_update_scale(w);
  if (!hidden && W > 0 && H > 0) {
    // pixel_ratio is window units per logical unit: at 1.5 a wanted width of 1280 becomes 1920.
    float f = w->pixel_ratio > 0 ? w->pixel_ratio : 1;
    int ww = int(W * f), wh = int(H * f);
    SDL_Rect area;
    if (!usable_area(SDL_GetDisplayForWindow(w->window), &area, false)) {
      if (f != 1) {
        SDL_SetWindowSize(w->window, ww, wh);
        SDL_SetWindowPosition(w->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        kui_window_update_scale(w);
      }
    } else {
      int top = 0, left = 0, bottom = 0, right = 0;
      SDL_GetWindowBordersSize(w->window, &top, &left, &bottom, &right);
      // 16 logical units on each side; at a ratio of 1.5 that is 24 * 2 = 48.
      int margin = int(f * 16) * 2;
      int room_w = area.w - left - right - margin, room_h = area.h - top - bottom - margin;
      // The full size is used when it fits, and also when the area leaves no room at all to clip
      // it to.
      if (room_w <= 0 || room_h <= 0 || (ww <= room_w && wh <= room_h)) {
        place(w->window, area, ww, wh, top, left, bottom, right);
      } else {
        place(w->window, area, std::min(ww, room_w), std::min(wh, room_h), top, left, bottom, right);
        SDL_MaximizeWindow(w->window);
      }
      kui_window_update_scale(w);
    }
  }
  kui_boot_timing_mark("kui:platform_open:window+gl_ready");
  return true;
}

bool kui_window_attach(LauncherWindow* w, SDL_Window* host) {
  if (!w || !host) return false;
  // Checked before *w is cleared, so a refusal here leaves the caller's struct unchanged.
  if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) || !(SDL_GetWindowFlags(host) & SDL_WINDOW_OPENGL)) return false;
  memset(w, 0, sizeof *w);
  kui_boot_timing_mark("kui:platform_open:begin");
  w->window = host;
  // Set before the first step that can fail, so kui_window_close takes the attached branch and
  // never destroys the host's window.
  w->attached = 1;
  // Must be read before SDL_GL_CreateContext, which makes the new context current.
  w->host_gl_window = SDL_GL_GetCurrentWindow();
  w->host_gl_context = SDL_GL_GetCurrentContext();
  // Starts only what is not running yet and records it, so closing does not stop a subsystem the
  // host had started.
  for (SDL_InitFlags s : {SDL_INIT_GAMEPAD, SDL_INIT_SENSOR}) {
    if (SDL_WasInit(s) & s) continue;
    if (!SDL_InitSubSystem(s)) {
      fprintf(stderr, "[launcher] SDL_InitSubSystem failed: %s\n", SDL_GetError());
      kui_window_close(w);
      return false;
    }
    w->started_subsystems |= s;
  }
  w->gl_context = SDL_GL_CreateContext(host);
  if (!w->gl_context || !SDL_GL_MakeCurrent(host, w->gl_context)) {
    fprintf(stderr, "[launcher] SDL GL attachment failed: %s\n", SDL_GetError());
    kui_window_close(w);
    return false;
  }
  gladLoadGL((GLADloadfunc)SDL_GL_GetProcAddress);
  SDL_GL_SetSwapInterval(1);
  kui_window_update_scale(w);
  kui_boot_timing_mark("kui:platform_open:window+gl_ready");
  return true;
}

void kui_window_update_scale(LauncherWindow* w) {
  if (!w || !w->window) return;
  int lw = 0, lh = 0;
  SDL_GetWindowSize(w->window, &lw, &lh);
  SDL_GetWindowSizeInPixels(w->window, &w->pixel_width, &w->pixel_height);
  float s = SDL_GetWindowDisplayScale(w->window);
  const char* forced = getenv("VEZ_FORCE_SCALE");
  // No scale could be read: without a forced value everything is taken as 1 to 1.
  if (s <= 0) {
    if (!forced) {
      w->logical_width = lw;
      w->logical_height = lh;
      w->display_scale = 1;
      w->pixel_ratio = 1;
      return;
    }
    s = 1;
  }
  // A decimal number, the whole value (no blank, sign, hexadecimal form or
  // text after it).
  if (forced && *forced && forced[strspn(forced, "0123456789.")] == 0) {
    char* end = nullptr;
    float v = strtof(forced, &end);
    // The test for end rejects values such as "1.2.3", which pass the character check. Only values
    // above 1 and up to 4 are taken.
    if (end && !*end && v > 1 && v <= 4) s = v;
  }
  w->logical_width = lw;
  w->logical_height = lh;
  w->display_scale = s;
  w->pixel_ratio = 1;
  // Equal widths mean window units are pixels, so the logical size has to be derived: 1920 at a
  // scale of 1.5 gives 1280. Where the system scales by itself, say 1280 units for 1920 pixels,
  // the logical size stays 1280.
  if (s > 1 && lw > 0 && lw == w->pixel_width) {
    w->logical_width = int(w->pixel_width / s);
    w->logical_height = int(w->pixel_height / s);
  }
  // Computed from the truncated width, not from s, so the two fields agree: 1000 at 1.5 gives 666
  // and a ratio of about 1.5015.
  if (w->logical_width > 0) w->pixel_ratio = float(lw) / float(w->logical_width);
}

void kui_window_set_icon(LauncherWindow* w, const char* path) {
  if (!w || !w->window || !path || !*path) return;
  int iw = 0, ih = 0;
  uint8_t* px = kui_image_decode_rgba(path, &iw, &ih);
  if (!px) return;
  // The surface only borrows the pixels, so they are freed after it is destroyed.
  SDL_Surface* s = SDL_CreateSurfaceFrom(iw, ih, SDL_PIXELFORMAT_RGBA32, px, iw * 4);
  if (s) {
    SDL_SetWindowIcon(w->window, s);
    SDL_DestroySurface(s);
  }
  kui_image_free(px);
}

void kui_window_swap(LauncherWindow* w) {
  if (w && w->window) SDL_GL_SwapWindow(w->window);
}

// The struct ends up zeroed in both branches, so closing twice does no harm.
void kui_window_close(LauncherWindow* w) {
  if (!w) return;
  if (w->attached) {
    // The host's context becomes current before the launcher's is destroyed. If the host had none,
    // the null context just releases the launcher's.
    if (w->host_gl_context || w->gl_context)
      SDL_GL_MakeCurrent(w->host_gl_context ? w->host_gl_window : w->window, w->host_gl_context);
    if (w->gl_context) SDL_GL_DestroyContext(w->gl_context);
    if (w->started_subsystems) SDL_QuitSubSystem(w->started_subsystems);
    memset(w, 0, sizeof *w);
    return;
  }
  if (w->gl_context) SDL_GL_DestroyContext(w->gl_context);
  if (w->window) SDL_DestroyWindow(w->window);
  // The pointers serve here only as a sign that something was open; a zeroed struct must not shut
  // SDL down.
  if (w->window || w->gl_context) kui_platform_quit();
  memset(w, 0, sizeof *w);
}
