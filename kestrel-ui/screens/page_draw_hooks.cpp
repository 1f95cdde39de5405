/*
 * Fills the draw slots of six pages with plain functions that forward to the screens' own draw
 * functions, and leaves the rest of the table as it was.
 */
#include "kestrel-ui/screens/page_draw_hooks.h"

#include "kestrel-ui/screens/audio_settings.h"
#include "kestrel-ui/screens/controller_config.h"
#include "kestrel-ui/screens/controller_page.h"
#include "kestrel-ui/screens/display_settings.h"
#include "kestrel-ui/screens/game_panel.h"
#include "kestrel-ui/screens/pages.h"
#include "kestrel-ui/screens/save_page.h"

namespace {
// With the target as a template argument, each instantiation is a function of its own with the
// hook's signature, and the first pointer goes unused.
template <void (*Draw)(LauncherModel*, const LauncherTheme&)>
void page(void*, LauncherModel* m, const LauncherTheme& t) {
  Draw(m, t);
}
// Reads kui_game_panel_fill at draw time, so the panel follows the layout chosen for the current
// frame.
void game_page(void*, LauncherModel* m, const LauncherTheme& t) { draw_game_panel(m, t, kui_game_panel_fill); }
}  // namespace

void kui_page_draw_hooks(KuiLauncherPageHooks* h) {
  h->game.draw = game_page;
  h->controller.draw = page<draw_controller_page>;
  h->save.draw = page<draw_save_page>;
  h->video.draw = page<draw_video_page>;
  h->audio.draw = page<draw_audio_page>;
  h->controller_config.draw = page<draw_controller_config_page>;
}
