// Headless capture: presented frames as PNG files, mixed audio as a WAV file,
// the frame window and the exit frame of the capture options.
#pragma once
#include <cstdint>

struct CommandLineOptions;

bool capture_setup(const CommandLineOptions* options);
bool capture_failed(void);
bool capture_active(void);
int capture_audio_rate(void);
void capture_present_size(int* w, int* h);
int64_t capture_exit_frame(void);
void capture_headless_video_driver(bool opengl);
bool capture_frame_in_range(unsigned n);
bool capture_frame_due(unsigned n);
void capture_write_frame(const uint32_t* pixels, int pitch_bytes, int width, int height, int x,
                         int y, int w, int h, unsigned n);
unsigned capture_samples_for_frame(unsigned n);
void capture_write_audio(const int16_t* frames, int count, unsigned n);
void capture_finish(void);
uint64_t capture_frames_written(void);
