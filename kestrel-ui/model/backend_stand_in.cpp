// The UI loop until the launcher screens land: it keeps the window alive,
// polls the job, runs the debug script one command a frame and turns a play
// request into the run's exit.
#include "kestrel-ui/input/debug_script.h"
#include "kestrel-ui/model/host_config_ini.h"
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/run_entry.h"

#include <glad/gl.h>

namespace {

// Runs the window loop, with callbacks through which the debug script reads and sets the model's
// exit request, play state and mods status. Each frame handles events, clears the background,
// advances jobs and the script, then looks at the play request. The loop ends on a close request
// or a non-zero exit_request, and that value is returned, so a plain close gives 0.
int result_of(void*, void* model) { return static_cast<LauncherModel*>(model)->exit_request; }
void set_result(void*, void* model, int r) { static_cast<LauncherModel*>(model)->exit_request = r; }
int play_requested(void*, void* model) { return kui_play_requested(static_cast<LauncherModel*>(model)); }
const char* mods_status(void*, void* model) { return static_cast<LauncherModel*>(model)->mods_status; }

const KuiDebugScriptHost kScriptHost = {nullptr, result_of, set_result, play_requested, mods_status,
                                         nullptr, nullptr,   nullptr};

}  // namespace

// Answers 1 when a play request was made and 0 when the model cannot play; the start itself is
// decided later in the loop.
int kui_debug_play_hook(void* model) {
  LauncherModel* m = static_cast<LauncherModel*>(model);
  if (!kui_can_play(m)) return 0;
  kui_request_play(m);
  return 1;
}

int backend_run(LauncherWindow* w, LauncherModel* m, const LauncherTheme* theme) {
  if (!w || !m) return 2;
  kui_boot_timing_mark("kui:backend_run:begin");
  kui_debug_script_set_host(&kScriptHost);
  kui_debug_script_set_play_hook(kui_debug_play_hook);
  kui_debug_script_load_env();
  while (!m->exit_request && !w->close_requested) {
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) w->close_requested = 1;
    kui_window_update_scale(w);
    // The glad pointer is null until the GL functions are loaded, and drawing is skipped then.
    if (glad_glClear) {
      const LauncherColor& c = theme->background;
      glViewport(0, 0, w->pixel_width, w->pixel_height);
      glClearColor(c.r, c.g, c.b, c.a);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    kui_poll_job(m);
    kui_start_deferred_prepare(m);
    kui_run_queued_import(m);
    kui_debug_script_frame(w->window, m);
    if (kui_play_request_step(m)) {
      // Asked again because the job, import and script steps above may have changed the model
      // since the request was made.
      bool go = kui_can_play(m);
      if (go) {
        kui_commit_selection(m);
        m->exit_request = 1;
      }
      kui_set_play_request(m, go);
    }
    kui_window_swap(w);
    // An active script runs without the 16 ms pause.
    if (!kui_debug_script_active()) SDL_Delay(16);
  }
  kui_debug_script_set_host(nullptr);
  kui_boot_timing_mark("kui:backend_closed");
  return m->exit_request;
}
