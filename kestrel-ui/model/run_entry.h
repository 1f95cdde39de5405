// The one door between the desktop host and the launcher: open the window,
// import config.ini, build the model, run the UI loop, write the settings back
// and answer what the host should do (0 play, 1 quit, 2 no launcher, 3 play
// after a rebuild, 4 the disc needs another build). A netplay launch record
// named by RECOMP_NETPLAY_LAUNCH is handed to the host's services instead.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"
#include "kestrel-ui/model/launcher_window.h"

int kui_run_launcher(const char* title, LauncherSettings* settings, const LauncherHostConfig* host,
                     const char* base_dir, const char* game_path, char* result, size_t result_size);
int kui_run_launcher_attached(SDL_Window* host_window, const char* title, LauncherSettings* settings,
                              const LauncherHostConfig* host, const char* base_dir, const char* game_path,
                              char* result, size_t result_size);
int kui_launcher_main(SDL_Window* attach, const char* title, LauncherSettings* settings,
                      const LauncherHostConfig* host, const char* base_dir, const char* game_path, char* result,
                      size_t result_size);
bool kui_rebuilt_program_path(char* out, size_t size);

// The launcher window file next to the host's config.ini.
bool kui_window_file_read(const char* path, int* width, int* height);
void kui_window_file_write(const char* path, int width, int height);

// The UI loop the run entry calls once a run with the open window, the model
// and the theme (the screens install backend_run); it answers 1 play, 2 leave,
// 3 restart into a rebuilt program, 0 a job was still busy. Null slot: no
// screens, the window closes at once and the run leaves (2).
// The run sets the screens' assets root to its base directory right before the
// loop and clears it (null) right after, through set_assets_root when given.
struct KuiUiLoop {
  void* user;
  int (*run)(void* user, LauncherWindow* window, LauncherModel* model, const LauncherTheme* theme);
  void (*set_assets_root)(const char* path);
};
void kui_set_ui_loop(const KuiUiLoop* loop);
