// The host-driven imports the model steers: custom content (a background
// import the host may stop for the user's review) and save import (a save file,
// or a destination slot, per game source; the run loop performs it).
#pragma once
#include "kestrel-ui/model/launcher_model.h"

bool kui_content_import_available(const LauncherModel* m);
bool kui_content_import_supported(const LauncherModel* m);
bool kui_content_import_busy(const LauncherModel* m);
void kui_set_content_status(LauncherModel* m, const char* text);
bool kui_content_type_get(const LauncherModel* m, int index, KestrelLauncherCCustomContentType* out);
bool kui_content_installed_get(const LauncherModel* m, int index, KestrelLauncherCInstalledContent* out);
bool kui_content_review_choice_get(const LauncherModel* m, const char* detail, int index,
                                   KestrelLauncherCContentChoice* out);
bool kui_managed_soundtrack_get(const LauncherModel* m, int index, KestrelLauncherCSoundtrack* out);
bool kui_content_open_folder(LauncherModel* m, const char* key);
void kui_content_import_poll(LauncherModel* m);
bool kui_content_import_start(LauncherModel* m, const char* type, const char* path, const char* option);
bool kui_content_import_confirm(LauncherModel* m);
bool kui_content_import_cancel(LauncherModel* m);
void kui_content_review_free(LauncherModel* m);
// The end of a run: frees what the model holds on the heap.
void kui_model_release(LauncherModel* m);

bool kui_save_import_get(const LauncherModel* m, int index, SaveImportEntry* out);
void kui_begin_save_import(LauncherModel* m, int index, const char* path);
bool kui_save_import_choose_slot(LauncherModel* m, int index, int slot_id);
bool kui_save_import_prepare(LauncherModel* m, int index);
bool kui_save_import_confirm(LauncherModel* m, int index);
void kui_save_import_auto_slot(LauncherModel* m, int index, bool flag);
void kui_save_import_clear_pending(LauncherModel* m);
