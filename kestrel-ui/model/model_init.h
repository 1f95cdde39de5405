// Building the launcher model at the start of a run.
#pragma once
#include "kestrel-ui/model/launcher_model.h"

// Zeroes the model and builds it from the host's offers, the settings block
// (copied; the caller's block is not changed) and the game path the host
// wants pre-selected. Any of them may be null.
void kui_model_init(LauncherModel* m, const LauncherSettings* settings, const LauncherHostConfig* host,
                    const char* game_path);
