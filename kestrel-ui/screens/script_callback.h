// The test callback a harness installs around the launcher's frames: the run
// loop calls it with phase 0 on a pass in which no job is busy, before its
// frame, and with phase 1 after the frame is rendered, before the swap, while
// no save import runs; the startup loading screen with a null model and
// phase 1. Null unless installed.
#pragma once

struct LauncherModel;
struct LauncherWindow;

typedef void (*KuiFrameHookFn)(void* user, LauncherModel* model, LauncherWindow* window, int phase);

extern KuiFrameHookFn kui_script_callback;
extern void* kui_script_user_data;

// Stores both; a null callback removes it.
void kui_set_script_callback(KuiFrameHookFn hook, void* user);
