// File encoders (byte exact; stored deflate blocks).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// RGB rows (width * 3 bytes each) into a PNG file image.
bool png_encode_rgb(const uint8_t* rgb, int width, int height, std::vector<uint8_t>* out);
bool png_write_rgb(const char* path, const uint8_t* rgb, int width, int height);
void wav_header(uint8_t out[44], uint32_t data_bytes);
bool ppm_write(const char* path, const uint32_t* pixels, int pitch_bytes, int width, int height,
               unsigned frame, bool report);
uint32_t png_adler32(const uint8_t* data, size_t n);
