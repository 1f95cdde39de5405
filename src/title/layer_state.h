// What the presenter and the tests read of the layer builder.
#pragma once
#include <cstdint>

struct PpuFieldRecord;
struct LayerSettings;
struct LayerGameState;

int layers_nosubmit();
int layers_builder_threaded();
// BG1's scroll in the last built layer state.
void layers_last_bg1_scroll(int* h, int* v);
int layers_current_slot();
int layers_build_pending();
const LayerSettings* layers_settings();
int layers_start_hold();
int layers_flash_held();
void layers_build_field(int slot, const PpuFieldRecord* record, const LayerSettings& settings, const LayerGameState& game);
void layers_exit_report();
// Still softening is read again at the next picture.
void layers_soft_reread();
// Tests: forget every decision; mode -1 decides again, 0/1 forces layers off/on.
void layers_reset_for_test(int mode);
