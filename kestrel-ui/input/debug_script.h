// The launcher's debug script: commands from the environment variable VEZ_SCRIPT,
// separated by ';', run one per frame. Window commands (size, click, key, text,
// wait, shot, quit) also run before the launcher model exists; the others act on
// the model through the host's operations. Refusals print a "[dbg]" line.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>

enum { KUI_DEBUG_SCRIPT_TEXT = 2048, KUI_DEBUG_SCRIPT_COMMANDS = 64 };

struct KuiDebugScript {
  char text[KUI_DEBUG_SCRIPT_TEXT];
  char* commands[KUI_DEBUG_SCRIPT_COMMANDS];
  int32_t count;
  int32_t next;
  int32_t wait;
  uint8_t active;
  uint8_t play_pending;
  uint8_t finished;
  int (*play_hook)(void* model);
  int (*netplay_hook)(void* model, const char* command);
  char text_buffer[256];
};

// What the script needs of the launcher model and window (the model is opaque
// here). Null slots: the model is never busy, the result stays 0, the launcher has
// a window of its own, and every model command is unknown.
struct KuiDebugScriptHost {
  void* user;
  int (*launcher_result)(void* user, void* model);
  void (*set_launcher_result)(void* user, void* model, int result);
  int (*play_requested)(void* user, void* model);
  const char* (*mods_status)(void* user, void* model);
  int (*inside_host_window)(void* user);
  void (*window_scale_changed)(void* user, SDL_Window* window);
  // A command other than the window, play and netplay ones: 1 done, 0 run it
  // again next frame, -1 not known.
  int (*model_command)(void* user, void* model, const char* command);
};
void kui_debug_script_set_host(const KuiDebugScriptHost* host);
// A command's number as strtol reads it in base 10 (0 when malformed); one past
// the int range gives INT_MAX or INT_MIN, so each command's own range rule
// ignores or clamps it rather than seeing its low 32 bits.
int kui_debug_script_number(const char* text);

void kui_debug_script_parse(const char* text);
void kui_debug_script_load_env();
bool kui_debug_script_active();
void kui_debug_script_set_play_hook(int (*hook)(void* model));
void kui_debug_script_set_media_hook(int (*hook)(void* model, const char* command));
void kui_debug_script_finish();
int kui_debug_script_step(SDL_Window* window, void* model);
void kui_debug_script_frame(SDL_Window* window, void* model);
int kui_debug_script_poll(SDL_Window* window);
// The current GL back buffer as an RGB PNG, top row first; 1 when written.
int kui_debug_script_screenshot(const char* path, int width, int height);
void kui_debug_inject_key(SDL_Window* window, SDL_Keycode key);
const KuiDebugScript* kui_debug_script_state();
