// Headless capture: presented frames as PNG files, mixed audio as a WAV file,
// PPM screenshots, and the frame-indexed input file of --input-script.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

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

// Frame-indexed input (--input-script).
bool input_file_load(const char* path);
bool input_file_active(void);
uint32_t input_file_pads(unsigned n);
uint16_t input_file_pad(int player, unsigned n);
void input_file_free(void);

// Encoders (byte exact; stored deflate blocks).
// RGB rows (width * 3 bytes each) into a PNG file image.
bool png_encode_rgb(const uint8_t* rgb, int width, int height, std::vector<uint8_t>* out);
bool png_write_rgb(const char* path, const uint8_t* rgb, int width, int height);
void wav_header(uint8_t out[44], uint32_t data_bytes);
bool ppm_write(const char* path, const uint32_t* pixels, int pitch_bytes, int width, int height,
               unsigned frame, bool report);
uint32_t png_adler32(const uint8_t* data, size_t n);
