/*
 * Keeps the host's input choice and the launcher's own assignment for index 0 in step. Every
 * change is offered to the host first through accepted(), and the launcher is updated only if the
 * host takes it. The kinds handled here are 1 for keyboard, 3 for none and 4 for one particular
 * gamepad, which is recognised by device path and GUID together.
 */
#include "kestrel-ui/screens/host_input_source.h"

#include "kestrel-ui/model/controller_types.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/binding_capture.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <cstring>

namespace {
// SDL_GetGamepadFromID finds only gamepads that are already open, so one that is not yields no
// path and usable() drops it.
const char* sdl_path(void*, uint32_t instance) {
  SDL_Gamepad* pad = SDL_GetGamepadFromID(static_cast<SDL_JoystickID>(instance));
  return pad ? SDL_GetGamepadPath(pad) : nullptr;
}

KuiGamepadPathSource g_paths{nullptr, sdl_path};

const char* gamepad_path(uint32_t instance) { return g_paths.path ? g_paths.path(g_paths.user, instance) : nullptr; }

// A connected gamepad the host can be handed: openable, with a device path and
// a GUID and name that fit the record.
bool usable(const KuiGamepadInfo& row, const char** path) {
  *path = gamepad_path(row.instance_id);
  if (!*path || !**path || strlen(*path) > 1024) return false;
  if (strnlen(row.guid, sizeof row.guid) != 32) return false;
  return strnlen(row.name, sizeof row.name) <= 255;
}

// A missing host or setter counts as a refusal, so callers need no check of their own.
bool accepted(const KuiHostInputSource& r) {
  return kui_host_system && kui_host_system->input_source_set &&
         kui_host_system->input_source_set(kui_host_system->user, &r) != 0;
}
}  // namespace

void kui_set_gamepad_path_source(const KuiGamepadPathSource* source) {
  g_paths = source ? *source : KuiGamepadPathSource{nullptr, sdl_path};
}

bool kui_host_input_source_available() {
  return kui_host_system && kui_host_system->input_source_get && kui_host_system->input_source_set;
}

KuiHostInputSource* kui_host_input_source_get(KuiHostInputSource* out) {
  if (!out) return out;
  // Without a host the record stays zeroed, with kind 0 and empty strings, which the label
  // function shows as "Keyboard".
  memset(out, 0, sizeof *out);
  if (!kui_host_input_source_available()) return out;
  kui_host_system->input_source_get(kui_host_system->user, out);
  out->guid[sizeof out->guid - 1] = 0;
  out->path[sizeof out->path - 1] = 0;
  out->name[sizeof out->name - 1] = 0;
  // Reading can also write: kinds 0 and 2 are offered back to the host as keyboard. If it refuses,
  // the caller sees the kind the host reported.
  if (out->kind == 0 || out->kind == 2) {
    KuiHostInputSource keyboard = *out;
    keyboard.kind = 1;
    if (accepted(keyboard)) *out = keyboard;
  }
  return out;
}

void kui_host_input_source_set(LauncherModel* m, int kind) {
  KuiHostInputSource r;
  // Starts from the current record so that only the kind changes and the stored GUID, path and
  // name go back to the host intact.
  kui_host_input_source_get(&r);
  r.kind = kind;
  if (!accepted(r)) return;
  if (kind == 3)
    kui_assign_input_source(m, 0, KUI_SOURCE_NONE, 0, nullptr, nullptr);
  else if (kind == 1)
    kui_assign_input_source(m, 0, KUI_SOURCE_KEYBOARD, 0, nullptr, nullptr);
  else
    kui_assign_input_source(m, 0, KUI_SOURCE_GAMEPAD, 0, nullptr, nullptr);
}

const char* kui_host_input_source_label() {
  // Static because the returned label may point into r.name; the next call overwrites it.
  static KuiHostInputSource r;
  kui_host_input_source_get(&r);
  if (r.kind == 3) return "None";
  if (r.kind == 4) return r.name[0] ? r.name : "Selected controller";
  return "Keyboard";
}

bool kui_host_input_source_connected() {
  KuiHostInputSource r;
  kui_host_input_source_get(&r);
  if (r.kind == 3) return false;
  if (r.kind != 4) return true;
  int count = 0;
  const KuiGamepadInfo* rows = kui_connected_gamepads(&count);
  for (int i = 0; i < count; ++i) {
    const char* path = gamepad_path(rows[i].instance_id);
    // Two pads of the same model can share a GUID, so the path must match as well.
    if (path && !strcmp(path, r.path) && !strcmp(rows[i].guid, r.guid)) return true;
  }
  return false;
}

void draw_host_input_source_choice(LauncherModel* m) {
  KuiHostInputSource r;
  kui_host_input_source_get(&r);
  if (ImGui::Selectable("None", r.kind == 3)) kui_host_input_source_set(m, 3);
  if (ImGui::Selectable("Keyboard", r.kind == 1)) kui_host_input_source_set(m, 1);
  int count = 0, drawn = 0;
  const KuiGamepadInfo* rows = kui_connected_gamepads(&count);
  for (int i = 0; i < count; ++i) {
    const char* path = nullptr;
    if (!usable(rows[i], &path)) continue;
    ++drawn;
    // The path serves as the ImGui ID, which keeps two pads with the same name apart.
    ImGui::PushID(path);
    bool selected = r.kind == 4 && !strcmp(path, r.path) && !strcmp(rows[i].guid, r.guid);
    if (ImGui::Selectable(rows[i].name, selected)) {
      KuiHostInputSource pick{};
      pick.kind = 4;
      kui_copy_str(pick.guid, sizeof pick.guid, rows[i].guid);
      kui_copy_str(pick.path, sizeof pick.path, path);
      kui_copy_str(pick.name, sizeof pick.name, rows[i].name);
      // The host receives the path and GUID, while the launcher gets the instance id, which SDL
      // renews when a pad is reconnected.
      if (accepted(pick))
        kui_assign_input_source(m, 0, KUI_SOURCE_GAMEPAD, static_cast<int>(rows[i].instance_id), rows[i].name,
                                rows[i].guid);
    }
    ImGui::PopID();
  }
  // Counts drawn rows, so the notice also appears when pads are connected but none passes
  // usable().
  if (!drawn) ImGui::TextDisabled("(no gamepad connected)");
}
