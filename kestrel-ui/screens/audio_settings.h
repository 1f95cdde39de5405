// The "AUDIO" section of the settings view (output, sample rate, volume,
// device, SPU, MSU-1 and soundtracks), "LOCALIZATION" and the audio buffer of
// a low-latency mod feature.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

void draw_audio_page(LauncherModel* m, const LauncherTheme& theme);
void draw_audio_controls(LauncherModel* m, const LauncherTheme& theme);
