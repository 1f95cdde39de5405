// Whether Play may start now, and the return to the host's default settings.
#pragma once
#include "kestrel-ui/model/launcher_model.h"

bool kui_disc_rejected(const LauncherModel* m);
bool kui_ready_to_start(const LauncherModel* m);
void kui_restore_default_settings(LauncherModel* m);
