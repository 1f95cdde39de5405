// While a desktop dialog program (the file picker) is open, the launcher
// window goes on answering: the dialog runs on a thread of its own, the
// window keeps showing the picture it had, window events (focus, size,
// close) are kept for the loop, and the presses and motion meant for the
// launcher are dropped until the dialog is gone.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"
#include "kestrel-ui/model/launcher_window.h"

// Runs call(context) on a thread of its own and serves the window until it
// returns; answers what call answered. When no thread can be started the call
// runs on this one.
int kui_wait_for_dialog(LauncherWindow* window, const LauncherTheme* theme, int (*call)(void* context),
                        void* context);
