// The host's own input source for player 1: a host that runs the game on a
// system of its own may install a KuiHostSystem whose operations query and set
// which device drives the game (none of this program's hosts installs one).
#pragma once
#include <cstdint>

#include "kestrel-ui/screens/host_system.h"

struct LauncherModel;

struct KuiHostInputSource {
  int32_t kind;  // 0 unset, 1 Keyboard, 2 gamepad without a device, 3 None, 4 Selected controller
  int32_t unused;
  char guid[33];
  char path[1025];
  char name[256];
};
static_assert(sizeof(KuiHostInputSource) == 1324);

// The host-system interface that carries the two operations: host_system.h.

// Where a connected gamepad's device path comes from (SDL by default; tests
// install their own); null when the gamepad cannot be opened.
struct KuiGamepadPathSource {
  void* user;
  const char* (*path)(void* user, uint32_t instance_id);
};
void kui_set_gamepad_path_source(const KuiGamepadPathSource* source);

bool kui_host_input_source_available();
KuiHostInputSource* kui_host_input_source_get(KuiHostInputSource* out);
void kui_host_input_source_set(LauncherModel* m, int kind);
const char* kui_host_input_source_label();
bool kui_host_input_source_connected();
// The rows of the host's input source inside an open combo.
void draw_host_input_source_choice(LauncherModel* m);
