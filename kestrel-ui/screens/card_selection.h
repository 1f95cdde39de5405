// The memory-card manager's one pending file selection and the run loop's step
// that carries it out, outside the manager's drawing. The step throws nothing:
// an exception of a completion becomes the manager's status message.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

struct CardFileSelection {
  bool pending = false;
  int32_t kind = 0;  // 0 open a card image, 1 "Save Card As", 2 import a save, 3 export a save
  std::filesystem::path start;
  std::function<void(const std::filesystem::path&)> on_chosen;
};

// The one pending selection; card_manager_ui::begin_file_selection records it.
extern CardFileSelection kui_card_selection;

// The platform's chooser for card files: a path (empty: nothing chosen) and an
// error text (empty: the chooser ran). This program has none: null slot
// answers "No writable card service is available on this platform.".
struct KuiCardChooser {
  void* user;
  void (*choose)(void* user, const CardFileSelection& selection, std::filesystem::path* path, std::string* error);
};
void kui_set_card_chooser(const KuiCardChooser* chooser);

// Takes the pending selection, asks the chooser and hands the path to its
// completion; a refusal or an exception becomes the card manager's status.
// The step is the screens' own, under its own name, outside card_manager_ui:
// the manager only records the selection (begin_file_selection) and the run
// loop carries it out through this step after each frame.
void kui_card_file_selection_step();
struct LauncherTheme;
struct KestrelLauncherCSaveImportProvider;
// One row of the 15 block cells of a card (bit i: block i used); the cell side
// for an available width.
void kui_draw_card_blocks(const LauncherTheme& theme, uint16_t used_blocks);
float kui_card_block_cell(float available);

// The native save import job's two operations, run on the job thread.
struct KuiSaveImportJobContext {
  const KestrelLauncherCSaveImportProvider* provider;
  int32_t entry;
  int32_t slot_id;
  bool confirmed;  // state 2: commit into the slot; else prepare from the path
};
int kui_save_import_job_run(void* context, const char* path);
const char* kui_save_import_job_error(void* context);

struct LauncherModel;
// The display name of the card in slot 0 or 1: the file part of its path,
// else "Memory Card %d".
void kui_card_display_name(const LauncherModel* model, int slot, char* buf, size_t size);
