// The "AUDIO" section of the settings view (output, sample rate, volume,
// device, SPU, MSU-1 and soundtracks), "LOCALIZATION" and the audio buffer of
// a low-latency mod feature.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <string>

void draw_audio_page(LauncherModel* m, const LauncherTheme& theme);
void draw_audio_controls(LauncherModel* m, const LauncherTheme& theme);

// The soundtrack chooser's preview: the installed pack whose id is the
// provider's current one, else "Installed pack music" for an empty id and
// "Previously selected soundtrack (not installed)" otherwise.
std::string kui_managed_soundtrack_preview(const LauncherModel* m);
