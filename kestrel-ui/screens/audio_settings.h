// The "AUDIO" section of the settings view (output, sample rate, volume,
// device, SPU, MSU-1 and soundtracks), "LOCALIZATION" and the audio buffer of
// a low-latency mod feature.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <string>

void draw_audio_page(LauncherModel* m, const LauncherTheme& theme);
void draw_audio_controls(LauncherModel* m, const LauncherTheme& theme);

// Whether the audio page has any of its optional rows: a soundtrack list (the
// host's provider or its own list), the high-quality-audio switch, a language
// list, an output-device list. Without them the page keeps the fixed column
// height in two columns.
bool kui_audio_has_optional_rows(const LauncherModel* m);

// The soundtrack chooser's preview: the installed pack whose id is the
// provider's current one, else "Installed pack music" for an empty id and
// "Previously selected soundtrack (not installed)" otherwise.
std::string kui_managed_soundtrack_preview(const LauncherModel* m);
