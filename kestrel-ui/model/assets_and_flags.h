// Small services the run entry and the screens share: the assets folder next
// to a base path, the launcher's own command-line switches, the version and
// language texts.
#pragma once
#include <cstddef>

enum { KUI_LAUNCHER_FLAG_NONE = 0, KUI_LAUNCHER_FLAG_SHOW = 1, KUI_LAUNCHER_FLAG_SKIP = 2 };

// base + "/assets" when that folder exists, else the base without trailing
// separators; the length written, 0 (and an empty text) on failure.
size_t kui_assets_dir(const char* base, char* out, size_t capacity);
// Removes "--launcher", "--no-launcher" and "--skip-launcher" before any "--"
// from the argument vector (rewritten in place, null-terminated) and answers
// the last one given.
int kui_take_launcher_flags(int* argc, char** argv);
bool kui_launcher_should_skip(int choice, bool skip_setting);
void kui_set_version_text(const char* text);
const char* kui_version_text();
const char* kui_ui_language_code();
const char* kui_nonnull_str(const char* text);
