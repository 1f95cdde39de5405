// Launcher textures.
#include "kestrel-ui/model/launcher_textures.h"

#include <glad/gl.h>
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The launcher's pictures are PNG, JPEG or TGA. The system's stb_image decodes
// more formats than that; the others are refused by the file's first bytes
// (the position is put back). TGA has no signature: its header has a colour
// map type of 0 or 1 and an image type of 1-3 or 9-11, which no other format
// stb_image reads starts with.
bool picture_format_accepted(FILE* f) {
  uint8_t b[8];
  long at = ftell(f);
  size_t n = fread(b, 1, sizeof b, f);
  fseek(f, at, SEEK_SET);
  static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Each test checks n first, because a file shorter than eight bytes leaves the rest of b unset.
  if (n == 8 && memcmp(b, png, 8) == 0) return true;
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xD8) return true;
  return n >= 3 && b[1] <= 1 && ((b[2] >= 1 && b[2] <= 3) || (b[2] >= 9 && b[2] <= 11));
}

// Takes tightly packed RGBA rows, four bytes a pixel, and needs a current GL context. OpenGL
// copies the pixels, so the caller still owns them and may free them afterwards.
LauncherTexture upload(const uint8_t* pixels, int w, int h) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  if (!tex) return {};
  glBindTexture(GL_TEXTURE_2D, tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Only level 0 is uploaded, and the default minifying filter expects mipmaps; without this line
  // the texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
  return {tex, w, h};
}

}  // namespace

// A negative tolerance loads the picture as it is; zero or more turns on the colour key. Every
// failure gives an empty texture.
LauncherTexture kui_texture_load_file(const char* path, int tolerance) {
  if (!path || !*path || !glad_glGenTextures) return {};
  FILE* f = fopen(path, "rb");
  if (!f) return {};
  int w = 0, h = 0, channels = 0;
  long at = ftell(f);
  // Only the header is read here, so an oversized picture is refused before memory is spent on
  // decoding it.
  bool known = picture_format_accepted(f) && stbi_info_from_file(f, &w, &h, &channels) != 0;
  fseek(f, at, SEEK_SET);
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  // The product is taken in 64 bits: 65536 x 65536 would overflow an int.
  if (!known || w <= 0 || h <= 0 || int64_t(w) * h > KUI_TEXTURE_MAX_PIXELS || w > max_size || h > max_size) {
    fclose(f);
    return {};
  }
  uint8_t* pixels = stbi_load_from_file(f, &w, &h, &channels, 4);
  fclose(f);
  if (!pixels) return {};
  if (tolerance >= 0) {
    // The top left pixel gives the key colour. With tolerance 8 and key (255,0,255), pixel
    // (250,6,255) differs by at most 6 and turns transparent, while (240,0,255) differs by 15 and
    // keeps its alpha.
    int kr = pixels[0], kg = pixels[1], kb = pixels[2];
    for (int64_t i = 0; i < int64_t(w) * h; ++i) {
      uint8_t* p = pixels + 4 * i;
      int d = abs(p[0] - kr);
      d = d > abs(p[1] - kg) ? d : abs(p[1] - kg);
      d = d > abs(p[2] - kb) ? d : abs(p[2] - kb);
      if (d <= tolerance) p[3] = 0;
    }
  }
  LauncherTexture t = upload(pixels, w, h);
  stbi_image_free(pixels);
  return t;
}

LauncherTexture kui_texture_load(const char* path) { return kui_texture_load_file(path, -1); }

LauncherTexture kui_texture_load_keyed(const char* path, int tolerance) {
  // Clamped to 0, an exact match, since a negative value would switch keying off.
  return kui_texture_load_file(path, tolerance < 0 ? 0 : tolerance);
}

LauncherTexture kui_texture_from_rgba(const uint8_t* pixels, int w, int h) {
  if (!pixels || w <= 0 || h <= 0 || !glad_glGenTextures) return {};
  return upload(pixels, w, h);
}

// Clearing the record makes a second call harmless.
void kui_texture_free(LauncherTexture* t) {
  if (!t || !t->name) return;
  GLuint n = t->name;
  glDeleteTextures(1, &n);
  *t = {};
}

// Needs no GL context. The caller releases the result with kui_image_free; w and h count only when
// it is not null.
uint8_t* kui_image_decode_rgba(const char* path, int* w, int* h) {
  if (!path || !*path || !w || !h) return nullptr;
  FILE* f = fopen(path, "rb");
  if (!f) return nullptr;
  int c = 0;
  uint8_t* p = picture_format_accepted(f) ? stbi_load_from_file(f, w, h, &c, 4) : nullptr;
  fclose(f);
  if (p && (*w <= 0 || *h <= 0)) {
    stbi_image_free(p);
    return nullptr;
  }
  return p;
}

void kui_image_free(uint8_t* pixels) {
  if (pixels) stbi_image_free(pixels);
}
