// Turning a press of Play into the end of the launcher: the guard the Play
// button and the debug script's "play" call, the launch the run loop runs two
// frames later (or at once inside a running game), the job-wait window shown
// while the mods are prepared in the background, and why Generate is off.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"

struct LauncherModel;
struct LauncherBackgroundJob;

bool kui_launch_game_if_ready(LauncherModel* m);
bool kui_launch_game(LauncherModel* m);
void kui_close_guard_modal(const LauncherTheme& theme, const char* window_title, const char* heading,
                           LauncherBackgroundJob* job, bool closing);
// Whether the host can generate and rebuild (its project or prepare callback).
bool kui_host_can_generate(const LauncherModel* m);
// Why the BIOS dialogs' "Generate & rebuild…" is disabled.
const char* kui_generate_unavailable_text(const LauncherModel* m);

