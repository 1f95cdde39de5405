// The launcher debug script.
#include "kestrel-ui/input/debug_script.h"

#include <glad/gl.h>
#include <stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// The one script state behind the functions below: parse fills it, step and run move next and
// wait, and finish marks it for the following load. The commands entries point into text, so text
// must stay unchanged while a script is active.
KuiDebugScript g_script;
const KuiDebugScriptHost kNoHost = {};
const KuiDebugScriptHost* g_host = &kNoHost;

// On a match, rest points just past the prefix inside s; on a mismatch it is left unset, so
// callers may read it only after true.
bool starts(const char* s, const char* prefix, const char** rest) {
  size_t n = strlen(prefix);
  if (strncmp(s, prefix, n) != 0) return false;
  *rest = s + n;
  return true;
}

// The commands step may run without a model. Their branches in run never use the model, so a new
// window command needs an entry here as well; one that is not listed keeps its place until step is
// given a model.
bool window_command(const char* c) {
  const char* r;
  return starts(c, "size:", &r) || starts(c, "click:", &r) || starts(c, "key:", &r) || starts(c, "text:", &r) ||
         starts(c, "wait:", &r) || starts(c, "shot:", &r) || strcmp(c, "quit") == 0;
}

uint32_t window_id(SDL_Window* w) { return w ? SDL_GetWindowID(w) : 0; }

int launcher_result(void* model) {
  return (model && g_host->launcher_result) ? g_host->launcher_result(g_host->user, model) : 0;
}

void push_key(SDL_Window* w, SDL_Keycode key, bool down) {
  SDL_Event e;
  SDL_zero(e);
  e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  e.key.timestamp = SDL_GetTicksNS();
  e.key.windowID = window_id(w);
  e.key.key = key;
  e.key.scancode = SDL_GetScancodeFromKey(key, nullptr);
  e.key.down = down;
  SDL_PushEvent(&e);
}

void click(SDL_Window* w, const char* arg) {
  float x = 0, y = 0;
  int button = 1;
  int n = sscanf(arg, "%f,%f,%d", &x, &y, &button);
  // The button is optional: "10,20" reads two values and keeps button 1, "10,20,3" presses button
  // 3. Fewer than two numbers or a button outside 1 to 5 drops the click silently.
  if (n < 2 || button < 1 || button > 5) return;
  if (w && !(SDL_GetWindowFlags(w) & SDL_WINDOW_HIDDEN)) SDL_WarpMouseInWindow(w, x, y);
  // Motion goes first, so that code tracking the pointer through motion events has the new
  // position before the press and release arrive.
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = window_id(w);
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
  for (bool down : {true, false}) {
    SDL_zero(e);
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.windowID = window_id(w);
    e.button.button = Uint8(button);
    e.button.down = down;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
}

// Runs one command; 1 when the launcher should end.
int run(SDL_Window* w, void* model, const char* c) {
  const char* arg;
  if (starts(c, "size:", &arg)) {
    int width = 0, height = 0;
    if (sscanf(arg, "%dx%d", &width, &height) == 2 && width > 0 && height > 0 &&
        !(g_host->inside_host_window && g_host->inside_host_window(g_host->user)) && w) {
      SDL_SetWindowSize(w, width, height);
      if (g_host->window_scale_changed) g_host->window_scale_changed(g_host->user, w);
    }
  } else if (starts(c, "click:", &arg)) {
    click(w, arg);
  } else if (starts(c, "key:", &arg)) {
    SDL_Keycode key = strcmp(arg, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(arg);
    if (key == SDLK_UNKNOWN) fprintf(stderr, "[dbg] unknown key: %s\n", arg);
    else kui_debug_inject_key(w, key);
  } else if (starts(c, "text:", &arg)) {
    // The event carries only a pointer to the text, which is read after this function has
    // returned; hence the buffer in g_script rather than a local one. It holds 255 bytes, and the
    // next text command overwrites it.
    snprintf(g_script.text_buffer, sizeof g_script.text_buffer, "%s", arg);
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.windowID = window_id(w);
    e.text.text = g_script.text_buffer;
    SDL_PushEvent(&e);
  } else if (starts(c, "wait:", &arg)) {
    // "wait:3" makes the next three steps only count down, and the fourth runs the following
    // command. Zero or a negative number does not wait.
    g_script.wait = kui_debug_script_number(arg);
  } else if (starts(c, "shot:", &arg)) {
    int pw = 0, ph = 0;
    if (w) SDL_GetWindowSizeInPixels(w, &pw, &ph);
    kui_debug_script_screenshot(arg, pw, ph);
  } else if (strcmp(c, "quit") == 0) {
    return 1;
  } else if (strcmp(c, "play") == 0) {
    // A missing hook or a zero from it ends the script. Otherwise, unless the result is already 1,
    // play_pending makes the following steps watch the request instead of running commands.
    if (!g_script.play_hook || !g_script.play_hook(model)) {
      fprintf(stderr, "[dbg] Play refused by the normal launch gate\n");
      return 1;
    }
    if (launcher_result(model) != 1) g_script.play_pending = 1;
    fprintf(stderr, "[dbg] Play requested through the normal button action\n");
  } else if (starts(c, "netplay:", &arg)) {
    int r = g_script.netplay_hook ? g_script.netplay_hook(model, arg) : -1;
    if (r == 0) {
      // Step has already moved next past this command, so stepping back runs the same one again
      // next frame. A negative result ends the script here, whereas an unknown model command below
      // is only reported.
      g_script.next--;
    } else if (r < 0) {
      fprintf(stderr, "[dbg] netplay command refused: %s\n", arg);
      return 1;
    }
  } else {
    int r = g_host->model_command ? g_host->model_command(g_host->user, model, c) : -1;
    if (r == 0) g_script.next--;
    else if (r < 0) fprintf(stderr, "[dbg] unknown command: %s\n", c);
  }
  return 0;
}

}  // namespace

int kui_debug_script_number(const char* text) {
  return int(std::clamp<long>(strtol(text, nullptr, 10), INT_MIN, INT_MAX));
}

// Only the pointer is kept, so the host struct must outlive its use here. Null selects the empty
// host, which keeps g_host itself non-null; each slot is still tested before its call.
void kui_debug_script_set_host(const KuiDebugScriptHost* host) { g_host = host ? host : &kNoHost; }

// Restarts the script from text but leaves the hooks alone. Null or text without commands leaves
// it inactive. The copy is cut at 2,047 bytes.
void kui_debug_script_parse(const char* text) {
  g_script.count = g_script.next = g_script.wait = 0;
  g_script.active = g_script.play_pending = g_script.finished = 0;
  snprintf(g_script.text, sizeof g_script.text, "%s", text ? text : "");
  char* p = g_script.text;
  while (*p) {
    // Cuts the copy in place: " size:800x600; wait:2;;quit" gives three commands, the empty one
    // being skipped. Leading spaces go but trailing ones stay, so "quit " would not match quit.
    // Commands beyond the 64th are dropped.
    char* end = strchr(p, ';');
    if (end) *end = 0;
    while (*p == ' ') p++;
    if (*p) {
      if (g_script.count == KUI_DEBUG_SCRIPT_COMMANDS) break;
      g_script.commands[g_script.count++] = p;
    }
    if (!end) break;
    p = end + 1;
  }
  if (g_script.count > 0) {
    g_script.active = 1;
    fprintf(stderr, "[dbg] script: %d commands\n", g_script.count);
  }
}

void kui_debug_script_load_env() {
  // After a finish the script in memory is kept for one load, so the next launcher goes on at the
  // current command rather than starting again from the environment.
  if (g_script.finished) {
    g_script.finished = 0;
    return;
  }
  kui_debug_script_parse(getenv("VEZ_SCRIPT"));
}

bool kui_debug_script_active() { return g_script.active != 0; }
void kui_debug_script_set_play_hook(int (*hook)(void*)) { g_script.play_hook = hook; }
void kui_debug_script_set_media_hook(int (*hook)(void*, const char*)) { g_script.netplay_hook = hook; }
const KuiDebugScript* kui_debug_script_state() { return &g_script; }

// Leaves active and next as they are so the rest can resume. A play_pending left set would make a
// later step with a model treat the old request as refused.
void kui_debug_script_finish() {
  if (!g_script.active) return;
  g_script.play_pending = 0;
  g_script.finished = 1;
}

// Returns 1 when the launcher should end, else 0. The checks run in a fixed order: a launcher
// result already set, a pending play, the wait count, the end of the list, and only then one
// command.
int kui_debug_script_step(SDL_Window* window, void* model) {
  if (!g_script.active) return 0;
  if (model) {
    if (launcher_result(model) != 0) return 0;
    if (g_script.play_pending) {
      // While the request stands, the script waits. Once it is gone with the result still 0, the
      // preparation has failed and the script ends.
      if (g_host->play_requested && g_host->play_requested(g_host->user, model)) return 0;
      g_script.play_pending = 0;
      const char* status = g_host->mods_status ? g_host->mods_status(g_host->user, model) : "";
      fprintf(stderr, "[dbg] Play preparation refused: %s\n", status ? status : "");
      return 1;
    }
  } else if (g_script.play_pending) {
    return 0;
  }
  if (g_script.wait > 0) {
    g_script.wait--;
    return 0;
  }
  if (g_script.next >= g_script.count) return 1;
  const char* c = g_script.commands[g_script.next];
  if (!model && !window_command(c)) return 0;
  // Advance before running, because run steps next back to repeat a command.
  g_script.next++;
  return run(window, model, c);
}

void kui_debug_script_frame(SDL_Window* window, void* model) {
  if (kui_debug_script_step(window, model) == 1) {
    if (model && g_host->set_launcher_result) g_host->set_launcher_result(g_host->user, model, 2);
    if (g_script.active) return;
  }
  if (g_script.active && launcher_result(model) == 1) {
    // The launch has already happened, so a wait for it is passed over; otherwise it would be the
    // first command when the script resumes.
    if (g_script.next < g_script.count && strcmp(g_script.commands[g_script.next], "netplay:wait-start") == 0)
      g_script.next++;
    kui_debug_script_finish();
  }
  if (launcher_result(model) == 1) kui_debug_script_finish();
}

int kui_debug_script_poll(SDL_Window* window) { return kui_debug_script_step(window, nullptr); }

void kui_debug_inject_key(SDL_Window* window, SDL_Keycode key) {
  push_key(window, key, true);
  push_key(window, key, false);
}

// Needs the GL context current on this thread. Returns 0 for an empty size, unloaded GL functions,
// no memory or a failed write.
int kui_debug_script_screenshot(const char* path, int width, int height) {
  if (!path || width < 1 || height < 1 || !glad_glReadPixels) return 0;
  std::vector<uint8_t> rgba;
  try {
    rgba.resize(size_t(width) * size_t(height) * 4);
  } catch (...) {
    return 0;
  }
  // Rows must be packed without gaps to fit the buffer: under an alignment of 8, a row of 3 pixels
  // would take 16 bytes, not 12. The setting stays at 1 afterwards.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // Red, green and blue of each pixel, packed in place.
  uint8_t* rgb = rgba.data();
  // Going upward is what makes this work in place: byte 3i + k is written from 4i + k, never ahead
  // of a source byte still to be read.
  for (size_t i = 0, n = size_t(width) * size_t(height); i < n; i++) {
    rgb[3 * i] = rgba[4 * i];
    rgb[3 * i + 1] = rgba[4 * i + 1];
    rgb[3 * i + 2] = rgba[4 * i + 2];
  }
  // GL's rows run bottom up; without room for one row the picture stays so.
  const size_t stride = size_t(width) * 3;
  if (std::unique_ptr<uint8_t[]> row{new (std::nothrow) uint8_t[stride]}) {
    // With an odd height the middle row stays put: for 5 rows, 0 swaps with 4 and 1 with 3.
    for (int y = 0; y < height / 2; y++) {
      uint8_t* top = rgb + size_t(y) * stride;
      uint8_t* bottom = rgb + size_t(height - 1 - y) * stride;
      memcpy(row.get(), top, stride);
      memcpy(top, bottom, stride);
      memcpy(bottom, row.get(), stride);
    }
  }
  if (!stbi_write_png(path, width, height, 3, rgb, width * 3)) {
    fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
    return 0;
  }
  fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
  return 1;
}
