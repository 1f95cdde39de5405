// The rows that show and edit mod feature options, the runtime-settings
// groups built from them, and the per-package collapsing sections.
#pragma once
#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/model/launcher_model.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

void draw_mod_option_row(LauncherModel* m, const KestrelLauncherCModFeature& feature,
                         const KestrelLauncherCModOption& option);
bool draw_mod_text_option(LauncherModel* m, const char* package_id, const char* feature_id,
                          const KestrelLauncherCModOption& option, char* buf, size_t size);
// Low byte: the text changed; next byte: Browse was clicked.
int draw_browse_text_field(const char* current, char* buf, size_t size, bool with_buttons);
// The combo of a choice option over its choices; true when one was picked
// (its value is then in buf).
bool draw_mod_choice_combo(const std::vector<KestrelLauncherCModChoice>& choices, const KestrelLauncherCModOption& o,
                           char* buf, size_t size);

using KuiTextPickerFn = std::function<void(const char* title, const std::vector<std::string>& filters,
                                           const char* start_path, std::function<void(const char*)> done)>;
bool kui_mod_text_browse(const KestrelLauncherCModProvider* p, const char* package_id, const char* feature_id,
                         const char* option_id, const char* title, const KuiTextPickerFn& picker,
                         const std::function<void(bool)>& on_result, const char* pending);

// The group a runtime option belongs to ("PGXP", "Audio", "Input", ...).
const char* kui_runtime_option_group(LauncherModel* m, const char* feature_id, const char* option_id);
int draw_runtime_settings_group(LauncherModel* m, const char* feature_id, const char* group, const char* section,
                                bool draw);
int draw_runtime_settings(LauncherModel* m, const char* feature_id, const char* group);
void draw_pgxp_controls(LauncherModel* m, const char* package_id);
