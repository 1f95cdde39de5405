// The discs of a multi-disc set: the host's slots with their numbers, labels
// and default paths, the user's path per slot, switching discs and filling
// missing discs from the name of one that is present.
#pragma once
#include "kestrel-ui/model/launcher_model.h"

int kui_disc_count(const LauncherModel* m);
int kui_current_disc(const LauncherModel* m);
int kui_disc_number(const LauncherModel* m, int index);
const char* kui_disc_label(LauncherModel* m, int index);
const char* kui_disc_path(const LauncherModel* m, int index);
const char* kui_disc_file_name(const LauncherModel* m, int index);
bool kui_disc_present(const LauncherModel* m, int index);
int kui_discs_present_count(const LauncherModel* m);
void kui_select_disc(LauncherModel* m, int index);
void kui_set_disc_path(LauncherModel* m, int index, const char* path);
// The number of slots filled.
int kui_autofill_disc_slots(LauncherModel* m);
