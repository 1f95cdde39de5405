// The desktop entry: start-up, the main loop and shutdown of the program.
#pragma once
#include <cstdint>

struct DesktopDescriptor;

int lumenforge_desktop_entry(const DesktopDescriptor* descriptor, int argc, char** argv);
int lumenforge_desktop_main(const DesktopDescriptor* descriptor, int argc, char** argv);

const char* desktop_config_path(void);
const char* desktop_window_title(void);
// WindowScale 0 -> 2, above 10 -> 10; AudioFreq outside 11,025..48,000 ->
// 44,100; AudioChannels 0 or above 2 -> 2; AudioSamples 0 or not a power of two
// -> 2,048. The values are replaced in silence; Fullscreen is left as it is
// (only 1 and 2 ask for fullscreen).
void desktop_clamp_settings(void);
void desktop_request_exit(void);

// The host's small accessors (for titles; this program calls none of them).
// Fullscreen: 0 windowed, 1 desktop fullscreen; setting it (negative and 0
// windowed, positive fullscreen) marks the settings changed.
int desktop_fullscreen(void);
void desktop_set_fullscreen(int mode);
// Run-ahead frames (a negative count is 0; ignored when the title forbids run-ahead).
int desktop_runahead_frames(void);
void desktop_set_runahead_frames(int frames);
bool desktop_new_renderer(void);  // the span renderer: always
// Stores the renderer flag and rewrites the configuration file at once (the
// reader keeps the flag; the span renderer is used whatever it says).
void desktop_set_new_renderer(bool on);
float desktop_blend_alpha(void);  // of the picture presented last
// Ends the run and starts the program again in its launcher with the ROM in
// use; refused (false) in a hidden run-ahead frame or without a ROM.
bool desktop_restart_into_launcher(void);
// After every state load and reset: the title is told and the pacing restarts.
void state_loaded_reset(void);
