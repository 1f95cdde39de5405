// The launcher debug script's commands that act on the model (views, players,
// captures, imports, devices, mods), carried out through the operations the
// screens use, and the script's view of the model and the launcher window.
#pragma once
#include "kestrel-ui/input/debug_script.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_window.h"

// Runs one model command of the script: 1 done (refusals print their "[dbg]"
// line), 0 not yet (the script runs it again next frame), -1 not a command.
int kui_debug_script_model_command(LauncherModel* m, const char* command);

// The script host the launcher loop installs for a run on this window: the
// model's launcher result, play request and mods status, the window's
// attachment and scale, and the model commands above.
const KuiDebugScriptHost* kui_debug_script_launcher_host(LauncherWindow* window);
