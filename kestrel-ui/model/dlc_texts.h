// The host's DLC texts kept by the model.
#pragma once
#include "kestrel-ui/model/launcher_model.h"

// The host's DLC texts, read into the model: its DLC folder becomes the DLC
// path (the picker's start) and its DLC section title the DLC summary. A text
// the host does not give leaves the model's as it is. Read at the model's
// start and again after the host's prepared-source hook, which may change them.
void kui_read_host_dlc_texts(LauncherModel* m);
