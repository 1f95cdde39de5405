// The "Import save?" confirmation: which destination save to replace, then
// Import (or Replace) or Cancel.
#pragma once

struct LauncherModel;

void draw_import_save_dialog(LauncherModel* m);
