// The desktop entry: start-up, the main loop and shutdown of the program.
#pragma once
#include <cstdint>

struct DesktopDescriptor;

int lumenforge_desktop_entry(const DesktopDescriptor* descriptor, int argc, char** argv);
int lumenforge_desktop_main(const DesktopDescriptor* descriptor, int argc, char** argv);

const char* desktop_config_path(void);
const char* desktop_window_title(void);
// The VSync choice (0 off, 1 on, 2 adaptive); the setter clamps, marks the
// settings changed and re-applies the swap interval through the presenter.
int desktop_vsync(void);
void desktop_set_vsync(int choice);
// WindowScale 0 -> 2, above 10 -> 10; AudioFreq outside 11,025..48,000 -> 44,100;
// AudioChannels 0 or above 2 -> 2; AudioSamples 0 or not a power of two -> 2,048.
void desktop_clamp_settings(void);
int desktop_picture_width(void);
int desktop_picture_height(void);
void desktop_request_pacing_reset(void);
void desktop_request_exit(void);
void desktop_mark_settings_changed(void);
uint32_t desktop_frame_counter(void);
// After every state load and reset: the title is told and the pacing restarts.
void state_loaded_reset(void);
