// The debug script's model commands and its view of the model and window.
#include "kestrel-ui/model/debug_commands.h"

#include "kestrel-ui/model/binding_capture.h"
#include "kestrel-ui/model/cards_and_paks.h"
#include "kestrel-ui/model/content_import.h"
#include "kestrel-ui/model/devices_and_dlc.h"
#include "kestrel-ui/model/disc_slots.h"
#include "kestrel-ui/model/game_options.h"
#include "kestrel-ui/model/game_sources.h"
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/players.h"
#include "kestrel-ui/model/text_util.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The gamepad the script's pad events come from; no real pad of the launcher
// has this instance id.
constexpr SDL_JoystickID kScriptPad = 42;

// The game source a save import works on: the game panel's selected source.
int selected_source(const LauncherModel* m) {
  // With no sources the upper bound would be -1, so max keeps it at 0, because std::clamp needs a
  // low bound no greater than the high one. With 3 sources a selected_tab of 7 gives 2, and with
  // none the result is 0, which callers then pass on as the index.
  return std::clamp(m->selected_tab, 0, std::max(0, kui_rom_source_count(m) - 1));
}

// On a match rest points into s just past the prefix, with nothing copied; without a match it is
// left untouched, so callers may read it only after true.
bool starts(const char* s, const char* prefix, const char** rest) {
  size_t n = strlen(prefix);
  if (strncmp(s, prefix, n) != 0) return false;
  *rest = s + n;
  return true;
}

int number(const char* text) { return kui_debug_script_number(text); }

// The mods provider's feature at the mods view's selected index.
bool selected_feature(LauncherModel* m, KestrelLauncherCModFeature* f) {
  // A true result also tells the callers that mod_provider is not null, so they use it without
  // testing again.
  const KestrelLauncherCModProvider* p = m->host.mod_provider;
  if (!p || !p->feature_get) return false;
  memset(f, 0, sizeof *f);
  if (!p->feature_get(p->user_data, m->ui.mod_selected_feature, f)) return false;
  // Both ids are used as C strings afterwards, so they are terminated here whatever the provider
  // wrote into the arrays.
  f->id[sizeof f->id - 1] = 0;
  f->package_id[sizeof f->package_id - 1] = 0;
  return true;
}

// "NAME:REST" with NAME at most 95 characters; false otherwise.
bool name_and_rest(const char* arg, char sep, char (&name)[96], const char** rest) {
  // The split is at the first separator, so the rest may hold more of them: "tex:C:/a.png" gives
  // "tex" and "C:/a.png". An empty name passes, and 95 characters plus the terminator just fill
  // the array.
  const char* at = strchr(arg, sep);
  if (!at || at - arg > 95) return false;
  memcpy(name, arg, size_t(at - arg));
  name[at - arg] = 0;
  *rest = at + 1;
  return true;
}

// Queues the press and then the release in one call, so a script needs one command for a full
// click. SDL_PushEvent copies the event, which lets each pass use its own local one. The caller
// keeps button within 0..31, so the narrowing cast loses nothing.
void push_pad_button(int button) {
  for (bool down : {true, false}) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
    e.gbutton.timestamp = SDL_GetTicksNS();
    e.gbutton.which = kScriptPad;
    e.gbutton.button = Uint8(button);
    e.gbutton.down = down;
    SDL_PushEvent(&e);
  }
}

// Queues a single motion event and does not bring the axis back; a script that moves a stick has
// to send a second command with 0 to centre it. Both casts rely on the range check made by the
// caller.
void push_pad_axis(int axis, int value) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
  e.gaxis.timestamp = SDL_GetTicksNS();
  e.gaxis.which = kScriptPad;
  e.gaxis.axis = Uint8(axis);
  e.gaxis.value = Sint16(value);
  SDL_PushEvent(&e);
}

// An unknown name leaves the view as it is and prints nothing, and the command still counts as
// done.
void view_named(LauncherModel* m, const char* name) {
  static const struct {
    const char* name;
    LauncherView view;
  } kViews[] = {{"dashboard", KUI_VIEW_DASHBOARD},       {"settings", KUI_VIEW_SETTINGS},
                {"controller", KUI_VIEW_CONTROLLER},     {"netplay", KUI_VIEW_NETPLAY},
                {"mods", KUI_VIEW_MODS},                 {"assist_tools", KUI_VIEW_ASSIST_TOOLS},
                {"credits", KUI_VIEW_CREDITS},           {"lobby", KUI_VIEW_LOBBY},
                {"netplay_mode", KUI_VIEW_NETPLAY_MODE}, {"custom_content", KUI_VIEW_CUSTOM_CONTENT}};
  for (const auto& v : kViews) {
    if (strcmp(name, v.name) != 0) continue;
    // The netplay view connects anew.
    if (v.view == KUI_VIEW_NETPLAY) m->ui.net.lobby_requested = 0;
    kui_set_view(m, v.view);
    return;
  }
}

void peripheral(LauncherModel* m, const char* arg) {
  // sscanf does not count %n in its result, so at stays -1 when the third comma is missing, and
  // that is what the second test catches. For "0,2,1,/a.img" at becomes 6 and the path is
  // "/a.img". Taking the rest by offset lets the path hold spaces and commas.
  int row = 0, index = 0, flag = 0, at = -1;
  if (sscanf(arg, "%d,%d,%d,%n", &row, &index, &flag, &at) < 3 || at < 0) return;
  const char* path = arg + at;
  // Malformed arguments are dropped silently here. The row check also covers the message read
  // below, which indexes device_rows directly. An empty path is let through, since
  // kui_attach_device knows whether the kind needs an image.
  if (!m->host.device_rows || row < 0 || row >= m->host.device_row_count || (flag != 0 && flag != 1) ||
      strlen(path) > 1023)
    return;
  KestrelLauncherCPeripheralConfig config{};
  config.kind_index = index;
  config.read_only = uint32_t(flag);
  kui_copy_str(config.image_path, sizeof config.image_path, path);
  if (!kui_attach_device(m, row, &config)) {
    const char* message = m->host.device_rows[row].message;
    // The precision limits the read to the message array, so the print stays within it even
    // without a terminator.
    fprintf(stderr, "[dbg] peripheral: %.*s\n", int(sizeof m->host.device_rows[row].message), message);
  }
}

void dlc_list(LauncherModel* m, const char* arg) {
  // Splits the argument at each bar. An empty piece, as in "a||b", stays in the list as an empty
  // path, which the import marks as invalid in its own entry.
  std::vector<std::string> paths;
  for (const char* p = arg;;) {
    const char* bar = strchr(p, '|');
    paths.emplace_back(p, bar ? size_t(bar - p) : strlen(p));
    if (!bar) break;
    p = bar + 1;
  }
  // The pointers are collected only once all strings are stored: a growing vector may move its
  // strings, and c_str() pointers taken earlier would then dangle. Both vectors end with this
  // call, which is enough because the import copies the paths into its own entries.
  std::vector<const char*> list;
  for (const std::string& s : paths) list.push_back(s.c_str());
  kui_start_dlc_import(m, list.data(), list.size());
}

void mod_option(LauncherModel* m, const char* arg) {
  char name[96];
  const char* value;
  KestrelLauncherCModFeature f;
  // The option goes to the feature at mod_selected_feature, so a script sends mod-select first. If
  // the argument has no colon or no feature is found, nothing happens and nothing is printed.
  if (!name_and_rest(arg, ':', name, &value) || !selected_feature(m, &f)) return;
  const KestrelLauncherCModProvider* p = m->host.mod_provider;
  if (!p->feature_set_option || !p->feature_set_option(p->user_data, f.package_id, f.id, name, value))
    fprintf(stderr, "Launcher script: mod option rejected: %s\n", name);
}

void resource_import(LauncherModel* m, const char* arg) {
  char name[96];
  const char* path;
  KestrelLauncherCModFeature f;
  if (!name_and_rest(arg, ':', name, &path) || !selected_feature(m, &f)) return;
  kui_start_content_import(m, f.package_id, f.id, name, path);
}

void system_file(LauncherModel* m, const char* arg) {
  const char* bar = strchr(arg, '|');
  // A missing bar and an empty name both give n as 0 and end in the same refusal. The limit of 63
  // leaves room for the terminator in name.
  size_t n = bar ? size_t(bar - arg) : 0;
  if (!bar || n < 1 || n > 63) {
    fprintf(stderr, "[dbg] Invalid system-file selection\n");
    return;
  }
  char name[64];
  memcpy(name, arg, n);
  name[n] = 0;
  if (!kui_set_system_file(m, name, bar + 1))
    fprintf(stderr, "[dbg] System file refused: %.*s\n", int(sizeof m->system_file_message), m->system_file_message);
}

void import_save(LauncherModel* m, const char* path) {
  // Without a provider the file is imported in one step. With one, this only begins the import,
  // and the import-save-file, import-save-review and import-save-confirm commands carry it on.
  if (!m->host.save_import_provider) {
    kui_import_native_save(m, path);
    return;
  }
  int source = selected_source(m);
  kui_begin_save_import(m, source, path);
  // The preview comes up once the pick is pending for the run loop.
  if (m->save_import_state != 1 || m->save_import_pending_index != source)
    fprintf(stderr, "[dbg] Save preview refused\n");
}

void content_import(LauncherModel* m, const char* arg) {
  // The fields are cut apart by writing terminators over the bars, which needs a writable copy of
  // the argument. Only the first two bars split, so the third field may contain more. With fewer
  // than two the function returns before the view changes.
  char text[1400];
  kui_copy_str(text, sizeof text, arg);
  char* first = strchr(text, '|');
  char* second = first ? strchr(first + 1, '|') : nullptr;
  if (!second) return;
  *first = *second = 0;
  kui_set_view(m, KUI_VIEW_CUSTOM_CONTENT);
  kui_content_import_start(m, text, first + 1, second + 1);
}

// The script host passes two pointers to these callbacks: the window it was set up with, then the
// current model. Each callback casts the one it needs back to its type.
int result_of(void*, void* model) { return static_cast<LauncherModel*>(model)->exit_request; }
void set_result(void*, void* model, int r) { static_cast<LauncherModel*>(model)->exit_request = r; }
int play_requested(void*, void* model) { return kui_play_requested(static_cast<LauncherModel*>(model)); }
const char* mods_status(void*, void* model) { return static_cast<LauncherModel*>(model)->mods_status; }
int inside_host_window(void* user) {
  // A null window counts as not attached.
  const LauncherWindow* w = static_cast<const LauncherWindow*>(user);
  return w && w->attached;
}
void window_resized(void* user, SDL_Window*) {
  if (user) kui_window_update_scale(static_cast<LauncherWindow*>(user));
}
int model_command(void*, void* model, const char* command) {
  return kui_debug_script_model_command(static_cast<LauncherModel*>(model), command);
}

}  // namespace

int kui_debug_script_model_command(LauncherModel* m, const char* c) {
  if (!m || !c) return -1;
  const char* arg;
  // The prefixes include their colon, so "media:" cannot match "media-key:" nor "dlc:" match
  // "dlcs:", and the order of these tests does not matter. A command that is recognised but
  // refused still ends in 1, so the script moves on.
  if (starts(c, "media-key:", &arg)) {
    kui_set_console_key(m, arg);
  } else if (starts(c, "media-options:", &arg)) {
    KuiSystemData& sd = m->system_data;
    // Any nonzero number is passed as 1. A callback result of 0 sets show_original_unsaved and any
    // other clears it; without a callback the flag keeps its value.
    if (sd.show_original_changed)
      sd.show_original_unsaved = sd.show_original_changed(sd.show_original_user, number(arg) != 0 ? 1 : 0) == 0;
  } else if (starts(c, "dlcs:", &arg)) {
    dlc_list(m, arg);
  } else if (starts(c, "media:", &arg)) {
    kui_start_disc_prepare(m, arg);
  } else if (starts(c, "peripheral:", &arg)) {
    peripheral(m, arg);
  } else if (starts(c, "dlc:", &arg)) {
    kui_import_dlc_file(m, arg);
  } else if (starts(c, "view:", &arg)) {
    view_named(m, arg);
  } else if (starts(c, "mod-select:", &arg)) {
    // The index is stored unchecked; the provider judges it when selected_feature next asks for
    // it.
    m->ui.mod_selected_feature = number(arg);
  } else if (starts(c, "mod-option:", &arg)) {
    mod_option(m, arg);
  } else if (starts(c, "resource-import:", &arg)) {
    resource_import(m, arg);
  } else if (starts(c, "system-file:", &arg)) {
    system_file(m, arg);
  } else if (starts(c, "import-save:", &arg)) {
    import_save(m, arg);
  } else if (starts(c, "import-save-source:", &arg)) {
    int n = number(arg);
    // The later import steps find their source through selected_tab, so it may change only while
    // no import is under way (state 0). Otherwise they would act on a different source from the
    // one that was begun.
    if (n >= 0 && n < kui_rom_source_count(m) && m->save_import_state == 0)
      m->selected_tab = n;
    else
      fprintf(stderr, "[dbg] Save source selection refused\n");
  } else if (starts(c, "import-save-file:", &arg)) {
    if (!kui_save_import_choose_slot(m, selected_source(m), number(arg))) fprintf(stderr, "[dbg] Save file selection refused\n");
  } else if (strcmp(c, "import-save-review") == 0) {
    if (!kui_save_import_prepare(m, selected_source(m))) fprintf(stderr, "[dbg] Save import review refused\n");
  } else if (strcmp(c, "import-save-confirm") == 0) {
    // The review step runs again before the confirmation, so a script may confirm without a
    // separate import-save-review. If it is refused, the confirmation is not attempted.
    if (!kui_save_import_prepare(m, selected_source(m)) || !kui_save_import_confirm(m, selected_source(m)))
      fprintf(stderr, "[dbg] Save import confirmation refused\n");
  } else if (strcmp(c, "import-save-cancel") == 0) {
    kui_save_import_clear_pending(m);
  } else if (strcmp(c, "wait-ready") == 0) {
    // This is the one command that returns 0; it holds the script here until both the job and the
    // content import are idle.
    if (m->job_busy || kui_content_import_busy(m)) return 0;
  } else if (starts(c, "player:", &arg)) {
    // Out-of-range players are moved to the nearest end, so 9 selects player 7.
    m->selected_player = std::clamp(number(arg), 0, 7);
  } else if (starts(c, "tab:", &arg)) {
    kui_select_player_tab(m, number(arg));
  } else if (starts(c, "start:", &arg)) {
    kui_select_start_point(m, number(arg));
  } else if (starts(c, "disc:", &arg)) {
    kui_select_disc(m, number(arg));
  } else if (starts(c, "cardtab:", &arg)) {
    kui_select_memcard(m, number(arg));
  } else if (starts(c, "capbtn:", &arg)) {
    kui_capture_key_binding(m, number(arg));
  } else if (starts(c, "cappad:", &arg)) {
    int control = 0, slot = 0;
    int n = sscanf(arg, "%d,%d", &control, &slot);
    // The slot is optional: "5" and "5,0" capture the main slot of control 5, and "5,1" the
    // alternative one. Without a readable control number no capture starts.
    if (n >= 1) {
      kui_capture_pad_binding(m, control);
      m->capture_alt_slot = n == 2 && slot == 1;
    }
  } else if (starts(c, "padbutton:", &arg)) {
    int b = number(arg);
    if (b >= 0 && b <= 31) push_pad_button(b);
  } else if (starts(c, "padaxis:", &arg)) {
    // Both numbers as strtol reads them: a malformed one reads as 0.
    const long axis = strtol(arg, nullptr, 10);
    // A missing comma gives the value 0, so "2" alone centres axis 2. The limits are tested on the
    // long values, before narrowing: 70000 is dropped instead of wrapping to 4464 as a Sint16.
    const char* comma = strchr(arg, ',');
    const long value = comma ? strtol(comma + 1, nullptr, 10) : 0;
    if (axis >= 0 && axis <= 5 && value >= -32768 && value <= 32767) push_pad_axis(int(axis), int(value));
  } else if (starts(c, "caphk:", &arg)) {
    kui_begin_hotkey_capture(m, number(arg));
  } else if (starts(c, "capassist:", &arg)) {
    int action = 0, pad = 0;
    // Unlike cappad, both numbers are required here; with one missing no capture begins.
    if (sscanf(arg, "%d,%d", &action, &pad) == 2) kui_begin_assist_capture(m, action, pad != 0);
  } else if (starts(c, "content-import:", &arg)) {
    content_import(m, arg);
  } else if (strcmp(c, "content-submit") == 0) {
    kui_content_import_confirm(m);
  } else if (strcmp(c, "content-cancel") == 0) {
    kui_content_import_cancel(m);
  } else {
    return -1;
  }
  return 1;
}

const KuiDebugScriptHost* kui_debug_script_launcher_host(LauncherWindow* window) {
  // There is one host record for the whole process. A later call refills it, so a pointer returned
  // earlier then shows the new window. The record keeps only the window's address, so the window
  // must outlive its use.
  static KuiDebugScriptHost host;
  // The initialisers are positional and must follow the order in which KuiDebugScriptHost declares
  // its members.
  host = {window, result_of, set_result, play_requested, mods_status, inside_host_window, window_resized,
          model_command};
  return &host;
}
