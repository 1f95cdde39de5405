// The small self-contained "starting game" window: its own SDL window, ImGui
// context and back ends, the box art, the status the caller reports, an
// indeterminate bar and Cancel.
#pragma once
#include <cstddef>

struct LauncherHostConfig;

// status_fn(user, cancel, buffer, size): non-zero ends the screen and is its result.
typedef int (*KuiLoadingStatusFn)(void* user, int cancel, char* buffer, size_t size);

// -1 without a status operation or when the window cannot be opened (the status
// operation is then asked until it answers).
int kui_startup_loading_screen(const char* title, const LauncherHostConfig* host, const char* assets_root,
                               KuiLoadingStatusFn status_fn, void* user_data);
