// Shader presets: a chain of GLSL passes that the OpenGL presenter sends its
// picture through, described by a ".glslp" preset (key=value lines) or by one
// ".glsl" file. Passes see their input, the source picture, earlier passes,
// up to seven earlier source pictures, lookup textures and float parameters
// through the libretro GLSL uniform names.
#pragma once
#include <cstdint>

#include "lumenforge/desktop/config/file_util.h"

// A texture with the size of the picture it holds (width 0: none).
struct SizedTexture {
  uint32_t texture;
  uint16_t width;
  uint16_t height;
};

// Locations of one prefix's sampler, InputSize, TextureSize and TexCoord.
struct TextureUniformSet {
  int texture, input_size, texture_size, tex_coord;
};

struct ShaderPresetPass {
  char* shader_path;
  uint8_t scale_type_x, scale_type_y;  // 0 unset, 1 source, 2 viewport, 3 absolute
  uint8_t float_framebuffer, srgb_framebuffer, mipmap_input;
  float scale_x, scale_y;
  uint32_t wrap;
  int32_t frame_count_mod;
  uint32_t filter;  // 0 unset, GL_NEAREST or GL_LINEAR
  // OpenGL side.
  uint32_t program, framebuffer, texture;
  uint16_t width, height;
  TextureUniformSet input, orig, prev[7], pass[20], pass_prev[20];
  int output_size, frame_count, frame_direction, lut_tex_coord, vertex_coord;
  int lut[10];
};

struct ShaderPresetTexture {
  char* name;
  char* path;
  uint32_t filter, wrap;
  uint8_t mipmap;
  uint32_t texture;
  ShaderPresetTexture* next;
};

struct ShaderPresetParameter {
  char* name;
  uint8_t set_by_preset;
  float value, minimum, maximum;
  int location[20];
  ShaderPresetParameter* next;
};

struct ShaderPresetChain {
  uint32_t pass_count;
  ShaderPresetPass* passes;  // pass_count + 1; entry 0 is the source picture
  ShaderPresetTexture* textures;
  ShaderPresetParameter* parameters;
  uint32_t vertex_buffer;
  uint32_t vertex_array;  // the chain's own, so that the caller's attributes stay as they are
  uint32_t frame_counter;
  uint32_t history_count;
  SizedTexture history[8];
  char* base;  // the preset's path, against which its references resolve
};

// ---- Preset files ----
// Reads the preset or the single shader and builds the passes; null on any
// failure (the messages go to standard error). Needs a current context.
ShaderPresetChain* shader_preset_load(const char* path);
// Reads the settings only (no OpenGL): steps 1-3 of a load; null on failure.
ShaderPresetChain* shader_preset_read(const char* path);
void shader_preset_read_source(ShaderPresetChain* chain, const char* path, ByteBuffer* source);
void shader_preset_set_pass_count(ShaderPresetChain* chain, uint32_t n);
ShaderPresetParameter* shader_preset_parameter_get(ShaderPresetChain* chain, const char* name);
ShaderPresetPass* shader_preset_pass_key(ShaderPresetChain* chain, const char* key, const char* name);
uint8_t shader_preset_scale_type(const char* text);
uint32_t shader_preset_wrap_mode(const char* text);
void shader_preset_clamp_parameters(ShaderPresetChain* chain);
// The deepest "#include" nesting read; a deeper line is dropped with a message.
constexpr int SHADER_PRESET_INCLUDE_DEPTH = 16;

// ---- Passes ----
// Draws `source` through the chain into the viewport of the framebuffer bound
// at the call. With history the record is exchanged: the texture passed in
// joins the ring and the one handed back belongs to the caller.
void shader_preset_render(ShaderPresetChain* chain, SizedTexture* source, int x, int y, int width, int height);
void shader_preset_free(ShaderPresetChain* chain);
uint32_t shader_preset_history_count(const ShaderPresetChain* chain);
// A lookup texture's image: a PNG file (a regular file, opened without waiting
// on a FIFO) decoded with its own channel count; null for anything else. The
// caller frees the pixels with stbi_image_free.
unsigned char* shader_preset_read_png(const char* path, int* width, int* height, int* channels);
// Frees the settings of a chain that has no OpenGL objects.
void shader_preset_free_settings(ShaderPresetChain* chain);
