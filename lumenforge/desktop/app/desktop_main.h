// The desktop entry: start-up, the main loop and shutdown of the program.
#pragma once
#include <cstdint>

struct DesktopDescriptor;

int lumenforge_desktop_entry(const DesktopDescriptor* descriptor, int argc, char** argv);
int lumenforge_desktop_main(const DesktopDescriptor* descriptor, int argc, char** argv);

const char* desktop_config_path(void);
const char* desktop_window_title(void);
// WindowScale 0 -> 2, above 10 -> 10; AudioFreq outside 11,025..48,000 -> 44,100;
// AudioChannels 0 or above 2 -> 2; AudioSamples 0 or not a power of two -> 2,048.
void desktop_clamp_settings(void);
void desktop_request_exit(void);
// After every state load and reset: the title is told and the pacing restarts.
void state_loaded_reset(void);
