// The PS1 start-point loader's way into the model: the scanned start points land
// in the model's list, and the launch variables read the model's selection.
#pragma once

// Installs the model's start-point operations under the loader (once is enough;
// the model's initialisation does it).
void kui_model_install_start_point_host();
