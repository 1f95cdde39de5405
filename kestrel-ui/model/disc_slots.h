// The discs of a multi-disc set: switching discs, the user's path per slot
// and filling missing discs from the name of one that is present (the slots
// themselves are read through disc_slot_table.h).
#pragma once
#include "kestrel-ui/model/disc_slot_table.h"
#include "kestrel-ui/model/launcher_model.h"

void kui_select_disc(LauncherModel* m, int index);
void kui_set_disc_path(LauncherModel* m, int index, const char* path);
// The number of slots filled.
int kui_autofill_disc_slots(LauncherModel* m);
