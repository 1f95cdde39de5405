// The host's disc slots as the model holds them: count, current slot,
// numbers, labels, paths (the user's, else the host's default), file names
// and presence.
#pragma once
#include "kestrel-ui/model/launcher_model.h"

// True when index names one of the model's disc slots.
bool kui_disc_in_range(const LauncherModel* m, int index);
int kui_disc_count(const LauncherModel* m);
int kui_current_disc(const LauncherModel* m);
int kui_disc_number(const LauncherModel* m, int index);
const char* kui_disc_label(LauncherModel* m, int index);
const char* kui_disc_path(const LauncherModel* m, int index);
const char* kui_disc_file_name(const LauncherModel* m, int index);
bool kui_disc_present(const LauncherModel* m, int index);
int kui_discs_present_count(const LauncherModel* m);
