// Launcher textures: PNG, JPEG and TGA files decoded with stb_image, guarded
// against oversized pictures, optionally colour-keyed, uploaded as GL textures
// in the launcher window's context.
#pragma once
#include <cstdint>

struct LauncherTexture {
  uint32_t name;  // GL texture name, 0 = none
  int width, height;
};

enum { KUI_TEXTURE_MAX_PIXELS = 16777216 };

LauncherTexture kui_texture_load(const char* path);
LauncherTexture kui_texture_load_keyed(const char* path, int tolerance);
LauncherTexture kui_texture_load_file(const char* path, int tolerance);
LauncherTexture kui_texture_from_rgba(const uint8_t* pixels, int width, int height);
void kui_texture_free(LauncherTexture* texture);
uint8_t* kui_image_decode_rgba(const char* path, int* width, int* height);
void kui_image_free(uint8_t* pixels);
