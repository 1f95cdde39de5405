// The launcher's window loop: Dear ImGui on the launcher window's OpenGL
// context, one frame a pass until the model asks to play, leave or restart or
// the window closes, the two background jobs it hosts (the mods' launch commit
// and the native save import), the routing of SDL events, and the close that
// waits for a running job.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>

struct LauncherWindow;
struct LauncherModel;
struct LauncherTheme;

// 1 play, 2 leave, 3 restart into a rebuilt program, 0 a launcher job was
// still busy.
int backend_run(LauncherWindow* window, LauncherModel* model, const LauncherTheme* theme);

// The frame hook (kui_set_script_callback) lives in script_callback.h.
#include "kestrel-ui/screens/script_callback.h"

// Makes backend_run the run entry's loop and installs the launcher frame's
// page functions and background layer.
void kui_install_launcher_screens();

// What a pass's routing knows besides the event: whether one of the loop's
// jobs runs, and the close the event may ask for.
struct KuiRouteState {
  bool mod_job_running;
  bool save_job_running;
  bool close_after_mod;
  bool close_after_save;
};
// Routes one event (coordinates already in logical units are left alone at a
// pixel ratio of 1). Exposed for the tests.
void kui_route_event(LauncherWindow* window, LauncherModel* model, KuiRouteState* state, SDL_Event* event);

// Whether a gamepad or joystick button reached ImGui during this run.
bool kui_gamepad_navigation_seen();
