// The layer builder: each field rebuilt as separate layer planes (BG1-BG4,
// sprite groups, backdrop, overlay), self-checked against the PPU's picture,
// built on a helper thread into one of two slots.
#pragma once
#include <cstdint>

struct PpuFieldRecord;

int layers_mode();
void layer_builder_start(PpuFieldRecord* record);
void layer_builder_finish();
void layer_builder_wait();
void layer_builder_stop();
void layers_reread_settings();
