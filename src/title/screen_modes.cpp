// Screen modes and pictures per second (see screen_modes.h).
#include "src/title/screen_modes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/audio/audio_output.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/video/present_rect.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "src/title/title_exit.h"
#include "src/title/title_ops.h"

namespace {
constexpr double kHostFieldRate = 60.098811862;
constexpr double kNtscFieldRate = 59.94;

// g_pps is -1 until SWS_PPS has been read; the second core is on unless the switch says otherwise.
int g_tv = 0, g_tv_fill = 0, g_second_core = 1, g_pps = -1, g_slow_warned = 0;

bool starts_with_0(const char* v) { return v && v[0] == '0'; }

// A separate flag is needed because null is a valid answer: it means the variable is unset.
struct LayersSwitch {
  bool read;
  const char* value;
};
LayersSwitch g_layers = {false, nullptr};
}  // namespace

const char* sws_layers_switch() {
  if (!g_layers.read) {
    g_layers.read = true;
    g_layers.value = getenv("SWS_LAYERS");
  }
  return g_layers.value;
}

int sws_pictures_per_second() {
  if (g_pps < 0) {
    const char* v = getenv("SWS_PPS");
    long n = (v && *v) ? strtol(v, nullptr, 10) : 60;
    // Only 120 and 240 are taken; 144 or text gives 60.
    g_pps = (n == 120 || n == 240) ? int(n) : 60;
  }
  // TV mode overrides the choice without changing g_pps.
  return g_tv ? 60 : g_pps;
}

int sws_tv_mode() { return g_tv; }
int sws_tv_fill() { return g_tv_fill; }
int sws_second_core_choice() { return g_second_core; }

int sws_tv_layers_wanted() { return g_tv && !starts_with_0(getenv("SWS_TV_LAYERS")) ? 1 : 0; }

double sws_glide_step() {
  int p = sws_pictures_per_second();
  // The part of a field that one picture covers: 0.5 at 120 pictures, 0.25 at 240.
  return p > 60 ? 60.0 / p : 1.0;
}

double sws_screen_field_rate() { return sws_pictures_per_second() == 240 ? kNtscFieldRate : kHostFieldRate; }

void sws_apply_screen() {
  const char* screen = getenv("SWS_SCREEN");
  g_tv_fill = screen && strcmp(screen, "tvfill") == 0;
  // The TV mode is settled first, because the picture rate, the TV layers and whole-pixel scaling
  // below depend on it.
  g_tv = g_tv_fill || (screen && strcmp(screen, "tv") == 0);
  const char* core = getenv("SWS_SECOND_CORE");
  if (core && *core) g_second_core = core[0] == '0' ? 0 : 1;
  desktop_set_tv_mode(g_tv != 0);
  const char* whole = getenv("SWS_WHOLE_PIXELS");
  if (!g_tv && whole && whole[0] == '1') {
    gl_present_set_whole_pixels(true);
    fprintf(stderr, "[sws] whole-number scaling on the monitor (SWS_WHOLE_PIXELS=1)\n");
  }
  // Replaces the renderer only when the config leaves it empty or on auto; a named renderer
  // stands, and so does SWS_LAYERS starting with 0.
  if ((sws_pictures_per_second() > 60 || sws_tv_layers_wanted()) && !starts_with_0(sws_layers_switch()) &&
      (g_config.Renderer[0] == 0 || strcmp(g_config.Renderer, "auto") == 0)) {
    snprintf(g_config.Renderer, sizeof g_config.Renderer, "%s", "opengl");
    g_config.OutputMethod = 2;
    fprintf(stderr, "[sws] OpenGL presenter for this session (GPU layers)\n");
  }
  gl_present_set_fill(g_tv && g_tv_fill);
  fprintf(stderr, "[sws] screen: %s, %d pictures/s (fields %.4f/s), second core %s\n",
          !g_tv ? "monitor" : (g_tv_fill ? "TV 60 Hz, fill" : "TV 60 Hz"), sws_pictures_per_second(),
          sws_screen_field_rate(), sws_second_core_wanted() ? "ON" : "off (used in TV mode / high refresh only)");
  title_exit_register(sws_screen_exit_report);
}

// Returns the rate to present at, or 0 to stay with the game's own pictures.
double sws_display_rate_check(double display_hz) {
  int p = sws_pictures_per_second();
  if (p <= 60) return 0;
  // Five per cent of slack: 120 pictures need at least 114 Hz, 240 need 228. A display rate of 0
  // or below skips the test.
  if (display_hz > 0 && display_hz < p * 0.95) {
    if (!g_slow_warned) {
      g_slow_warned = 1;
      fprintf(stderr, "[sws] %d pictures/s asked, but the display runs at %.2f Hz: showing the game's own 60\n", p,
              display_hz);
    }
    return 0;
  }
  // 120 gives 2 * 60.098811862, about 120.2; 240 gives 4 * 59.94 = 239.76.
  return (p / 60) * (p == 240 ? kNtscFieldRate : kHostFieldRate);
}

void sws_screen_exit_report() {
  fprintf(stderr, "[sws] exit report: screen=%s pps=%d second_core=%d audio gaps (skips) while playing: %llu\n",
          !g_tv ? "monitor" : (g_tv_fill ? "tvfill" : "tv"), sws_pictures_per_second(), g_second_core,
          (unsigned long long)audio_underrun_count());
  uint64_t replays[4];
  interp_idle_replay_stats(replays);
  fprintf(stderr, "[sws] idle replays: %llu (%llu stopped at an IRQ latch), %llu replayed of %llu steps (interpreted + replayed)\n",
          (unsigned long long)replays[0], (unsigned long long)replays[1], (unsigned long long)replays[2],
          (unsigned long long)replays[3]);
}

void sws_screen_reset_for_test() {
  g_tv = g_tv_fill = 0, g_second_core = 1, g_pps = -1, g_slow_warned = 0;
  // Enough to forget the switch, as the next call then overwrites the stored pointer.
  g_layers.read = false;
}
